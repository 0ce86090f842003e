#pragma once

#include "ObjectBase/NonCopyable.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/Mutex.h"
#include "Utilities/Threading/Threader.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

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
// the test. An owner that ends a run from the message thread asks it to stop
// and hands the test to LetGo, which keeps it until its body has returned:
// no owner waits for a body. SetCallbacks waits for an observer call in
// progress, so once it has returned the old observer is never called again
// and may go away.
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
    // The same, holding the observer while it is set: an observer made for
    // one run lives as long as the run may call it.
    void SetObserver (const RCPtr<LIThreadedTestCallbacks>& observer);

    // True when a run has been started: the result is then InProgress until
    // the body returns. False, with nothing changed, while a run is in
    // progress or when the thread refuses the run (after an Abort).
    bool Start() override;

    // Stops the test's thread for good, waiting for a running body (at most
    // the stop limit), then the result is Aborted. Nothing without a run.
    // Not for the message thread: owners there use RequestStop and LetGo.
    void Abort() override;

    // Asks a running body to end, without waiting for it: every wait of the
    // body made through Sleep or the test's command stop ends at once, and
    // its result is Aborted whatever it returns (a body ended from outside
    // gives no verdict). A body that computes checks IsStopRequested between
    // its steps. Abort does this first. Any thread.
    void RequestStop();
    // Abort or RequestStop was called.
    bool IsStopRequested() const { return mStopRequested.load(); }

    // RequestStop for every body running in the process: the quit ends them
    // all at once, before any page waits for what it puts back.
    static void RequestStopOfAll();

    // Takes over a test whose owner ended its run (after RequestStop): the
    // process keeps it until its body has returned, then lets it go, so
    // the owner waits for nothing. Tests handed over earlier whose bodies
    // have returned are let go now. Null: only that.
    static void LetGo (const RCPtr<LThreadedTest>& test);
    // At the application's end: waits up to ms in all for the bodies of the
    // tests handed to LetGo, lets go of those that ended and returns how
    // many still run (they are kept).
    static int EndLetGo (unsigned ms);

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

    // Waits ms, or less when the stop comes first (at once when it has
    // come): true when the whole time passed.
    bool Sleep (int ms);
    bool SleepMicroseconds (long long us);

    // Tells the observer that the body waits for a board part's holder
    // (empty: no longer).
    void SetWaiting (const StringT& holder);

    // RequestStop's hook, on the caller's thread: ends what the body waits
    // in (its commands).
    virtual void OnStopRequested() {}

private:
    RetriggerableThreader mThreader;
    // Set when a run has ended (the threader idle again).
    const RCPtr<LEvent> mRunEnded;
    // Guards mCallbacks and is held while an observer call runs.
    Mutex mCallbacksLock;
    IThreadedTestCallbacks* mCallbacks;
    RCPtr<LIThreadedTestCallbacks> mObserver;
    std::atomic<int> mResult;
    std::atomic<bool> mStopRequested { false };
    // Wakes Sleep at the stop.
    std::mutex mStopLock;
    std::condition_variable mStopped;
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
