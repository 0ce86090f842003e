#pragma once

#include "AudioQuality/AudioQualityTestEngine.h"
#include "Controls/Button.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/AQT2ConfigurationView.h"
#include "TestAppCommon/AQT2HardwareSetupView.h"
#include "TestAppCommon/TabControlTestModuleView.h"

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
// Message thread only.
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

    TestResult GetTestResult() override;
    // Every configuration Untested, tab 0 selected and its setup shown.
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
    // 0x80000008 for an index without a page; 0 while the engine runs;
    // else whether the engine's run was triggered (1) or not (0).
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
};

} // namespace AQT2
} // namespace KZ
