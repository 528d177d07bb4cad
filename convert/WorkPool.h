#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace convert {

// A pool of threads that run work handed to it, in the order it was handed, on at most
// ThreadCount() threads at once; work waits in a queue while they are all busy. Threads are
// started as work needs them and kept until the pool ends. Everything the work reads that was
// written before Start is seen by it, and everything it wrote is seen after WaitForDone or Map:
// the pool hands work over with the standard library's locks, which ThreadSanitizer follows
// (Qt's own pool waits on locks of its own it cannot see).
class WorkerPool
{
public:
    // A pool of as many threads as the machine has cores (at least one).
    WorkerPool();
    // Waits for all the work handed over, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs work on one of the pool's threads, now or once one is free. Work must not throw.
    void Start(std::function<void()> work);
    // How many threads may run work at once; at least one. A smaller count takes effect as the
    // threads running work now finish it.
    int ThreadCount() const;
    void SetThreadCount(int threads);
    // Waits until no work is running or waiting, at most timeout; false when some still was then.
    bool WaitForDone(std::chrono::milliseconds timeout);
    void WaitForDone();
    // Calls work(0) ... work(count - 1), on the calling thread and on the pool's others side by
    // side, and returns once every call has ended. The first failure thrown stops the calls not
    // yet begun and is thrown again here, once the calls under way have ended. Called on one of
    // the pool's threads, it does not wait for a free one: the calling thread does what no other
    // has taken.
    void Map(int count, const std::function<void(int)>& work);

private:
    void AddThreads(); // under mutex_
    void Serve();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    std::vector<std::thread> threads_;
    int threadCount_;
    int idle_ = 0; // threads waiting for work, or started and about to
    int busy_ = 0; // threads running work
    bool ending_ = false;
};

// The pool the program's own background work runs on, as many threads as the machine has cores.
// It is not Qt's global pool: Qt paints large areas with that one, and a window must never wait
// for its painting behind a long conversion.
WorkerPool& WorkPool();

} // namespace convert
