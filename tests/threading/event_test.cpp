/*
 * Pins down the behaviour of events as bits in a 64-bit signal word: what Set, Reset and Wait
 * return, how a waiter is woken, and what happens at a detach, a destruction or a passed deadline.
 * Many cases wait for 0 ms on a single thread, so that the result depends on the word alone. The
 * threaded ones first make sure that the waiter is counted as waiting and only then act. The last
 * test checks the carry arithmetic of AddMilliseconds.
 */
#include "Utilities/Threading/Deadline.h"
#include "Utilities/Threading/Event.h"

#include "CoreTestHelpers.h"
#include "ThreadingTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace KZ;
using KZTest::Eventually;

namespace
{

// One step on an event: 'S' Set, 'R' Reset, 'W' Wait (0) whose result is
// recorded.
struct ModeCase
{
    const char* name;
    int mode;
    const char* steps;
    std::vector<unsigned> waits;
};

// 258 is the result of a wait that times out and 0 of one that finds the signal. In "SSWW" the
// second Set finds the bit already set, so the first wait takes it and the second gets 258; with
// kWaitAllKeep a wait leaves the bit, so "SWWW" gives 0 three times.
const ModeCase kModeCases[] = {
    { "AutoUnsignalledTimesOut", kWaitAllClear, "W", { 258 } },
    { "AutoWaitTakesTheSignal", kWaitAllClear, "SWW", { 0, 258 } },
    { "AutoSetsCountAsOne", kWaitAllClear, "SSWW", { 0, 258 } },
    { "AutoResetClears", kWaitAllClear, "SRW", { 258 } },
    { "AutoSetAgainAfterTaken", kWaitAllClear, "SWSW", { 0, 0 } },
    { "ManualStaysSignalled", kWaitAllKeep, "SWWW", { 0, 0, 0 } },
    { "ManualResetClears", kWaitAllKeep, "SWRW", { 0, 258 } },
    { "ManualUnsignalledTimesOut", kWaitAllKeep, "W", { 258 } },
};

std::vector<unsigned> RunSteps (Event& event, const char* steps)
{
    std::vector<unsigned> waits;
    for (const char* step = steps; *step != 0; ++step)
    {
        if (*step == 'S')
            EXPECT_EQ (1, event.Set());
        else if (*step == 'R')
            EXPECT_EQ (1, event.Reset());
        else
            waits.push_back (event.Wait (0));
    }
    return waits;
}

} // namespace

TEST (Event, FollowsItsModeTable)
{
    for (const ModeCase& c : kModeCases)
    {
        SCOPED_TRACE (c.name);
        Event event (c.mode);
        EXPECT_EQ (c.waits, RunSteps (event, c.steps));

        // The same through the shareable owner.
        LEvent shared (c.mode == kWaitAllClear);
        EXPECT_EQ (c.waits, RunSteps (shared.GetEvent(), c.steps));
    }
}

TEST (Event, TrafficLightOnlyLooksWhenAskedIfGreen)
{
    TrafficLight light;
    EXPECT_FALSE (light.IsGreen());
    light.SetGreen();
    EXPECT_TRUE (light.IsGreen());
    // Asked twice, because a look that took the signal would answer false the second time.
    EXPECT_TRUE (light.IsGreen());
    EXPECT_EQ (kWaitSignalled, light.WaitForGreen (0));
    light.SetRed();
    EXPECT_FALSE (light.IsGreen());
    EXPECT_EQ (kWaitTimedOut, light.WaitForGreen (0));
}

TEST (Event, SetFromAnotherThreadWakesAWaiter)
{
    Event event;
    std::atomic<unsigned> result { 1234 };
    std::thread waiter ([&] { result = event.Wait (kWaitForever); });
    // Without this the Set could come before the wait, and the test would pass without waking
    // anyone.
    ASSERT_TRUE (Eventually ([&] { return event.HasWaiters(); }));
    event.Set();
    waiter.join();
    EXPECT_EQ (kWaitSignalled, result.load());
    EXPECT_EQ (0, event.GetWaiterCount());
}

TEST (Event, ATimedWaitEndsWithTimeOut)
{
    Event event;
    EXPECT_EQ (kWaitTimedOut, event.Wait (30));
    EXPECT_EQ (0, event.GetWaiterCount());
}

TEST (Event, DestroyingAnEventWakesItsWaiterWithSignalled)
{
    for (int mode : { kWaitAllClear, kWaitAllKeep })
    {
        auto event = std::make_unique<Event> (mode);
        std::atomic<unsigned> result { 1234 };
        // The waiter gets a copy of the raw pointer, since this thread changes the unique_ptr
        // while the waiter runs.
        std::thread waiter ([&, e = event.get()] { result = e->Wait (kWaitForever); });
        ASSERT_TRUE (Eventually ([&] { return event->HasWaiters(); }));
        event.reset();
        waiter.join();
        EXPECT_EQ (kWaitSignalled, result.load()) << "mode " << mode;
    }
}

TEST (Event, PoolWordWaitAnyTakesTheLowestSignalledBit)
{
    RCPtr<LEventData> word (new LEventData());
    std::vector<RCPtr<LEvent>> events;
    for (unsigned bit = 0; bit < 4; ++bit)
        events.emplace_back (new LEvent (word, bit));

    // Set in the order 3, 1, so that the answer 1 shows the choice goes by bit number and not by
    // time. In binary the word goes from 1010 to 1000 to 0.
    events[3]->Set();
    events[1]->Set();
    EXPECT_EQ (1u, word->Wait (0xF, kWaitAnyLowest, 0));
    EXPECT_EQ (3u, word->Wait (0xF, kWaitAnyLowest, 0));
    EXPECT_EQ (kWaitTimedOut, word->Wait (0xF, kWaitAnyLowest, 0));
    EXPECT_EQ (0u, word->GetSignalWord());
}

TEST (Event, SharedWordEventsOwnTheirBitsOnly)
{
    RCPtr<LEventData> word (new LEventData());
    LEvent first (word, 0);
    LEvent second (word, 5);
    second.Set();
    EXPECT_EQ (kWaitTimedOut, first.Wait (0));
    EXPECT_EQ (std::uint64_t { 1 } << 5, word->GetSignalWord());
    EXPECT_EQ (kWaitSignalled, second.Wait (0));
    EXPECT_EQ (0u, word->GetSignalWord());
}

TEST (Event, BitNumbersOutsideTheWordGiveAnEmptyMask)
{
    RCPtr<LEventData> word (new LEventData());
    // 63 is the highest bit of the word. From 64 on an event has no bit: Set and Reset return 0,
    // and even an endless wait returns at once with kWaitEmptyMask.
    Event last (word, 63);
    EXPECT_EQ (1, last.Set());
    EXPECT_EQ (std::uint64_t { 1 } << 63, word->GetSignalWord());
    EXPECT_EQ (kWaitSignalled, last.Wait (0));

    for (unsigned bit : { 64u, 65u, 1000u })
    {
        Event outside (word, bit);
        EXPECT_EQ (0, outside.Set());
        EXPECT_EQ (0, outside.Reset());
        EXPECT_EQ (kWaitEmptyMask, outside.Wait (kWaitForever)) << bit;
    }
    EXPECT_EQ (0, word->Set (0));
    EXPECT_EQ (kWaitEmptyMask, word->Wait (0, kWaitAllClear, 1000));
    EXPECT_EQ (0u, word->GetSignalWord());
}

TEST (Event, DetachedEventLeavesThePoolWord)
{
    RCPtr<LEventData> word (new LEventData());
    RCPtr<LEvent> events[3] = { new LEvent (word, 0), new LEvent (word, 1), new LEvent (word, 2) };
    events[1]->Detach();

    // The events that stay keep their masks, 1 and 4, while the detached one now has bit 0 of a
    // word of its own.
    EXPECT_EQ (1u, events[0]->GetMask());
    EXPECT_EQ (4u, events[2]->GetMask());
    EXPECT_EQ (1u, events[1]->GetMask());
    events[1]->Set();
    EXPECT_EQ (kWaitTimedOut, word->Wait (0x7, kWaitAnyLowest, 0)) << "the pool's waiter must not see it";
    EXPECT_EQ (kWaitSignalled, events[1]->Wait (0));

    events[2]->Set();
    EXPECT_EQ (2u, word->Wait (0x7, kWaitAnyLowest, 0));
    events[0]->Set();
    EXPECT_EQ (kWaitSignalled, events[0]->Wait (0));
}

TEST (Event, SignalPendingAtDetachStaysInTheOldWord)
{
    RCPtr<LEventData> word (new LEventData());
    LEvent event (word, 2);
    event.Set();
    event.Detach();
    // The detached event starts with an unset word; the signal is still found in the old one as
    // bit 2.
    EXPECT_EQ (kWaitTimedOut, event.Wait (0));
    EXPECT_EQ (2u, word->Wait (0x7, kWaitAnyLowest, 0));
}

// A wait whose deadline passes while its bits are being set fails and leaves
// the signal for the next wait. The waiter must be inside its timed wait
// when the word's mutex is taken; when it was not yet, it simply got the
// signal and the round is repeated.
TEST (Event, AWaitPastItsDeadlineFailsAndLeavesTheSignal)
{
    bool sawTimeOut = false;
    for (int round = 0; round < 20 && ! sawTimeOut; ++round)
    {
        RCPtr<LEventData> word (new LEventData());
        LEvent event (word, 0);
        std::atomic<unsigned> result { 1234 };
        std::thread waiter ([&] { result = event.Wait (300); });
        ASSERT_TRUE (Eventually ([&] { return event.GetWaiterCount() == 1; }));
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

        // Holding the mutex keeps the waiter from returning when its 300 ms end. The bit is set
        // after 400 ms, when the wait is already overdue, so the waiter meets both the signal and
        // the passed deadline.
        word->Lock();
        std::this_thread::sleep_for (std::chrono::milliseconds (400)); // the deadline passes meanwhile
        event.Set();
        word->Unlock();
        waiter.join();

        if (result == kWaitTimedOut)
        {
            sawTimeOut = true;
            EXPECT_EQ (kWaitSignalled, event.Wait (0));
        }
        else
        {
            EXPECT_EQ (kWaitSignalled, result.load());
        }
    }
    EXPECT_TRUE (sawTimeOut);
}

TEST (Deadline, AddsMillisecondsWithCarry)
{
    struct Case
    {
        timespec start;
        unsigned ms;
        timespec expected;
    };
    // In the third row 1999 ms is 1 s and 999000000 ns; with 1500000 ns that makes 1000500000, so
    // one more second is carried and 500000 ns stay. The last row adds 4294967 s and 295 ms: the
    // largest value is added like the others.
    const Case cases[] = {
        { { 10, 0 }, 1500, { 11, 500000000 } },
        { { 10, 600000000 }, 1500, { 12, 100000000 } },
        { { 5, 1500000 }, 1999, { 7, 500000 } },
        { { 5, 0 }, 1999, { 6, 999000000 } },
        { { 0, 999999999 }, 0, { 0, 999999999 } },
        { { 0, 999999999 }, 1, { 1, 999999 } },
        { { 100, 0 }, 0xFFFFFFFFu, { 100 + 4294967, 295000000 } },
    };
    for (const Case& c : cases)
    {
        const timespec result = AddMilliseconds (c.start, c.ms);
        EXPECT_EQ (c.expected.tv_sec, result.tv_sec) << c.ms;
        EXPECT_EQ (c.expected.tv_nsec, result.tv_nsec) << c.ms;
    }
}
