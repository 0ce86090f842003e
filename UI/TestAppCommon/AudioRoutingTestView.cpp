#include "TestAppCommon/AudioRoutingTestView.h"

#include "ControlBase/ControlEventParams.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

namespace
{
constexpr std::uint32_t kShowing = 0x800;

AudioRoutingTestConfiguration DefaultConfiguration()
{
    AudioRoutingTestConfiguration configuration;
    configuration.LoadDefaults();
    return configuration;
}

std::vector<double> ValuesOf (const ConstList<double>& list)
{
    return std::vector<double> (list.items, list.items + (list.items != nullptr ? list.count : 0));
}
} // namespace

LAudioRoutingTestView::LAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name)
{
}

LAudioRoutingTestView::~LAudioRoutingTestView()
{
    mRoutingViewHandler = nullptr;
    mEngine = nullptr;
}

KZRESULT LAudioRoutingTestView::RemoveContainedReferences()
{
    Stop();
    mControls.Clear();
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LAudioRoutingTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mRoutingViewHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mControls.FindComboBoxes (*this);
    mRoutingViewHandler->AddHandler (&LAudioRoutingTestView::OnSampleRateChanged,
                                     RCPtr<LNotificationDistributor> (mControls.sampleRateComboBox),
                                     "NID_SELECTION_CHANGE", 0);
    mRoutingViewHandler->AddHandler (&LAudioRoutingTestView::OnFrequencyChanged,
                                     RCPtr<LNotificationDistributor> (mControls.sineWaveFrequencyComboBox),
                                     "NID_SELECTION_CHANGE", 0);
    mRoutingViewHandler->AddHandler (&LAudioRoutingTestView::OnLevelChanged,
                                     RCPtr<LNotificationDistributor> (mControls.sineWaveLevelComboBox),
                                     "NID_SELECTION_CHANGE", 0);
    mControls.FindRoutingPanel (*this);
    mRoutingViewHandler->AddHandler (&LAudioRoutingTestView::OnRoutingChanged,
                                     RCPtr<LNotificationDistributor> (mControls.routingPanel),
                                     "NID_ROUTING_MATRIX_CHANGED", 0);
    mEngine = LAudioRoutingTestEngine::Create();
    if (mEngine == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create LAudioRoutingTestEngine");

    const AudioRoutingTestConfiguration configuration = DefaultConfiguration();
    FillRoutingChoices (*mControls.sampleRateComboBox, ValuesOf (configuration.sampleRates), 0.0, true);
    FillRoutingChoices (*mControls.sineWaveFrequencyComboBox, ValuesOf (configuration.sineWaveFrequencies), 0.0, true);
    FillRoutingChoices (*mControls.sineWaveLevelComboBox, ValuesOf (configuration.sineWaveLevels), 0.0, true);
    return result;
}

void LAudioRoutingTestView::Stop()
{
    if (mEngine != nullptr)
        mEngine->Stop();
}

KZRESULT LAudioRoutingTestView::Start()
{
    if (mEngine == nullptr)
        return KZ_E_FAIL;
    Stop();
    KZRESULT result = mEngine->Start (DefaultConfiguration(), SelectedRoutingChoice (mControls.sampleRateComboBox));
    if (result < 0)
        return result;
    if ((result = ApplyFrequency()) < 0)
        return result;
    if ((result = ApplyLevel()) < 0)
        return result;
    return ApplyRouting();
}

KZRESULT LAudioRoutingTestView::ApplyFrequency()
{
    return mEngine != nullptr ? mEngine->SetSineWaveFrequency (SelectedRoutingChoice (mControls.sineWaveFrequencyComboBox))
                              : KZ_E_FAIL;
}

KZRESULT LAudioRoutingTestView::ApplyLevel()
{
    return mEngine != nullptr ? mEngine->SetSineWaveLevel (SelectedRoutingChoice (mControls.sineWaveLevelComboBox))
                              : KZ_E_FAIL;
}

KZRESULT LAudioRoutingTestView::ApplyRouting()
{
    if (mEngine == nullptr || mControls.routingPanel == nullptr)
        return KZ_E_FAIL;
    Array<unsigned long long> masks;
    mControls.routingPanel->GetRoutingMasks (masks);
    return mEngine->SetRoutingMatrix (masks);
}

void LAudioRoutingTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    const bool was = (param->oldConditions & kShowing) != 0;
    const bool is = (param->newConditions & kShowing) != 0;
    if (is && ! was)
        Start();
    else if (was && ! is)
        Stop();
}

NotificationHandlerResultCode LAudioRoutingTestView::OnSampleRateChanged (const RCPtr<LNotificationDistributor>&,
                                                                          const ConstRCPtr<LNotification>&)
{
    Start();
    return 1;
}

NotificationHandlerResultCode LAudioRoutingTestView::OnFrequencyChanged (const RCPtr<LNotificationDistributor>&,
                                                                         const ConstRCPtr<LNotification>&)
{
    ApplyFrequency();
    return 1;
}

NotificationHandlerResultCode LAudioRoutingTestView::OnLevelChanged (const RCPtr<LNotificationDistributor>&,
                                                                     const ConstRCPtr<LNotification>&)
{
    ApplyLevel();
    return 1;
}

NotificationHandlerResultCode LAudioRoutingTestView::OnRoutingChanged (const RCPtr<LNotificationDistributor>&,
                                                                       const ConstRCPtr<LNotification>&)
{
    ApplyRouting();
    return 1;
}

NotificationHandlerResultCode LAudioRoutingTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                     const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mRoutingViewHandler, sender, notification);
}

KZRESULT LAudioRoutingTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mRoutingViewHandler, sender, name);
}

} // namespace KZ
