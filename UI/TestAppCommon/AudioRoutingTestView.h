#pragma once

#include "TestAppCommon/AudioRoutingTestImpl.h"
#include "TestAppCommon/RoutingViewControls.h"
#include "TestAppCommon/TestModuleView.h"

namespace KZ
{

//==============================================================================
// The routing view of a single audio device (the default routing
// configuration: the generator and four captures onto six outputs). The same
// choices and matrix as the multi-device view; the engine streams while the
// view is shown, whatever the focus does. Message thread only.
class LAudioRoutingTestView : public LTestModuleView
{
public:
    typedef LNotificationHandler<LAudioRoutingTestView> RoutingViewHandler;

    LAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LAudioRoutingTestView() override;

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    KZRESULT Start();
    void Stop();
    KZRESULT ApplyFrequency();
    KZRESULT ApplyLevel();
    KZRESULT ApplyRouting();

    const RCPtr<LAudioRoutingTestEngine>& GetEngine() const { return mEngine; }
    const RoutingViewControls& GetControls() const { return mControls; }

    NotificationHandlerResultCode OnSampleRateChanged (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnFrequencyChanged (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnLevelChanged (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnRoutingChanged (const RCPtr<LNotificationDistributor>& sender,
                                                    const ConstRCPtr<LNotification>& notification);

private:
    RCPtr<RoutingViewHandler> mRoutingViewHandler;
    RoutingViewControls mControls;
    RCPtr<LAudioRoutingTestEngine> mEngine;
};

} // namespace KZ
