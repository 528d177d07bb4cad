#pragma once

#include "WorkPool.h"

#include <memory>

// Lets go of what on a thread of the work pool, so that freeing a large one (the document, the
// records file of a long run and its pages, the line index of millions of lines) never holds up the
// window. Only the last holder frees it: a holder left elsewhere keeps it alive as before.
template <typename T> void FreeOffThread(std::shared_ptr<T> what)
{
    if (what)
        convert::WorkPool().Start([what = std::move(what)]() mutable { what.reset(); });
}
