/*
 * Shows a value from 0 to 1 as an overlay of matching width, a rounded percentage and, while
 * estimating is on, the time left. Initialize finds the skin parts and loads the unit words, and
 * PostInitialize draws the first state. OnValueChanged then does all the redrawing and passes its
 * estimate to SetTimeRemaining. EnableTimeRemaining sets the start point that the estimate is
 * measured from, so it has to run before any estimate appears.
 */
#include "Controls/ProgressBar.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"
#include "Controls/Label.h"
#include "Controls/Panel.h"

#include <cstdio>
#include <exception>
#include <string>

namespace KZ
{

namespace
{
double Now() { return IApplicationServices::Get().GetSeconds(); }

// Only a count of exactly 1 takes the singular word, so 0 reads as a plural.
void AppendCount (std::string& out, int count, const StringT& one, const StringT& many)
{
    out += std::to_string (count);
    out += ' ';
    out += (count == 1 ? one : many).GetCString();
}
} // namespace

LProgressBar::LProgressBar (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LProgressBar::~LProgressBar()
{
    percentLabel = nullptr;
    timeLabel = nullptr;
    activeOverlay = nullptr;
    handler = nullptr;
}

KZRESULT LProgressBar::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    try
    {
        // A repeated Initialize keeps the existing handler. If creating it throws, handler stays
        // null, which the notification methods below check for.
        if (handler == nullptr)
            handler = new ProgressBarHandler (this);
    }
    catch (const std::exception&)
    {
        KZ_ASSERT (false);
    }
    activeOverlay = RCPtr<LPanel> (FindChild ("activeOverlay"));
    timeLabel = RCPtr<LLabel> (FindChild ("timeRemainingLabel"));
    percentLabel = RCPtr<LLabel> (FindChild ("percentCompleteLabel"));
    // A skin without a part gets a report, and the bar works without it.
    KZ_ASSERT (activeOverlay != nullptr);
    KZ_ASSERT (timeLabel != nullptr);
    KZ_ASSERT (percentLabel != nullptr);
    // Stays hidden until SetTimeRemaining has a text to show.
    if (timeLabel != nullptr)
        timeLabel->SetVisible (false);

    // The order must match the indices SetTimeRemaining uses to read texts, from kHour to
    // kRemaining.
    static const char* const ids[kTextCount] = { "HOURS_SINGULAR",   "HOURS_PLURAL",   "MINUTES_SINGULAR",
                                                 "MINUTES_PLURAL",   "SECONDS_SINGULAR", "SECONDS_PLURAL",
                                                 "REMAINING" };
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    RCPtr<LStringTable> strings = factory != nullptr ? factory->GetFrameworkStringTable() : RCPtr<LStringTable>();
    for (int i = 0; i < kTextCount; ++i)
    {
        // Cleared first, so without a string table the time text is left with bare numbers.
        texts[i] = StringT();
        if (strings != nullptr)
            strings->GetString (ids[i], texts[i]);
    }
    LControl::SetValue (0.0);
    SetValueRange (0, 0.0, 100.0);
    return result;
}

KZRESULT LProgressBar::PostInitialize()
{
    SetNotFocusable (true);
    OnValueChanged();
    return KZ_OK;
}

void LProgressBar::OnValueChanged()
{
    // Holds a reference to the bar so that it outlives the calls on its children below.
    RCPtr<LControl> keep (this);
    const double percent = mValue * 100.0;
    KZ_ASSERT (percent >= 0.0 && percent <= 100.0);

    if (activeOverlay != nullptr)
    {
        // With a value of 0.25 and a bar 150 wide, 37.5 rounds to 38. A result below 1 hides the
        // overlay instead of giving it zero width.
        const double width = RoundHalfAwayFromZero (percent * mRect.width / 100.0);
        if (width >= 1.0)
        {
            PositionSpec position;
            SizeSpec size;
            // Read first so that only the width changes and the rest of the skin's layout is
            // written back as it was.
            activeOverlay->GetPosition (0, position, size);
            size.reference = LayoutReference::Self;
            size.abs = width;
            activeOverlay->SetPosition (0, position, size);
            activeOverlay->SetVisible (true);
        }
        else
            activeOverlay->SetVisible (false);
    }
    if (percentLabel != nullptr)
        // Printf rounds halves to even; shown numbers round them away from zero.
        percentLabel->SetText (StringT::FormatDouble (0, RoundHalfAwayFromZero (percent)));

    if (! estimating)
        return;
    const double now = Now();
    const double v = mValue;
    // The sample point only moves on a rise, so a rise past it is also one
    // past the start: the rate below is never zero.
    if (v - lastValue > 0.0 && now - lastTime > 0.0)
    {
        if (now - lastTime > 1.0)
        {
            lastTime = now;
            lastValue = v;
        }
        // Uses the average rate since the start, not since the last sample. Starting at 0.2 and
        // reaching 0.6 after 20 seconds gives 0.02 per second, so the remaining 0.4 takes 20
        // seconds.
        const double remaining = (1.0 - v) / ((v - startValue) / (now - startTime));
        SetTimeRemaining (static_cast<int> (RoundHalfAwayFromZero (remaining)));
    }
    // Estimating ends at completion; another run needs a new EnableTimeRemaining call.
    if (v >= 1.0)
        estimating = false;
}

// Splits seconds into units, leaving out leading zero units but keeping inner ones: 3725 gives 1
// hour, 2 minutes and 5 seconds, while 3600 still lists 0 minutes and 0 seconds. Zero or less
// shows as 0 seconds.
void LProgressBar::SetTimeRemaining (int seconds)
{
    KZ_ASSERT (seconds >= 0);
    std::string text;
    if (seconds <= 0)
        AppendCount (text, 0, texts[kSeconds], texts[kSeconds]);
    else
    {
        const int hours = seconds / 3600;
        const int minutes = (seconds % 3600) / 60;
        const int rest = seconds % 60;
        if (hours > 0)
        {
            AppendCount (text, hours, texts[kHour], texts[kHours]);
            text += ' ';
        }
        if (hours > 0 || minutes > 0)
        {
            AppendCount (text, minutes, texts[kMinute], texts[kMinutes]);
            text += ' ';
        }
        AppendCount (text, rest, texts[kSecond], texts[kSeconds]);
    }
    text += ' ';
    text += texts[kRemaining].GetCString();
    if (timeLabel != nullptr)
    {
        timeLabel->SetVisible (true);
        timeLabel->SetText (StringT (text.c_str()));
    }
}

void LProgressBar::EnableTimeRemaining (bool on)
{
    // Enabling twice keeps the first start point, so a running estimate isn't reset.
    if (on == estimating)
        return;
    estimating = on;
    if (on)
    {
        // The current value becomes the baseline, so progress made earlier doesn't count towards
        // the rate.
        startTime = lastTime = Now();
        startValue = lastValue = mValue;
    }
}

NotificationHandlerResultCode LProgressBar::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification)
{
    // A nonzero result from the handler ends the dispatch; otherwise the base class gets the
    // notification.
    if (mCreated && handler != nullptr)
        if (const NotificationHandlerResultCode result = handler->Dispatch (sender, notification))
            return result;
    return LControl::OnNotification (sender, notification);
}

KZRESULT LProgressBar::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (handler != nullptr)
        handler->RemoveHandler (sender, name);
    return LControl::UnregisterNotification (sender, name);
}

} // namespace KZ
