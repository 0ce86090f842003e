#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace KZ
{

// Thread priorities: accepted everywhere, without effect on the threads;
// they order queued work in the thread pool only. Higher is more urgent.
constexpr int kThreadPriorityTimeCritical = 10;
constexpr int kThreadPriorityHighest = 7;
constexpr int kThreadPriorityAboveNormal = 6;
constexpr int kThreadPriorityNormal = 5;
constexpr int kThreadPriorityBelowNormal = 3;
constexpr int kThreadPriorityLowest = 2;

// Every owner stops and joins its thread with this limit (60000 ms).
constexpr unsigned kThreadJoinLimitMs = 60000;

// The limit in force: kThreadJoinLimitMs unless a test shortens it to see
// what happens to a thread that outlives its owner. Returns the previous one.
unsigned GetThreadStopLimitMs() noexcept;
unsigned SetThreadStopLimitMs (unsigned ms) noexcept;

// The text of the exception being handled; call inside a catch block only.
std::string DescribeCurrentException();

//==============================================================================
// The one wrapper around a POSIX thread: started once, joined with a limit in
// milliseconds. Its state lives in a counted record that the running thread
// holds too, so a thread may outlive its Thread (a join that timed out) and
// never touch freed memory; such a thread is detached and reclaimed when it
// ends. Whether the thread has ended is a flag its start routine sets as its
// last step, and joins wait for it on the monotonic clock.
class Thread
{
public:
    typedef std::intptr_t (*StartRoutine) (void* argument);
    typedef int (*CreateFunction) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);

    Thread (StartRoutine routine, void* argument);
    // Joins for at most the stop limit; an assertion when that fails.
    virtual ~Thread();

    Thread (const Thread&) = delete;
    Thread& operator= (const Thread&) = delete;

    // Both return 0 and change nothing.
    int SetPriority (int priority);
    int SetOptions (int options);

    // Starts the thread on the first call; later calls do nothing. True when
    // this call created the thread. A failed creation is reported by an
    // assertion and leaves the thread joined with exit value -1.
    bool Start();

    // True once the thread is joined; false when it was never started or did
    // not end within ms (logged unless ms is 0). Join (0) is a silent poll.
    bool Join (unsigned ms);

    // Detaches a thread that has not ended: it goes on alone on what it
    // holds (its record and the counted references it took) and is reclaimed
    // when it ends; every later join, the destructor's too, waits for nothing.
    // For an owner whose thread may be stuck where nothing reaches it (a call
    // blocked in the kernel), after a bounded join.
    void LetGo();
    // Threads let go that have not ended yet, in the whole process.
    static int GetLetGoCount() noexcept;

    // Started and no longer running (or its creation failed).
    bool HasExited() const noexcept;
    // Started, created and not yet ended.
    bool IsAlive() const noexcept;

    // -2 before the start, 0 once started, the routine's result once joined,
    // -1 after a failed start or a routine that ended by an exception.
    int GetExitValue() const noexcept;

    // The thread handle as a number, as the log prints it; 0 when none.
    unsigned long GetId() const noexcept;

    // Replaces the function that creates threads (pthread_create by
    // default) and returns the previous one; for fault injection in tests.
    static CreateFunction SetCreateFunction (CreateFunction function) noexcept;

private:
    class Record;
    Record* mRecord;
};

//==============================================================================
// Base of an object that owns one thread and runs its own thread procedure
// on it. The derived class calls StartThread at the end of its constructor
// and StopThread at the start of its destructor (a stop from this base's
// destructor can only reach this base's empty WakeThread).
//
// A ThreadProc that may outlive the stop limit must not touch the owner after
// its start: it takes counted references to whatever it works on first.
class ThreadOwnerBase
{
public:
    enum RunState
    {
        kNeverStarted = -1,
        kRunning = 0,
        kStopping = 1,
        kStopped = 2
    };

    ThreadOwnerBase();
    virtual ~ThreadOwnerBase();

    ThreadOwnerBase (const ThreadOwnerBase&) = delete;
    ThreadOwnerBase& operator= (const ThreadOwnerBase&) = delete;

    // Once: priority 5, running, thread started.
    void StartThread();
    // Asks the thread to stop (WakeThread) and joins it (the stop limit).
    // True when stopped or never started; false (with an assertion) when the
    // join timed out; a later call joins again.
    bool StopThread();

    int GetRunState() const noexcept { return mRunState.load(); }

protected:
    virtual void OnThreadStart() {}
    virtual int ThreadProc() = 0;
    // Makes the thread procedure notice a stop request.
    virtual void WakeThread() {}

    Thread& GetThread() noexcept { return mThread; }

private:
    static std::intptr_t OwnerEntry (void* owner);

    std::atomic<int> mRunState;
    Thread mThread;
};

} // namespace KZ
