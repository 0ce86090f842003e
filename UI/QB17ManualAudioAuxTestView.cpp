/*
 * Ties audio streaming and three control lines to the visibility of a page. When the page appears,
 * OnConditionsChanged writes the lines, then opens and starts the client that Initialize created;
 * when it disappears, the client is stopped and closed. A card failure is not returned to the
 * caller: it ends in the log and, through ShowCardProblem, in mErrorLabel.
 */
#include "QB17ManualAudioAuxTestView.h"

#include "DebugTracer/DebugTracer.h"

namespace KZ
{

LAudioDevice::AudioDeviceID LQB17ManualAudioAuxTestView::GetAudioDeviceID()
{
    LAudioDevice::AudioDeviceID id;
    id.name = "QB17, ; Direct hardware device without any conversions";
    id.type = LAudioDevice::kAudioTypeALSA;
    return id;
}

// Bank 2, pin 3 is the line LPhantomPowerTestView drives too, so writing it here bypasses that
// view's own record of the state.
LQB17ManualAudioAuxTestView::LQB17ManualAudioAuxTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LSimpleManualTestView<IManualAudioAuxTest> (parent, name),
      mPhantomPowerLine (2, 3, true),
      mXLRGroundLiftLine (2, 4, true),
      mTRSAttenuatorLine (5, 11, true)
{
    // Lines still inputs would ignore the switch-off on showing.
    mPhantomPowerLine.SetDirection (1);
    mXLRGroundLiftLine.SetDirection (1);
    mTRSAttenuatorLine.SetDirection (1);
}

LQB17ManualAudioAuxTestView::~LQB17ManualAudioAuxTestView() = default;

KZRESULT LQB17ManualAudioAuxTestView::RemoveContainedReferences()
{
    mAudioClient = nullptr;
    mErrorLabel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LQB17ManualAudioAuxTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result >= 0)
    {
        mAudioClient = LAudioDeviceClient::Create (GetAudioDeviceID());
        // The cast gives null for a missing label and for a control of another class;
        // ShowCardProblem then does nothing.
        mErrorLabel = RCPtr<LLabel> (dynamic_cast<LLabel*> (FindChild ("errorLabel").Get()));
        ShowCardProblem (nullptr);
    }
    return result;
}

void LQB17ManualAudioAuxTestView::ShowCardProblem (const char* id)
{
    if (mErrorLabel == nullptr)
        return;
    mErrorLabel->SetText (id != nullptr ? mErrorLabel->GetString (id) : StringT());
    mErrorLabel->SetVisible (id != nullptr);
}

void LQB17ManualAudioAuxTestView::SetControlPins (int phantomPower, int groundLift, int attenuator)
{
    gDebugTracer.LogLine (-1, "Setting phantom power control pin: %d", phantomPower);
    gDebugTracer.LogLine (-1, "Setting XLG ground lift control pin: %d", groundLift);
    gDebugTracer.LogLine (-1, "Setting TRS attenuator control pin: %d", attenuator);
    mPhantomPowerLine.SetValue (phantomPower != 0);
    mXLRGroundLiftLine.SetValue (groundLift != 0);
    mTRSAttenuatorLine.SetValue (attenuator != 0);
}

void LQB17ManualAudioAuxTestView::StartStreaming()
{
    if (mAudioClient == nullptr)
        return;
    gDebugTracer.LogLine (-1, "Preparing audio streaming: device=\"%s\", srate=%f, buffer=%d",
                          mAudioClient->GetName().GetCString(), kSampleRate, kBufferSize);
    const KZRESULT opened = mAudioClient->Open (kBufferSize, kSampleRate);
    if (opened < 0)
    {
        gDebugTracer.LogLine (-1, "Failed to prepare audio streaming");
        // A busy card is told apart only at Open; a failing Start shows kCardFailed whatever its
        // code.
        ShowCardProblem (opened == LAudioDevice::kDeviceBusy ? kCardBusy : kCardFailed);
        return;
    }
    gDebugTracer.LogLine (-1, "Starting audio streaming");
    // After a failed Start the client is left as Open made it until StopStreaming closes it on
    // hiding.
    if (mAudioClient->Start() < 0)
    {
        gDebugTracer.LogLine (-1, "Failed to start audio streaming");
        ShowCardProblem (kCardFailed);
        return;
    }
    // Clears a message left by an earlier showing, which hiding the page does not remove.
    ShowCardProblem (nullptr);
}

void LQB17ManualAudioAuxTestView::StopStreaming()
{
    if (mAudioClient == nullptr)
        return;
    gDebugTracer.LogLine (-1, "Stopping audio streaming");
    // Stop comes before Close, the reverse of StartStreaming. Both also run after a failed Open or
    // Start, as no record of success is kept.
    mAudioClient->Stop();
    gDebugTracer.LogLine (-1, "Unpreparing audio streaming");
    mAudioClient->Close();
}

void LQB17ManualAudioAuxTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param != nullptr)
    {
        const bool showing = (param->newConditions & LConditionsParam::kShowing) != 0;
        const bool wasShowing = (param->oldConditions & LConditionsParam::kShowing) != 0;
        // Only a change of kShowing counts, so other changes while the page is up do not open the
        // card again. The lines are written before the audio starts.
        if (showing && ! wasShowing)
        {
            SetControlPins (0, 0, 0);
            StartStreaming();
        }
        else if (! showing && wasShowing)
            StopStreaming();
    }
    LTestModuleView::OnConditionsChanged (param);
}

} // namespace KZ
