#pragma once

#include "MidiAndAudio/Midi/MidiCommInterface.h"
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
// came. Clear drops items that should no longer apply (the test was reset).
//
// An item counts by the state it arrived in: the queue takes items only
// when they came while its owner listened (SetListening, message thread),
// by their arrival number at the MIDI port layer when the owner has it, else
// by the moment of the push. So an item that came while the owner listened
// is taken even when the owner stops before the delivery thread or the
// message thread gets to it, and one that came while it did not is never
// taken, whatever the owner does later.
template <class T>
class MessageThreadQueue
{
public:
    explicit MessageThreadQueue (const char* notificationName) : mName (notificationName) {}

    const char* GetNotificationName() const noexcept { return mName; }

    // True when queued; false when the owner did not listen as it came: now,
    // or at its arrival number (the pushes of a client that listens in input
    // order, which come in arrival order).
    bool Push (const T& item)
    {
        return PushIf (item, [] (MidiArrivalWindow& window) {
            return window.Contains (LMidiCaptureNotificationData::GetArrivalCount());
        });
    }
    bool Push (const T& item, std::uint64_t arrival)
    {
        return PushIf (item, [arrival] (MidiArrivalWindow& window) { return window.Admit (arrival); });
    }

    // What is queued stays: it came while the owner listened. The arrival
    // count the change was recorded at.
    std::uint64_t SetListening (bool listening)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mWindow.Switch (listening);
    }

    bool IsListening() const
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mWindow.IsListening();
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

    // Items that came while the owner did not listen.
    std::uint64_t GetRefusedCount() const
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mRefused;
    }

private:
    template <class Came>
    bool PushIf (const T& item, Came cameWhileListening)
    {
        bool wasEmpty = false;
        {
            std::lock_guard<std::mutex> lock (mMutex);
            if (! cameWhileListening (mWindow))
            {
                ++mRefused;
                return false;
            }
            wasEmpty = mItems.empty();
            mItems.push_back (item);
        }
        if (wasEmpty)
            if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter())
                center->Post (LNotification::Create (mName));
        return true;
    }

    const char* const mName;
    mutable std::mutex mMutex;
    std::deque<T> mItems;
    MidiArrivalWindow mWindow;
    std::uint64_t mTaken = 0;
    std::uint64_t mRefused = 0;
};

// Encoder steps, -1 or +1 each.
typedef MessageThreadQueue<int> EncoderStepQueue;

} // namespace KZ
