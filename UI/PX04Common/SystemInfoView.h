#pragma once

#include "Controls/Button.h"
#include "Controls/Label.h"
#include "TestAppCommon/ControlBoardJobs.h"
#include "TestAppCommon/TestModuleView.h"

namespace KZ
{
namespace PX04
{

//==============================================================================
// A diagnostic page with the board's network configuration: the output of
// "ip addr", run when the page (or a control inside it) gains the focus and
// on the optional "refreshButton". Always Untested. The command runs on a
// board job worker; meanwhile the label says it is being read (its
// "VALUE_READING" entry), then shows the output, or, for a command that did
// not end, ended with a non-zero status or printed nothing, its
// "VALUE_FAILED_TO_READ" entry (logged) with whatever was collected below it.
// A refresh while a reading is under way asks for one more after it.
// Of the output only a head is shown (OutputHead): the label centres its
// text, so a tool that prints much would push the title and the verdict out
// of sight.
// Message thread only.
class LSystemInfoView : public LTestModuleView
{
public:
    typedef LNotificationHandler<LSystemInfoView> SystemInfoHandler;

    static constexpr const char* kCommand = "ip addr";

    LSystemInfoView (const RCPtr<LControl>& parent, const StringT& name);
    ~LSystemInfoView() override;

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;
    TestResult GetTestResult() override { return Untested; }
    void ProcessIdle() override;

    void Refresh();
    // A reading is under way (or asked for after it).
    bool IsReading() const { return mJobs.IsBusy(); }
    NotificationHandlerResultCode OnRefreshClicked (const RCPtr<LNotificationDistributor>& sender,
                                                    const ConstRCPtr<LNotification>& notification);

    // What the label holds of the output, within kHeadRows rows of its
    // width (about kRowChars characters; a line longer than kHeadLineChars
    // is cut, "..." in place of the rest): the first lines, and for those
    // left out a last line "... and N more lines".
    static constexpr std::size_t kHeadRows = 12;
    static constexpr std::size_t kRowChars = 55;
    static constexpr std::size_t kHeadLineChars = 3 * kRowChars;
    static StringT OutputHead (const StringT& output);

    // What one run of the command gave.
    struct Reading
    {
        bool ended = false;
        int status = -1;
        StringT output;
    };

private:
    void Show (const Reading& reading);
    void ShowText (const StringT& text);

    RCPtr<SystemInfoHandler> mSystemInfoHandler;
    RCPtr<LLabel> mInfoLabel;
    ControlBoardJobs mJobs { *this, "System info" };
    bool mAgain = false;
};

} // namespace PX04
} // namespace KZ
