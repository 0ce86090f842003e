// Requests of the control FIFO's reader to the message thread, against a
// stand-in message loop: a request waits for the loop to start and for its
// answer, and the loop's stop ends every wait at once and hands nothing more
// to the loop, whichever moment it comes.

#include "MessageThreadRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace message_thread_requests_test
{

using KZ::Sim::MessageThreadRequests;
using namespace std::chrono_literals;

namespace
{

// A message loop on a thread of its own: runs what is posted, in order,
// until it stops; what is left in its queue then goes unrun.
class Loop
{
public:
    ~Loop() { Stop(); }

    bool Post (std::function<void()> f)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        ++mPosted;
        mQueue.push_back (std::move (f));
        mChanged.notify_all();
        return true;
    }

    void Run()
    {
        mThread = std::thread ([this] {
            std::unique_lock<std::mutex> lock (mMutex);
            for (;;)
            {
                mChanged.wait (lock, [this] { return mStop || ! mQueue.empty(); });
                if (mStop)
                    break;
                auto f = std::move (mQueue.front());
                mQueue.pop_front();
                lock.unlock();
                f();
                lock.lock();
            }
        });
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock (mMutex);
            mStop = true;
            mChanged.notify_all();
        }
        if (mThread.joinable())
            mThread.join();
        std::lock_guard<std::mutex> lock (mMutex);
        mQueue.clear();
    }

    int Posted()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mPosted;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::function<void()>> mQueue;
    bool mStop = false;
    int mPosted = 0;
    std::thread mThread;
};

// A call that must come back; a hang would otherwise stall the run.
template <typename T>
T Within (std::future<T>& result)
{
    if (result.wait_for (120s) != std::future_status::ready)
    {
        ADD_FAILURE() << "a request did not come back";
        std::_Exit (1);
    }
    return result.get();
}

class RequestsTest : public ::testing::Test
{
protected:
    Loop loop;
    MessageThreadRequests requests { [this] (std::function<void()> f) { return loop.Post (std::move (f)); } };
};

TEST_F (RequestsTest, AnswersComeBackWhileTheLoopRuns)
{
    loop.Run();
    requests.Start();
    EXPECT_TRUE (requests.Ask ([] (MessageThreadRequests::Answer answer) { answer (true); }));
    EXPECT_FALSE (requests.Ask ([] (MessageThreadRequests::Answer answer) { answer (false); }));
    // The first answer counts.
    EXPECT_TRUE (requests.Ask ([] (MessageThreadRequests::Answer answer) {
        answer (true);
        answer (false);
    }));
    // An answer given later, from another turn of the loop.
    MessageThreadRequests::Answer kept;
    EXPECT_TRUE (requests.Ask ([this, &kept] (MessageThreadRequests::Answer answer) {
        kept = answer;
        loop.Post ([&kept] { kept (true); });
    }));
    std::atomic<bool> ran { false };
    EXPECT_TRUE (requests.Send ([&ran] { ran = true; }));
    EXPECT_TRUE (requests.Ask ([] (MessageThreadRequests::Answer answer) { answer (true); }));
    EXPECT_TRUE (ran);
    EXPECT_FALSE (requests.BeforeLoop ([] { ADD_FAILURE() << "ran after the start"; }));
}

TEST_F (RequestsTest, BeforeTheStartARequestWaitsForIt)
{
    bool early = false;
    EXPECT_TRUE (requests.BeforeLoop ([&early] { early = true; }));
    EXPECT_TRUE (early);
    auto asked = std::async (std::launch::async, [this] {
        return requests.Ask ([] (MessageThreadRequests::Answer answer) { answer (true); }, 120s);
    });
    loop.Run();
    requests.Start();
    EXPECT_TRUE (Within (asked));
}

// A request that fails because the loop is held past its limit has its
// action dropped: what the reader reported as not done is not done later.
TEST_F (RequestsTest, AnActionNotTakenWithinTheLimitNeverRuns)
{
    loop.Run();
    requests.Start();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE (requests.Send ([released] { released.wait(); }));
    std::atomic<bool> ran { false };
    EXPECT_FALSE (requests.Ask ([&ran] (MessageThreadRequests::Answer answer) {
        ran = true;
        answer (true);
    }, 50ms));
    release.set_value();
    // The loop takes requests in order: once this one is answered, the
    // dropped one has had its turn.
    EXPECT_TRUE (requests.Ask ([] (MessageThreadRequests::Answer answer) { answer (true); }, 120s));
    EXPECT_FALSE (ran);
}

// Where the stop finds a request.
enum class StopCase
{
    BeforeTheStart,       // waiting for the loop to start
    NoAnswerYet,          // the loop has taken it and keeps the answer
    NeverTaken,           // the loop has stopped taking messages
};

class RequestsStopTest : public RequestsTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P (RequestsStopTest, TheStopEndsWaitingRequestsAndLaterOnesFailAtOnce)
{
    std::promise<void> taken;
    MessageThreadRequests::Answer kept;
    if (GetParam() != StopCase::BeforeTheStart)
        requests.Start();
    if (GetParam() == StopCase::NoAnswerYet)
        loop.Run();
    // A limit far beyond the test's: only the stop can end these waits.
    auto asked = std::async (std::launch::async, [&] {
        return requests.Ask ([&] (MessageThreadRequests::Answer answer) {
            kept = answer;
            taken.set_value();
        }, 3600s);
    });
    auto waited = std::async (std::launch::async, [this] { return requests.Wait (3600s); });
    if (GetParam() == StopCase::NoAnswerYet)
        taken.get_future().wait();
    else
        // Asked and waiting: the loop has it, or nothing has it before the start.
        while (loop.Posted() == 0 && GetParam() == StopCase::NeverTaken)
            std::this_thread::yield();

    requests.Stop();
    EXPECT_FALSE (Within (asked));
    EXPECT_FALSE (Within (waited));
    EXPECT_EQ (requests.GetPhase(), MessageThreadRequests::Phase::stopped);

    // Nothing more reaches the loop, and nothing waits.
    const int posted = loop.Posted();
    EXPECT_FALSE (requests.Ask ([] (MessageThreadRequests::Answer answer) { answer (true); }, 3600s));
    EXPECT_FALSE (requests.Send ([] {}, 3600s));
    EXPECT_FALSE (requests.Wait (3600s));
    EXPECT_FALSE (requests.BeforeLoop ([] { ADD_FAILURE() << "ran after the stop"; }));
    requests.Start();
    EXPECT_EQ (requests.GetPhase(), MessageThreadRequests::Phase::stopped);
    EXPECT_EQ (loop.Posted(), posted);
    // A late answer changes nothing.
    if (kept)
        kept (true);
}

INSTANTIATE_TEST_SUITE_P (Situations, RequestsStopTest,
                          ::testing::Values (StopCase::BeforeTheStart, StopCase::NoAnswerYet, StopCase::NeverTaken));

TEST (RequestsStress, ManyAskersAndAStopAtAnyMoment)
{
    std::mt19937 random (59);
    for (int round = 0; round < 30; ++round)
    {
        Loop loop;
        MessageThreadRequests requests ([&loop] (std::function<void()> f) { return loop.Post (std::move (f)); });
        // Answers kept for later by the loop; given, or dropped, when it stops.
        std::vector<MessageThreadRequests::Answer> kept;
        loop.Run();
        requests.Start();
        std::atomic<int> returned { 0 };
        std::vector<std::thread> askers;
        for (int a = 0; a < 4; ++a)
            askers.emplace_back ([&, a] {
                for (int i = 0; i < 50; ++i)
                {
                    switch ((a + i) % 4)
                    {
                        case 0: requests.Ask ([] (MessageThreadRequests::Answer answer) { answer (true); }); break;
                        case 1: requests.Ask ([&kept] (MessageThreadRequests::Answer answer) { kept.push_back (answer); }, 3600s); break;
                        case 2: requests.Send ([] {}); break;
                        default: requests.Wait (1ms); break;
                    }
                    ++returned;
                }
            });
        std::this_thread::sleep_for (std::chrono::microseconds (random() % 3000));
        requests.Stop();
        const int posted = loop.Posted();
        for (auto& t : askers)
            t.join();
        EXPECT_EQ (returned.load(), 4 * 50);
        EXPECT_EQ (loop.Posted(), posted) << "handed to the loop after the stop";
        loop.Stop();
        for (auto& answer : kept)
            answer (true);
    }
}

} // namespace

} // namespace message_thread_requests_test
