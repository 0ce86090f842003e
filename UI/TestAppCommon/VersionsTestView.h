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
// on a board job worker (a board that does not answer, or a probe that
// hangs until its deadline, never holds up the message thread); each fact
// shows at the first idle tick after it was read, here and on the version
// panels inside the page. Until then its label says it is being read
// ("VALUE_READING" of the page's strings in the label's format), never an
// earlier reading or the bare format. Each fact is read on its own (one
// that hangs holds up no other), one known at once shows with the showing,
// and Pass shows only once every fact of the showing's pass is shown read
// or failed. A Reset, or the page going, ends the pass under way: its
// commands are ended and what it still reads is dropped, and the next pass
// never waits behind it.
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

    // Every label shows the reading text and a pass starts, superseding the
    // one under way.
    void UpdateLabels();
    void SetLabelValue (LLabel& label, const StringT& value);

    // A pass (or a superseded job) is under way.
    bool IsReading() const;
    // The verification panel's Pass button shows (and so takes a tap).
    bool IsPassOffered();
    bool IsIdleRegistered() const { return mIdle.IsSet(); }

private:
    // Shows the facts read since the last time (with delivered, those the
    // workers have read as well), and offers Pass once none is still to
    // come.
    void ProcessFacts (bool delivered);
    void Show (const std::vector<PX04::VersionFact>& facts);
    // Every fact's labels, here and on the panels inside, say it is being read.
    void ShowReading();
    template <class Visit>
    void ForEachPanel (Visit visit);

    RCPtr<VersionsHandler> mVersionsHandler;
    std::unique_ptr<PX04::VersionFactsReader> mReader;
    IdleRegistration mIdle;
};

} // namespace KZ
