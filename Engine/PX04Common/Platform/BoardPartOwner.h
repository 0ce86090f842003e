// The owners of the board's shared parts: the USB multiplexer (with the
// USB audio gadget that streams through it) and the storage nodes the
// media tests mount. Pages, tests and start-up jobs change them from
// threads of their own; whoever changes one holds its owner for as long as
// it depends on the state it chose, and puts it back before letting go.
#pragma once

#include "PX04Common/ExternalCommand.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace KZ
{
namespace PX04
{

//==============================================================================
// Who takes a part: its name in the log ("the Audio routing page") and the
// shorter words a waiting test's status label gives it ("Audio routing").
// A taker given by its name alone (a one-off, a case) is labelled by it.
struct BoardPartTaker
{
    BoardPartTaker (const char* logName) : name (logName), label (logName) {}
    BoardPartTaker (const std::string& logName) : name (logName), label (logName) {}
    BoardPartTaker (std::string logName, std::string labelWords)
        : name (std::move (logName)), label (std::move (labelWords))
    {
    }

    std::string name;
    std::string label;
};

//==============================================================================
// One holder at a time, served in the order they asked (an operator expects
// the test started first to go first). A hold is a value: it may be taken on
// one thread and released on another (a page takes it on its worker and
// gives it back from its teardown). A waiter whose owner no longer wants
// the part (a page that went, a test aborted, the quit) leaves the line as
// its stop comes. Any thread.
class BoardPartOwner
{
public:
    class Hold
    {
    public:
        Hold() = default;
        Hold (Hold&& other) noexcept;
        Hold& operator= (Hold&& other) noexcept;
        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;
        ~Hold() { Release(); }

        bool IsHeld() const noexcept { return mOwner != nullptr; }
        bool Holds (const BoardPartOwner& owner) const noexcept { return mOwner == &owner; }
        // Lets the next in line have it; nothing when not held.
        void Release();

    private:
        friend class BoardPartOwner;
        Hold (BoardPartOwner& owner, std::uint64_t ticket) : mOwner (&owner), mTicket (ticket) {}

        BoardPartOwner* mOwner = nullptr;
        std::uint64_t mTicket = 0;
    };

    // name: the part in the log ("USB mux").
    explicit BoardPartOwner (const char* name);
    BoardPartOwner (const BoardPartOwner&) = delete;
    BoardPartOwner& operator= (const BoardPartOwner&) = delete;

    // Waits for its turn. who: the taker, named to later takers that wait.
    // With a stop given, the wait ends as the stop comes (it wakes the
    // waiter), the waiter leaves the line without taking the part, and the
    // hold comes back not held; a taker already stopped takes nothing.
    // onWait runs once, before waiting, with the holder, when the part is
    // not free at once. A stop that comes once the part is taken is the
    // taker's to honour before each change it makes.
    Hold Take (const BoardPartTaker& who, const RCPtr<LCommandStop>& stop = {},
               const std::function<void (const BoardPartTaker& holder)>& onWait = {});
    // Only when it is free and nobody waits.
    Hold TryTake (const BoardPartTaker& who);

    const std::string& GetName() const noexcept { return mName; }
    // What a waiter says: "Waiting for the USB mux (held by the USB-B test)".
    std::string WaitingLine (const BoardPartTaker& holder) const;
    bool IsHeld() const;
    // Held by nobody, and nobody waits: a taker now would not wait.
    bool IsFree() const;
    // Who holds it (its log name); empty when free.
    std::string GetHolder() const;
    // Takers waiting for their turn.
    int GetWaiters() const;

    // For tests: runs on the taker's thread each time Take has taken a part,
    // before it returns (where a stop may come between the take and the
    // taker's first change). None by default.
    typedef void (*TakenHook) (const BoardPartOwner& owner, const BoardPartTaker& who);
    static void SetTakenHook (TakenHook hook) noexcept;

private:
    void Release (std::uint64_t ticket);
    Hold Taken (const BoardPartTaker& who, std::uint64_t ticket);

    const std::string mName;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::uint64_t mNextTicket = 0;
    std::uint64_t mHolderTicket = 0; // 0: free
    BoardPartTaker mHolder { "" };
    std::deque<std::uint64_t> mWaiting;
};

// The USB multiplexer and, through it, the USB audio gadget.
BoardPartOwner& UsbMuxOwner();
// The storage nodes 3-6 and the media test mount point.
BoardPartOwner& StorageNodesOwner();

// Takers that hold both take the storage nodes first, then the mux.

} // namespace PX04
} // namespace KZ
