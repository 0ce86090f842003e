/*
 * Keeps a field's value, its text and a slider inside a drop-down panel in step. A value set on
 * the field goes to the slider first and then to the base class; a value set on the slider comes
 * back as a notification and goes to the base class alone. OnValueChanged turns the stored value
 * into text. Initialize has to find the panel before the rest works, since the slider lookup, the
 * open test and ShowDropDown all use the pointer it keeps.
 */
#include "Controls/ComboSlider.h"

#include "Controls/Panel.h"

#include <algorithm>
#include <cstdio>

namespace KZ
{

LComboSlider::LComboSlider (const RCPtr<LControl>& parent, const StringT& name) : LDropDownControl (parent, name) {}

LComboSlider::~LComboSlider()
{
    dropDownPanel = nullptr;
    handler = nullptr;
}

RCPtr<LControl> LComboSlider::GetSlider() const
{
    // The slider is a child of the panel, not of the field, so without a panel there is none to
    // find.
    return dropDownPanel != nullptr ? dropDownPanel->FindChild ("slider") : RCPtr<LControl>();
}

double LComboSlider::SetValue (double normalizedValue)
{
    RCPtr<LControl> keep (this);
    // An incomplete skin still keeps the field's own value.
    if (RCPtr<LControl> slider = GetSlider())
        slider->SetValue (normalizedValue);
    return LControl::SetValue (normalizedValue);
}

void LComboSlider::OnValueChanged()
{
    RCPtr<LControl> keep (this);
    // Brings the slider along when the value changed by a way other than SetValue above.
    if (RCPtr<LControl> slider = GetSlider())
        slider->SetValue (mValue);
    // "%0.0f" alone would round halves to even; -0 shows as 0.
    const double shown = RoundHalfAwayFromZero (NormalizedToValue (mValue)) + 0.0;
    // With scaled values, 2.5 was rounded to 3 above, where the format alone gives 2, and -0.4
    // prints as "0" and not "-0".
    char text[64];
    std::snprintf (text, sizeof (text), "%0.0f", shown);
    SetText (StringT (text));
}

NotificationHandlerResultCode LComboSlider::OnSliderValueChange (const RCPtr<LNotificationDistributor>&,
                                                                 const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    RCPtr<LControl> slider = GetSlider();
    if (slider == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    // The base operation: the value is not sent back to the slider.
    LControl::SetValue (slider->GetValue());
    // Nonzero marks the notification as handled, so OnNotification doesn't pass it to the base
    // class.
    return 1;
}

int LComboSlider::ChooseLook()
{
    // Disabled wins over open, and open over focus. For a closed field the two parts add up:
    // pointer over gives 2, focus 1, both 3.
    if (! IsEnabled (true))
        return 6;
    const bool over = IsMouseOver();
    // The panel is tested directly because IsDropDownOpen reports a missing panel, while a look
    // must be found without one too.
    if (dropDownPanel != nullptr && dropDownPanel->IsShowing (false))
        return over ? 5 : 4;
    return (over ? 2 : 0) + (HasOrContainsFocus() ? 1 : 0);
}

void LComboSlider::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    RCPtr<LControl> keep (this);
    // The base goes first since a press may open the panel there; the look is then chosen from the
    // resulting state.
    LDropDownControl::OnConditionsChanged (param);
    SelectLook (ChooseLook());
}

KZRESULT LComboSlider::Initialize()
{
    if (LDropDownControl::Initialize() < 0)
        return KZ_E_FAIL;
    // A child of another type counts as missing. The field then initializes with success and works
    // without a drop-down.
    dropDownPanel = RCPtr<LPanel> (dynamic_cast<LPanel*> (FindChild ("dropDownPanel").Get()));
    if (dropDownPanel == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    // Starts the field closed, whatever visibility the panel was created with.
    ShowDropDown (false);
    if (handler == nullptr)
        handler = new ComboSliderHandler (this);
    if (handler == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    RCPtr<LControl> slider = GetSlider();
    KZ_ASSERT (slider != nullptr
               && handler->AddHandler (&LComboSlider::OnSliderValueChange,
                                       RCPtr<LNotificationDistributor> (slider.Get()), "NID_VALUE_CHANGE", 0)
                      >= 0);
    return KZ_OK;
}

bool LComboSlider::IsDropDownOpen()
{
    if (dropDownPanel == nullptr)
    {
        KZ_ASSERT (false);
        return false;
    }
    return dropDownPanel->IsShowing (false);
}

KZRESULT LComboSlider::ShowDropDown (bool show)
{
    if (dropDownPanel == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> keep (this);
    const RCPtr<LControlDescriptor>& descriptor = dropDownPanel->GetDescriptor();
    RCPtr<LControl> top = GetTopControl();
    // Without a top control or a layout the panel is still shown, just at its present position.
    if (show && top != nullptr && descriptor != nullptr && descriptor->Layout != nullptr)
    {
        // Read from the layout at each opening, so shifts don't add up. With an offset of 0, the
        // field at 500 in a top control 600 wide and a panel 200 wide, 700 passes 600, p.x becomes
        // 400 and x becomes -100.
        const double x0 = descriptor->Layout->XPositionAbs;
        const double width = dropDownPanel->GetRect().width;
        PointT<double> p = top->MapPointFrom (this, PointT<double> (x0, 0.0));
        double x = x0;
        if (p.x + width > top->GetRect().width)
        {
            p.x = std::max (0.0, top->GetRect().width - width);
            x = MapPointFrom (top.Get(), p).x;
        }
        PositionSpec position;
        SizeSpec size;
        // When there is room again x equals x0, which differs from a shifted position and moves
        // the panel back.
        if (dropDownPanel->GetPosition (0, position, size) >= 0 && position.abs != x)
        {
            position.abs = x;
            dropDownPanel->SetPosition (0, position, size);
        }
    }
    dropDownPanel->SetVisible (show);
    // Opening and closing by code changes no condition of the field, so
    // its look would otherwise go stale.
    SelectLook (ChooseLook());
    return KZ_OK;
}

NotificationHandlerResultCode LComboSlider::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification)
{
    // The slider's notification is tried here first; a result of 0 leaves it to the base class.
    if (mCreated && handler != nullptr)
        if (const NotificationHandlerResultCode result = handler->Dispatch (sender, notification))
            return result;
    return LDropDownControl::OnNotification (sender, notification);
}

KZRESULT LComboSlider::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // Removes the registration from this class's handler, then from the separate one in the base.
    if (handler != nullptr)
        handler->RemoveHandler (sender, name);
    return LDropDownControl::UnregisterNotification (sender, name);
}

} // namespace KZ
