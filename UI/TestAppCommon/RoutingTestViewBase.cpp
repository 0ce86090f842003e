/*
 * Connects three combo boxes and the routing panel to the engine of a derived view: a change
 * notification reaches a handler, which makes one virtual call and returns 1. Initialize keeps a
 * fixed order of handler table, controls with their subscriptions, engine, and choices last,
 * because filling the boxes selects items. Teardown goes the other way: the engine is stopped
 * before the controls are released.
 */
#include "TestAppCommon/RoutingTestViewBase.h"

#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

LRoutingTestViewBase::LRoutingTestViewBase (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name)
{
}

LRoutingTestViewBase::~LRoutingTestViewBase() { mRoutingViewHandler = nullptr; }

// Stop is called here and not in the destructor: by then the derived part is gone and a virtual
// call would no longer reach its override.
KZRESULT LRoutingTestViewBase::RemoveContainedReferences()
{
    // The devices' threads call into the engine: they end with the view.
    Stop();
    // Released only after Stop, so an override that looks at the controls while stopping still
    // finds them.
    mControls.Clear();
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LRoutingTestViewBase::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    // Has to exist before the first subscription, as each AddHandler below goes through it.
    mRoutingViewHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    // Throws on a missing box, so the pointers used in the subscriptions below are not null.
    mControls.FindComboBoxes (*this);
    // The views stream without these as well; a failed subscription only
    // leaves a choice unapplied until the next start.
    mRoutingViewHandler->AddHandler (&LRoutingTestViewBase::OnSampleRateChanged,
                                     RCPtr<LNotificationDistributor> (mControls.sampleRateComboBox),
                                     "NID_SELECTION_CHANGE", 0);
    mRoutingViewHandler->AddHandler (&LRoutingTestViewBase::OnFrequencyChanged,
                                     RCPtr<LNotificationDistributor> (mControls.sineWaveFrequencyComboBox),
                                     "NID_SELECTION_CHANGE", 0);
    mRoutingViewHandler->AddHandler (&LRoutingTestViewBase::OnLevelChanged,
                                     RCPtr<LNotificationDistributor> (mControls.sineWaveLevelComboBox),
                                     "NID_SELECTION_CHANGE", 0);
    mControls.FindRoutingPanel (*this);
    mRoutingViewHandler->AddHandler (&LRoutingTestViewBase::OnRoutingChanged,
                                     RCPtr<LNotificationDistributor> (mControls.routingPanel),
                                     "NID_ROUTING_MATRIX_CHANGED", 0);
    // Made once the boxes and the panel are found: a missing one throws before there is an engine
    // to take down.
    CreateRoutingEngine();
    // Selecting items notifies, but the table is not asked before the view
    // is marked created: nothing starts here.
    FillChoices();
    return result;
}

NotificationHandlerResultCode LRoutingTestViewBase::OnSampleRateChanged (const RCPtr<LNotificationDistributor>&,
                                                                         const ConstRCPtr<LNotification>&)
{
    // A new rate is not applied to the running engine as the other choices are; it goes through a
    // full restart.
    Start();
    return 1;
}

NotificationHandlerResultCode LRoutingTestViewBase::OnFrequencyChanged (const RCPtr<LNotificationDistributor>&,
                                                                        const ConstRCPtr<LNotification>&)
{
    ApplyFrequency();
    return 1;
}

NotificationHandlerResultCode LRoutingTestViewBase::OnLevelChanged (const RCPtr<LNotificationDistributor>&,
                                                                    const ConstRCPtr<LNotification>&)
{
    ApplyLevel();
    return 1;
}

NotificationHandlerResultCode LRoutingTestViewBase::OnRoutingChanged (const RCPtr<LNotificationDistributor>&,
                                                                      const ConstRCPtr<LNotification>&)
{
    // The notification carries no cells; an implementation reads the routes back from
    // mControls.routingPanel.
    ApplyRouting();
    return 1;
}

NotificationHandlerResultCode LRoutingTestViewBase::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                    const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mRoutingViewHandler, sender, notification);
}

KZRESULT LRoutingTestViewBase::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mRoutingViewHandler, sender, name);
}

} // namespace KZ
