#pragma once

#include "Controls/DropDownControl.h"

namespace KZ
{

class LPanel;

// A value field with a drop-down slider: the field shows the scaled value as
// a whole number (halves away from zero); a press drops the "dropDownPanel"
// part, whose "slider" sets the value. The field's value and the slider's
// follow each other both ways, and the field sends one "NID_VALUE_CHANGE"
// per change whichever side it came from. Looks: closed 0 (plain), 1
// (focus), 2 (pointer over), 3 (both); open 4, 5 with the pointer over;
// disabled 6. Skin class "Framework.ComboSlider". Message thread only.
class LComboSlider : public LDropDownControl
{
public:
    typedef LNotificationHandler<LComboSlider> ComboSliderHandler;
    static constexpr const char* kClassName = "Framework.ComboSlider";

    LComboSlider (const RCPtr<LControl>& parent, const StringT& name);
    ~LComboSlider() override;

    double SetValue (double normalizedValue) override;
    void OnValueChanged() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    // False without panel.
    bool IsDropDownOpen() override;
    // Shows the panel moved left as far as needed to end inside the
    // top-level control. KZ_E_FAIL without panel.
    KZRESULT ShowDropDown (bool show) override;

    NotificationHandlerResultCode OnSliderValueChange (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);

    const RCPtr<LPanel>& GetDropDownPanel() const { return dropDownPanel; }
    // The panel's "slider"; empty without one.
    RCPtr<LControl> GetSlider() const;
    // The look for the present state.
    int ChooseLook();

private:
    RCPtr<ComboSliderHandler> handler;
    RCPtr<LPanel> dropDownPanel;
};

} // namespace KZ
