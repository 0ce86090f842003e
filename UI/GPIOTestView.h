#pragma once

#include "PX04Common/Platform/BoardIO.h"
#include "Controls/Button.h"
#include "TestAppCommon/TestModuleView.h"

namespace KZ
{

//==============================================================================
// The diagnostic page of the three analogue control lines (phantom power,
// XLR ground lift, TRS attenuator): one toggle button per line, always
// showing the value last written to it. Other pages switch the same lines,
// so the buttons are set from the lines whenever the page appears; leaving
// or destroying the page leaves the lines as they are. No verdict.
// Message thread only.
class LGPIOTestView : public LTestModuleView
{
public:
    typedef LNotificationHandler<LGPIOTestView> GpioHandler;

    struct LineAddress
    {
        int bank;
        int pin;
    };
    static constexpr LineAddress kPhantomPower { 2, 3 };
    static constexpr LineAddress kXLRGroundLift { 2, 4 };
    static constexpr LineAddress kTRSAttenuator { 5, 11 };

    LGPIOTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LGPIOTestView() override;

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // Each writes its line, then shows the same state on its button.
    void SetPhantomPower (bool on);
    void SetXLRGroundLift (bool on);
    void SetTRSAttenuator (bool on);

    NotificationHandlerResultCode OnTogglePhantomPower (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnToggleXLRGroundLift (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnToggleTRSAttenuator (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification);

    const RCPtr<LButton>& GetPhantomPowerButton() const { return mPhantomPowerButton; }
    const RCPtr<LButton>& GetXLRGroundLiftButton() const { return mXLRGroundLiftButton; }
    const RCPtr<LButton>& GetTRSAttenuatorButton() const { return mTRSAttenuatorButton; }

private:
    // Writes each line back with the value it has and shows it.
    void ShowLines();

    RCPtr<GpioHandler> mGpioHandler;
    RCPtr<LButton> mPhantomPowerButton;
    RCPtr<LButton> mXLRGroundLiftButton;
    RCPtr<LButton> mTRSAttenuatorButton;
    PX04::GpioPin mPhantomPowerLine;
    PX04::GpioPin mXLRGroundLiftLine;
    PX04::GpioPin mTRSAttenuatorLine;
};

} // namespace KZ
