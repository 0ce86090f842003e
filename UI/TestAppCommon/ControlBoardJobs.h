#pragma once

#include "PX04Common/BoardJobWorker.h"
#include "TestAppCommon/UIUtils.h"

namespace KZ
{

//==============================================================================
// A control's board job worker: the control posts its board commands here
// instead of running them, and takes their ends at its idle ticks (Deliver
// from its ProcessIdle), for which it stays registered while a job is
// pending. The worker stops with its owner. Message thread only.
class ControlBoardJobs
{
public:
    ControlBoardJobs (LControl& owner, const char* name,
                      unsigned stopWaitMs = PX04::BoardJobWorker::kDefaultStopWaitMs)
        : mOwner (owner), mWorker (name, stopWaitMs)
    {
    }

    bool Post (PX04::BoardJobWorker::Work work, PX04::BoardJobWorker::Done done = {})
    {
        return Registered (mWorker.Post (std::move (work), std::move (done)));
    }

    // A job that puts the board back: no stop drops it (BoardJobWorker).
    bool PostPutBack (PX04::BoardJobWorker::Work work, unsigned boundMs)
    {
        return Registered (mWorker.PostPutBack (std::move (work), boundMs));
    }

    template <class WorkFunction, class DoneFunction>
    bool PostWithResult (WorkFunction work, DoneFunction done)
    {
        return Registered (mWorker.PostWithResult (std::move (work), std::move (done)));
    }

    // From the owner's ProcessIdle: the done steps of the jobs that ended.
    void Deliver()
    {
        mWorker.Deliver();
        if (! mWorker.IsBusy())
            mIdle.Set (mOwner, false);
    }

    bool IsBusy() const { return mWorker.IsBusy(); }
    // Drops what a later wish made pointless and ends the plain job under
    // way (BoardJobWorker::Cancel).
    int Cancel() { return mWorker.Cancel(); }
    // Ends the command under way and drops what is pending but the put-back
    // jobs, which run in their bounds (the owner is going); the owner's idle
    // registration goes with its window.
    void Stop() { mWorker.Stop(); }
    // The same, with one more put-back job queued first (from the owner's
    // destructor: nothing is registered).
    void StopAfterPutBack (PX04::BoardJobWorker::Work work, unsigned boundMs)
    {
        mWorker.PostPutBack (std::move (work), boundMs);
        mWorker.Stop();
    }

private:
    bool Registered (bool posted)
    {
        if (posted)
            mIdle.Set (mOwner, true);
        return posted;
    }

    LControl& mOwner;
    PX04::BoardJobWorker mWorker;
    IdleRegistration mIdle;
};

} // namespace KZ
