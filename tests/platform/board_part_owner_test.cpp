// The owners of the board's shared parts: one holder at a time, served in
// the order they asked, a waiter whose stop comes gives up without taking
// anyone's turn, and a hold may be given back on another thread.
#include "PX04Common/Platform/BoardPartOwner.h"

#include "ConditionWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace board_part_owner_test
{

// Takers on threads of their own, each joining the line only once the one
// before it waits (their order of asking is known), recording when they have
// their turn and giving it back at once.
struct Line
{
    explicit Line (BoardPartOwner& owner) : owner (owner) {}
    ~Line()
    {
        for (std::thread& taker : takers)
            taker.join();
    }

    void Join (const std::string& who, RCPtr<LCommandStop> stop = nullptr)
    {
        const int before = owner.GetWaiters();
        takers.emplace_back ([this, who, stop] {
            BoardPartOwner::Hold hold = owner.Take (who, stop, [this, who] (const BoardPartTaker& holder) {
                std::lock_guard<std::mutex> lock (mutex);
                waitedFor.push_back (who + " waits for " + holder.name);
                labels.push_back (holder.label);
            });
            std::lock_guard<std::mutex> lock (mutex);
            turns.push_back (hold.IsHeld() ? who : who + " gave up");
        });
        EXPECT_TRUE (ComesTrue ([&] { return owner.GetWaiters() == before + 1; }));
    }

    std::vector<std::string> Turns()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return turns;
    }

    BoardPartOwner& owner;
    std::mutex mutex;
    std::vector<std::string> turns;
    std::vector<std::string> waitedFor;
    std::vector<std::string> labels; // the holder's label words, as each waiter got them
    std::vector<std::thread> takers;
};

} // namespace board_part_owner_test

using namespace board_part_owner_test;

TEST (BoardPartOwner, TakersAreServedInTheOrderTheyAsked)
{
    BoardPartOwner owner ("test part");
    BoardPartOwner::Hold first = owner.Take ("the routing page");
    ASSERT_TRUE (first.IsHeld());
    EXPECT_TRUE (first.Holds (owner));
    EXPECT_EQ ("the routing page", owner.GetHolder());
    {
        Line line (owner);
        for (const char* who : { "a", "b", "c", "d", "e" })
            line.Join (who);
        EXPECT_TRUE (line.Turns().empty()) << "nobody while it is held";
        first.Release();
        EXPECT_FALSE (first.IsHeld());
        EXPECT_TRUE (ComesTrue ([&] { return line.Turns().size() == 5; }));
        EXPECT_EQ ((std::vector<std::string> { "a", "b", "c", "d", "e" }), line.Turns());
        std::lock_guard<std::mutex> lock (line.mutex);
        ASSERT_EQ (5u, line.waitedFor.size());
        EXPECT_EQ ("a waits for the routing page", line.waitedFor[0]);
    }
    EXPECT_FALSE (owner.IsHeld());
    EXPECT_EQ ("", owner.GetHolder());
}

// The stop wakes its waiter: b leaves at once, with nobody else moving (no
// release, no other waiter), which a waiter that only looked at its stop
// when the part changed hands would never do.
TEST (BoardPartOwner, AWaiterWhoseStopComesGivesUpAndTheLineGoesOnInOrder)
{
    BoardPartOwner owner ("test part");
    BoardPartOwner::Hold first = owner.Take ("the start-up");
    Line line (owner);
    const RCPtr<LCommandStop> stopA (new LCommandStop()), stopB (new LCommandStop());
    line.Join ("a", stopA);
    line.Join ("b", stopB);
    line.Join ("c");
    // b, between the others, is stopped while it waits: it leaves the line
    // and takes nothing.
    stopB->Stop();
    EXPECT_TRUE (ComesTrue ([&] { return line.Turns().size() == 1; }));
    EXPECT_EQ ((std::vector<std::string> { "b gave up" }), line.Turns());
    EXPECT_TRUE (first.IsHeld());
    EXPECT_EQ (2, owner.GetWaiters());
    first.Release();
    EXPECT_TRUE (ComesTrue ([&] { return line.Turns().size() == 3; }));
    EXPECT_EQ ((std::vector<std::string> { "b gave up", "a", "c" }), line.Turns());
    // A taker stopped before it asks takes nothing, even a free part.
    EXPECT_FALSE (owner.Take ("late", stopB).IsHeld());
    EXPECT_FALSE (owner.IsHeld());
    EXPECT_TRUE (owner.IsFree());
}

// A waiter gets its holder as the holder took the part: the log's name for
// the waiting line and the label's words, each as the holder gave them; a
// taker given by its name alone is labelled by it.
TEST (BoardPartOwner, AWaiterGetsTheHoldersLogNameAndLabelWordsAsTheHolderGaveThem)
{
    BoardPartOwner owner ("USB mux");
    const struct
    {
        BoardPartTaker holder;
        const char* line;
        const char* label;
    } cases[] = {
        { { "the Audio routing page", "Audio routing" }, "Waiting for the USB mux (held by the Audio routing page)",
          "Audio routing" },
        { { "the start-up's unmounts", "start-up" }, "Waiting for the USB mux (held by the start-up's unmounts)",
          "start-up" },
        { BoardPartTaker ("the case"), "Waiting for the USB mux (held by the case)", "the case" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.holder.name);
        BoardPartOwner::Hold held = owner.TryTake (c.holder);
        ASSERT_TRUE (held.IsHeld());
        Line line (owner);
        line.Join ("the USB-B test");
        held.Release();
        ASSERT_TRUE (ComesTrue ([&] { return line.Turns().size() == 1; }));
        std::lock_guard<std::mutex> lock (line.mutex);
        EXPECT_EQ ((std::vector<std::string> { c.label }), line.labels);
        EXPECT_EQ ((std::vector<std::string> { std::string ("the USB-B test waits for ") + c.holder.name }), line.waitedFor);
        EXPECT_EQ (c.line, owner.WaitingLine (c.holder));
    }
}

TEST (BoardPartOwner, TryTakeNeverJumpsTheLineAndAHoldMayBeGivenBackOnAnotherThread)
{
    BoardPartOwner owner ("test part");
    BoardPartOwner::Hold hold = owner.TryTake ("the start-up");
    ASSERT_TRUE (hold.IsHeld());
    EXPECT_FALSE (owner.TryTake ("another").IsHeld()) << "held";
    {
        Line line (owner);
        line.Join ("a");
        // Given back on a thread that did not take it.
        std::thread ([moved = std::move (hold)]() mutable { moved.Release(); }).join();
        EXPECT_TRUE (ComesTrue ([&] { return line.Turns().size() == 1; }));
    }
    EXPECT_FALSE (hold.IsHeld()) << "moved from";
    BoardPartOwner::Hold again = owner.TryTake ("the start-up");
    EXPECT_TRUE (again.IsHeld());
    // A hold moved into another gives the old one back first; releasing
    // twice gives nothing back twice.
    again = BoardPartOwner::Hold();
    EXPECT_FALSE (owner.IsHeld());
    BoardPartOwner::Hold third = owner.Take ("third");
    again.Release();
    EXPECT_TRUE (owner.IsHeld());
    third.Release();
    third.Release();
    EXPECT_FALSE (owner.IsHeld());
}

// Many takers, some stopped from another thread as they wait or ask: never
// two holders, every turn given back, nobody left in line (run under
// ThreadSanitizer as well).
TEST (BoardPartOwnerStress, ManyTakersNeverShareTheirTurn)
{
    BoardPartOwner owner ("test part");
    std::atomic<int> inside { 0 }, overlaps { 0 }, turns { 0 }, gaveUp { 0 };
    std::vector<std::thread> takers;
    for (int t = 0; t < 8; ++t)
        takers.emplace_back ([&, t] {
            for (int i = 0; i < 300; ++i)
            {
                RCPtr<LCommandStop> stop;
                std::thread stopper;
                if ((t + i) % 3 == 0)
                {
                    stop = new LCommandStop();
                    stopper = std::thread ([stop, i] {
                        for (int y = 0; y < i % 4; ++y)
                            std::this_thread::yield();
                        stop->Stop();
                    });
                }
                BoardPartOwner::Hold hold = owner.Take ("taker " + std::to_string (t), stop);
                if (stopper.joinable())
                    stopper.join();
                if (! hold.IsHeld())
                {
                    ++gaveUp;
                    continue;
                }
                if (++inside != 1)
                    ++overlaps;
                ++turns;
                // A turn long enough for another taker to come in, were it let.
                std::this_thread::yield();
                if (inside.load() != 1)
                    ++overlaps;
                --inside;
                if (i % 2 == 0)
                    std::thread ([moved = std::move (hold)]() mutable { moved.Release(); }).join();
            }
        });
    for (std::thread& taker : takers)
        taker.join();
    EXPECT_EQ (0, overlaps.load());
    EXPECT_EQ (8 * 300, turns.load() + gaveUp.load());
    EXPECT_GT (turns.load(), 0);
    EXPECT_FALSE (owner.IsHeld());
    EXPECT_EQ (0, owner.GetWaiters());
}
