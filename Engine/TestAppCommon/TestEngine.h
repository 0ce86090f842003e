#pragma once

#include "Notification/NotificationCenter.h"
#include "TestAppCommon/ThreadedTest.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/ValueBoxes.h"
#include "Utilities/Threading/Mutex.h"

#include <atomic>

namespace KZ
{

// Posted by every engine into the "application" centre.
constexpr const char* kTestStartedNotification = "NID_TEST_STARTED";
constexpr const char* kTestCompletedNotification = "NID_TEST_COMPLETED";
// A test waits for a shared part of the board, or no longer.
constexpr const char* kTestWaitingNotification = "NID_TEST_WAITING";

// The payload of "NID_TEST_STARTED", in an LWrapper box.
struct TestStartedPayload
{
    StringT testId;
    int reserved = 0;
};

// The payload of "NID_TEST_WAITING", in an LWrapper box: the holder the
// test waits for, empty once it no longer waits.
struct TestWaitingPayload
{
    StringT testId;
    StringT holder;
};

// The payload of "NID_TEST_COMPLETED", in an LWrapper box. result: 0
// succeeded, 1 failed, 2 aborted, 3 inconclusive.
struct TestCompletedPayload
{
    StringT testId;
    int reserved = 0;
    int result = 0;
};

class ITestEngine
{
public:
    virtual ~ITestEngine() = default;

    virtual StringT GetName() = 0;
    virtual KZRESULT Start() = 0;
    virtual KZRESULT Abort() = 0;
    virtual StringArrayT GetLog() = 0;
};

class LITestEngine : public virtual LRefCountedObject, public ITestEngine
{
};

//==============================================================================
// The long-lived handle of one test id: makes a fresh test for every run
// through the application's test registry, keeps the texts of the current
// run as its log and announces each run's start and end to the application
// ("NID_TEST_STARTED", "NID_TEST_COMPLETED"), delivered later on the message
// thread. A run ended from outside (Abort, the quit) gives no verdict: its
// end is logged ("Aborted TID_..."), never announced as a completion.
//
// Start, Abort, GetName and GetLog belong to the owner's thread (the message
// thread); the observer operations run on the test's thread.
class LTestEngine : public LITestEngine, public LIThreadedTestCallbacks
{
public:
    explicit LTestEngine (const StringT& name);
    // Detaches and stops the test as Abort does: waits for a running body.
    ~LTestEngine() override;

    StringT GetName() override;

    // Stops and releases the previous test, empties the log and starts a new
    // test. KZ_E_FAIL when no test can be made or it does not start (the
    // engine is idle then and nothing is posted).
    KZRESULT Start() override;

    // KZ_S_FALSE without a test. Otherwise aborts it (waiting for its body),
    // detaches from it and releases it: KZ_OK.
    KZRESULT Abort() override;
    // Asks the running test to end without waiting for it (Abort waits).
    void RequestStop()
    {
        if (mTest != nullptr)
            mTest->RequestStop();
    }

    // A copy of the log of the current run.
    StringArrayT GetLog() override;

    // Whether the run begun by the last successful Start has ended and its
    // completion has been posted. A completion that arrives while this is
    // false comes from an earlier run.
    bool HasCompletedRun() const noexcept { return mRunCompleted.load(); }

    // On the test's thread.
    void OnTestStarted() override;
    void OnTestCompleted() override;
    void OnMessage (const StringT& text) override;
    // Posts "NID_TEST_WAITING".
    void OnTestWaiting (const StringT& holder) override;

    // A test result code to the payload's result; a code without a payload
    // value counts as failed (with an assertion).
    static int MapResult (int testResult);
    // "succeeded", "failed", "aborted", "inconclusive"; "unknown" (with an
    // assertion) for anything else.
    static StringT GetResultText (int payloadResult);

protected:
    // Hooks for engines that change the payloads or the way tests are made.
    virtual RCPtr<LWrapper<TestStartedPayload>> CreateStartedPayload();
    virtual RCPtr<LWrapper<TestCompletedPayload>> CreateCompletedPayload();
    virtual void FillStartedPayload (RCPtr<LWrapper<TestStartedPayload>>& payload);
    virtual void FillCompletedPayload (RCPtr<LWrapper<TestCompletedPayload>>& payload);
    // From the application's test registry; null (with an assertion) when
    // there is none or it has no such test.
    virtual RCPtr<LThreadedTest> CreateTest (const StringT& testId);

    void ClearLog();

private:
    // Writes text to the debug log (-1) and the log, and posts name.
    void Announce (const StringT& text, const char* name, LRefCountedObject* payload);

    const StringT mName;
    RCPtr<LThreadedTest> mTest;
    Mutex mLogMutex;
    StringArrayT mLog;
    RCPtr<LNotificationCenter> mCenter;
    std::atomic<bool> mRunCompleted;
};

// The engine creator every application registration uses.
RCPtr<LTestEngine> CreateTestEngine (const StringT& testId);

} // namespace KZ
