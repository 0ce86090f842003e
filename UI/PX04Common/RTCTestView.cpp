/*
 * Shows a hardware clock on two labels and writes it from six combo boxes. Initialize binds the
 * controls, fills the lists and registers for idle; ProcessIdle then paces the reads that
 * UpdateDateTimeLabels shows. A click on the set button gathers the six texts into one
 * RtcDateTime, passes it to SetRtc and reports the outcome through ShowSetResult.
 * OnConditionsChanged ties both the idle registration and the refilling of the fields to the page
 * being shown, with mIdleRegistered keeping registrations and removals paired.
 */
#include "PX04Common/RTCTestView.h"

#include "Application/ApplicationPlatform.h"
#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/Platform/Network.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <cstdlib>

namespace KZ
{

namespace
{
// Both bounds are included. The items carry no leading zeros, the same form ShowClockInFields
// writes, so seven is "7" and not "07".
void FillNumbers (LComboBox& box, int first, int last)
{
    for (int value = first; value <= last; ++value)
        box.AddItem (StringT::Format ("%d", value));
}

// Month comes first and the fields are zero-padded: 7 March 2024, 9:05:00 gives "03/07/2024
// 09:05:00".
StringT FormatDateTime (const PX04::RtcDateTime& time)
{
    return StringT::Format ("%02d/%02d/%04d %02d:%02d:%02d", time.month, time.day, time.year, time.hour, time.minute,
                            time.second);
}

} // namespace

LRTCTestView::LRTCTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LSimpleManualTestView<IRTCTest> (parent, name)
{
}

LRTCTestView::~LRTCTestView() { mRTCHandler = nullptr; }

// The control pointers become null here while the handler table lives until the destructor, which
// is why the methods using these controls test them first.
KZRESULT LRTCTestView::RemoveContainedReferences()
{
    mDateLabel = mTimeLabel = nullptr;
    mMonth = mDay = mYear = mHour = mMinute = mSecond = nullptr;
    mSetButton = nullptr;
    mSetResultLabel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LRTCTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    // Only negative results count as failure; the children are not looked up after one.
    if (result < 0)
        return result;
    mRTCHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mDateLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "dateLabel");
    mTimeLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "timeLabel");
    const RCPtr<LControl> datePanel = KZ_FIND_REQUIRED_CHILD (LControl, *this, "setDatePanel");
    mMonth = KZ_FIND_REQUIRED_CHILD (LComboBox, *datePanel, "month");
    mDay = KZ_FIND_REQUIRED_CHILD (LComboBox, *datePanel, "day");
    mYear = KZ_FIND_REQUIRED_CHILD (LComboBox, *datePanel, "year");
    const RCPtr<LControl> timePanel = KZ_FIND_REQUIRED_CHILD (LControl, *this, "setTimePanel");
    mHour = KZ_FIND_REQUIRED_CHILD (LComboBox, *timePanel, "hour");
    mMinute = KZ_FIND_REQUIRED_CHILD (LComboBox, *timePanel, "minute");
    mSecond = KZ_FIND_REQUIRED_CHILD (LComboBox, *timePanel, "second");

    FillNumbers (*mMonth, 1, 12);
    // The day list does not follow the month, so 31 can be picked with month 2. The click handler
    // passes such a date on and goes by what SetRtc returns.
    FillNumbers (*mDay, 1, 31);
    FillNumbers (*mYear, kFirstYear, kLastYear);
    FillNumbers (*mSecond, 0, 59);
    FillNumbers (*mMinute, 0, 59);
    FillNumbers (*mHour, 0, 23);
    // Without a readable clock the fields offer a plain noon.
    mHour->SetText ("12");
    mMinute->SetText ("0");
    mSecond->SetText ("0");
    mYear->SetText ("2017");
    // Runs after the defaults so that a successful read replaces them. Month and day have no
    // default, so after a failed read they may still be empty when the button is clicked.
    ShowClockInFields();

    mSetResultLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "setResultLabel");
    mSetResultLabel->SetText (StringT());
    mSetButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "setDateTimeButton");
    KZ_ADD_VIEW_HANDLER (mRTCHandler, &LRTCTestView::OnSetDateTimeClicked, RCPtr<LNotificationDistributor> (mSetButton),
                         "NID_LEFT_CLICK");
    // The flag set with this registration keeps the first change to showing from registering a
    // second time.
    RegisterForIdle();
    mIdleRegistered = true;
    return 0;
}

void LRTCTestView::ProcessIdle()
{
    // Ignores a tick that arrives when the view holds no registration, so a hidden page does not
    // read the clock.
    if (! mIdleRegistered)
        return;
    const std::uint32_t now = GetApplicationPlatform().getMillisecondCounter();
    // mRefreshed lets the first tick read at once. Later the unsigned difference decides, also
    // across a wrap: last 4294966896 and now 600 give 1000, which refreshes, while 599 gives 999
    // and waits.
    if (mRefreshed && static_cast<std::uint32_t> (now - mLastRefresh) < kRefreshIntervalMs)
        return;
    mRefreshed = true;
    // Stamped before the read and whatever its outcome, so a failing clock is retried at the same
    // pace.
    mLastRefresh = now;
    UpdateDateTimeLabels();
}

void LRTCTestView::UpdateDateTimeLabels()
{
    PX04::RtcDateTime time;
    // Both texts start as the failure message and are replaced together, so a failed read does not
    // leave an old time on display.
    StringT date ("Failed to read"), clock ("Failed to read");
    if (PX04::ReadRtc (time))
    {
        date = StringT::Format ("%02d/%02d/%04d", time.month, time.day, time.year);
        clock = StringT::Format ("%02d:%02d:%02d", time.hour, time.minute, time.second);
    }
    if (mDateLabel != nullptr)
        ShowLabelValue (*mDateLabel, date);
    if (mTimeLabel != nullptr)
        ShowLabelValue (*mTimeLabel, clock);
}

void LRTCTestView::ShowClockInFields()
{
    PX04::RtcDateTime time;
    if (! PX04::ReadRtc (time))
        return;
    // One reading supplies all six values, so the fields belong to the same moment.
    const std::pair<LComboBox*, int> fields[] = { { mMonth.Get(), time.month },   { mDay.Get(), time.day },
                                                  { mYear.Get(), time.year },     { mHour.Get(), time.hour },
                                                  { mMinute.Get(), time.minute }, { mSecond.Get(), time.second } };
    for (const auto& [box, value] : fields)
        if (box != nullptr)
            box->SetText (StringT::Format ("%d", value));
}

void LRTCTestView::ShowSetResult (const char* id, const StringT& value)
{
    // The wording comes from the label's own strings, looked up by id; a message without a time
    // passes an empty value.
    if (mSetResultLabel != nullptr)
        mSetResultLabel->SetText (ApplyValueFormat (mSetResultLabel->GetString (id), value));
}

NotificationHandlerResultCode LRTCTestView::OnSetDateTimeClicked (const RCPtr<LNotificationDistributor>&,
                                                                  const ConstRCPtr<LNotification>&)
{
    // The order fixes the meaning of values below: index 0 is the second, 5 the year. Change both
    // places together.
    const LComboBox* boxes[] = { mSecond.Get(), mMinute.Get(), mHour.Get(), mDay.Get(), mMonth.Get(), mYear.Get() };
    int values[6] = {};
    for (int i = 0; i < 6; ++i)
    {
        if (boxes[i] == nullptr)
        {
            KZ_ASSERT (false);
            return 1;
        }
        // The first empty field ends the click. SetRtc is called only after the loop, so the clock
        // is not set from a partial entry.
        if (boxes[i]->GetText().IsEmpty())
        {
            // The operator's choice, not a program fault: the page says what is missing.
            gDebugTracer.LogLine (-1, "Clock not set: a field has no value");
            ShowSetResult ("SET_INCOMPLETE", StringT());
            return 1;
        }
        // atoi yields 0 for text that does not start with a number.
        values[i] = std::atoi (boxes[i]->GetText().GetCString());
    }
    PX04::RtcDateTime time;
    time.second = values[0];
    time.minute = values[1];
    time.hour = values[2];
    time.day = values[3];
    time.month = values[4];
    time.year = values[5];
    if (PX04::SetRtc (time))
    {
        ShowSetResult ("SET_DONE", FormatDateTime (time));
        return 1;
    }
    // An impossible date is the operator's input; the page asks for a real one.
    gDebugTracer.LogLine (-1, "Clock not set: the clock refused %s", FormatDateTime (time).GetCString());
    ShowSetResult ("SET_REFUSED", FormatDateTime (time));
    return 1;
}

void LRTCTestView::ResetTestResult()
{
    const RCPtr<ITestModule> panel (dynamic_cast<ITestModule*> (GetManualVerificationTest().Get()));
    if (panel != nullptr)
        panel->ResetTestResult();
    else
        KZ_ASSERT (false);
    // The empty result is sent even when no verification panel was found.
    NotifyTestResult (Variant());
}

void LRTCTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    LTestModuleView::OnConditionsChanged (param);
    if (param == nullptr)
        return;
    const bool showing = (param->newConditions & LConditionsParam::kShowing) != 0;
    const bool wasShowing = (param->oldConditions & LConditionsParam::kShowing) != 0;
    // Only the change from hidden to shown refills the fields; other condition changes leave what
    // the operator has picked alone.
    if (showing && ! wasShowing)
    {
        // Shown: the fields start from the clock, the last set's message is old.
        ShowClockInFields();
        if (mSetResultLabel != nullptr)
            mSetResultLabel->SetText (StringT());
    }
    if (showing && ! wasShowing && ! mIdleRegistered)
    {
        RegisterForIdle();
        mIdleRegistered = true;
    }
    else if (! showing && wasShowing && mIdleRegistered)
    {
        UnregisterForIdle();
        mIdleRegistered = false;
    }
}

NotificationHandlerResultCode LRTCTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification)
{
    // Dispatch and UnregisterNotification below must name the same table that Initialize fills; it
    // is null until then.
    return DispatchAtLevel<LTestModuleView> (*this, mRTCHandler, sender, notification);
}

KZRESULT LRTCTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mRTCHandler, sender, name);
}

} // namespace KZ
