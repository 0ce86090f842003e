/*
 * Runs a command on a worker and shows a shortened form of its output on a label. Refresh, started
 * by a focus gain or a button click, posts the job; ProcessIdle delivers the finished Reading to
 * Show, which picks between output and failure text and passes it through OutputHead and ShowText.
 * Requests made during a run are folded into mAgain, which Show turns into one further run.
 */
#include "PX04Common/SystemInfoView.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <algorithm>
#include <string>

namespace KZ
{
namespace PX04
{

LSystemInfoView::LSystemInfoView (const RCPtr<LControl>& parent, const StringT& name) : LTestModuleView (parent, name)
{
}

LSystemInfoView::~LSystemInfoView() { mSystemInfoHandler = nullptr; }

KZRESULT LSystemInfoView::RemoveContainedReferences()
{
    // Jobs are stopped before the label is released, since the completion reaches the view through
    // a plain this.
    mJobs.Stop();
    mInfoLabel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LSystemInfoView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mSystemInfoHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mInfoLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "systemInfoLabel");
    // This button is optional, hence the plain lookup instead of the required one used for the
    // label.
    if (const RCPtr<LButton> refresh = FindChildAs<LButton> (*this, "refreshButton"))
        KZ_ADD_VIEW_HANDLER (mSystemInfoHandler, &LSystemInfoView::OnRefreshClicked,
                             RCPtr<LNotificationDistributor> (refresh), "NID_LEFT_CLICK");
    return result;
}

void LSystemInfoView::Refresh()
{
    if (mInfoLabel == nullptr)
        return;
    // A flag, not a count: three clicks during one reading lead to a single extra run.
    if (mJobs.IsBusy())
    {
        mAgain = true;
        return;
    }
    const bool posted = mJobs.PostWithResult (
        [] (const RCPtr<LCommandStop>& stop) {
            // Runs on the worker, so it fills a local Reading and uses nothing of the view but the
            // constant command text.
            ExternalCommand command ((StringT (kCommand)));
            command.SetStop (stop);
            Reading reading;
            reading.ended = command.Execute() == 1;
            reading.status = command.GetExitStatus();
            reading.output = command.GetOutput();
            return reading;
        },
        [this] (Reading& reading) { Show (reading); });
    // A refused job shows a default Reading, whose ended is false, and so takes the failure branch
    // of Show.
    if (posted)
        ShowText (GetStringOr (*mInfoLabel, "VALUE_READING", "reading"));
    else
        Show (Reading());
}

void LSystemInfoView::ProcessIdle()
{
    LTestModuleView::ProcessIdle();
    mJobs.Deliver();
}

void LSystemInfoView::Show (const Reading& reading)
{
    if (mInfoLabel == nullptr)
        return;
    // Output of nothing but whitespace counts as no output, even with exit status 0.
    const bool printed = ! TrimWhitespace (reading.output).IsEmpty();
    if (reading.ended && reading.status == 0 && printed)
        ShowText (OutputHead (reading.output));
    else
    {
        if (! reading.ended)
            gDebugTracer.LogLine (1, "System info: \"%s\" not read: it did not end", kCommand);
        else
            gDebugTracer.LogLine (1, "System info: \"%s\" not read: exit status %d, %s", kCommand, reading.status,
                                  printed ? "output kept below" : "no output");
        const StringT failed = GetStringOr (*mInfoLabel, "VALUE_FAILED_TO_READ", "cannot be read");
        ShowText (printed ? failed + "\n\n" + OutputHead (reading.output) : failed);
    }
    if (mAgain)
    {
        // Cleared before Refresh, so a request arriving during the new run can set it again.
        mAgain = false;
        Refresh();
    }
}

StringT LSystemInfoView::OutputHead (const StringT& output)
{
    const std::string text = output.GetCString();
    std::string head;
    std::size_t rows = 0;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t newline = text.find ('\n', at);
        const std::size_t end = newline == std::string::npos ? text.size() : newline;
        // The cut keeps the limit including the dots: a line of 170 characters becomes 162 plus
        // "...", 165 in all.
        std::string line = text.substr (at, end - at);
        if (line.size() > kHeadLineChars)
            line = line.substr (0, kHeadLineChars - 3) + "...";
        // Rounds up to whole rows: 55 characters take one row, 56 take two, 165 take three. An
        // empty line still takes one.
        const std::size_t lineRows = line.empty() ? 1 : (line.size() + kRowChars - 1) / kRowChars;
        // The note of what is left out takes a row of its own.
        const bool last = end + 1 >= text.size();
        // With one-row lines, twelve fit exactly because the last needs no note. Of twenty, eleven
        // are kept and the twelfth row reads "... and 9 more lines".
        if (rows + lineRows + (last ? 0 : 1) > kHeadRows)
            break;
        rows += lineRows;
        head += line + (newline == std::string::npos ? "" : "\n");
        at = end + 1;
    }
    // After a final line without a newline, at is one past the size, so this must stay a less-than
    // test.
    if (at < text.size())
    {
        std::size_t left = static_cast<std::size_t> (std::count (text.begin() + static_cast<std::ptrdiff_t> (at), text.end(), '\n'));
        // Counts a last line that has no newline: a remainder of "a\nb\nc" has two newlines but
        // three lines.
        left += text.back() == '\n' ? 0 : 1;
        head += StringT::Format ("... and %zu more lines", left).GetCString();
    }
    return StringT (head.c_str());
}

void LSystemInfoView::ShowText (const StringT& text)
{
    if (mInfoLabel != nullptr)
        mInfoLabel->SetText (StringT (kCommand) + ":\n\n" + text);
}

NotificationHandlerResultCode LSystemInfoView::OnRefreshClicked (const RCPtr<LNotificationDistributor>&,
                                                                 const ConstRCPtr<LNotification>&)
{
    Refresh();
    return 1;
}

void LSystemInfoView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param != nullptr)
    {
        // Focus on the page itself and focus on a control inside it both start a reading.
        if (param->GainedFocus() || param->GainedContainsFocus())
        {
            gDebugTracer.LogLine (-1, "System Info Page activates");
            Refresh();
        }
        else if (param->LostFocus() || param->LostContainsFocus())
            gDebugTracer.LogLine (-1, "System Info Page deactivates");
    }
    LTestModuleView::OnConditionsChanged (param);
}

NotificationHandlerResultCode LSystemInfoView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                               const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mSystemInfoHandler, sender, notification);
}

KZRESULT LSystemInfoView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // Must use the table Initialize created, the same one OnNotification dispatches through.
    return UnregisterAtLevel<LTestModuleView> (*this, mSystemInfoHandler, sender, name);
}

} // namespace PX04
} // namespace KZ
