#pragma once

#include "ControlBase/Control.h"

namespace KZ
{

// The base of controls that show a part of their own next to themselves on
// demand (a list, a menu, a panel with a slider). Opening and closing follow
// the keyboard focus and the left button: a press on the closed control
// opens the part, a press while it is open closes it (the focus change
// closes it and the same press is then not allowed to reopen it), and the
// focus leaving the control closes it. What "open" means is the derived
// class's: IsDropDownOpen and ShowDropDown. Message thread only.
class LDropDownControl : public LControl
{
public:
    typedef LNotificationHandler<LDropDownControl> DropDownHandler;

    LDropDownControl (const RCPtr<LControl>& parent, const StringT& name);
    ~LDropDownControl() override;

    KZRESULT KillFocus() override;
    KZRESULT SetFocus (bool forward) override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // Whether the part is showing; the state lives in the part itself.
    virtual bool IsDropDownOpen() = 0;
    // Shows or hides the part; 0 on success.
    virtual KZRESULT ShowDropDown (bool show) = 0;

    NotificationHandlerResultCode OnOwnMouseDown (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification);

    bool IsClosedByFocus() const { return closedByFocus; }
    bool IsNextPressSkipped() const { return skipNextPress; }

protected:
    static constexpr std::uint32_t kLeftPressedBit = 0x10;

private:
    RCPtr<DropDownHandler> handler;
    // The last SetFocus found the part open and closed it.
    bool closedByFocus = false;
    // The press that closed the part through the focus must not reopen it.
    bool skipNextPress = false;
};

} // namespace KZ
