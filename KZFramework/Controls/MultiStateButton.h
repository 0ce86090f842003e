#pragma once

#include "Controls/Button.h"

namespace KZ
{

// A button whose value picks one of "NUMBER_OF_STATES" states, each with
// its own block of seven looks (normal, mouse over, pressed, the same three
// focused, disabled). A click with "AUTO_VALUE_SET" steps through the states
// in a ring. Never a radio button. Message thread only.
class LMultiStateButton : public LButton
{
public:
    typedef LNotificationHandler<LMultiStateButton> MultiStateHandler;

    LMultiStateButton (const RCPtr<LControl>& parent, const StringT& name);
    ~LMultiStateButton() override;

    // The value in the state range, rounded half away from zero.
    int GetState() const;

    void OnValueChanged() override;
    void OnLeftClicked (const RCPtr<LMouseButtonParam>& param) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    // True is refused (reported, KZ_E_FAIL); nothing is stored either way.
    KZRESULT SetRadioButton (bool on);
    void SetRadio (bool on) override;
    void UpdateLook() override;
    void SimulateClick() override;

private:
    RCPtr<MultiStateHandler> multiStateHandler;
    bool forcedPress = false;
};

} // namespace KZ
