#pragma once

#include "PX04Common/Platform/BoardIO.h"
#include "TestAppCommon/AudioDeviceClient.h"
#include "TestAppCommon/SimpleManualTestView.h"

namespace KZ
{

//==============================================================================
// The manual audio page: on showing it switches the three analogue control
// lines off and streams the product's own card (silence out, input unused)
// until it is hidden; the operator judges by ear on the verification panel.
// A card that cannot be opened or started is only logged. Message thread
// only; the card's threads run nothing of the view.
class LQB17ManualAudioAuxTestView : public LSimpleManualTestView<IManualAudioAuxTest>
{
public:
    static constexpr int kBufferSize = 256;
    static constexpr double kSampleRate = 48000.0;

    LQB17ManualAudioAuxTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LQB17ManualAudioAuxTestView() override;

    // The product's own card.
    static LAudioDevice::AudioDeviceID GetAudioDeviceID();

    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT RemoveContainedReferences() override;

    void SetControlPins (int phantomPower, int groundLift, int attenuator);

    const RCPtr<LAudioDeviceClient>& GetAudioClient() const { return mAudioClient; }

private:
    void StartStreaming();
    void StopStreaming();

    PX04::GpioPin mPhantomPowerLine;
    PX04::GpioPin mXLRGroundLiftLine;
    PX04::GpioPin mTRSAttenuatorLine;
    RCPtr<LAudioDeviceClient> mAudioClient;
};

} // namespace KZ
