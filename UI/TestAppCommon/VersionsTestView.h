#pragma once

#include "Controls/Label.h"
#include "TestAppCommon/SimpleManualTestView.h"

namespace KZ
{

//==============================================================================
// The version facts in plain labels, each named after its binding, read
// every time the page appears and on a reset while shown. The operator
// judges them on the verification panel. Message thread only; a pass blocks
// it while the probes run.
class LVersionsTestView : public LSimpleManualTestView<IVersionTest>
{
public:
    typedef LNotificationHandler<LVersionsTestView> VersionsHandler;

    LVersionsTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LVersionsTestView() override;

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    void ResetTestResult() override;

    void UpdateLabels();
    void SetLabelValue (LLabel& label, const StringT& value);

private:
    RCPtr<VersionsHandler> mVersionsHandler;
};

} // namespace KZ
