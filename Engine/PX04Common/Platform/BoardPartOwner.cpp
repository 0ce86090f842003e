/*
 * Gives a shared part to one taker at a time by means of numbered tickets. Take puts a ticket in
 * line and waits until the part is free and that ticket is at the front. The Hold it returns
 * carries the ticket back to Release, which frees the part and wakes the waiters. One mutex guards
 * the tickets, the holder and the line; it is let go around onWait, the taken hook and the stop's
 * registration.
 */
#include "PX04Common/Platform/BoardPartOwner.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace KZ
{
namespace PX04
{

// The source is emptied as it is moved from, so its destructor releases nothing and the ticket has
// one Hold at a time.
BoardPartOwner::Hold::Hold (Hold&& other) noexcept
    : mOwner (std::exchange (other.mOwner, nullptr)), mTicket (std::exchange (other.mTicket, 0))
{
}

BoardPartOwner::Hold& BoardPartOwner::Hold::operator= (Hold&& other) noexcept
{
    if (this != &other)
    {
        // What this Hold had is given back before it takes over the other one.
        Release();
        mOwner = std::exchange (other.mOwner, nullptr);
        mTicket = std::exchange (other.mTicket, 0);
    }
    return *this;
}

void BoardPartOwner::Hold::Release()
{
    // mOwner is cleared first, so a second Release, or the destructor after one, does nothing. The
    // pointer is not owning: the BoardPartOwner must outlive its holds.
    if (BoardPartOwner* owner = std::exchange (mOwner, nullptr))
        owner->Release (std::exchange (mTicket, 0));
}

namespace
{
std::atomic<BoardPartOwner::TakenHook> gTakenHook { nullptr };
} // namespace

BoardPartOwner::BoardPartOwner (const char* name) : mName (name != nullptr ? name : "board part") {}

void BoardPartOwner::SetTakenHook (TakenHook hook) noexcept
{
    gTakenHook.store (hook);
}

BoardPartOwner::Hold BoardPartOwner::Taken (const BoardPartTaker& who, std::uint64_t ticket)
{
    // Runs with the mutex released, so the hook may ask the owner for its state without blocking
    // itself.
    if (const TakenHook hook = gTakenHook.load())
        hook (*this, who);
    return Hold (*this, ticket);
}

BoardPartOwner::Hold BoardPartOwner::Take (const BoardPartTaker& who, const RCPtr<LCommandStop>& stop,
                                           const std::function<void (const BoardPartTaker& holder)>& onWait)
{
    const auto stopped = [&stop] { return stop != nullptr && stop->IsStopped(); };
    std::unique_lock<std::mutex> lock (mMutex);
    if (stopped())
        return Hold();
    // Counting up before use makes the first ticket 1, which leaves 0 free to mean that nobody
    // holds the part.
    const std::uint64_t ticket = ++mNextTicket;
    mWaiting.push_back (ticket);
    const auto myTurn = [this, ticket] { return mHolderTicket == 0 && mWaiting.front() == ticket; };
    if (! myTurn())
    {
        if (onWait)
        {
            // The part can be free while earlier tickets still wait to wake; no holder has a name
            // then, so a general one is reported.
            const BoardPartTaker holder = mHolder.name.empty() ? BoardPartTaker ("an earlier taker") : mHolder;
            // The ticket is already in line, so the taker keeps its place while onWait runs
            // unlocked.
            lock.unlock();
            onWait (holder);
            lock.lock();
        }
        // The stop wakes this wait: it takes the lock (so a waiter between
        // its look at the stop and its wait cannot miss it) and notifies.
        std::uint64_t watch = 0;
        if (stop != nullptr)
        {
            // The wake callback locks mMutex, so the stop is called with the mutex released, here
            // and at Unwatch.
            lock.unlock();
            watch = stop->Watch ([this] {
                std::lock_guard<std::mutex> woken (mMutex);
                mChanged.notify_all();
            });
            lock.lock();
        }
        // The condition is tested before sleeping, so a turn or stop that came while the mutex was
        // released is not missed.
        mChanged.wait (lock, [&] { return myTurn() || stopped(); });
        // A stop that came with the turn still wins: whoever stopped the
        // taker no longer wants the part changed.
        const bool gaveUp = stopped();
        if (gaveUp)
        {
            // A stopped ticket may be anywhere in line: if 6 leaves 5, 6, 7, then 5 and 7 keep
            // their order.
            mWaiting.erase (std::find (mWaiting.begin(), mWaiting.end(), ticket));
            // The next in line may be first now.
            mChanged.notify_all();
        }
        else
        {
            mWaiting.pop_front();
            mHolderTicket = ticket;
            mHolder = who;
        }
        if (stop != nullptr)
        {
            // Its turn is settled: the wake may come no more.
            lock.unlock();
            stop->Unwatch (watch);
            lock.lock();
        }
        if (gaveUp)
            return Hold();
        lock.unlock();
        return Taken (who, ticket);
    }
    mWaiting.pop_front();
    mHolderTicket = ticket;
    mHolder = who;
    lock.unlock();
    return Taken (who, ticket);
}

BoardPartOwner::Hold BoardPartOwner::TryTake (const BoardPartTaker& who)
{
    std::lock_guard<std::mutex> lock (mMutex);
    // A free part with a line behind it is about to go to the front ticket, so taking it here
    // would jump the queue.
    if (mHolderTicket != 0 || ! mWaiting.empty())
        return Hold();
    mHolderTicket = ++mNextTicket;
    mHolder = who;
    return Hold (*this, mHolderTicket);
}

void BoardPartOwner::Release (std::uint64_t ticket)
{
    {
        std::lock_guard<std::mutex> lock (mMutex);
        // Only the current holder's ticket frees the part; an outdated one changes nothing.
        if (ticket == 0 || mHolderTicket != ticket)
            return;
        mHolderTicket = 0;
        mHolder = BoardPartTaker ("");
    }
    // All waiters are woken because only the front ticket can go on; waking a single one might
    // pick a later ticket and leave the front asleep.
    mChanged.notify_all();
}

std::string BoardPartOwner::WaitingLine (const BoardPartTaker& holder) const
{
    return "Waiting for the " + mName + " (held by " + holder.name + ")";
}

bool BoardPartOwner::IsFree() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mHolderTicket == 0 && mWaiting.empty();
}

bool BoardPartOwner::IsHeld() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mHolderTicket != 0;
}

std::string BoardPartOwner::GetHolder() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mHolder.name;
}

int BoardPartOwner::GetWaiters() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return static_cast<int> (mWaiting.size());
}

BoardPartOwner& UsbMuxOwner()
{
    // Created on the first call and shared from then on, so every caller queues in the same line.
    static BoardPartOwner owner ("USB mux");
    return owner;
}

BoardPartOwner& StorageNodesOwner()
{
    static BoardPartOwner owner ("storage nodes");
    return owner;
}

} // namespace PX04
} // namespace KZ
