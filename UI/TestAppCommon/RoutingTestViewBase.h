#pragma once

#include "TestAppCommon/RoutingViewControls.h"
#include "TestAppCommon/TestModuleView.h"

namespace KZ
{

//==============================================================================
// What the routing views share: the three choice boxes and the matrix, found
// when the view initialises, and their notifications applied to the view's
// engine (a new sample rate restarts it; frequency, level and routes go to
// the running engine). The views decide which engine, which choices, and
// when to start and stop. Message thread only.
class LRoutingTestViewBase : public LTestModuleView
{
public:
    typedef LNotificationHandler<LRoutingTestViewBase> RoutingViewHandler;

    LRoutingTestViewBase (const RCPtr<LControl>& parent, const StringT& name);
    ~LRoutingTestViewBase() override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // Stops, starts at the chosen rate and applies the choices and the
    // matrix; the first failure is returned.
    virtual KZRESULT Start() = 0;
    virtual void Stop() = 0;
    virtual KZRESULT ApplyFrequency() = 0;
    virtual KZRESULT ApplyLevel() = 0;
    virtual KZRESULT ApplyRouting() = 0;

    const RoutingViewControls& GetControls() const { return mControls; }

    NotificationHandlerResultCode OnSampleRateChanged (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnFrequencyChanged (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnLevelChanged (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnRoutingChanged (const RCPtr<LNotificationDistributor>& sender,
                                                    const ConstRCPtr<LNotification>& notification);

protected:
    // The view's engine; throws (Null Pointer) when none can be made.
    virtual void CreateRoutingEngine() = 0;
    // Fills the three boxes and selects the starting choices.
    virtual void FillChoices() = 0;

    RoutingViewControls mControls;

private:
    RCPtr<RoutingViewHandler> mRoutingViewHandler;
};

} // namespace KZ
