#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/Thread.h"

namespace KZ
{

// A unit of work run on a threader's thread.
class LThreadWorker : public virtual LRefCountedObject
{
public:
    virtual int Run (const RCPtr<LRefCountedObject>& parameter) = 0;
};

// Runs worker once on this thread. An exception escaping it is logged at
// level 1 ("<kind> (<name>) : worker ended by an exception: <text>", without
// the name when it is empty), counted in failedRuns and gives KZ_E_FAIL.
int RunWorkerCatching (LThreadWorker& worker, const RCPtr<LRefCountedObject>& parameter, const char* kind,
                       const StringT& name, AtomicCounter& failedRuns);

// The first runs of the process, over every retriggerable threader, log
// their progress ("Entering: <worker>", "Completed: <worker>"). A program
// whose standard error must carry its own output alone (the benchmarks)
// turns those lines off for the whole process before its first run; the
// runs are counted all the same.
void SetRunProgressLogged (bool logged) noexcept;

// What the threaders share with their thread; defined in Threader.cpp.
class LRetriggerableState;
class LGatedState;

//==============================================================================
// Owns one thread, started in the constructor, asleep until triggered; each
// trigger runs one worker once with one parameter, then releases both and
// sets the optional completion event. Stopped and joined in the destructor.
//
// Everything the thread works on lives in a counted block that the thread
// holds as well: a thread that outlives the stop limit keeps its own state
// and never reaches the destroyed threader.
//
// An exception escaping a worker is logged (level 1) and counted as a failed
// run (result KZ_E_FAIL); the thread goes on.
class RetriggerableThreader : public IStringable
{
public:
    explicit RetriggerableThreader (const StringT& name = StringT());
    ~RetriggerableThreader() override;

    RetriggerableThreader (const RetriggerableThreader&) = delete;
    RetriggerableThreader& operator= (const RetriggerableThreader&) = delete;

    // KZ_OK when the run was started; KZ_E_FAIL when stopping, still busy, or
    // the thread is not alive (never started or ended), nothing changed then.
    KZRESULT Trigger (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter, int priority);
    // The same; completion is reset now and set when the run has ended, after
    // the threader has become idle again. A null completion: KZ_E_INVALIDARG.
    KZRESULT TriggerWithEvent (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter,
                               const RCPtr<LEvent>& completion, int priority);

    // A triggered run has not ended yet (false once the thread is gone).
    bool IsRunning();

    // Refuses later triggers, wakes the thread and joins it once the current
    // run has ended (the stop limit; an assertion when that runs out).
    // True when the thread was joined.
    bool Stop();
    // Refuses later triggers and lets the thread end after its current run,
    // without waiting for it: for a stop from the thread's own run. Stop or
    // the destructor joins it later.
    void RequestStop();

    StringT ToString() const override;
    void SetName (const StringT& name);

    // What the worker of the last run returned (KZ_E_FAIL when it threw).
    int GetLastResult() const noexcept;
    int GetFailedRunCount() const noexcept;

private:
    KZRESULT StartRun (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter,
                       const RCPtr<LEvent>* completion, int priority);

    RCPtr<LRetriggerableState> mState;
    Thread mThread;
};

//==============================================================================
// Owns one thread that runs its worker after every wake-up of a gate event
// (or after every time-out of the wait on it), until it is destroyed. Several
// sets of an auto-reset gate before a wake-up count as one run.
class LEventGatedThreader : public virtual LRefCountedObject
{
public:
    LEventGatedThreader (const RCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker,
                         const RCPtr<LRefCountedObject>& parameter, unsigned timeout, int priority);
    // Stops: sets the gate, joins (the stop limit; assertion on time-out).
    ~LEventGatedThreader() override;

    bool IsBusy() const noexcept;
    unsigned GetLastWaitResult() const noexcept;
    int GetFailedRunCount() const noexcept;

private:
    RCPtr<LGatedState> mState;
    Thread mThread;
};

} // namespace KZ
