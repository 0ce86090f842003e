/*
 * Tests two ways to serve many events from one signal word. EventPool is waited on by the caller,
 * and WaitAny answers with the number of a signalled event. LEventPoolEx has a thread of its own
 * that runs a callback for a signalled event, and CallbackLog records these calls under a mutex
 * for the test thread to poll. Bit 0 there belongs to the pool itself, so added events start at
 * bit 1 and move down when one before them is removed.
 */
#include "Utilities/Threading/EventPool.h"

#include "CoreTestHelpers.h"
#include "ThreadingTestHelpers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace KZ;
using KZTest::CapturedStderrOf;
using KZTest::Eventually;

TEST (EventPool, WaitAnyReturnsTheNumbersOfSignalledEventsLowestFirst)
{
    EventPool pool (4);
    EXPECT_EQ (4, pool.GetCount());
    EXPECT_EQ (1, pool.Set (2));
    EXPECT_EQ (1, pool.Set (0));
    EXPECT_EQ (0u, pool.WaitAny (0));
    EXPECT_EQ (2u, pool.WaitAny (0));
    EXPECT_EQ (kWaitTimedOut, pool.WaitAny (0));
}

TEST (EventPool, AnEventSetTwiceIsReportedOnce)
{
    EventPool pool (3);
    pool.Set (1);
    pool.GetEvent (1)->Set();
    EXPECT_EQ (1u, pool.WaitAny (0));
    EXPECT_EQ (kWaitTimedOut, pool.WaitAny (0));
}

TEST (EventPool, AnEmptyPoolHasNothingToWaitFor)
{
    EventPool pool (0);
    EXPECT_EQ (kWaitEmptyMask, pool.WaitAny (kWaitForever));
}

TEST (EventPool, EventsBeyondTheWordNeverSignal)
{
    EventPool pool (66);
    EXPECT_EQ (1, pool.Set (63));
    // The pool is built with 66 events, but numbers 64 and 65 have no bit in the word, so Set
    // returns 0 and WaitAny does not report them.
    EXPECT_EQ (0, pool.Set (64));
    EXPECT_EQ (0, pool.Set (65));
    EXPECT_EQ (63u, pool.WaitAny (0));
    EXPECT_EQ (kWaitTimedOut, pool.WaitAny (0));
}

TEST (EventPool, WaitAnyWakesForASetOnAnotherThread)
{
    EventPool pool (8);
    std::atomic<unsigned> result { 1234 };
    std::thread waiter ([&] { result = pool.WaitAny (kWaitForever); });
    // The waiter need not be waiting yet: a signal set too early stays in the word until WaitAny
    // takes it.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    pool.GetEvent (5)->Set();
    waiter.join();
    EXPECT_EQ (5u, result.load());
}

//==============================================================================
namespace
{

// Records every callback: the event and the bit it owned at that moment.
struct CallbackLog
{
    static void Record (void* context, RCPtr<LEvent>* slot)
    {
        CallbackLog& log = *static_cast<CallbackLog*> (context);
        // Waits before the mutex is taken; holding it here would block Count on the test thread.
        if (log.block != nullptr)
            log.block->WaitForGreen (kWaitForever);
        std::lock_guard<std::mutex> lock (log.mutex);
        log.events.push_back (slot->Get());
        // Read during the call, because a later removal can give the event another bit.
        log.masks.push_back ((*slot)->GetMask());
        log.threads.push_back (std::this_thread::get_id());
        // Thrown after the entry is stored, so Count sees the call; the guard frees the mutex on
        // the way out.
        if (log.throwText != nullptr)
            throw std::runtime_error (log.throwText);
    }

    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return events.size();
    }

    std::mutex mutex;
    std::vector<LEvent*> events;
    std::vector<std::uint64_t> masks;
    std::vector<std::thread::id> threads;
    TrafficLight* block = nullptr;
    const char* throwText = nullptr;
};

} // namespace

TEST (LEventPoolEx, AnAddedEventCallsBackOnTheDispatchingThread)
{
    // Declared before the pool, so it is destroyed after it: the pool's thread writes here until
    // the pool is gone.
    CallbackLog log;
    RCPtr<LEventPoolEx> pool (new LEventPoolEx (&CallbackLog::Record, &log));
    EXPECT_EQ (1, pool->GetCount());
    RCPtr<LEvent> event = pool->AddEvent();
    ASSERT_TRUE (event != nullptr);
    EXPECT_EQ (2, pool->GetCount());
    // Mask 2 is bit 1; bit 0 is the pool's own, which is also why a new pool counts 1.
    EXPECT_EQ (2u, event->GetMask());

    event->Set();
    ASSERT_TRUE (Eventually ([&] { return log.Count() == 1; }));
    EXPECT_EQ (event.Get(), log.events[0]);
    EXPECT_NE (std::this_thread::get_id(), log.threads[0]);
    pool = nullptr;
    EXPECT_EQ (1, event->GetRefCount());
}

TEST (LEventPoolEx, RemovingAnEventRenumbersTheOnesBehindIt)
{
    CallbackLog log;
    RCPtr<LEventPoolEx> pool (new LEventPoolEx (&CallbackLog::Record, &log));
    RCPtr<LEvent> one = pool->AddEvent();
    RCPtr<LEvent> two = pool->AddEvent();
    RCPtr<LEvent> three = pool->AddEvent();
    ASSERT_EQ (4, pool->GetCount());

    EXPECT_EQ (KZ_OK, pool->RemoveEvent (one));
    EXPECT_EQ (3, pool->GetCount());
    // Before the removal two had bit 2 and three had bit 3; now they have 1 and 2, which gives the
    // masks 2 and 4. Waiting for the first callback before setting three fixes the order in the
    // log.
    two->Set();
    ASSERT_TRUE (Eventually ([&] { return log.Count() == 1; }));
    three->Set();
    ASSERT_TRUE (Eventually ([&] { return log.Count() == 2; }));
    EXPECT_EQ ((std::vector<LEvent*> { two.Get(), three.Get() }), log.events);
    EXPECT_EQ ((std::vector<std::uint64_t> { 1u << 1, 1u << 2 }), log.masks);

    // The removed event lives on alone; the pool no longer sees it.
    one->Set();
    EXPECT_EQ (kWaitSignalled, one->Wait (0));
    EXPECT_EQ (KZ_E_INVALIDARG, pool->RemoveEvent (one));
    EXPECT_EQ (2u, log.Count());
}

TEST (LEventPoolEx, APendingSignalMovesWithItsRenumberedEvent)
{
    CallbackLog log;
    TrafficLight block;
    log.block = &block;
    RCPtr<LEventPoolEx> pool (new LEventPoolEx (&CallbackLog::Record, &log));
    RCPtr<LEvent> one = pool->AddEvent();
    RCPtr<LEvent> two = pool->AddEvent();
    RCPtr<LEvent> three = pool->AddEvent();

    // The dispatcher is held in the callback for event 1 while event 3 is set
    // and event 2 removed.
    one->Set();
    // The word is 0 once the dispatcher has taken event 1, and from then on the red light in
    // Record holds it.
    ASSERT_TRUE (Eventually ([&] { return one->GetEvent().GetData()->GetSignalWord() == 0; }));
    three->Set();
    std::atomic<KZRESULT> removed { 1 };
    // Done on another thread because the removal needs the dispatcher, which stays held until this
    // thread turns the light green.
    std::thread remover ([&] { removed = pool->RemoveEvent (two); });
    RCPtr<LEventData> word = one->GetEvent().GetData();
    ASSERT_TRUE (Eventually ([&] { return (word->GetSignalWord() & 1u) != 0; })) << "the removal is requested";
    block.SetGreen();
    remover.join();
    EXPECT_EQ (KZ_OK, removed.load());

    ASSERT_TRUE (Eventually ([&] { return log.Count() == 2; }));
    EXPECT_EQ ((std::vector<LEvent*> { one.Get(), three.Get() }), log.events);
    // Set as bit 3, called back as bit 2: the pending signal moved down with its event, neither
    // lost nor reported for a wrong one.
    EXPECT_EQ (std::uint64_t { 1u << 2 }, log.masks[1]);
}

TEST (LEventPoolEx, TheControlEventAndForeignEventsCannotBeRemoved)
{
    CallbackLog log;
    RCPtr<LEventPoolEx> pool (new LEventPoolEx (&CallbackLog::Record, &log));
    RCPtr<LEventPoolEx> other (new LEventPoolEx (&CallbackLog::Record, &log));
    RCPtr<LEvent> foreign = other->AddEvent();
    RCPtr<LEvent> standAlone (new LEvent (true));
    EXPECT_EQ (KZ_E_INVALIDARG, pool->RemoveEvent (foreign));
    EXPECT_EQ (KZ_E_INVALIDARG, pool->RemoveEvent (standAlone));
    EXPECT_EQ (KZ_E_INVALIDARG, pool->RemoveEvent (nullptr));
    EXPECT_EQ (1, pool->GetCount());
    EXPECT_EQ (2, other->GetCount());
}

TEST (LEventPoolEx, HoldsAtMostSixtyFourEvents)
{
    CallbackLog log;
    RCPtr<LEventPoolEx> pool (new LEventPoolEx (&CallbackLog::Record, &log));
    std::vector<RCPtr<LEvent>> events;
    // Starts at 1 because the pool's own event has bit 0, so 63 additions fill the 64 bits and the
    // last gets bit 63.
    for (int i = 1; i < 64; ++i)
    {
        events.push_back (pool->AddEvent());
        ASSERT_TRUE (events.back() != nullptr) << i;
    }
    EXPECT_EQ (64, pool->GetCount());
    EXPECT_TRUE (pool->AddEvent() == nullptr);
    EXPECT_EQ (64, pool->GetCount());

    events.back()->Set();
    ASSERT_TRUE (Eventually ([&] { return log.Count() == 1; }));
    EXPECT_EQ (std::uint64_t { 1 } << 63, log.masks[0]);
}

TEST (LEventPoolEx, ACallbackThatThrowsIsLoggedAndTheLoopGoesOn)
{
    CallbackLog log;
    log.throwText = "callback failed";
    RCPtr<LEventPoolEx> pool (new LEventPoolEx (&CallbackLog::Record, &log));
    RCPtr<LEvent> event = pool->AddEvent();
    const std::string written = CapturedStderrOf ([&] {
        event->Set();
        // The second Set has to wait for the first callback, or both could merge into one signal
        // and one call.
        ASSERT_TRUE (Eventually ([&] { return log.Count() == 1; }));
        event->Set();
        ASSERT_TRUE (Eventually ([&] { return log.Count() == 2; }));
        pool = nullptr; // joined: every log line is written
    });
    EXPECT_EQ (2, KZTest::CountOf (written, "LEventPoolEx : callback ended by an exception: callback failed\n")) << written;
}
