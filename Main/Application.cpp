/*
 * Brings the test application up, holds its services while it runs and takes them down again.
 * OnInitialize publishes the settings, the root module engine and the MIDI manager through
 * application-wide setters before it registers the tests, and the destructor withdraws each of
 * them before letting go of the object behind it. Board commands that may hang run on two workers,
 * so the start does not wait for them. Settings files are opened on first use and their handles
 * kept. A power key press travels through the handler set in Create to the shutdown of the device
 * view.
 */
#include "Application.h"

#include "ApplicationClasses.h"
#include "ApplicationTests.h"

#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "DebugTracer/DebugTracer.h"
#include "MidiAndAudio/Audio/AudioDevice.h"
#include "PX04Common/PX04TestAppDeviceView.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/BoardJobWorker.h"
#include "PX04Common/Midi/VersionInfoMidiBindings.h"
#include "PX04Common/Platform/BoardPartOwner.h"
#include "PX04Common/Platform/PX04Memory.h"
#include "PX04Common/Platform/UsbServices.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/RootModuleEngine.h"
#include "TestAppCommon/TestEngine.h"
#include "TestAppCommon/TestRegistries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace KZ
{

RCPtr<LApplication> LApplication::Create (const RCPtr<LControlFactory>& factory, const RCPtr<LStringTable>& strings,
                                          const StringT& commandLine)
{
    RCPtr<LApplication> app (new LApplication (factory, strings, commandLine));
    // The handler captures nothing and looks gApplication up at each press. Capturing app would
    // hold a reference to it, and the destructor, which removes the handler, could then never run.
    // With no application set, a press gives 0.
    FrameworkApp::SetPowerButtonHandler ([] {
        return gApplication != nullptr ? gApplication->PerformPowerButton() : 0;
    });
    return app;
}

LApplication::~LApplication()
{
    // A preparation still under way ends with the command it runs.
    mBoardPreparation.reset();
    mIrqPriority.reset();
    FrameworkApp::SetPowerButtonHandler (nullptr);
    SetApplicationSettings (nullptr);
    mRegistries = nullptr;
    SetApplicationMidiManager (nullptr);
    mMidiManager = nullptr;
    // The setter was handed the bare pointer, so it is cleared while the member still holds its
    // reference.
    SetApplicationRootModuleEngine (nullptr);
    mRootModuleEngine = nullptr;
}

KZRESULT LApplication::OnInitialize()
{
    // A negative result ends the start before anything below exists. A result of zero or more is
    // kept and returned unchanged at the end; later failures only assert or log.
    const KZRESULT result = LApplicationBaseJuce::OnInitialize();
    if (result < 0)
        return result;

    SetApplicationSettings (this);

    mRootModuleEngine = new LRootModuleEngine();
    SetApplicationRootModuleEngine (mRootModuleEngine.Get());
    if (mRootModuleEngine->Start (0) < 0)
        KZ_ASSERT (false);

    mMidiManager = LMidiManager::Create();
    KZ_ASSERT (mMidiManager != nullptr);
    SetApplicationMidiManager (mMidiManager);
    PX04::InstallMidiVersionSources();

    mRegistries.reset (new TestRegistries());
    KZ_ASSERT (mRegistries->GetTestEngineFactory() != nullptr && mRegistries->GetTestFactory() != nullptr);
    // Both factories are dereferenced in the call, so the check is made again here and does not
    // rely on the assertion.
    if (mRegistries->GetTestEngineFactory() != nullptr && mRegistries->GetTestFactory() != nullptr)
        RegisterApplicationTests (*mRegistries->GetTestEngineFactory(), *mRegistries->GetTestFactory());

    // Limits saved by an earlier run never apply: the file goes before
    // anything opens it.
    const StringT appSettings = GetPath (2) + "/AppSettings.ini";
    // ENOENT means there was nothing to remove, which is just as good. Any other error is logged
    // and the start goes on. The path must stay the one GetSettingsFile builds for kind 0.
    if (::unlink (appSettings.GetCString()) != 0 && errno != ENOENT)
        gDebugTracer.LogLine (1, "Cannot remove %s: %s", appSettings.GetCString(), std::strerror (errno));

    // The storage test media are unmounted and the USB interrupt threads
    // raised by board commands, each on a worker of its own: a command that
    // hangs never holds up the start, and the priority never waits behind
    // unmounts. Their results are logged, not used. The storage nodes are
    // the preparation's from here (before any test can ask for them) until
    // its unmounts have ended: a media or USB-B test waits for them.
    auto media = std::make_shared<PX04::BoardPartOwner::Hold> (
        PX04::StorageNodesOwner().TryTake ({ "the start-up's unmounts", "start-up" }));
    KZ_ASSERT (media->IsHeld());
    mBoardPreparation.reset (new PX04::BoardJobWorker ("Board preparation"));
    // The job shares ownership of the hold, which therefore outlives this method.
    mBoardPreparation->Post ([media] (const RCPtr<LCommandStop>& stop) {
        for (int node = 3; node <= 6; ++node)
            PX04::UnmountStorageNode (node, stop);
        // Released by hand: the copies of the pointer held here and in the job could otherwise
        // keep the nodes taken after the last unmount.
        media->Release();
    });
    mIrqPriority.reset (new PX04::BoardJobWorker ("USB interrupt priority"));
    mIrqPriority->Post ([] (const RCPtr<LCommandStop>& stop) { PX04::RaiseUsbIrqThreadPriority (stop); });

    Array<LAudioDevice::AudioDeviceID> devices;
    LAudioDevice::ListAllDevices (devices);
    gDebugTracer.LogLine (-1, "Audio device found: %d", static_cast<int> (devices.GetCount()));
    for (std::uint32_t i = 0; i < devices.GetCount(); ++i)
        gDebugTracer.LogLine (-1, "Audio device #%d: \"%s\"", static_cast<int> (i), devices.GetAt (i).name.GetCString());

    return result;
}

KZRESULT LApplication::RegisterFrameworkClasses()
{
    const KZRESULT result = LApplicationBaseJuce::RegisterFrameworkClasses();
    if (result < 0)
        return result;
    // A row the factory refuses leaves this method as an exception, not as a result code. Without
    // a factory the application's table is skipped and the result is still the framework's.
    if (RCPtr<LControlFactory> factory = GetControlFactory())
        RegisterApplicationClasses (*factory);
    return result;
}

void* LApplication::GetSettingsFile (int kind)
{
    if (kind != 0 && kind != 1)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    // A reference to the member, so Open fills the kept handle directly. After a failed open it is
    // set back to null, and the next call tries again.
    IniFileHandle& handle = kind == 0 ? mApplicationSettings : mUserSettings;
    if (handle == nullptr)
    {
        const StringT path = GetPath (kind == 0 ? 2 : 3) + (kind == 0 ? "/AppSettings.ini" : "/UserSettings.ini");
        if (GetIniFileManager()->Open (path, GetSettingsVersion(), GetApplicationName(), handle) < 0)
        {
            KZ_ASSERT (false);
            handle = nullptr;
        }
    }
    return handle;
}

CursorHandle LApplication::LoadCursor (const StringT& name)
{
    if (name == UI_CURSOR_DROP_MOVE || name == UI_CURSOR_DROP_COPY)
    {
        std::fputs ("LoadCursor unimplemented\n", stderr);
        return mLastCursor;
    }
    for (const char* unsupported : { UI_CURSOR_SPLIT_V, UI_CURSOR_SPLIT_H, UI_CURSOR_ROTATE, UI_CURSOR_MAG,
                                     UI_CURSOR_MAG_PLUS, UI_CURSOR_MAG_MINUS })
        if (name == unsupported)
        {
            KZ_ASSERT (false);
            return nullptr;
        }
    mLastCursor = LApplicationBaseJuce::LoadCursor (name);
    return mLastCursor;
}

void LApplication::OnExiting()
{
    LThreadedTest::RequestStopOfAll();
}

void LApplication::OnExit()
{
    LApplicationBase<LApplication>::OnExit();
    // A count of 0 logs nothing; otherwise the tests that outlasted the limit are reported.
    if (const int running = LThreadedTest::EndLetGo (GetThreadStopLimitMs()))
        gDebugTracer.LogLine (1, "%d test(s) let go still running at the application's end", running);
}

int LApplication::OnPowerButtonPressed()
{
    // Logs the press once and runs the handler installed by Create.
    return FrameworkApp::OnPowerButtonPressed();
}

int LApplication::PerformPowerButton()
{
    RCPtr<LRootWindow> main = GetRootWindow (0);
    if (main == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    // The shutdown belongs to the main control's device view.
    const RCPtr<LControl> top = main->GetRootControl();
    // A missing top control, another name, a missing child and a child of another class all end as
    // null, so one check below covers them.
    LPX04TestAppDeviceView* device = top != nullptr && top->GetName() == "mainControl"
                                       ? dynamic_cast<LPX04TestAppDeviceView*> (top->FindChild ("viewDevice").Get())
                                       : nullptr;
    if (device == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    // The temporary counted reference keeps the view alive for the length of the call, even if the
    // control tree drops it meanwhile.
    RCPtr<LPX04TestAppDeviceView> (device)->PerformSystemShutdown();
    return 1;
}

RCPtr<LMidiManager> LApplication::GetMidiManager() const { return mMidiManager; }

} // namespace KZ
