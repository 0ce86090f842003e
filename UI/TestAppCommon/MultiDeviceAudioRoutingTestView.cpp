/*
 * Runs a live listening test by turning the view's combo boxes and routing panel into settings for
 * one audio engine. Gaining focus leads to Start, which prepares the configured devices, pushes
 * frequency, level and routing, and then streams; losing focus leads to Stop. The Apply methods
 * each push a single choice and can also be called alone. CreateRoutingEngine has to run first,
 * because until then Start and the Apply methods return KZ_E_FAIL and Stop does nothing.
 */
#include "TestAppCommon/MultiDeviceAudioRoutingTestView.h"

#include "ControlBase/ControlEventParams.h"
#include "ObjectBase/Exception.h"

namespace KZ
{

LMultiDeviceAudioRoutingTestView::LMultiDeviceAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LRoutingTestViewBase (parent, name)
{
}

LMultiDeviceAudioRoutingTestView::~LMultiDeviceAudioRoutingTestView() { mEngine = nullptr; }

RCPtr<LMultiDeviceAudioRoutingEngine> LMultiDeviceAudioRoutingTestView::CreateEngine()
{
    return LMultiDeviceAudioRoutingEngine::Create();
}

void LMultiDeviceAudioRoutingTestView::CreateRoutingEngine()
{
    // CreateEngine is virtual, so a derived view can supply another engine; a null result throws
    // here instead of leaving the view without one.
    mEngine = CreateEngine();
    if (mEngine == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create LMultiDeviceAudioRoutingEngine");
}

void LMultiDeviceAudioRoutingTestView::FillChoices()
{
    const MultiDeviceAudioRoutingTestConfiguration& configuration
        = MultiDeviceAudioRoutingTestConfiguration::GetInstance();
    std::vector<double> frequencies, levels;
    double defaultFrequency = 0.0, defaultLevel = 0.0;
    configuration.GetSineWaveChoices (frequencies, defaultFrequency, levels, defaultLevel);
    FillRoutingChoices (*mControls.sampleRateComboBox, configuration.GetSampleRates(), 0.0, true);
    FillRoutingChoices (*mControls.sineWaveFrequencyComboBox, frequencies, defaultFrequency, false);
    FillRoutingChoices (*mControls.sineWaveLevelComboBox, levels, defaultLevel, false);
}

void LMultiDeviceAudioRoutingTestView::Stop()
{
    if (mEngine == nullptr)
        return;
    mEngine->StopStreaming();
    mEngine->ReleaseDevices();
}

KZRESULT LMultiDeviceAudioRoutingTestView::Start()
{
    if (mEngine == nullptr)
        return KZ_E_FAIL;
    // Ends any earlier run and releases its devices before Prepare claims them, so Start can be
    // called while already streaming.
    Stop();
    const MultiDeviceAudioRoutingTestConfiguration& configuration
        = MultiDeviceAudioRoutingTestConfiguration::GetInstance();
    KZRESULT result = mEngine->Prepare (configuration.GetDevices(), configuration.GetInputs(),
                                        configuration.GetOutputs(), SelectedRoutingChoice (mControls.sampleRateComboBox));
    if (result < 0)
        return result;
    // The choices go in after Prepare and before streaming begins. The first negative result
    // returns at once, so StartStreaming is not reached with a setting refused.
    if ((result = ApplyFrequency()) < 0)
        return result;
    if ((result = ApplyLevel()) < 0)
        return result;
    if ((result = ApplyRouting()) < 0)
        return result;
    return mEngine->StartStreaming();
}

KZRESULT LMultiDeviceAudioRoutingTestView::ApplyFrequency()
{
    if (mEngine == nullptr)
        return KZ_E_FAIL;
    // Reads the current settings first so that changing the frequency keeps the level, which
    // shares the same structure.
    GeneratorSettings settings = mEngine->GetGeneratorSettings();
    settings.frequency = SelectedRoutingChoice (mControls.sineWaveFrequencyComboBox);
    return mEngine->SetGeneratorSettings (settings);
}

KZRESULT LMultiDeviceAudioRoutingTestView::ApplyLevel()
{
    if (mEngine == nullptr)
        return KZ_E_FAIL;
    GeneratorSettings settings = mEngine->GetGeneratorSettings();
    settings.levelDb = SelectedRoutingChoice (mControls.sineWaveLevelComboBox);
    return mEngine->SetGeneratorSettings (settings);
}

KZRESULT LMultiDeviceAudioRoutingTestView::ApplyRouting()
{
    if (mEngine == nullptr || mControls.routingPanel == nullptr)
        return KZ_E_FAIL;
    RoutingMatrix matrix;
    mControls.routingPanel->GetRoutingMatrix (matrix);
    return mEngine->SetRoutingMatrix (matrix);
}

void LMultiDeviceAudioRoutingTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param != nullptr)
    {
        // Gains are tested before losses: a change that reports both, such as LostFocus with
        // GainedContainsFocus, restarts the stream and does not stop it.
        if (param->GainedFocus() || param->GainedContainsFocus())
            Start();
        else if (param->LostFocus() || param->LostContainsFocus())
            Stop();
    }
    LRoutingTestViewBase::OnConditionsChanged (param);
}

} // namespace KZ
