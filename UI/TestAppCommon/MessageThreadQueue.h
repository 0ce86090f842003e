#pragma once

#include "Notification/NotificationCenter.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace KZ
{

//==============================================================================
// Hands what a delivery thread received (encoder steps, MIDI messages) to the
// message thread: Push (any thread) queues an item and posts the owner's
// notification into the application centre when the queue was empty; the
// owner's handler, on the message thread, takes the items in the order they
// came. Clear drops items that should no longer apply (the page stopped
// listening, the test was reset).
template <class T>
class MessageThreadQueue
{
public:
    explicit MessageThreadQueue (const char* notificationName) : mName (notificationName) {}

    const char* GetNotificationName() const noexcept { return mName; }

    void Push (const T& item)
    {
        bool wasEmpty = false;
        {
            std::lock_guard<std::mutex> lock (mMutex);
            wasEmpty = mItems.empty();
            mItems.push_back (item);
        }
        if (wasEmpty)
            if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter())
                center->Post (LNotification::Create (mName));
    }

    std::deque<T> Take()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        std::deque<T> items;
        items.swap (mItems);
        mTaken += items.size();
        return items;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mItems.clear();
    }

    // Items handed to the owner so far (applied or not).
    std::uint64_t GetTakenCount() const
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mTaken;
    }

private:
    const char* const mName;
    mutable std::mutex mMutex;
    std::deque<T> mItems;
    std::uint64_t mTaken = 0;
};

// Encoder steps, -1 or +1 each.
typedef MessageThreadQueue<int> EncoderStepQueue;

} // namespace KZ
