#include "Application/JuceFrameworkApp.h"

#include "Application/ApplicationPlatform.h"
#include "Application/MessageBoxLook.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "DebugTracer/DebugTracer.h"
#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Threading/Thread.h"

#include <juce_events/native/juce_linuxfb_Messaging.h>
#include <juce_gui_basics/native/juce_linuxfb_Windowing.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace KZ
{

RCPtr<JuceFrameworkAppBase> gJuceFrameworkApp;

namespace
{
void ThrowIfFailed (KZRESULT result)
{
    if (result < 0)
        KZ_THROW_FAILED_RESULT (result);
}

// "Resources" beside the executable ("/Resources" when the link to it
// cannot be read).
std::string ResourcesFolder()
{
    char target[4097];
    const ssize_t length = ::readlink ("/proc/self/exe", target, sizeof (target) - 1);
    std::string folder = length > 0 ? std::string (target, static_cast<std::size_t> (length)) : std::string();
    const std::size_t slash = folder.find_last_of ('/');
    folder.resize (slash == std::string::npos ? 0 : slash);
    return folder + "/Resources";
}
} // namespace

//==============================================================================
int IdleTimerBase::Tick()
{
    int wanted = kIdleInterval;
    LFrameworkApp* app = GetApplication();
    if (app != nullptr && ! app->IsExiting())
        wanted = app->ProcessIdle (mInterval == kIdleInterval) ? kBusyInterval : kIdleInterval;
    if (wanted != mInterval)
    {
        mInterval = wanted;
        Restart (wanted);
    }
    return wanted;
}

void IdleTimerBase::Start()
{
    mStarted = true;
    mInterval = kIdleInterval;
    Restart (kIdleInterval);
}

void IdleTimerBase::Stop()
{
    if (! mStarted)
        return;
    mStarted = false;
    // Only this timer's task: another timer's (a second application object
    // in the process) goes on.
    juce::linuxfb::clearLoopTick (&IdleTimerBase::LoopTick, this);
}

void IdleTimerBase::Restart (int milliseconds)
{
    mStarted = true;
    juce::linuxfb::setLoopTick (&IdleTimerBase::LoopTick, this, milliseconds);
}

//==============================================================================
JuceFrameworkAppBase::JuceFrameworkAppBase (std::string lockDirectory) : mLockDirectory (std::move (lockDirectory)) {}

JuceFrameworkAppBase::~JuceFrameworkAppBase()
{
    mStrings = nullptr;
    mFactory = nullptr;
    if (mLockFd >= 0)
        ::close (mLockFd);
}

int AcquireInstanceLock (const std::string& directory, int (*lock) (int fd, int operation))
{
    // The folder itself is locked, not a file in it: a file could be renamed
    // over or removed while held, and a second instance would then lock the
    // new one.
    const std::string path = directory.empty() ? std::string ("/") : directory;
    gDebugTracer.LogLine (-1, "Instance lock: %s", path.c_str());
    const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        gDebugTracer.LogLine (1, "Cannot open the instance lock %s: %s", path.c_str(), std::strerror (errno));
        return kInstanceLockUnavailable;
    }
    if (lock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (fd);
        if (error == EWOULDBLOCK)
        {
            gDebugTracer.LogLine (-1, "Another instance is running - quitting...");
            return kInstanceLockHeld;
        }
        // A folder that cannot be locked at all (NFS, for one) says nothing
        // about another instance.
        gDebugTracer.LogLine (1, "Cannot take the instance lock %s: %s", path.c_str(), std::strerror (error));
        return kInstanceLockUnavailable;
    }
    return fd;
}

int AcquireInstanceLock (const std::string& directory) { return AcquireInstanceLock (directory, &::flock); }

bool JuceFrameworkAppBase::initialiseApp()
{
    if (! mLockDirectory.empty())
    {
        mLockFd = AcquireInstanceLock (mLockDirectory);
        if (mLockFd == kInstanceLockHeld)
            return false;
        // A start that cannot tell whether it is alone fails as any other
        // (the log line before says why).
        if (mLockFd < 0)
            KZ_THROW_RUNTIME_ERROR ("Cannot take the instance lock");
    }
    return juce::JUCEApplicationBase::initialiseApp();
}

namespace
{
void InputEventBegins (unsigned long long timeUsec) { InputArrival::BeginHandling (timeUsec); }
void InputEventEnds() { InputArrival::EndHandling(); }
bool InputWaits() { return juce::linuxfb::isInputWaiting(); }
// A message for the pages with nothing queued before it: handed on as soon
// as the message thread comes by (a post finding no queue is refused).
void WakeForInInputOrder()
{
    juce::MessageManager::callAsync ([] { LMidiCommInterface::DeliverInInputOrder(); });
}

// Touch, keys and the MIDI messages the pages listen to take effect in the
// order they came: what an input event does counts from its arrival, and the
// pages get a message once the input that came before it has been handled.
void KeepInputInOrder (bool keep)
{
    juce::linuxfb::InputOrderHooks hooks;
    if (keep)
    {
        hooks.eventBegins = &InputEventBegins;
        hooks.eventEnds = &InputEventEnds;
    }
    juce::linuxfb::setInputOrderHooks (hooks);
    InputArrival::SetWaitingProbe (keep ? &InputWaits : nullptr);
    LMidiCommInterface::SetInInputOrderWake (keep ? &WakeForInInputOrder : nullptr);
}
} // namespace

void JuceFrameworkAppBase::initialise (const juce::String& commandLine)
{
    gJuceFrameworkApp = this;
    KeepInputInOrder (true);
    mFactory = new LControlFactory (StringT());
    const StringT command (commandLine.toRawUTF8());

    ThrowIfFailed (mFactory->LoadResources (StringT (ResourcesFolder().c_str()), 9));
    mStrings = mFactory->GetStringTable ("Framework");
    // A skin whose images or fonts do not load is a damaged install: the
    // start fails here, not with parts drawn empty later.
    ThrowIfFailed (mFactory->CheckSkinResources (GetApplicationPlatform().hasFontFace));
    RCPtr<LFrameworkApp> app = MakeApplication (mFactory, mStrings, command);
    app->OnBeforeInitialize (command);
    ThrowIfFailed (app->OnInitialize());
    app->OnAfterInitialize (command);
    ThrowIfFailed (app->CreateMainWindow (app->GetRendererKind()));
    RCPtr<LRootWindow> main = app->GetRootWindow (0);
    if (main == nullptr)
        KZ_THROW_FAILED_RESULT (KZ_E_FAIL);
    ThrowIfFailed (main->LoadControl (app->GetMainControlName()));
    app->OnMainControlLoaded();
    if (main->GetServices() != nullptr)
        main->GetServices()->ShowWindow (5);
    GetIdleTimer().Start();
}

void JuceFrameworkAppBase::shutdown()
{
    GetIdleTimer().Stop();
    RCPtr<LFrameworkApp> app = GetApplication();
    if (app != nullptr)
        app->OnExit();
    ClearApplication();
    if (app != nullptr && app->GetRefCount() - app->GetContainedRefCount() != 1)
        KZ_ASSERT (false);
    app = nullptr;
    mFactory = nullptr;
    mStrings = nullptr;
    KeepInputInOrder (false);
    gJuceFrameworkApp = nullptr;
}

void JuceFrameworkAppBase::ShowStartupError()
{
    StringT message ("The application encountered problems during startup and will now close.");
    StringT caption ("Error");
    if (mStrings != nullptr)
    {
        StringT text;
        if (mStrings->GetString ("STARTUP_ERROR", text))
            message = text;
        if (mStrings->GetString ("STARTUP_ERROR_CAPTION", text))
            caption = text;
    }
    GetApplicationPlatform().showStartupErrorBox (caption.GetCString(), message.GetCString());
}

//==============================================================================
namespace
{
ProcessOptions gOptions;
juce::JUCEApplicationBase* CreateForJuce() { return nullptr; }
// The application's run loop is under way. Message thread only.
bool gRunning = false;
} // namespace

void RequestApplicationExit()
{
    if (gRunning)
        LNotificationClient::PostNewToNamedCenter ("NID_APP_EXIT_REQ", nullptr,
                                                   LNotificationCenterManager::GetApplicationCenterName());
    else
        juce::JUCEApplicationBase::quit();
}

int RunApplicationProcess (JuceFrameworkAppBase* (*create) (const ProcessOptions&), const ProcessOptions& options)
{
    gOptions = options;
    // JUCE asks for a factory to count as a standalone application; the
    // object is made below.
    juce::JUCEApplicationBase::createInstance = &CreateForJuce;
    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            juce::String why = juce::linuxfb::getWindowingFailure();
            if (why.isEmpty())
                why = "no screen is connected";
            std::cerr << "No display: " << why << "; nothing was started." << std::endl;
            juce::JUCEApplicationBase::createInstance = nullptr;
            return kExitNoDisplay;
        }
        // The boxes' look (the start-up box's among them) from before the
        // first box until after the last.
        MessageBoxLook boxLook;

        RCPtr<JuceFrameworkAppBase> app (create (options));
        gJuceFrameworkApp = app;
        bool started = false;
        try
        {
            started = app->initialiseApp();
        }
        catch (const std::exception& e)
        {
            gDebugTracer.LogLine (1, "Start-up failed: %s", e.what());
            app->ShowStartupError();
            status = kExitStartFailed;
        }
        catch (...)
        {
            gDebugTracer.LogLine (1, "Start-up failed: unknown exception");
            app->ShowStartupError();
            status = kExitStartFailed;
        }
        if (! started)
            app->shutdown(); // whatever the failed start made goes
        if (started)
        {
            RCPtr<LFrameworkApp> running = gFrameworkApp;
            if (running == nullptr)
                KZ_ASSERT (false);
            else
            {
                gRunning = true;
                running->Run();
                gRunning = false;
            }
            running = nullptr;
            app->shutdown();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
        gJuceFrameworkApp = nullptr;
        app = nullptr;
    }
    // Every thread of the application ends before it does: one an owner let
    // go (a job no stop reached) would race the process's exit.
    if (const int letGo = Thread::GetLetGoCount())
        gDebugTracer.LogLine (1, "%d thread(s) let go still running at the application's end", letGo);
    juce::JUCEApplicationBase::createInstance = nullptr;
    return status;
}

} // namespace KZ
