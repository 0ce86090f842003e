#pragma once

#include "ObjectBase/NonCopyable.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Mutex.h"
#include "Utilities/Threading/Threader.h"

#include <atomic>

namespace KZ
{

// What a threaded test tells its observer. All three are called on the
// test's own thread; the observer reads the outcome with GetResult.
class IThreadedTestCallbacks
{
public:
    virtual ~IThreadedTestCallbacks() = default;

    virtual void OnTestStarted() = 0;
    virtual void OnTestCompleted() = 0;
    virtual void OnMessage (const StringT& text) = 0;
    // The body waits for a shared part of the board that holder has (named
    // as a status label shows it); an empty holder: the wait is over.
    virtual void OnTestWaiting (const StringT& holder) { (void) holder; }
};

class LIThreadedTestCallbacks : public virtual LRefCountedObject, public IThreadedTestCallbacks
{
};

class IThreadedTest : public NonCopyable
{
public:
    virtual ~IThreadedTest() = default;

    virtual void SetCallbacks (IThreadedTestCallbacks* callbacks) = 0;
    virtual bool Start() = 0;
    virtual void Abort() = 0;
    virtual int GetResult() = 0;
};

class LIThreadedTest : public virtual LRefCountedObject, public IThreadedTest
{
};

//==============================================================================
// One test body run on a thread of its own, ending with a result code.
//
// The owner starts it, may abort it and reads its result; the observer hears
// the start, the completion and every text the body logs. An aborted test
// cannot run again: owners use a new test object for every run.
//
// Lifetime: while a body runs, the test's thread holds a counted reference to
// the test, so a body that outlives the stop limit of Abort keeps its object
// alive and frees it itself when it returns. SetCallbacks waits for an
// observer call in progress, so once it has returned the old observer is
// never called again and may go away.
class LThreadedTest : public LIThreadedTest, public LThreadWorker
{
public:
    enum ResultCode
    {
        Succeeded = 0,
        Failed = -1,
        Aborted = -2,
        NotRun = -3,
        InProgress = -4,
        Inconclusive = -5
    };

    LThreadedTest();
    ~LThreadedTest() override;

    // Not owning; null removes the observer. Changing it during a run is
    // reported by an assertion and takes effect all the same.
    void SetCallbacks (IThreadedTestCallbacks* callbacks) override;

    // True when a run has been started: the result is then InProgress until
    // the body returns. False, with nothing changed, while a run is in
    // progress or when the thread refuses the run (after an Abort).
    bool Start() override;

    // Stops the test's thread for good, waiting for a running body (at most
    // the stop limit), then the result is Aborted. Nothing without a run.
    void Abort() override;

    // Asks a running body to end, without waiting for it: it leaves a wait
    // for a board part at once, runs no more steps, and its result is
    // Aborted whatever it returns (a body ended from outside gives no
    // verdict). Abort does this first. Any thread.
    void RequestStop();
    // Abort or RequestStop was called.
    bool IsStopRequested() const { return mStopRequested.load(); }

    // RequestStop for every body running in the process: the quit ends them
    // all at once, before any page waits for what it puts back.
    static void RequestStopOfAll();

    int GetResult() override { return mResult.load(); }

    // A run is in progress: started and its thread body not yet returned.
    bool IsRunning() { return mThreader.IsRunning(); }

    // The test's class, as the threader's run log names it.
    StringT ToString() const override { return StringT (GetTypeName()); }

    // "Succeeded", "Failed", ..., "<Unknown>" for a code outside the table.
    static StringT GetResultName (int code);

protected:
    // The test body, on the test's thread; returns a result code.
    virtual int Run() = 0;

    // The thread body: observer, body, observer.
    int Run (const RCPtr<LRefCountedObject>& parameter) override;

    // To the observer, or to the debug log (level 1) without one. The text is
    // never used as a format.
    void Log (const StringT& text);

    static int Sleep (int ms);

    // Tells the observer that the body waits for a board part's holder
    // (empty: no longer).
    void SetWaiting (const StringT& holder);

    // RequestStop's hook, on the caller's thread: ends what the body waits
    // in (its commands).
    virtual void OnStopRequested() {}

private:
    RetriggerableThreader mThreader;
    // Guards mCallbacks and is held while an observer call runs.
    Mutex mCallbacksLock;
    IThreadedTestCallbacks* mCallbacks;
    std::atomic<int> mResult;
    std::atomic<bool> mStopRequested { false };
};

//==============================================================================
// The smallest complete test: logs, sleeps, and returns a fixed result.
class LDummyTest : public LThreadedTest
{
public:
    LDummyTest (int sleepMs, int fixedResult);

    static RCPtr<LDummyTest> Create (int sleepMs, int fixedResult);

protected:
    int Run() override;

private:
    const int mSleepMs;
    const int mFixedResult;
};

} // namespace KZ
