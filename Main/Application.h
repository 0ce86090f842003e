#pragma once

#include "Application/ApplicationBaseJuce.h"
#include "Application/JuceFrameworkApp.h"
#include "TestAppCommon/ApplicationSettings.h"

#include <memory>

namespace KZ
{

class LMidiManager;
class LRootModuleEngine;
class TestRegistries;
namespace PX04
{
class BoardJobWorker;
}

// The production test application: the engines of the test system, the
// settings files, the board's preparation at start and the power key.
class LApplication : public LApplicationBase<LApplication>, public IApplicationSettings
{
public:
    static RCPtr<LApplication> Create (const RCPtr<LControlFactory>& factory, const RCPtr<LStringTable>& strings,
                                       const StringT& commandLine);
    ~LApplication() override;

    KZRESULT OnInitialize() override;
    // 0 "AppSettings.ini" in GetPath 2, 1 "UserSettings.ini" in GetPath 3,
    // opened on first use; null when it cannot be opened.
    void* GetSettingsFile (int kind) override;
    CursorHandle LoadCursor (const StringT& name) override;
    int OnPowerButtonPressed() override;
    // Every test still running is asked to end (it leaves its wait, its
    // command is ended, the next is refused and it gives no verdict), before
    // a page's teardown waits for what it puts back.
    void OnExiting() override;
    // Once the windows are gone: waits, up to the threads' stop limit, for
    // the bodies of tests whose runs were ended, so none outlives the
    // application.
    void OnExit() override;

    IIniFileManager* GetIniFileManager() override { return LApplicationBaseJuce::GetIniFileManager(); }
    IniFileHandle GetSettingsFileHandle (int index) override { return GetSettingsFile (index); }

    const RCPtr<LRootModuleEngine>& GetRootModuleEngine() const noexcept { return mRootModuleEngine; }
    RCPtr<LMidiManager> GetMidiManager() const;

protected:
    // The framework's classes, then the application's table.
    KZRESULT RegisterFrameworkClasses() override;

private:
    using LApplicationBase<LApplication>::LApplicationBase;

    // The system shutdown through the main control's device view.
    int PerformPowerButton();

    RCPtr<LRootModuleEngine> mRootModuleEngine;
    IniFileHandle mApplicationSettings = nullptr;
    IniFileHandle mUserSettings = nullptr;
    RCPtr<LMidiManager> mMidiManager;
    std::unique_ptr<TestRegistries> mRegistries;
    CursorHandle mLastCursor = nullptr;
    // The board's preparation at start, off the message thread.
    std::unique_ptr<PX04::BoardJobWorker> mBoardPreparation;
    std::unique_ptr<PX04::BoardJobWorker> mIrqPriority;
};

// The running application, or empty.
inline RCPtr<LApplication>& gApplication = gApplicationOf<LApplication>;

} // namespace KZ
