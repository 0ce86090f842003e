/*
 * Runs counted workers on long-lived threads in two styles: a thread that sleeps until it is
 * triggered for a single run, and one that repeats the same worker whenever a gate event wakes it
 * or its wait times out. Each threader shares a counted state with its thread, which holds a
 * reference of its own, so the state stays valid for a thread that outlasts the stop limit.
 * Stopping sets a flag, wakes the thread and joins it, without interrupting a run in progress.
 * Both styles call workers through RunWorkerCatching, so an ordinary exception costs one run, not
 * the thread.
 */
#include "Utilities/Threading/Threader.h"

#include "DebugTracer/DebugTracer.h"

#include <atomic>
#include <cxxabi.h>
#include <mutex>

namespace KZ
{

namespace
{

// Shared by every retriggerable threader; the first runs of the process
// log their progress.
AtomicCounter gRunCounter;
constexpr int kLoggedRuns = 11;
std::atomic<bool> gRunProgressLogged { true };

} // namespace

// Runs made while logging is off still use up the allowance of kLoggedRuns, because RunOnce
// increments the counter before it looks at this flag.
void SetRunProgressLogged (bool logged) noexcept
{
    gRunProgressLogged.store (logged);
}

// Returns the worker's own result, or KZ_E_FAIL after an exception. A worker may return KZ_E_FAIL
// itself, so failedRuns is what tells the two apart. An empty name selects the shorter log line.
int RunWorkerCatching (LThreadWorker& worker, const RCPtr<LRefCountedObject>& parameter, const char* kind,
                       const StringT& name, AtomicCounter& failedRuns)
{
    try
    {
        return worker.Run (parameter);
    }
    catch (abi::__forced_unwind&)
    {
        throw; // thread cancellation must go on unwinding
    }
    catch (...)
    {
        const std::string text = DescribeCurrentException();
        if (name.IsEmpty())
            gDebugTracer.LogLine (1, "%s : worker ended by an exception: %s", kind, text.c_str());
        else
            gDebugTracer.LogLine (1, "%s (%s) : worker ended by an exception: %s", kind, name.GetCString(), text.c_str());
        failedRuns.Increment();
        return KZ_E_FAIL;
    }
}

//==============================================================================
class LRetriggerableState : public virtual LRefCountedObject
{
public:
    explicit LRetriggerableState (const StringT& threaderName) : name (threaderName) {}

    static std::intptr_t ThreadLoop (void* self);

    StringT GetName() const
    {
        std::lock_guard<std::mutex> lock (nameLock);
        return name;
    }

    void SetName (const StringT& newName)
    {
        std::lock_guard<std::mutex> lock (nameLock);
        name = newName;
    }

    Event trigger { kWaitAllClear };
    // Orders triggers against each other, against Stop and against the loop
    // taking the work; never held while a worker runs.
    std::mutex triggerLock;
    RCPtr<LEvent> completion;
    // True from an accepted trigger until RunOnce has dropped the work's references, so it covers
    // the time before the thread wakes as well as the run itself.
    std::atomic<bool> busy { false };
    std::atomic<bool> stop { false };
    RCPtr<LThreadWorker> worker;
    RCPtr<LRefCountedObject> parameter;
    std::atomic<int> result { 0 };
    AtomicCounter failedRuns;

private:
    void RunOnce();

    // Separate from triggerLock, so renaming never waits for a trigger; a pool worker renames its
    // threader in the middle of a run.
    mutable std::mutex nameLock;
    StringT name;
};

std::intptr_t LRetriggerableState::ThreadLoop (void* self)
{
    RCPtr<LRetriggerableState> state;
    state.Attach (static_cast<LRetriggerableState*> (self)); // the thread's own reference
    // Once a run has cleared busy, a new trigger and then a stop may both arrive before this test.
    // The loop then ends without waiting, and the RunOnce after it cleans up the trigger that was
    // accepted.
    while (! state->stop.load())
    {
        state->trigger.Wait (kWaitForever);
        state->RunOnce();
    }
    // A trigger accepted just before the stop is not run, but it is released
    // and its completion is set. Triggers after the stop are refused.
    state->RunOnce();
    return 0;
}

// Moves the work out under the lock and runs it unlocked, so a stop request can be made during a
// long run. With stop set the worker is skipped, yet the completion is still set: it means the
// threader is done with the work, not that the work ran.
void LRetriggerableState::RunOnce()
{
    RCPtr<LThreadWorker> runWorker;
    RCPtr<LRefCountedObject> runParameter;
    RCPtr<LEvent> runCompletion;
    {
        std::lock_guard<std::mutex> lock (triggerLock);
        runWorker = std::move (worker);
        runParameter = std::move (parameter);
        runCompletion = std::move (completion);
    }

    if (! stop.load())
    {
        if (runWorker != nullptr)
        {
            StringT workerText;
            if (gRunCounter.Increment() <= kLoggedRuns && gRunProgressLogged.load())
            {
                workerText = runWorker->ToString();
                gDebugTracer.Log (1, "Entering: %s\n", workerText.GetCString());
            }
            result.store (RunWorkerCatching (*runWorker, runParameter, "RetriggerableThreader", GetName(), failedRuns));
            // The counter is shared, so an "Entering" line may lack its "Completed": if other
            // threaders start runs meanwhile and take the count from 11 to 12, this test fails.
            if (gRunCounter.Get() <= kLoggedRuns && gRunProgressLogged.load())
            {
                if (workerText.IsEmpty())
                    workerText = runWorker->ToString();
                gDebugTracer.Log (1, "Completed: %s\n", workerText.GetCString());
            }
        }
        else
        {
            // StartRun accepts a null worker, so the mistake shows up only here, on the threader's
            // thread; result keeps the value of the previous run.
            gDebugTracer.Log (1, "RetriggerableThreader (%s) Missing mThreadWorkerRCPtr!!!!\n", GetName().GetCString());
            if (runParameter != nullptr)
                gDebugTracer.Log (1, "  mParamRCPtr->ToString = %s\n", runParameter->ToString().GetCString());
            KZ_ASSERT (false);
        }
    }

    runParameter = nullptr;
    runWorker = nullptr;
    // Idle before the completion is set: whoever wakes on it may trigger at once.
    busy.store (false);
    if (runCompletion != nullptr)
        runCompletion->Set();
}

//==============================================================================
RetriggerableThreader::RetriggerableThreader (const StringT& name)
    : mState (new LRetriggerableState (name)), mThread (&LRetriggerableState::ThreadLoop, mState.Get())
{
    mThread.SetOptions (0);
    mState->AddRef(); // handed to the thread
    // The new thread may attach its reference at once, so it is added before the start. After a
    // failed start no thread will take it over, and StartRun refuses all work because the thread
    // is not alive.
    if (! mThread.Start())
        mState->Release();
}

RetriggerableThreader::~RetriggerableThreader()
{
    Stop();
}

KZRESULT RetriggerableThreader::Trigger (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter,
                                         int priority)
{
    return StartRun (worker, parameter, nullptr, priority);
}

KZRESULT RetriggerableThreader::TriggerWithEvent (const RCPtr<LThreadWorker>& worker,
                                                  const RCPtr<LRefCountedObject>& parameter,
                                                  const RCPtr<LEvent>& completion, int priority)
{
    if (completion == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    return StartRun (worker, parameter, &completion, priority);
}

// Holds one run at a time and queues nothing: a trigger during a run, even from the worker itself,
// gets KZ_E_FAIL and leaves the pending work and the given event untouched.
KZRESULT RetriggerableThreader::StartRun (const RCPtr<LThreadWorker>& worker, const RCPtr<LRefCountedObject>& parameter,
                                          const RCPtr<LEvent>* completion, int priority)
{
    LRetriggerableState& state = *mState;
    std::lock_guard<std::mutex> lock (state.triggerLock);
    // A thread that never started or has ended would leave the work lying.
    if (state.stop.load() || ! mThread.IsAlive() || IsRunning())
        return KZ_E_FAIL;

    mThread.SetPriority (priority);
    state.worker = worker;
    state.parameter = parameter;
    if (completion != nullptr)
    {
        state.completion = *completion;
        // Must precede the trigger: a reset after it could wipe out the signal of a run that had
        // already finished, and waiters would stay blocked.
        state.completion->Reset();
    }
    else if (state.completion != nullptr)
    {
        KZ_ASSERT (false);
        state.completion = nullptr;
    }

    state.busy.store (true);
    if (state.trigger.Set() != 0)
        return KZ_OK;

    // The trigger could not be set, so the work is taken back. The caller's event stays reset, and
    // a caller that relies on it must set it again, as LThreadPool::Enqueue does.
    state.busy.store (false);
    state.worker = nullptr;
    state.parameter = nullptr;
    state.completion = nullptr;
    return KZ_E_FAIL;
}

// A thread that ended in the middle of a run, by cancellation for instance, never cleared busy;
// the flag is corrected here so that the threader does not look occupied for good.
bool RetriggerableThreader::IsRunning()
{
    if (mState->busy.load() && mThread.HasExited())
        mState->busy.store (false);
    return mState->busy.load();
}

// Does not wait, so a worker may call it for its own threader. Under the lock, a trigger is either
// accepted before the stop or refused after it; the flag is stored first so that the woken thread
// finds it.
void RetriggerableThreader::RequestStop()
{
    std::lock_guard<std::mutex> lock (mState->triggerLock);
    mState->stop.store (true);
    mState->trigger.Set();
}

// Final, as the stop flag is never cleared. Called from the threader's own run it would wait for
// itself until the limit; after a timeout a later call joins again.
bool RetriggerableThreader::Stop()
{
    RequestStop();
    if (! mThread.Join (GetThreadStopLimitMs()))
    {
        KZ_ASSERT (false);
        return false;
    }
    return true;
}

StringT RetriggerableThreader::ToString() const
{
    return mState->GetName();
}

void RetriggerableThreader::SetName (const StringT& name)
{
    mState->SetName (name);
}

int RetriggerableThreader::GetLastResult() const noexcept
{
    return mState->result.load();
}

int RetriggerableThreader::GetFailedRunCount() const noexcept
{
    return mState->failedRuns.Get();
}

//==============================================================================
class LGatedState : public virtual LRefCountedObject
{
public:
    LGatedState (const RCPtr<LEvent>& gateEvent, const RCPtr<LThreadWorker>& runWorker,
                 const RCPtr<LRefCountedObject>& runParameter, unsigned waitTimeout)
        : gate (gateEvent), worker (runWorker), parameter (runParameter), timeout (waitTimeout)
    {
    }

    static std::intptr_t ThreadLoop (void* self);

    const RCPtr<LEvent> gate;
    std::atomic<bool> stop { false };
    RCPtr<LThreadWorker> worker;
    RCPtr<LRefCountedObject> parameter;
    const unsigned timeout;
    std::atomic<unsigned> lastWaitResult { 0 };
    std::atomic<bool> busy { false };
    AtomicCounter failedRuns;
};

std::intptr_t LGatedState::ThreadLoop (void* self)
{
    RCPtr<LGatedState> state;
    state.Attach (static_cast<LGatedState*> (self));
    while (! state->stop.load())
    {
        // The result is recorded but not examined: the worker runs after a timeout just as after
        // the gate, so a finite timeout also acts as a repeat interval.
        state->lastWaitResult.store (state->gate->Wait (state->timeout));
        // The destructor sets the gate only to wake the thread; without this second test the
        // worker would run once more during the stop.
        if (state->stop.load())
            break;
        if (state->worker != nullptr)
        {
            state->busy.store (true);
            RunWorkerCatching (*state->worker, state->parameter, "LEventGatedThreader", StringT(), state->failedRuns);
            state->busy.store (false);
        }
        else
        {
            KZ_ASSERT (false);
        }
    }
    return 0;
}

namespace
{

RCPtr<LEvent> GateOrPrivate (const RCPtr<LEvent>& gate)
{
    KZ_ASSERT (gate != nullptr);
    // Without a gate the thread could not be woken to stop.
    return gate != nullptr ? gate : RCPtr<LEvent> (new LEvent (true));
}

} // namespace

LEventGatedThreader::LEventGatedThreader (const RCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker,
                                          const RCPtr<LRefCountedObject>& parameter, unsigned timeout, int priority)
    : mState (new LGatedState (GateOrPrivate (gate), worker, parameter, timeout)),
      mThread (&LGatedState::ThreadLoop, mState.Get())
{
    mThread.SetPriority (priority);
    mThread.SetOptions (0);
    mState->AddRef();
    if (! mThread.Start())
        mState->Release();
}

LEventGatedThreader::~LEventGatedThreader()
{
    // The flag goes before the gate, or the thread could wake, miss the stop and run the worker
    // again. The gate is the caller's own event, so anyone else waiting on it sees this signal
    // too.
    mState->stop.store (true);
    mState->gate->Set();
    // The loop reads worker and parameter without a lock, so they may be cleared only once the
    // thread has been joined.
    if (mThread.Join (GetThreadStopLimitMs()))
    {
        mState->worker = nullptr;
        mState->parameter = nullptr;
    }
    else
    {
        // The thread still runs the worker; its references go with the
        // state when it ends.
        KZ_ASSERT (false);
    }
}

bool LEventGatedThreader::IsBusy() const noexcept
{
    return mState->busy.load();
}

unsigned LEventGatedThreader::GetLastWaitResult() const noexcept
{
    return mState->lastWaitResult.load();
}

int LEventGatedThreader::GetFailedRunCount() const noexcept
{
    return mState->failedRuns.Get();
}

} // namespace KZ
