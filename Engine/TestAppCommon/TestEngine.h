#pragma once

#include "Notification/NotificationCenter.h"
#include "TestAppCommon/ThreadedTest.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/ValueBoxes.h"
#include "Utilities/Threading/Mutex.h"

#include <atomic>
#include <cstdint>

namespace KZ
{

// Posted by every engine into the "application" centre.
constexpr const char* kTestStartedNotification = "NID_TEST_STARTED";
constexpr const char* kTestCompletedNotification = "NID_TEST_COMPLETED";
// A test waits for a shared part of the board, or no longer.
constexpr const char* kTestWaitingNotification = "NID_TEST_WAITING";

// Every payload carries the number of the engine's run that posted it
// (LTestEngine::GetRun): a receiver drops the notices of a run that has
// ended, however late they arrive.

// The payload of "NID_TEST_STARTED", in an LWrapper box.
struct TestStartedPayload
{
    StringT testId;
    int reserved = 0;
    std::uint64_t run = 0;
};

// The payload of "NID_TEST_WAITING", in an LWrapper box: the holder the
// test waits for, empty once it no longer waits.
struct TestWaitingPayload
{
    StringT testId;
    StringT holder;
    std::uint64_t run = 0;
};

// The payload of "NID_TEST_COMPLETED", in an LWrapper box. result: 0
// succeeded, 1 failed, 2 aborted, 3 inconclusive.
struct TestCompletedPayload
{
    StringT testId;
    int reserved = 0;
    int result = 0;
    std::uint64_t run = 0;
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
// thread.
//
// Every run has a number of its own. A run ended from outside (Abort, a new
// Start, the quit) ends at once for its owner: no observer call of it
// reaches the engine afterwards, whatever it posted before carries its
// number (receivers compare it with GetRun and drop it), and it gives no
// verdict: its end is logged ("Aborted TID_..."), never announced. Nothing
// waits for its body, which stops at its next wait.
//
// Start, Abort, GetName, GetLog and GetRun belong to the owner's thread (the
// message thread); the observer operations run on the test's thread.
class LTestEngine : public LITestEngine, public LIThreadedTestCallbacks
{
public:
    explicit LTestEngine (const StringT& name);
    // Ends a run under way as Abort does.
    ~LTestEngine() override;

    StringT GetName() override;

    // Ends the previous run, starts a new log and starts a new test under a
    // new run number. KZ_E_FAIL when no test can be made or it does not start
    // (nothing is posted then; the number stays the current run's, so that
    // whoever announces the failure can stamp it).
    KZRESULT Start() override;

    // Ends the current run without waiting for its body: the test is asked
    // to stop, no call of it reaches this engine any more, and the process
    // keeps it until its body returns (LThreadedTest::LetGo). GetRun is 0
    // afterwards. KZ_S_FALSE without a test, KZ_OK otherwise.
    KZRESULT Abort() override;

    // A copy of the log of the current run (of the last run once it ended).
    StringArrayT GetLog() override;

    // The current run's number; 0 when no run is current (never started, or
    // ended by Abort). Numbers are unique in the process.
    std::uint64_t GetRun() const noexcept { return mRun; }
    // Whether a notice stamped run belongs to the current run.
    bool IsCurrentRun (std::uint64_t run) const noexcept { return run != 0 && run == mRun; }

    // Whether the current run has ended and its completion has been posted
    // (it may not have been delivered yet).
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
    class LRunLog;
    class LRunObserver;

    // Writes text to the debug log (-1) and the log, and posts name.
    void Announce (const StringT& text, const char* name, LRefCountedObject* payload);

    const StringT mName;
    RCPtr<LThreadedTest> mTest;
    // The current run's observer, which forwards to this engine until the
    // run ends, and the run's log, which the observer keeps after that.
    RCPtr<LRunObserver> mObserver;
    RCPtr<LRunLog> mLog;
    RCPtr<LNotificationCenter> mCenter;
    // Written on the owner's thread while no observer call of a run can run.
    std::uint64_t mRun = 0;
    std::atomic<bool> mRunCompleted;
};

// The engine creator every application registration uses.
RCPtr<LTestEngine> CreateTestEngine (const StringT& testId);

} // namespace KZ
