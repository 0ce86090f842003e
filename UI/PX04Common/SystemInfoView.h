#pragma once

#include "Controls/Button.h"
#include "Controls/Label.h"
#include "TestAppCommon/TestModuleView.h"

namespace KZ
{
namespace PX04
{

//==============================================================================
// A diagnostic page with the board's network configuration: the output of
// "ip addr", run when the page (or a control inside it) gains the focus and
// on the optional "refreshButton". Always Untested. Message thread only; the
// command blocks the page while it runs.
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

    void Refresh();
    NotificationHandlerResultCode OnRefreshClicked (const RCPtr<LNotificationDistributor>& sender,
                                                    const ConstRCPtr<LNotification>& notification);

private:
    RCPtr<SystemInfoHandler> mSystemInfoHandler;
    RCPtr<LLabel> mInfoLabel;
};

} // namespace PX04
} // namespace KZ
