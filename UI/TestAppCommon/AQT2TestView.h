#pragma once

#include "AudioQuality/AudioQualityTestEngine.h"
#include "Controls/Button.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/AQT2ConfigurationView.h"
#include "TestAppCommon/AQT2HardwareSetupView.h"
#include "TestAppCommon/TabControlTestModuleView.h"
#include "TestAppCommon/UIUtils.h"

namespace KZ
{
namespace AQT2
{

//==============================================================================
// The page of the automatic audio quality test: one tab per configuration
// (each page an LConfigurationView), the hardware setup panel and its
// button, and the start button. A start prepares and starts the engine for
// the selected configuration; the engine's queued notifications become
// writes of the subtest values into the parameter tree, which the pages
// show. When a run's configuration then passes, the next configuration that
// has not passed is selected and its setup shown.
//
// The engine is prepared while the page is showing and enabled and released
// when it is not; a release asked for during a run waits for the run's
// completion, so the device is never closed under the engine's thread.
//
// A Reset (of the page or of the whole device, shown or not) ends the run
// under way at once: the page takes the engine's notices of the run it
// started only (by the run's number), so nothing the ended run still posts
// shows; its engine is asked to stop, never waited for, and a fresh engine
// takes the next start. The ended engine keeps the card until its thread
// has returned (at most its current measurement's computing): it is
// released at an idle tick then, and a start asked for meanwhile says on
// the page that it waits and follows at once. Message thread only.
class LTestView : public LTabControlTestModuleView, public IAudioQualityTest2
{
public:
    typedef LNotificationHandler<LTestView> AQT2Handler;

    static constexpr unsigned kConfigurationModules = 3;

    LTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LTestView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT OnAttachedToWindow() override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;
    // Releases an ended run's engine once its thread has returned.
    void ProcessIdle() override;

    TestResult GetTestResult() override;
    // Ends the run under way, then every configuration Untested, tab 0
    // selected and its setup shown.
    void ResetTestResult() override;
    void OnChildTestResult (const RCPtr<ITestModule>& child) override;

    // The module of configuration view index; empty (reported) without one.
    KZ::RCPtr<IAudioQualityTestConfiguration2> GetAudioQualityTestConfiguration2 (std::int32_t index) override;
    void OnDeviceConnected() override {}
    void OnTreeNotification() override {}

    virtual RCPtr<LTestEngine> CreateTestEngine();
    virtual void OnTestStarted (const TestStartedNotificationPayload& payload);
    virtual void OnTestCompleted (const TestCompletedNotificationPayload& payload);
    virtual void OnSubtestStarted (const SubtestStartedNotificationPayload& payload);
    virtual void OnSubtestCompleted (const SubtestCompletedNotificationPayload& payload);
    virtual void ShowHardwareSetup (unsigned configurationIndex, const StringT& message);
    virtual void HideHardwareSetup();
    // 0x80000008 for an index without a page; 0 while the engine runs or
    // while a run a Reset ended still has the card (the start follows once
    // it has let go); else whether the engine's run was triggered (1) or
    // not (0).
    virtual KZRESULT StartTest (unsigned configurationIndex);
    virtual KZRESULT StartSelectedTest();

    NotificationHandlerResultCode OnTabSelected (const RCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTabButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTabButtonsFocusChanged (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnHardwareSetupButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                                const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnStartTestButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnAQT2TestStarted (const RCPtr<LNotificationDistributor>& sender,
                                                     const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnAQT2TestCompleted (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnAQT2SubtestStarted (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnAQT2SubtestCompleted (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification);

    const RCPtrArray<LConfigurationView>& GetConfigurationViews() const { return mConfigurationViews; }
    // Configuration view index; empty when there is none.
    RCPtr<LConfigurationView> ConfigurationViewAt (int index) const;
    const RCPtr<LHardwareSetupView>& GetHardwareSetup() const { return mHardwareSetup; }
    const RCPtr<LButton>& GetHardwareSetupButton() const { return mHardwareSetupButton; }
    const RCPtr<LButton>& GetStartButton() const { return mStartButton; }
    const RCPtr<LTestEngine>& GetEngine() const { return mEngine; }
    // The engine of a run a Reset ended, until its thread has returned.
    const RCPtr<LTestEngine>& GetEndingEngine() const { return mEndingEngine; }
    // The run whose notices the page takes; 0 for none.
    std::uint64_t GetCurrentRun() const { return mCurrentRun; }
    bool IsStartPending() const { return mStartPending; }
    bool IsAdvancePending() const { return mAdvancePending; }
    bool IsReleasePending() const { return mReleasePending; }
    const Array<StringT>& GetHints() const { return mHints; }

private:
    void ActivateSelectedConfiguration();
    void DeactivateConfiguration();
    void ShowHardwareSetupForSelectedConfiguration();
    // Writes a subtest value of configuration c through the main control.
    void WriteSubtestValue (int configuration, int subtest, const Variant& value);
    // Selects the first configuration after page's that has not passed and
    // shows its setup.
    void AdvanceFrom (LConfigurationView& page);
    // Whether a notice belongs to the run the page started (else it is dropped).
    bool IsOfCurrentRun (std::uint64_t run) const { return run != 0 && run == mCurrentRun; }
    // The engine's notice handed to take when it is of the current run.
    template <class Payload>
    NotificationHandlerResultCode TakeOfCurrentRun (const ConstRCPtr<LNotification>& notification,
                                                    void (LTestView::*take) (const Payload&));
    // The page drops the notices of the run under way and stops its engine.
    void EndRun();

    RCPtr<AQT2Handler> mHandler;
    RCPtrArray<LConfigurationView> mConfigurationViews;
    RCPtr<LTabControl> mConfigurationTabs;
    RCPtr<LHardwareSetupView> mHardwareSetup;
    RCPtr<LButton> mHardwareSetupButton;
    RCPtr<LButton> mStartButton;
    RCPtr<LTestEngine> mEngine;
    bool mAdvancePending = false;
    int mAdvanceConfiguration = -1;
    Array<StringT> mHints;
    // The page stopped being usable during a run: release at its completion.
    bool mReleasePending = false;
    std::uint64_t mCurrentRun = 0;
    RCPtr<LTestEngine> mEndingEngine;
    // A start that waits for mEndingEngine to let go of the card.
    bool mStartPending = false;
    unsigned mPendingConfiguration = 0;
    IdleRegistration mIdle;
};

} // namespace AQT2
} // namespace KZ
