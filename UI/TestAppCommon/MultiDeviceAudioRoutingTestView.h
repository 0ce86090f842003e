#pragma once

#include "TestAppCommon/MultiDeviceAudioRoutingEngine.h"
#include "TestAppCommon/RoutingViewControls.h"
#include "TestAppCommon/TestModuleView.h"

namespace KZ
{

//==============================================================================
// Listening through the product's audio paths over every device of the
// multi-device routing configuration (a sine generator, the product's card,
// the USB audio gadget). Three boxes choose the sample rate, the generator's
// frequency and level; the matrix chooses which input feeds each output.
// The engine streams while the focus is in the view or inside it. No
// verdict: the operator listens. Message thread only.
class LMultiDeviceAudioRoutingTestView : public LTestModuleView
{
public:
    typedef LNotificationHandler<LMultiDeviceAudioRoutingTestView> RoutingViewHandler;

    LMultiDeviceAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LMultiDeviceAudioRoutingTestView() override;

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT RemoveContainedReferences() override;

    // Stops, prepares at the chosen rate, applies the three choices and the
    // matrix, and streams; the first failure is returned.
    KZRESULT Start();
    // Stops streaming and releases the devices.
    void Stop();
    KZRESULT ApplyFrequency();
    KZRESULT ApplyLevel();
    KZRESULT ApplyRouting();

    const RCPtr<LMultiDeviceAudioRoutingEngine>& GetEngine() const { return mEngine; }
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
    // The engine the view drives for its lifetime.
    virtual RCPtr<LMultiDeviceAudioRoutingEngine> CreateEngine();

private:
    RCPtr<RoutingViewHandler> mRoutingViewHandler;
    RoutingViewControls mControls;
    RCPtr<LMultiDeviceAudioRoutingEngine> mEngine;
};

} // namespace KZ
