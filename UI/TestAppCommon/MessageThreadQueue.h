#pragma once

#include "Notification/NotificationCenter.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace KZ
{

//==============================================================================
// Hands encoder steps from the MIDI delivery thread to the message thread:
// Push (any thread) queues a step and posts the owner's notification into the
// application centre when the queue was empty; the owner's handler, on the
// message thread, takes the steps in the order they came. Clear drops steps
// that should no longer apply (the page stopped listening).
class EncoderStepQueue
{
public:
    explicit EncoderStepQueue (const char* notificationName) : mName (notificationName) {}

    const char* GetNotificationName() const noexcept { return mName; }

    void Push (int step)
    {
        bool wasEmpty = false;
        {
            std::lock_guard<std::mutex> lock (mMutex);
            wasEmpty = mSteps.empty();
            mSteps.push_back (step);
        }
        if (wasEmpty)
            if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter())
                center->Post (LNotification::Create (mName));
    }

    std::deque<int> Take()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        std::deque<int> steps;
        steps.swap (mSteps);
        mTaken += steps.size();
        return steps;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mSteps.clear();
    }

    // Steps handed to the owner so far (applied or not).
    std::uint64_t GetTakenCount() const
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mTaken;
    }

private:
    const char* const mName;
    mutable std::mutex mMutex;
    std::deque<int> mSteps;
    std::uint64_t mTaken = 0;
};

} // namespace KZ
