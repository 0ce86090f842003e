#pragma once

#include "Controls/Button.h"
#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/TestModule.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// The operator's verdict: "passButton" and "failButton". The verdict is the
// panel's one parameter of the device parameter tree; it is written through
// the main control and every result the panel gives or publishes is read
// back from the engine, so a write the engine refused never shows as the
// new verdict. Message thread only.
class LManualVerificationTestPanel : public LPanel, public IManualVerificationTest, public ITestModule
{
public:
    typedef LNotificationHandler<LManualVerificationTestPanel> PanelHandler;

    LManualVerificationTestPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LManualVerificationTestPanel() override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // The verdict parameter read through the engine; 5 (reported) without one.
    TestResult GetTestResult() override;
    // Writes Untested; publishes nothing.
    void ResetTestResult() override;
    // The tree delivers a value: publishes the result read back; 0.
    std::int32_t SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool fromDevice) override;
    void OnDeviceConnected() override {}
    void OnTreeNotification() override {}

    // Writes verdict through the main control above; without one, reported
    // and nothing written.
    void SetVerdict (std::int8_t verdict);

    NotificationHandlerResultCode OnButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);

    const RCPtr<LButton>& GetPassButton() const { return mPassButton; }
    const RCPtr<LButton>& GetFailButton() const { return mFailButton; }

private:
    ParamDescriptor VerdictDescriptor() const;

    RCPtr<PanelHandler> mPanelHandler;
    RCPtr<LButton> mPassButton;
    RCPtr<LButton> mFailButton;
};

// The direct child of that name as a verification panel; empty, reported,
// when it is missing or of another class.
RCPtr<LManualVerificationTestPanel> FindManualVerificationPanel (LControl& control, const StringT& name);
// The same child as its module of the parameter tree.
RCPtr<IManualVerificationTest> FindManualVerificationTest (LControl& control, const StringT& name);

} // namespace KZ
