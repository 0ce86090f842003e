#pragma once

#include "Notification/NotificationCenter.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KZTest
{

// A payload that tells when it is destroyed.
class LTestPayload : public KZ::LRefCountedObject
{
public:
    explicit LTestPayload (int value, int* destroyed = nullptr) : mValue (value), mDestroyed (destroyed) {}
    ~LTestPayload() override
    {
        if (mDestroyed != nullptr)
            ++*mDestroyed;
    }

    const int mValue;

private:
    int* mDestroyed;
};

// The payload's value, or -1 when there is none or it is of another class.
inline int PayloadValue (const KZ::ConstRCPtr<KZ::LNotification>& notification)
{
    const auto* payload = dynamic_cast<const LTestPayload*> (notification->GetPayload().Get());
    return payload == nullptr ? -1 : payload->mValue;
}

// What clients received, in order, as "label:NAME" or "label:NAME:value"
// (value when the payload is an LTestPayload).
class DeliveryLog
{
public:
    void Add (const std::string& entry)
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mEntries.push_back (entry);
    }

    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        return mEntries;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock (mMutex);
        mEntries.clear();
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mEntries;
};

// A client that writes every delivery to a log and then runs an optional
// action (the test's handler body).
class LRecordingClient : public KZ::LNotificationClient
{
public:
    typedef std::function<void (LRecordingClient&, const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                const KZ::ConstRCPtr<KZ::LNotification>&)>
        Action;

    LRecordingClient (std::string label, DeliveryLog& log, bool* destroyed = nullptr)
        : mLabel (std::move (label)), mLog (log), mDestroyed (destroyed)
    {
    }

    ~LRecordingClient() override
    {
        if (mDestroyed != nullptr)
            *mDestroyed = true;
    }

    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>& sender,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        std::string entry = mLabel + ":" + notification->GetName().GetCString();
        const int value = PayloadValue (notification);
        if (value >= 0)
            entry += ":" + std::to_string (value);
        mLog.Add (entry);
        lastSender = sender.Get();
        // A copy: the action may replace or clear itself.
        if (const Action current = action)
            current (*this, sender, notification);
        return 1;
    }

    KZ::KZRESULT UnregisterForNotification (const KZ::RCPtr<KZ::LNotificationDistributor>& distributor,
                                            const char* name) override
    {
        ++unregisterCalls;
        return KZ::LNotificationClient::UnregisterForNotification (distributor, name);
    }

    Action action;
    KZ::LNotificationDistributor* lastSender = nullptr;
    int unregisterCalls = 0;

private:
    std::string mLabel;
    DeliveryLog& mLog;
    bool* mDestroyed;
};

// Ends the process with a message when a scope takes longer than allowed:
// a deadlocked test fails instead of hanging until the ctest time-out.
class Watchdog
{
public:
    explicit Watchdog (const char* what, std::chrono::seconds limit = std::chrono::seconds (10))
        : mThread ([this, what, limit] {
              std::unique_lock<std::mutex> lock (mMutex);
              if (! mDone.wait_for (lock, limit, [this] { return mFinished; }))
              {
                  std::fprintf (stderr, "Watchdog: %s did not finish (deadlock?)\n", what);
                  std::fflush (stderr);
                  std::_Exit (3);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock (mMutex);
            mFinished = true;
        }
        mDone.notify_all();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mFinished = false;
    std::thread mThread;
};

// Runs action on another thread and waits for it, under a watchdog: used
// from inside handlers to show that they hold no lock another thread needs.
inline void RunOnOtherThread (const char* what, const std::function<void()>& action)
{
    Watchdog watchdog (what);
    std::thread worker (action);
    worker.join();
}

// Counts the assertion reports an action writes.
inline int AssertionCountOf (const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    const std::string written = testing::internal::GetCapturedStderr();
    int count = 0;
    for (std::size_t pos = written.find ("JUCE Assertion failure in "); pos != std::string::npos;
         pos = written.find ("JUCE Assertion failure in ", pos + 1))
        ++count;
    return count;
}

inline KZ::RCPtr<LRecordingClient> MakeClient (const std::string& label, DeliveryLog& log, bool* destroyed = nullptr)
{
    return KZ::RCPtr<LRecordingClient> (new LRecordingClient (label, log, destroyed));
}

// A distributor that drops its clients when its last outside reference
// goes, as controls and root windows do.
class LTestDistributor : public KZ::LNotificationDistributor
{
public:
    KZ::KZRESULT RemoveContainedReferences() override
    {
        UnregisterAllClients();
        return KZ::LRefCountedObject::RemoveContainedReferences();
    }
};

inline KZ::RCPtr<KZ::LNotificationDistributor> MakeDistributor()
{
    return KZ::RCPtr<KZ::LNotificationDistributor> (new LTestDistributor());
}

} // namespace KZTest
