/*
 * Maps a button's normalized value onto a whole state number and draws one of seven looks for that
 * state. Initialize sets the value range from the state count, and GetState, the click stepping
 * and the look choice all read the state back through that range. A click only sets a new value;
 * OnValueChanged then picks the look. Notifications go to this class's own handler before the base
 * button.
 */
#include "Controls/MultiStateButton.h"

#include "Application/FrameworkApp.h"

#include <cstdlib>
#include <exception>

namespace KZ
{

LMultiStateButton::LMultiStateButton (const RCPtr<LControl>& parent, const StringT& name) : LButton (parent, name) {}

LMultiStateButton::~LMultiStateButton() { multiStateHandler = nullptr; }

int LMultiStateButton::GetState() const
{
    return static_cast<int> (RoundHalfAwayFromZero (NormalizedToValue (mValue)));
}

KZRESULT LMultiStateButton::Initialize()
{
    const KZRESULT result = LButton::Initialize();
    if (result < 0)
        return result;
    try
    {
        if (multiStateHandler == nullptr)
            multiStateHandler = new MultiStateHandler (this);
    }
    catch (const std::exception&)
    {
        KZ_ASSERT (false);
    }
    StringT text;
    if (GetCreateParam ("NUMBER_OF_STATES", text))
    {
        // atoi gives 0 for text that does not start with a number, so such text also ends up as
        // one state.
        int states = std::atoi (text.GetCString());
        if (states < 1)
        {
            // An empty or reversed range would make every value meaningless.
            KZ_ASSERT (false);
            states = 1;
        }
        // Four states give the range 0 to 3, so a normalized value of 0.5 becomes 1.5 and GetState
        // returns 2.
        SetValueRange (0, 0.0, static_cast<double> (states - 1));
    }
    return KZ_OK;
}

KZRESULT LMultiStateButton::SetRadioButton (bool on)
{
    if (on)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    return KZ_OK;
}

void LMultiStateButton::SetRadio (bool on)
{
    SetRadioButton (on);
}

void LMultiStateButton::OnValueChanged()
{
    UpdateLook();
}

void LMultiStateButton::OnLeftClicked (const RCPtr<LMouseButtonParam>&)
{
    if (! autoValueSet)
        return;
    const int current = GetState();
    // Normalized 1.0 is the top of the range, hence the last state; from there the click goes back
    // to 0.
    const double lastValue = NormalizedToValue (1.0);
    const unsigned last = lastValue > 0.0 ? static_cast<unsigned> (lastValue) : 0u;
    if (current >= 0 && static_cast<unsigned> (current) < last)
        LControl::SetValue (ValueToNormalized (static_cast<double> (current + 1)));
    else
        LControl::SetValue (0.0);
}

void LMultiStateButton::UpdateLook()
{
    if (passThrough)
        return;
    const int state = GetState();
    // During a simulated press, ordinary updates stop here so the pressed look stays; forcedPress
    // lets SimulateClick's own update through.
    if (simulatedPressActive && ! forcedPress)
        return;
    if (! IsEnabled (true))
    {
        SelectLook (state * 7 + 6);
        return;
    }
    const bool leftCapture = mCaptured && (mPressed[0] || mDragging[0]);
    const bool pressed = leftCapture || forcedPress;
    int offset = 0;
    if (pressed)
        offset = (mMouseOver || keepPressedLook || forcedPress) ? 2 : 1;
    else if (! mCaptured && mMouseOver)
        offset = 1;
    if (mHasFocus)
        offset += 3;
    // State 1, pressed under the mouse and focused, gives 7 + 2 + 3 = look 12.
    SelectLook (state * 7 + offset);
}

void LMultiStateButton::SimulateClick()
{
    // Holds a reference so the button outlives whatever the calls below set off.
    RCPtr<LControl> keep (this);
    if (simulatedPressActive)
        CompleteSimulatedClick();
    simulatedPressActive = true;
    SetFocus (true);
    UpdateIdleRegistration();
    simulatedPressStart = IApplicationServices::Get().GetSeconds();
    forcedPress = true;
    UpdateLook();
    forcedPress = false;
    Invalidate();
}

NotificationHandlerResultCode LMultiStateButton::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                 const ConstRCPtr<LNotification>& notification)
{
    if (mCreated && multiStateHandler != nullptr)
        if (const NotificationHandlerResultCode result = multiStateHandler->Dispatch (sender, notification))
            return result;
    return LButton::OnNotification (sender, notification);
}

KZRESULT LMultiStateButton::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (multiStateHandler != nullptr)
        multiStateHandler->RemoveHandler (sender, name);
    return LButton::UnregisterNotification (sender, name);
}

} // namespace KZ
