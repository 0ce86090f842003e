#pragma once

#include "Controls/Label.h"
#include "PX04Common/Platform/BoardIO.h"
#include "TestAppCommon/AudioDeviceClient.h"
#include "TestAppCommon/SimpleManualTestView.h"

namespace KZ
{

//==============================================================================
// The manual audio page: on showing it switches the three analogue control
// lines off and streams the product's own card (silence out, input unused)
// until it is hidden; the operator judges by ear on the verification panel.
// A card that cannot be opened or started is logged, and the page's
// "errorLabel" (when the skin has one) says so: that the card is busy
// (another test holds it) or that it cannot stream. Message thread only; the
// card's threads run nothing of the view.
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

    // The strings of "errorLabel" for a card another test holds and for any
    // other failure.
    static constexpr const char* kCardBusy = "CARD_BUSY";
    static constexpr const char* kCardFailed = "CARD_FAILED";

private:
    void StartStreaming();
    void StopStreaming();
    // Shows the label's string id, or hides the label for none.
    void ShowCardProblem (const char* id);

    PX04::GpioPin mPhantomPowerLine;
    PX04::GpioPin mXLRGroundLiftLine;
    PX04::GpioPin mTRSAttenuatorLine;
    RCPtr<LAudioDeviceClient> mAudioClient;
    RCPtr<LLabel> mErrorLabel;
};

} // namespace KZ
