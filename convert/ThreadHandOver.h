#pragma once

// Work one thread hands another through Qt (a queued call, the end of a future its watcher reports)
// crosses Qt's own locks, which ThreadSanitizer cannot follow in a Qt not built for it: what the
// sender wrote before would look unguarded where the receiver reads it. The sender calls
// HandOver(token) right before Qt carries the hand-over, the receiver TakeOver(token) as it arrives,
// with the same token (the object handed over); ThreadSanitizer then orders what the sender did
// before before what the receiver does after. Both do nothing in a build without ThreadSanitizer.

#if defined(__SANITIZE_THREAD__)
#define PERUNOA_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PERUNOA_UNDER_TSAN 1
#endif
#endif

#ifdef PERUNOA_UNDER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace convert {

inline void HandOver([[maybe_unused]] const void* token)
{
#ifdef PERUNOA_UNDER_TSAN
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void TakeOver([[maybe_unused]] const void* token)
{
#ifdef PERUNOA_UNDER_TSAN
    __tsan_acquire(const_cast<void*>(token));
#endif
}

} // namespace convert
