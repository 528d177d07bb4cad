// The pool the program's background work runs on: no more work at once than it has threads, every
// call of a map made once, a failure thrown back to the caller, no wait for a free thread when a
// map runs on the pool itself, and what the work wrote seen after it.
#include "WorkPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using convert::WorkerPool;

namespace {

// Long enough for any machine to get there; only a fault in the pool waits this long.
constexpr auto Deadline = 60s;

// Work that holds its thread until opened, counting how many hold one at once.
class Gate
{
public:
    void Pass()
    {
        std::unique_lock lock(mutex_);
        ++running_;
        mostAtOnce_ = std::max(mostAtOnce_, running_);
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --running_;
        ++passed_;
    }
    bool WaitUntilRunning(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, Deadline, [this, count] { return running_ >= count; });
    }
    void Open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    int MostAtOnce() const
    {
        std::lock_guard lock(mutex_);
        return mostAtOnce_;
    }
    int Passed() const
    {
        std::lock_guard lock(mutex_);
        return passed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0;
    int mostAtOnce_ = 0;
    int passed_ = 0;
};

} // namespace

class WorkPoolThreads : public testing::TestWithParam<int>
{
};

TEST_P(WorkPoolThreads, StartRunsNoMoreAtOnceThanItHasThreads)
{
    const int threads = GetParam();
    WorkerPool pool;
    pool.SetThreadCount(threads);
    EXPECT_EQ(pool.ThreadCount(), threads);
    Gate gate;
    for (int i = 0; i < 6; ++i)
        pool.Start([&gate] { gate.Pass(); });
    ASSERT_TRUE(gate.WaitUntilRunning(threads));
    EXPECT_FALSE(pool.WaitForDone(10ms)); // the rest still waits in the queue
    gate.Open();
    pool.WaitForDone();
    EXPECT_EQ(gate.MostAtOnce(), threads);
    EXPECT_EQ(gate.Passed(), 6);
}

INSTANTIATE_TEST_SUITE_P(WorkPool, WorkPoolThreads, testing::Values(1, 2, 3));

TEST(WorkPool, MapCallsEachNumberOnce)
{
    const struct
    {
        int Threads;
        int Count;
    } cases[] = {{1, 0}, {1, 5}, {2, 1}, {3, 100}, {8, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Threads) + " threads, " + std::to_string(c.Count) + " calls");
        WorkerPool pool;
        pool.SetThreadCount(c.Threads);
        std::vector<std::atomic<int>> calls(size_t(c.Count));
        pool.Map(c.Count, [&calls](int number) { ++calls[size_t(number)]; });
        for (int number = 0; number < c.Count; ++number)
            EXPECT_EQ(calls[size_t(number)].load(), 1) << "call " << number;
    }
}

// Each call waits for the other to begin: they can only end when they run side by side.
TEST(WorkPool, MapRunsCallsSideBySide)
{
    WorkerPool pool;
    pool.SetThreadCount(2);
    std::mutex mutex;
    std::condition_variable changed;
    int begun = 0;
    bool bothRan = true;
    pool.Map(2, [&](int) {
        std::unique_lock lock(mutex);
        ++begun;
        changed.notify_all();
        if (!changed.wait_for(lock, Deadline, [&begun] { return begun == 2; }))
            bothRan = false;
    });
    EXPECT_TRUE(bothRan);
}

// Call 0 fails once call 1 is under way; the failure reaches the caller only after call 1 ended.
TEST(WorkPool, MapThrowsTheFirstFailureOnceTheOtherCallsEnded)
{
    WorkerPool pool;
    pool.SetThreadCount(2);
    std::mutex mutex;
    std::condition_variable changed;
    bool secondBegun = false;
    std::atomic<bool> secondEnded{false};
    try {
        pool.Map(2, [&](int number) {
            if (number == 0) {
                std::unique_lock lock(mutex);
                changed.wait_for(lock, Deadline, [&secondBegun] { return secondBegun; });
                throw std::runtime_error("call 0 failed");
            }
            {
                std::lock_guard lock(mutex);
                secondBegun = true;
            }
            changed.notify_all();
            std::this_thread::sleep_for(50ms); // still running when call 0 fails
            secondEnded = true;
        });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "call 0 failed");
        EXPECT_TRUE(secondEnded.load());
    }
}

// Once a call failed, no call begins; the failure is thrown once.
TEST(WorkPool, MapBeginsNoCallAfterAFailure)
{
    WorkerPool pool;
    pool.SetThreadCount(1); // the calls run in order on the calling thread
    std::vector<int> begun;
    EXPECT_THROW(pool.Map(10,
                          [&begun](int number) {
                              begun.push_back(number);
                              if (number == 3)
                                  throw std::runtime_error("call 3 failed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(begun, (std::vector<int>{0, 1, 2, 3}));
}

// A run on the pool's only thread converts its parts itself instead of waiting for a free thread.
TEST(WorkPool, MapOnThePoolsOnlyThreadRunsThereWithoutWaiting)
{
    WorkerPool pool;
    pool.SetThreadCount(1);
    std::thread::id worker;
    std::vector<std::thread::id> callers(4);
    pool.Start([&] {
        worker = std::this_thread::get_id();
        pool.Map(4, [&callers](int number) { callers[size_t(number)] = std::this_thread::get_id(); });
    });
    ASSERT_TRUE(pool.WaitForDone(Deadline));
    for (const std::thread::id& caller : callers)
        EXPECT_EQ(caller, worker);
}

// Plain variables, no atomics: the hand-over itself must order them (ThreadSanitizer checks it in the
// tsan build; Qt's pool hands work over through locks it cannot see).
TEST(WorkPool, WorkSeesWhatWasWrittenBeforeAndIsSeenAfter)
{
    WorkerPool pool;
    pool.SetThreadCount(2);
    std::vector<int> values(8, 0);
    for (int round = 1; round <= 3; ++round) {
        for (int& value : values)
            value = round;
        for (size_t i = 0; i < values.size(); ++i)
            pool.Start([&values, i] { values[i] *= 10; });
        pool.WaitForDone();
        for (const int value : values)
            EXPECT_EQ(value, round * 10);
        std::vector<int> squares(8, 0);
        pool.Map(8, [&squares](int number) { squares[size_t(number)] = number * number; });
        for (int number = 0; number < 8; ++number)
            EXPECT_EQ(squares[size_t(number)], number * number);
    }
}

TEST(WorkPool, EndingWaitsForTheWorkHandedOver)
{
    std::atomic<int> done{0};
    {
        WorkerPool pool;
        pool.SetThreadCount(1);
        for (int i = 0; i < 5; ++i)
            pool.Start([&done] {
                std::this_thread::yield();
                ++done;
            });
    }
    EXPECT_EQ(done.load(), 5);
}

TEST(WorkPool, ThreadCountIsAtLeastOne)
{
    WorkerPool pool;
    EXPECT_GE(pool.ThreadCount(), 1);
    pool.SetThreadCount(0);
    EXPECT_EQ(pool.ThreadCount(), 1);
    pool.SetThreadCount(-3);
    EXPECT_EQ(pool.ThreadCount(), 1);
}
