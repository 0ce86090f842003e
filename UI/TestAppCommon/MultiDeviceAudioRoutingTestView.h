#pragma once

#include "TestAppCommon/MultiDeviceAudioRoutingEngine.h"
#include "TestAppCommon/RoutingTestViewBase.h"

namespace KZ
{

//==============================================================================
// Listening through the product's audio paths over every device of the
// multi-device routing configuration (a sine generator, the product's card,
// the USB audio gadget). Three boxes choose the sample rate, the generator's
// frequency and level; the matrix chooses which input feeds each output.
// The engine streams while the focus is in the view or inside it. No
// verdict: the operator listens. Message thread only.
class LMultiDeviceAudioRoutingTestView : public LRoutingTestViewBase
{
public:
    LMultiDeviceAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LMultiDeviceAudioRoutingTestView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;

    // Stops, prepares the configuration's devices at the chosen rate, applies
    // the choices and the matrix, and streams.
    KZRESULT Start() override;
    // Stops streaming and releases the devices.
    void Stop() override;
    KZRESULT ApplyFrequency() override;
    KZRESULT ApplyLevel() override;
    KZRESULT ApplyRouting() override;

    const RCPtr<LMultiDeviceAudioRoutingEngine>& GetEngine() const { return mEngine; }

protected:
    // The engine the view drives for its lifetime.
    virtual RCPtr<LMultiDeviceAudioRoutingEngine> CreateEngine();
    void CreateRoutingEngine() override;
    void FillChoices() override;

private:
    RCPtr<LMultiDeviceAudioRoutingEngine> mEngine;
};

} // namespace KZ
