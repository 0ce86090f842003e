#pragma once

#include "TestAppCommon/ThreadedTest.h"
#include "Utilities/Threading/Event.h"

#include "ThreadingTestHelpers.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace KZTest
{

// Whether written holds an assertion report from the named file (other log
// lines may come first).
inline bool HasAssertionFrom (const std::string& written, const std::string& fileName)
{
    return written.find ("JUCE Assertion failure in " + fileName + ":") != std::string::npos;
}

// An observer that records what it hears, in order: "started", "message:<text>"
// and "completed:<result read in the call>", and on which threads.
class RecordingCallbacks : public KZ::IThreadedTestCallbacks
{
public:
    explicit RecordingCallbacks (KZ::IThreadedTest* observed = nullptr) : mObserved (observed) {}

    void OnTestStarted() override { Record ("started"); }

    void OnTestCompleted() override
    {
        Record ("completed:" + (mObserved != nullptr ? std::to_string (mObserved->GetResult()) : std::string ("?")));
        completed->Set();
    }

    void OnMessage (const KZ::StringT& text) override { Record ("message:" + std::string (text.GetCString())); }

    std::vector<std::string> GetEvents() const
    {
        std::lock_guard<std::mutex> lock (mLock);
        return mEvents;
    }

    std::vector<std::thread::id> GetThreads() const
    {
        std::lock_guard<std::mutex> lock (mLock);
        return mThreads;
    }

    KZ::RCPtr<KZ::LEvent> completed { new KZ::LEvent (false) };

private:
    void Record (const std::string& event)
    {
        std::lock_guard<std::mutex> lock (mLock);
        mEvents.push_back (event);
        mThreads.push_back (std::this_thread::get_id());
    }

    KZ::IThreadedTest* const mObserved;
    mutable std::mutex mLock;
    std::vector<std::string> mEvents;
    std::vector<std::thread::id> mThreads;
};

// What a GatedTest shares with its creator; it outlives the test.
class GateControl : public KZ::LRefCountedObject
{
public:
    KZ::RCPtr<KZ::LEvent> entered { new KZ::LEvent (false) };
    KZ::RCPtr<KZ::LEvent> proceed { new KZ::LEvent (false) };
    KZ::RCPtr<KZ::LEvent> destroyed { new KZ::LEvent (false) };
    // Set when the test is asked to stop (an abort begins).
    KZ::RCPtr<KZ::LEvent> stopRequested { new KZ::LEvent (false) };
    std::atomic<int> runs { 0 };
    std::atomic<int> result { 0 };
    // Logged by the body before it waits.
    std::string logText;
    bool throws = false;
};

// A test whose body logs, waits until its gate opens and returns the gate's
// result (or throws).
class GatedTest : public KZ::LThreadedTest
{
public:
    explicit GatedTest (const KZ::RCPtr<GateControl>& control) : mControl (control) {}
    ~GatedTest() override { mControl->destroyed->Set(); }

protected:
    void OnStopRequested() override { mControl->stopRequested->Set(); }

    int Run() override
    {
        mControl->runs.fetch_add (1);
        if (! mControl->logText.empty())
            Log (KZ::StringT (mControl->logText.c_str()));
        mControl->entered->Set();
        mControl->proceed->Wait (kPatienceMs);
        if (mControl->throws)
            throw std::runtime_error ("gate broke");
        return mControl->result.load();
    }

private:
    KZ::RCPtr<GateControl> mControl;
};

} // namespace KZTest
