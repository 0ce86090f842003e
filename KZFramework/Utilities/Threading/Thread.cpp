#include "Utilities/Threading/Thread.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Threading/Event.h"
#include "Utilities/Threading/Mutex.h"

#include <cerrno>
#include <cxxabi.h>
#include <exception>

namespace KZ
{

std::string DescribeCurrentException()
{
    try
    {
        throw;
    }
    catch (const ExceptionBase& e)
    {
        return e.What();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "unknown exception";
    }
}

namespace
{

std::atomic<Thread::CreateFunction> gCreateFunction { &pthread_create };
std::atomic<unsigned> gStopLimitMs { kThreadJoinLimitMs };
std::atomic<int> gLetGoCount { 0 };

} // namespace

unsigned GetThreadStopLimitMs() noexcept
{
    return gStopLimitMs.load();
}

unsigned SetThreadStopLimitMs (unsigned ms) noexcept
{
    return gStopLimitMs.exchange (ms);
}

//==============================================================================
// Shared by the Thread and its running thread: whichever lets go last frees it.
class Thread::Record : public virtual LRefCountedObject
{
public:
    Record (StartRoutine startRoutine, void* startArgument) : routine (startRoutine), argument (startArgument) {}

    static void* Entry (void* self);

    StartRoutine const routine;
    void* const argument;
    pthread_t handle {};
    std::atomic<bool> created { false };
    std::atomic<int> exitValue { -2 };
    std::atomic<std::intptr_t> routineResult { 0 };
    AtomicCounter started;
    std::atomic<bool> joined { false };
    Mutex joinLock;
    // Set as the thread's last step (or when its creation failed): whether it
    // has ended, and what joins wait for.
    std::atomic<bool> ended { false };
    TrafficLight done;
    // Whether it was let go before it ended; with ended, under its own lock
    // (a join holds joinLock while it waits for the end).
    bool letGo = false;
    Mutex endLock;

    // The thread's last step.
    void End()
    {
        {
            MutexLock lock (endLock);
            ended.store (true);
            if (letGo)
                --gLetGoCount;
        }
        done.SetGreen();
    }
};

namespace
{

// Ends the thread's part whatever way the routine is left (a forced unwind
// included): the done flag first, then the thread's reference.
template <class Record>
class EntryFinisher
{
public:
    explicit EntryFinisher (RCPtr<Record> record) : mRecord (std::move (record)) {}

    ~EntryFinisher() { mRecord->End(); }

private:
    RCPtr<Record> mRecord; // released after the flags are set (members go after the body)
};

} // namespace

void* Thread::Record::Entry (void* self)
{
    RCPtr<Record> record;
    record.Attach (static_cast<Record*> (self)); // the reference Start counted for the thread
    EntryFinisher<Record> finisher (record);
    record = nullptr;
    Record& state = *static_cast<Record*> (self);

    try
    {
        state.routineResult.store (state.routine (state.argument));
    }
    catch (abi::__forced_unwind&)
    {
        throw;
    }
    catch (...)
    {
        const std::string text = DescribeCurrentException();
        gDebugTracer.LogLine (1, "Thread 0x%lx : thread procedure ended by an exception: %s",
                              static_cast<unsigned long> (pthread_self()), text.c_str());
        state.routineResult.store (-1);
    }
    return nullptr;
}

//==============================================================================
Thread::Thread (StartRoutine routine, void* argument) : mRecord (new Record (routine, argument))
{
    mRecord->AddRef();
}

Thread::~Thread()
{
    if (! Join (GetThreadStopLimitMs()))
    {
        KZ_ASSERT (false);
        LetGo();
    }
    mRecord->Release();
}

void Thread::LetGo()
{
    // Still running: it keeps its own reference to the record and is
    // reclaimed by the system when it ends.
    MutexLock lock (mRecord->joinLock);
    if (mRecord->created.load() && ! mRecord->joined.load())
    {
        pthread_detach (mRecord->handle);
        mRecord->joined.store (true);
        MutexLock ending (mRecord->endLock);
        if (! mRecord->ended.load())
        {
            mRecord->letGo = true;
            ++gLetGoCount;
        }
    }
}

int Thread::GetLetGoCount() noexcept
{
    return gLetGoCount.load();
}

int Thread::SetPriority (int)
{
    return 0;
}

int Thread::SetOptions (int)
{
    return 0;
}

bool Thread::Start()
{
    if (mRecord->started.Set (1) != 0)
        return false;

    mRecord->exitValue.store (0);
    mRecord->AddRef(); // the thread's own reference
    const int error = gCreateFunction.load() (&mRecord->handle, nullptr, &Record::Entry, mRecord);
    if (error != 0)
    {
        KZ_ASSERT (false);
        mRecord->Release();
        mRecord->handle = pthread_t {};
        mRecord->exitValue.store (-1);
        mRecord->joined.store (true);
        mRecord->ended.store (true);
        mRecord->done.SetGreen();
        return false;
    }
    mRecord->created.store (true);
    return true;
}

bool Thread::Join (unsigned ms)
{
    if (mRecord->started.Get() == 0)
        return false;
    if (mRecord->joined.load())
        return true;

    MutexLock lock (mRecord->joinLock);
    if (mRecord->joined.load())
        return true;

    const unsigned long id = GetId();
    if (pthread_equal (pthread_self(), mRecord->handle))
    {
        // The thread's own owner is going away on this thread: it cannot wait
        // for itself, so it is detached and ends on its own.
        gDebugTracer.LogLine (1, "Thread 0x%lx : pthread_timedjoin_np Exited with unexpected error code = %d", id, EDEADLK);
        pthread_detach (mRecord->handle);
        mRecord->joined.store (true);
        return true;
    }

    if (mRecord->done.WaitForGreen (ms) != kWaitSignalled)
    {
        if (ms != 0)
            gDebugTracer.LogLine (1, "Thread 0x%lx : pthread_timedjoin_np timed out after %u milliseconds", id, ms);
        return false;
    }

    // The routine has returned; the thread is at its very end.
    const int error = pthread_join (mRecord->handle, nullptr);
    if (error == 0)
        mRecord->exitValue.store (static_cast<int> (mRecord->routineResult.load()));
    else
        gDebugTracer.LogLine (1, "Thread 0x%lx : pthread_timedjoin_np Exited with unexpected error code = %d", id, error);
    mRecord->joined.store (true);
    return true;
}

bool Thread::HasExited() const noexcept
{
    return mRecord->started.Get() != 0 && mRecord->ended.load();
}

bool Thread::IsAlive() const noexcept
{
    return mRecord->created.load() && ! mRecord->ended.load();
}

int Thread::GetExitValue() const noexcept
{
    return mRecord->exitValue.load();
}

unsigned long Thread::GetId() const noexcept
{
    return mRecord->created.load() ? static_cast<unsigned long> (mRecord->handle) : 0ul;
}

Thread::CreateFunction Thread::SetCreateFunction (CreateFunction function) noexcept
{
    return gCreateFunction.exchange (function != nullptr ? function : &pthread_create);
}

//==============================================================================
ThreadOwnerBase::ThreadOwnerBase() : mRunState (kNeverStarted), mThread (&ThreadOwnerBase::OwnerEntry, this) {}

ThreadOwnerBase::~ThreadOwnerBase()
{
    StopThread();
}

void ThreadOwnerBase::StartThread()
{
    int expected = kNeverStarted;
    if (! mRunState.compare_exchange_strong (expected, kRunning))
        return;
    mThread.SetPriority (kThreadPriorityNormal);
    mThread.Start();
}

bool ThreadOwnerBase::StopThread()
{
    int state = mRunState.load();
    if (state == kNeverStarted || state == kStopped)
        return true;
    if (state == kRunning)
    {
        mRunState.store (kStopping);
        WakeThread();
        state = kStopping;
    }
    if (state == kStopping)
    {
        if (mThread.Join (GetThreadStopLimitMs()))
        {
            mRunState.store (kStopped);
            return true;
        }
        KZ_ASSERT (false);
        return false;
    }
    KZ_ASSERT (false);
    return true;
}

std::intptr_t ThreadOwnerBase::OwnerEntry (void* owner)
{
    ThreadOwnerBase& self = *static_cast<ThreadOwnerBase*> (owner);
    self.OnThreadStart();
    return self.ThreadProc();
}

} // namespace KZ
