#include "WorkPool.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace convert {

WorkerPool::WorkerPool() : threadCount_(std::max(1, int(std::thread::hardware_concurrency()))) {}

WorkerPool::~WorkerPool()
{
    WaitForDone();
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WorkerPool::Start(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(work));
    AddThreads();
    changed_.notify_all();
}

// A thread is added while the idle ones cannot take all that waits. It counts as idle from here on,
// so that no second one is added for the same work before it first waits.
void WorkerPool::AddThreads()
{
    while (size_t(idle_) < waiting_.size() && threads_.size() < size_t(threadCount_)) {
        threads_.emplace_back([this] { Serve(); });
        ++idle_;
    }
}

int WorkerPool::ThreadCount() const
{
    std::lock_guard lock(mutex_);
    return threadCount_;
}

void WorkerPool::SetThreadCount(int threads)
{
    std::lock_guard lock(mutex_);
    threadCount_ = std::max(1, threads);
    AddThreads();
    changed_.notify_all();
}

bool WorkerPool::WaitForDone(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return waiting_.empty() && busy_ == 0; });
}

void WorkerPool::WaitForDone()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
}

void WorkerPool::Serve()
{
    std::unique_lock lock(mutex_);
    for (;;) { // counted idle here
        changed_.wait(lock, [this] { return ending_ || (!waiting_.empty() && busy_ < threadCount_); });
        --idle_;
        if (ending_)
            return;
        std::function<void()> work = std::move(waiting_.front());
        waiting_.pop_front();
        ++busy_;
        lock.unlock();
        work();
        work = nullptr; // what it held is let go of before the pool counts it done
        lock.lock();
        --busy_;
        ++idle_;
        changed_.notify_all();
    }
}

namespace {

// The calls of one Map, shared by the calling thread and the helpers it hands to the pool; a helper
// that starts only after they all ended finds nothing left and returns.
struct MapCalls
{
    MapCalls(int count, const std::function<void(int)>& work) : Count(count), Work(work) {}

    // Makes calls until none is left to begin.
    void Help()
    {
        std::unique_lock lock(Mutex);
        while (Next < Count) {
            const int number = Next++;
            ++Running;
            lock.unlock();
            std::exception_ptr thrown;
            try {
                Work(number);
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            --Running;
            if (thrown) {
                if (!Thrown)
                    Thrown = thrown;
                Next = Count; // no further call begins
            }
        }
        Ended.notify_all();
    }

    const int Count;
    const std::function<void(int)>& Work; // the caller's, valid until every call ended
    std::mutex Mutex;
    std::condition_variable Ended;
    int Next = 0;
    int Running = 0;
    std::exception_ptr Thrown;
};

} // namespace

void WorkerPool::Map(int count, const std::function<void(int)>& work)
{
    if (count <= 0)
        return;
    auto calls = std::make_shared<MapCalls>(count, work);
    const int helpers = std::min(count, ThreadCount()) - 1;
    for (int i = 0; i < helpers; ++i)
        Start([calls] { calls->Help(); });
    calls->Help();
    std::unique_lock lock(calls->Mutex);
    calls->Ended.wait(lock, [&calls] { return calls->Running == 0; });
    if (calls->Thrown)
        std::rethrow_exception(calls->Thrown);
}

WorkerPool& WorkPool()
{
    static WorkerPool pool;
    return pool;
}

} // namespace convert
