#pragma once

#include "Controls/Button.h"
#include "TestAppCommon/SimpleManualTestView.h"

namespace KZ
{

class LPhantomPowerTestView;

//==============================================================================
// The two pages of the phantom power test. Both reach phantom power through
// the test view that attached them as its modules. A page activates when it
// gains the focus or starts to contain it, and deactivates when it loses
// both. Message thread only.

// The on page: activation switches phantom power off and offers
// "enablePhantomPowerButton"; the button switches it on and replaces itself
// by the focused verdict panel. Leaving the page or a reset switches off.
class LPhantomPowerOnSubtestView : public LSimpleManualTestView<IPhantomPowerOnTest>
{
public:
    typedef LNotificationHandler<LPhantomPowerOnSubtestView> OnPageHandler;

    LPhantomPowerOnSubtestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LPhantomPowerOnSubtestView() override;

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;
    void ResetTestResult() override;

    void SetPhantomPower (bool on);
    NotificationHandlerResultCode OnEnablePhantomPowerClicked (const RCPtr<LNotificationDistributor>& sender,
                                                               const ConstRCPtr<LNotification>& notification);

    const RCPtr<LButton>& GetEnableButton() const { return mEnableButton; }
    const RCPtr<LManualVerificationTestPanel>& GetPanel() const { return mPanel; }

private:
    // Phantom power off, the button offered, the panel hidden.
    void Rearm();

    RCPtr<OnPageHandler> mOnPageHandler;
    RCPtr<LButton> mEnableButton;
    RCPtr<LManualVerificationTestPanel> mPanel;
};

// The off page: activation switches phantom power off and shows the rest of
// the switch-off wait before the operator judges.
class LPhantomPowerOffSubtestView : public LSimpleManualTestView<IPhantomPowerOffTest>
{
public:
    typedef LNotificationHandler<LPhantomPowerOffSubtestView> OffPageHandler;

    LPhantomPowerOffSubtestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LPhantomPowerOffSubtestView() override;

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;
    void ResetTestResult() override;

    void SetPhantomPower (bool on);
    void ShowTimeoutDialogIfNeeded();

    const RCPtr<LManualVerificationTestPanel>& GetPanel() const { return mPanel; }

private:
    RCPtr<OffPageHandler> mOffPageHandler;
    RCPtr<LManualVerificationTestPanel> mPanel;
};

} // namespace KZ
