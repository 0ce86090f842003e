#include "TestAppCommon/MultiDeviceAudioRoutingTestView.h"

#include "ControlBase/ControlEventParams.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

LMultiDeviceAudioRoutingTestView::LMultiDeviceAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name)
{
}

LMultiDeviceAudioRoutingTestView::~LMultiDeviceAudioRoutingTestView()
{
    mRoutingViewHandler = nullptr;
    mEngine = nullptr;
}

KZRESULT LMultiDeviceAudioRoutingTestView::RemoveContainedReferences()
{
    // The devices' threads call into the engine: they end with the view.
    Stop();
    mControls.Clear();
    return LTestModuleView::RemoveContainedReferences();
}

RCPtr<LMultiDeviceAudioRoutingEngine> LMultiDeviceAudioRoutingTestView::CreateEngine()
{
    return LMultiDeviceAudioRoutingEngine::Create();
}

KZRESULT LMultiDeviceAudioRoutingTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mRoutingViewHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mControls.FindComboBoxes (*this);
    // The views stream without these as well; a failed subscription only
    // leaves a choice unapplied until the next start.
    mRoutingViewHandler->AddHandler (&LMultiDeviceAudioRoutingTestView::OnSampleRateChanged,
                                     RCPtr<LNotificationDistributor> (mControls.sampleRateComboBox),
                                     "NID_SELECTION_CHANGE", 0);
    mRoutingViewHandler->AddHandler (&LMultiDeviceAudioRoutingTestView::OnFrequencyChanged,
                                     RCPtr<LNotificationDistributor> (mControls.sineWaveFrequencyComboBox),
                                     "NID_SELECTION_CHANGE", 0);
    mRoutingViewHandler->AddHandler (&LMultiDeviceAudioRoutingTestView::OnLevelChanged,
                                     RCPtr<LNotificationDistributor> (mControls.sineWaveLevelComboBox),
                                     "NID_SELECTION_CHANGE", 0);
    mControls.FindRoutingPanel (*this);
    mRoutingViewHandler->AddHandler (&LMultiDeviceAudioRoutingTestView::OnRoutingChanged,
                                     RCPtr<LNotificationDistributor> (mControls.routingPanel),
                                     "NID_ROUTING_MATRIX_CHANGED", 0);
    mEngine = CreateEngine();
    if (mEngine == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create LMultiDeviceAudioRoutingEngine");

    const MultiDeviceAudioRoutingTestConfiguration& configuration
        = MultiDeviceAudioRoutingTestConfiguration::GetInstance();
    std::vector<double> frequencies, levels;
    double defaultFrequency = 0.0, defaultLevel = 0.0;
    configuration.GetSineWaveChoices (frequencies, defaultFrequency, levels, defaultLevel);
    FillRoutingChoices (*mControls.sampleRateComboBox, configuration.GetSampleRates(), 0.0, true);
    FillRoutingChoices (*mControls.sineWaveFrequencyComboBox, frequencies, defaultFrequency, false);
    FillRoutingChoices (*mControls.sineWaveLevelComboBox, levels, defaultLevel, false);
    return result;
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
    Stop();
    const MultiDeviceAudioRoutingTestConfiguration& configuration
        = MultiDeviceAudioRoutingTestConfiguration::GetInstance();
    KZRESULT result = mEngine->Prepare (configuration.GetDevices(), configuration.GetInputs(),
                                        configuration.GetOutputs(), SelectedRoutingChoice (mControls.sampleRateComboBox));
    if (result < 0)
        return result;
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
        if (param->GainedFocus() || param->GainedContainsFocus())
            Start();
        else if (param->LostFocus() || param->LostContainsFocus())
            Stop();
    }
    LTestModuleView::OnConditionsChanged (param);
}

NotificationHandlerResultCode LMultiDeviceAudioRoutingTestView::OnSampleRateChanged (
    const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&)
{
    Start();
    return 1;
}

NotificationHandlerResultCode LMultiDeviceAudioRoutingTestView::OnFrequencyChanged (
    const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&)
{
    ApplyFrequency();
    return 1;
}

NotificationHandlerResultCode LMultiDeviceAudioRoutingTestView::OnLevelChanged (const RCPtr<LNotificationDistributor>&,
                                                                                const ConstRCPtr<LNotification>&)
{
    ApplyLevel();
    return 1;
}

NotificationHandlerResultCode LMultiDeviceAudioRoutingTestView::OnRoutingChanged (const RCPtr<LNotificationDistributor>&,
                                                                                  const ConstRCPtr<LNotification>&)
{
    ApplyRouting();
    return 1;
}

NotificationHandlerResultCode LMultiDeviceAudioRoutingTestView::OnNotification (
    const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mRoutingViewHandler, sender, notification);
}

KZRESULT LMultiDeviceAudioRoutingTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                   const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mRoutingViewHandler, sender, name);
}

} // namespace KZ
