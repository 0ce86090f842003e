#include "PX04Common/Platform/BoardPartOwner.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace KZ
{
namespace PX04
{

BoardPartOwner::Hold::Hold (Hold&& other) noexcept
    : mOwner (std::exchange (other.mOwner, nullptr)), mTicket (std::exchange (other.mTicket, 0))
{
}

BoardPartOwner::Hold& BoardPartOwner::Hold::operator= (Hold&& other) noexcept
{
    if (this != &other)
    {
        Release();
        mOwner = std::exchange (other.mOwner, nullptr);
        mTicket = std::exchange (other.mTicket, 0);
    }
    return *this;
}

void BoardPartOwner::Hold::Release()
{
    if (BoardPartOwner* owner = std::exchange (mOwner, nullptr))
        owner->Release (std::exchange (mTicket, 0));
}

BoardPartOwner::BoardPartOwner (const char* name) : mName (name != nullptr ? name : "board part") {}

BoardPartOwner::Hold BoardPartOwner::Take (const std::string& who, const std::function<bool()>& stopped,
                                           const std::function<void (const std::string& holder)>& onWait)
{
    std::unique_lock<std::mutex> lock (mMutex);
    const std::uint64_t ticket = ++mNextTicket;
    mWaiting.push_back (ticket);
    const auto myTurn = [this, ticket] { return mHolderTicket == 0 && mWaiting.front() == ticket; };
    if (! myTurn())
    {
        if (onWait)
        {
            const std::string holder = mHolder.empty() ? std::string ("an earlier taker") : mHolder;
            lock.unlock();
            onWait (holder);
            lock.lock();
        }
        while (! myTurn())
        {
            if (stopped)
            {
                lock.unlock();
                const bool giveUp = stopped();
                lock.lock();
                if (giveUp && ! myTurn())
                {
                    mWaiting.erase (std::find (mWaiting.begin(), mWaiting.end(), ticket));
                    // The next in line may be first now.
                    mChanged.notify_all();
                    return Hold();
                }
                if (! myTurn())
                    // The stop is a flag, not a notification: looked at again soon.
                    mChanged.wait_for (lock, std::chrono::milliseconds (5));
            }
            else
                mChanged.wait (lock);
        }
    }
    mWaiting.pop_front();
    mHolderTicket = ticket;
    mHolder = who;
    return Hold (*this, ticket);
}

BoardPartOwner::Hold BoardPartOwner::TryTake (const std::string& who)
{
    std::lock_guard<std::mutex> lock (mMutex);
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
        if (ticket == 0 || mHolderTicket != ticket)
            return;
        mHolderTicket = 0;
        mHolder.clear();
    }
    mChanged.notify_all();
}

bool BoardPartOwner::IsHeld() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mHolderTicket != 0;
}

std::string BoardPartOwner::GetHolder() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return mHolder;
}

int BoardPartOwner::GetWaiters() const
{
    std::lock_guard<std::mutex> lock (mMutex);
    return static_cast<int> (mWaiting.size());
}

BoardPartOwner& UsbMuxOwner()
{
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
