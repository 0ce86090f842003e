/*
 * Runs a button's looks, its value and its two timed behaviours, the simulated click and the
 * auto-repeat. Pointer conditions, value changes and enabling all end in UpdateLook, which derives
 * one look index from the current state. Both timed behaviours are advanced by ProcessIdle and
 * share a single idle registration, so code that changes simulatedPressActive or repeating must
 * call UpdateIdleRegistration afterwards. Clicks reach the value through OnLeftClicked, and
 * OnValueChanged then keeps a radio group to one active member.
 */
#include "Controls/Button.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"

#include <exception>

namespace KZ
{

namespace
{
// Tested against the condition masks in OnConditionsChanged to notice the start of a press.
constexpr std::uint32_t kLeftPressedBit = 0x10;
constexpr std::int32_t kEnterKey = 0x200D0000;

double Now() { return IApplicationServices::Get().GetSeconds(); }

RCPtr<LMouseButtonParam> MakeSimulatedClick()
{
    return RCPtr<LMouseButtonParam> (new LMouseButtonParam (1, PointT<std::int32_t> (0, 0), 0, false,
                                                            IApplicationServices::Get().GetMouseButtons(), 0));
}
} // namespace

LButton::LButton (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LButton::~LButton() = default;

bool LButton::SetChecked (bool checked)
{
    return LControl::SetValue (checked ? 1.0 : 0.0) >= 0.5;
}

void LButton::UpdateLook()
{
    // During a simulated click the pressed look chosen by SimulateClick must stay, even if pointer
    // or focus change meanwhile.
    if (passThrough || simulatedPressActive)
        return;
    const bool on = mValue >= 0.5;
    if (! IsEnabled (true))
    {
        // Returns before the focus and capture steps, since a disabled button has one look per
        // block whatever else is true.
        SelectLook (on ? 13 : 6);
        return;
    }
    // A left capture shows the pressed bit before the drag bit: either counts.
    const bool leftCapture = mCaptured && (mPressed[0] || mDragging[0]);
    int index = 0;
    // A captured press with the pointer outside falls back to the highlighted look, unless
    // keepPressedLook holds the pressed one.
    if (leftCapture)
        index = (mMouseOver || keepPressedLook) ? 2 : 1;
    else if (! mCaptured && mMouseOver)
        index = 1;
    if (mHasFocus)
        index += 3;
    // The offsets add up: pressed (2) with focus (3) and value 1 (7) gives look 12.
    if (on)
        index += 7;
    SelectLook (index);
}

void LButton::UpdateIdleRegistration()
{
    const bool needed = simulatedPressActive || repeating;
    // Detaching drops every idle registration of the control.
    if (mIdleCount <= 0)
        mIdleHeld = false;
    // A simulated click and a repeat may overlap; comparing with mIdleHeld keeps this at one
    // registration until both have ended.
    if (needed == mIdleHeld)
        return;
    mIdleHeld = needed;
    if (needed)
        RegisterForIdle();
    else
        UnregisterForIdle();
}

void LButton::CompleteSimulatedClick()
{
    // An auto-repeat button announces a repeat before the click, as a real press does, so
    // listeners to either notification see the simulated click.
    if (autoRepeat)
        Distribute (LNotification::Create ("NID_BUTTON_AUTOREPEAT"));
    LControl::OnLeftClick (MakeSimulatedClick());
}

void LButton::SimulateClick()
{
    // Keeps the button alive until the method ends, because a handler of the click may release the
    // last outside reference.
    RCPtr<LControl> keep (this);
    if (simulatedPressActive)
        CompleteSimulatedClick();
    simulatedPressActive = true;
    SetFocus (true);
    // Has to follow the flag above, from which the need for idle ticks is worked out.
    UpdateIdleRegistration();
    simulatedPressStart = Now();
    // Set directly because UpdateLook does nothing while the press is active. 2 is the pressed
    // look of the lower block and 9 (7 + 2) that of the upper one.
    SelectLook (mValue >= 0.5 ? 9 : 2);
    Invalidate();
}

void LButton::FinishSimulatedPress()
{
    RCPtr<LControl> keep (this);
    if (! simulatedPressActive)
        return;
    // Cleared first: the registration and UpdateLook below both read this flag, and a handler of
    // the click may start a new simulated press.
    simulatedPressActive = false;
    UpdateIdleRegistration();
    simulatedPressStart = 0.0;
    UpdateLook();
    CompleteSimulatedClick();
}

void LButton::ProcessIdle()
{
    RCPtr<LControl> keep (this);
    // With the default 0.15, a press started at 10.00 seconds ends on the first idle tick at 10.15
    // or later.
    if (simulatedPressActive && Now() - simulatedPressStart >= simulatedPressTime)
        FinishSimulatedPress();
    if (repeating && mMouseOver && IsEnabled (true))
    {
        const double now = Now();
        // The countdown runs only with the pointer over an enabled button, so a held button pauses
        // when the pointer leaves.
        timeToNextRepeat -= now - lastRepeatTick;
        lastRepeatTick = now;
        if (timeToNextRepeat <= 0.0)
        {
            // Starts a full interval again without carrying over the overshoot, so a late tick
            // sends one repeat and not a burst.
            timeToNextRepeat = repeatInterval;
            Distribute (LNotification::Create ("NID_BUTTON_AUTOREPEAT"));
        }
    }
}

void LButton::OnValueChanged()
{
    RCPtr<LControl> keep (this);
    if (isRadio && mValue >= 0.5)
    {
        if (mParent == nullptr)
            KZ_ASSERT (false);
        else
        {
            // Siblings switch off (and announce it) before this button does.
            RCPtr<LControl> parent = mParent;
            // Handlers of a sibling's change may remove children, so the loop runs backwards and
            // checks the index against the current count again.
            for (std::uint32_t i = parent->GetChildren().GetCount(); i-- > 0;)
            {
                if (i >= parent->GetChildren().GetCount())
                    continue;
                RCPtr<LControl> child = parent->GetChildren().GetAt (i);
                LButton* sibling = dynamic_cast<LButton*> (child.Get());
                // The sibling's value of 0 fails the test at the top of its own OnValueChanged, so
                // the switching off does not spread further.
                if (sibling != nullptr && sibling != this && sibling->isRadio)
                    sibling->LControl::SetValue (0.0);
            }
        }
    }
    UpdateLook();
}

void LButton::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    RCPtr<LControl> keep (this);
    const std::uint32_t before = param != nullptr ? param->oldConditions : 0;
    const std::uint32_t after = param != nullptr ? param->newConditions : 0;
    // True only for a bit that was clear before and is set now. A null param gives 0 for both
    // masks, so just the look is updated.
    auto cameOn = [&] (std::uint32_t bit) { return (before & bit) == 0 && (after & bit) != 0; };

    if (autoRepeat && cameOn (LConditionsParam::kHover))
    {
        // Time spent with the pointer outside does not count.
        lastRepeatTick = Now();
    }
    else if (cameOn (kLeftPressedBit))
    {
        if (autoRepeat && IsEnabled (true))
        {
            if (repeating)
                KZ_ASSERT (false);
            else
            {
                repeating = true;
                UpdateIdleRegistration();
                lastRepeatTick = Now();
                // The first repeat goes out with the press itself. With the defaults the next
                // follows after about 0.3 seconds and later ones about 0.1 apart.
                timeToNextRepeat = repeatDelay;
                Distribute (LNotification::Create ("NID_BUTTON_AUTOREPEAT"));
            }
        }
    }
    else if ((after & LConditionsParam::kCapture) == 0 && (before & LConditionsParam::kCapture) != 0 && autoRepeat && repeating)
    {
        // The repeat ends when the capture is lost, not when the pointer leaves, so returning to
        // the button while holding it resumes the repeat.
        repeating = false;
        UpdateIdleRegistration();
    }
    UpdateLook();
}

KZRESULT LButton::SetEnabled (bool enabled)
{
    RCPtr<LControl> keep (this);
    const KZRESULT result = LControl::SetEnabled (enabled);
    UpdateLook();
    return result;
}

void LButton::OnLeftClicked (const RCPtr<LMouseButtonParam>&)
{
    // Without this setting a click leaves the value alone and changing it is up to the owner.
    if (! autoValueSet)
        return;
    // Clicking a radio button that is on sets 1 again, so a click cannot leave the group without
    // an active member.
    if (isRadio)
        LControl::SetValue (1.0);
    else
        LControl::SetValue (mValue < 0.5 ? 1.0 : 0.0);
}

bool LButton::ContainsPoint (const PointT<double>& point)
{
    return ! passThrough && LControl::ContainsPoint (point);
}

KZRESULT LButton::ProcessKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr || key->key.code != kEnterKey)
        return KZ_S_FALSE;
    SimulateClick();
    return KZ_OK;
}

StringT LButton::GetToolTipText()
{
    return IsTextTruncated() ? mText : LControl::GetToolTipText();
}

KZRESULT LButton::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    if (result < 0)
        return result;
    try
    {
        if (notificationHandler == nullptr)
            notificationHandler = new ButtonHandler (this);
        notificationHandler->AddAnySenderHandler (&LButton::OnSimulateClick, "NID_SIMULATE_CLICK");
        StringT text;
        // A parameter that is absent leaves the setting as it was before.
        if (GetCreateParam ("AUTO_VALUE_SET", text))
            SetAutoValueSet (IsTrueText (text));
        if (GetCreateParam ("IS_RADIO", text))
            SetRadio (IsTrueText (text));
    }
    catch (const std::exception&)
    {
        KZ_ASSERT (false);
        return result;
    }
    return KZ_OK;
}

NotificationHandlerResultCode LButton::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification)
{
    // A result other than 0 means the notification was handled and ends the search; otherwise the
    // base class gets it.
    if (mCreated && notificationHandler != nullptr)
        if (const NotificationHandlerResultCode result = notificationHandler->Dispatch (sender, notification))
            return result;
    return LControl::OnNotification (sender, notification);
}

KZRESULT LButton::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (notificationHandler != nullptr)
        notificationHandler->RemoveHandler (sender, name);
    return LControl::UnregisterNotification (sender, name);
}

NotificationHandlerResultCode LButton::OnSimulateClick (const RCPtr<LNotificationDistributor>&,
                                                        const ConstRCPtr<LNotification>&)
{
    // A disabled button ignores the request but still reports it as handled.
    if (IsEnabled (true))
        SimulateClick();
    return 1;
}

} // namespace KZ
