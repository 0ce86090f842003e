/*
 * Ties the panel's scaled value to a text box and two stepping buttons. Initialize finds the three
 * parts by name and subscribes to their notifications; OnNotification then asks this control's own
 * handler map first and the panel second. Button steps, SetText and corrected typing go through
 * SetScaledValue, and OnValueChanged writes the formatted value back into the box. The range
 * minimum and the number of decimals also decide which characters the box accepts, so a change to
 * either renews the filter along with the text. Until the text box is found, those updates do
 * nothing.
 */
#include "Controls/NumericUpDown.h"

#include "System/KeyUtils.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace KZ
{

LNumericUpDown::LNumericUpDown (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LNumericUpDown::~LNumericUpDown() = default;

StringT LNumericUpDown::FormatValue (double value) const
{
    // Rounds before printing, since snprintf alone could settle a tie the other way. With one
    // decimal, 0.25 scales to 2.5, rounds to 3 and shows as "0.3"; -0.04 rounds to minus zero,
    // which equals 0.0 and is replaced, giving "0.0".
    const double scale = std::pow (10.0, mDecimals);
    double rounded = std::round (value * scale) / scale;
    if (rounded == 0.0)
        rounded = 0.0; // no "-0"
    // The largest double has 309 digits before the point, so the buffer holds it with its sign and
    // up to 200 decimals; snprintf cuts off what goes beyond.
    char text[512];
    std::snprintf (text, sizeof (text), "%0.*f", static_cast<int> (mDecimals), rounded);
    return StringT (text);
}

void LNumericUpDown::UpdateText()
{
    if (mTextBox != nullptr)
        mTextBox->SetText (FormatValue (GetScaledValue()));
}

void LNumericUpDown::RenewFilter()
{
    if (mTextBox == nullptr)
        return;
    // The sign is offered only when the minimum is below zero, the point only when decimals are
    // shown: a minimum of -5 with 2 decimals gives "0123456789.-". The order of characters is
    // still left to OnTextValidating.
    std::string filter ("0123456789");
    if (mDecimals > 0)
        filter += '.';
    if (mMinValue < 0.0)
        filter += '-';
    mTextBox->characterFilter = StringT (filter.c_str());
    mTextBox->filterAllows = true;
}

KZRESULT LNumericUpDown::SetText (const StringT& text)
{
    SetScaledValue (std::atof (text.GetCString()));
    return KZ_OK;
}

void LNumericUpDown::OnValueChanged()
{
    UpdateText();
    if (mTextBox != nullptr)
        mTextBox->CanReleaseFocus (false);
}

KZRESULT LNumericUpDown::SetValueRange (int scaleType, double minimum, double maximum)
{
    const KZRESULT result = LPanel::SetValueRange (scaleType, minimum, maximum);
    if (result >= 0)
    {
        RenewFilter();
        UpdateText();
    }
    return result;
}

void LNumericUpDown::SetDecimals (int count)
{
    if (count < 0)
    {
        KZ_ASSERT (false);
        return;
    }
    mDecimals = count;
    RenewFilter();
    UpdateText();
}

KZRESULT LNumericUpDown::OnUnhandledChildKey (const RCPtr<LKeyParam>& key)
{
    // Up and Down count only without modifiers, and are used up even when the button is missing.
    // Anything else takes the panel's road to siblings and parent.
    if (key != nullptr && key->key.IsVirtualKey()
        && (key->key.code & (KeyCode::kCtrl | KeyCode::kShift | KeyCode::kAlt | KeyCode::kCmd)) == 0)
    {
        const int vk = key->key.GetVirtualKey();
        const RCPtr<LButton>& button = vk == VKEY_UP ? mUpButton : vk == VKEY_DOWN ? mDownButton : RCPtr<LButton>();
        if (vk == VKEY_UP || vk == VKEY_DOWN)
        {
            if (button != nullptr)
                button->ReceiveNotification (RCPtr<LNotificationDistributor>(),
                                             ConstRCPtr<LNotification> (LNotification::Create ("NID_SIMULATE_CLICK")));
            return KZ_OK;
        }
    }
    return LPanel::OnUnhandledChildKey (key);
}

KZRESULT LNumericUpDown::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    mTextBox = RCPtr<LTextBox> (FindChild ("textBox"));
    mUpButton = RCPtr<LButton> (FindChild ("buttonUp"));
    mDownButton = RCPtr<LButton> (FindChild ("buttonDown"));
    KZ_ASSERT (mTextBox != nullptr && mUpButton != nullptr && mDownButton != nullptr);
    for (LButton* button : { mUpButton.Get(), mDownButton.Get() })
        if (button != nullptr)
        {
            button->autoRepeat = true;
            button->repeating = false;
        }
    RenewFilter();
    mUpDownHandler = new UpDownHandler (this);
    if (mUpDownHandler == nullptr)
    {
        KZ_ASSERT (false);
        return result;
    }
    if (mTextBox != nullptr)
    {
        RCPtr<LNotificationDistributor> box (mTextBox.Get());
        KZ_ASSERT (mUpDownHandler->AddHandler (&LNumericUpDown::OnTextValidating, box, "NID_TEXTBOX_VALIDATING", 0) >= 0);
        KZ_ASSERT (mUpDownHandler->AddHandler (&LNumericUpDown::OnTextValidated, box, "NID_TEXTBOX_VALIDATED", 0) >= 0);
    }
    for (LButton* button : { mUpButton.Get(), mDownButton.Get() })
        if (button != nullptr)
            KZ_ASSERT (mUpDownHandler->AddHandler (&LNumericUpDown::OnButtonStep, RCPtr<LNotificationDistributor> (button),
                                                   "NID_BUTTON_AUTOREPEAT", 0)
                       >= 0);
    return result;
}

KZRESULT LNumericUpDown::PostInitialize()
{
    SetNotFocusable (false);
    for (LButton* button : { mUpButton.Get(), mDownButton.Get() })
        if (button != nullptr)
            button->SetNotFocusable (true);
    return KZ_OK;
}

NotificationHandlerResultCode LNumericUpDown::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                              const ConstRCPtr<LNotification>& notification)
{
    if (mCreated && mUpDownHandler != nullptr)
        if (const NotificationHandlerResultCode result = mUpDownHandler->Dispatch (sender, notification))
            return result;
    return LPanel::OnNotification (sender, notification);
}

KZRESULT LNumericUpDown::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (mUpDownHandler != nullptr)
        mUpDownHandler->RemoveHandler (sender, name);
    return LPanel::UnregisterNotification (sender, name);
}

NotificationHandlerResultCode LNumericUpDown::OnButtonStep (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    // The null test on the button keeps a null sender from matching a part that was not found.
    if (sender == RCPtr<LNotificationDistributor> (mUpButton.Get()) && mUpButton != nullptr)
        SetScaledValue (GetScaledValue() + mStep);
    else if (sender == RCPtr<LNotificationDistributor> (mDownButton.Get()) && mDownButton != nullptr)
        SetScaledValue (GetScaledValue() - mStep);
    return 1;
}

NotificationHandlerResultCode LNumericUpDown::OnTextValidating (const RCPtr<LNotificationDistributor>&,
                                                                const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    auto* params = dynamic_cast<LTextValidationParams*> (notification->GetPayload().Get());
    if (params == nullptr)
        return 1;
    // Listeners see the text first and can veto it: if they clear valid, neither the value nor the
    // text is touched here.
    Distribute (LNotification::Create ("NID_TEXTBOX_VALIDATING", params));
    if (! params->valid)
        return 1;
    // This is a reference into the payload, so the number and the refusal tests must be worked out
    // before params->text is overwritten below.
    const StringT& text = params->text;
    double value = std::atof (text.GetCString());
    const double current = GetScaledValue();
    const int lastMinus = text.ReverseFind ('-');
    // A minus may stand only at the front: "1-2" and "--5" both have their last minus at index 1
    // and are refused. "1.2.3" is refused because its first and last points differ. A refused text
    // falls back to the current value.
    const bool refused = (lastMinus > 0) || text == "-" || text.FindChar ('.') != text.ReverseFind ('.')
                         || text == "." || text.IsEmpty();
    if (refused)
    {
        params->text = FormatValue (current);
        value = current;
    }
    // Written as a negated comparison so that NaN, which fails every comparison, ends at the
    // minimum. In a range of 0 to 10, "25" becomes 10.
    const double clamped = ! (value >= mMinValue) ? mMinValue : (value > mMaxValue ? mMaxValue : value);
    if (clamped != current)
    {
        SetScaledValue (clamped);
        params->text = FormatValue (GetScaledValue());
    }
    else if (clamped == 0.0 || current == mMinValue || current == mMaxValue)
        params->text = FormatValue (clamped);
    return 1;
}

NotificationHandlerResultCode LNumericUpDown::OnTextValidated (const RCPtr<LNotificationDistributor>&,
                                                               const ConstRCPtr<LNotification>& notification)
{
    Distribute (LNotification::Create ("NID_TEXTBOX_VALIDATED", notification->GetPayload().Get()));
    return 1;
}

} // namespace KZ
