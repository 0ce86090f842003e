#pragma once

#include "Application/FrameworkApplication.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace KZ
{

class LControlFactory;
class LStringTable;

//==============================================================================
// Drives idle processing: 1 ms while the application reports remaining
// work, 10 ms otherwise and while it exits. The timer is restarted only when
// the wanted interval changes. It ticks from the message loop itself (no
// timer thread wakes and no message is posted for a tick): an idle
// application costs the host only the loop's own wake-ups.
class IdleTimerBase
{
public:
    static constexpr int kIdleInterval = 10;
    static constexpr int kBusyInterval = 1;

    IdleTimerBase() = default;
    IdleTimerBase (const IdleTimerBase&) = delete;
    IdleTimerBase& operator= (const IdleTimerBase&) = delete;
    virtual ~IdleTimerBase() { Stop(); }

    // One tick's work; the interval wanted afterwards.
    int Tick();
    int GetInterval() const noexcept { return mInterval; }

    void Start();
    void Stop();

protected:
    virtual LFrameworkApp* GetApplication() const = 0;
    virtual void Restart (int milliseconds);

private:
    static void LoopTick (void* timer) { static_cast<IdleTimerBase*> (timer)->Tick(); }

    int mInterval = kIdleInterval;
    bool mStarted = false;
};

// The current application of class T.
template <class T>
inline RCPtr<T> gApplicationOf;

template <class T>
class IdleTimer : public IdleTimerBase
{
protected:
    LFrameworkApp* GetApplication() const override { return gApplicationOf<T>.Get(); }
};

//==============================================================================
// The JUCE application object: start-up, shut-down and the single-instance
// lock. The concrete application comes from MakeApplication.
class JuceFrameworkAppBase : public juce::JUCEApplication, public virtual LRefCountedObject
{
public:
    // The instance lock is lockDirectory's (empty: the caller holds it).
    explicit JuceFrameworkAppBase (std::string lockDirectory);
    ~JuceFrameworkAppBase() override;

    const juce::String getApplicationName() override { return {}; }
    const juce::String getApplicationVersion() override { return {}; }
    // One instance is kept by the lock of initialiseApp; JUCE's own lock
    // would need an application name and lives outside the run directory.
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    // Takes the instance lock (another instance: a log line and false; a
    // lock that cannot be opened or taken throws), then JUCE's start, which
    // calls initialise.
    bool initialiseApp() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    // The box that ends a failed start.
    void ShowStartupError();

    const RCPtr<LStringTable>& GetFrameworkStringTable() const noexcept { return mStrings; }

protected:
    virtual RCPtr<LFrameworkApp> MakeApplication (const RCPtr<LControlFactory>& factory,
                                                  const RCPtr<LStringTable>& strings, const StringT& commandLine) = 0;
    virtual RCPtr<LFrameworkApp> GetApplication() const = 0;
    virtual void ClearApplication() = 0;
    virtual IdleTimerBase& GetIdleTimer() = 0;

private:
    RCPtr<LControlFactory> mFactory;
    RCPtr<LStringTable> mStrings;
    StringT mText;
    std::string mLockDirectory;
    int mLockFd = -1;
};

extern RCPtr<JuceFrameworkAppBase> gJuceFrameworkApp;

template <class T>
class JuceFrameworkApp : public JuceFrameworkAppBase
{
public:
    using JuceFrameworkAppBase::JuceFrameworkAppBase;
    ~JuceFrameworkApp() override { mTimer.Stop(); }

protected:
    RCPtr<LFrameworkApp> MakeApplication (const RCPtr<LControlFactory>& factory, const RCPtr<LStringTable>& strings,
                                          const StringT& commandLine) override
    {
        gApplicationOf<T> = T::Create (factory, strings, commandLine);
        return RCPtr<LFrameworkApp> (gApplicationOf<T>.Get());
    }
    RCPtr<LFrameworkApp> GetApplication() const override { return RCPtr<LFrameworkApp> (gApplicationOf<T>.Get()); }
    void ClearApplication() override { gApplicationOf<T> = nullptr; }
    IdleTimerBase& GetIdleTimer() override { return mTimer; }

private:
    IdleTimer<T> mTimer;
};

//==============================================================================
struct ProcessOptions
{
    // Where the single-instance lock lives; empty when the caller holds it.
    std::string lockDirectory;
};

// Takes the single-instance lock on directory itself (its path is logged)
// with flock (tests give another lock): the descriptor that holds it
// (closed on exec, released when closed or at exit); kInstanceLockHeld with
// "Another instance is running - quitting..." logged when another process
// holds it (the lock would block); kInstanceLockUnavailable, with the reason
// logged, when the folder cannot be opened or locked for any other reason.
enum
{
    kInstanceLockHeld = -1,
    kInstanceLockUnavailable = -2
};
int AcquireInstanceLock (const std::string& directory);
int AcquireInstanceLock (const std::string& directory, int (*lock) (int fd, int operation));

// Exit statuses of the process besides 0 (a run that ended, or another
// instance running). None is 1, which the sanitizers use.
enum ProcessExitStatus
{
    kExitUsage = 2,       // the command line is wrong (KD31TestApp-sim without RUNDIR)
    kExitStartFailed = 3, // the start failed, the log names why (once a screen is up, after the start-up box)
    kExitNoDisplay = 4    // no screen could be opened; nothing was started or written
};

// An exit request from outside the application's windows (the test stand's),
// on the message thread: while the application runs, "NID_APP_EXIT_REQ" into
// the application centre, as the exit key's; otherwise JUCE's quit, which
// ends a start under way or the box of a failed one (its status stays).
void RequestApplicationExit();

// The process: JUCE up, a display checked (none: a line on standard error
// naming why, and kExitNoDisplay), the application started, run and shut
// down. kExitStartFailed after a failed start, 0 otherwise.
int RunApplicationProcess (JuceFrameworkAppBase* (*create) (const ProcessOptions&), const ProcessOptions& options);

template <class T>
int RunApplication (const ProcessOptions& options)
{
    return RunApplicationProcess ([] (const ProcessOptions& o) -> JuceFrameworkAppBase* {
        return new JuceFrameworkApp<T> (o.lockDirectory);
    }, options);
}

} // namespace KZ
