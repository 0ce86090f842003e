#pragma once

#include "Controls/Label.h"
#include "PX04Common/VersionFactsReader.h"
#include "TestAppCommon/UIUtils.h"
#include "TestAppCommon/SimpleManualTestView.h"
#include "TestAppCommon/VersionInfoPanel.h"

#include <memory>
#include <vector>

namespace KZ
{

//==============================================================================
// The version facts in plain labels, each named after its binding, read
// every time the page appears and on a reset while shown. The operator
// judges them on the verification panel. The page's one reader reads them
// on its own thread (a board that does not answer, or a probe that hangs
// until its deadline, never holds up the message thread); the facts show at
// the first idle tick after a pass has ended, here and on the version panels
// inside the page.
class LVersionsTestView : public LSimpleManualTestView<IVersionTest>, public IVersionFactsFeed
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
    void ProcessIdle() override;

    // Asks the reader for one pass (after the one under way, if any).
    void UpdateLabels();
    void SetLabelValue (LLabel& label, const StringT& value);

    // A pass is asked for or under way.
    bool IsReading() const;
    bool IsIdleRegistered() const { return mIdle.IsSet(); }

private:
    void Show (const std::vector<PX04::VersionFact>& facts);

    RCPtr<VersionsHandler> mVersionsHandler;
    std::unique_ptr<PX04::VersionFactsReader> mReader;
    bool mWanted = false;
    IdleRegistration mIdle;
};

} // namespace KZ
