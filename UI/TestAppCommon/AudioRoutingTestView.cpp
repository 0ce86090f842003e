/*
 * Runs a single-device routing engine from the choices and the matrix in the view's controls.
 * Showing the view starts the engine and hiding it stops it; Start then pushes frequency, level
 * and routing through the same Apply methods that can be called singly. CreateRoutingEngine has to
 * come before Start and the Apply methods, which otherwise return KZ_E_FAIL.
 */
#include "TestAppCommon/AudioRoutingTestView.h"

#include "ControlBase/ControlEventParams.h"
#include "ObjectBase/Exception.h"

namespace KZ
{

namespace
{
AudioRoutingTestConfiguration DefaultConfiguration()
{
    AudioRoutingTestConfiguration configuration;
    configuration.LoadDefaults();
    return configuration;
}

std::vector<double> ValuesOf (const ConstList<double>& list)
{
    // A null item pointer gives an empty vector, whatever count says.
    return std::vector<double> (list.items, list.items + (list.items != nullptr ? list.count : 0));
}
} // namespace

LAudioRoutingTestView::LAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name)
    : LRoutingTestViewBase (parent, name)
{
}

LAudioRoutingTestView::~LAudioRoutingTestView() { mEngine = nullptr; }

void LAudioRoutingTestView::CreateRoutingEngine()
{
    mEngine = LAudioRoutingTestEngine::Create();
    // Creation failure is raised here as an exception, not left for Start to report.
    if (mEngine == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create LAudioRoutingTestEngine");
}

void LAudioRoutingTestView::FillChoices()
{
    // The choices come from the same defaults that Start hands to the engine.
    const AudioRoutingTestConfiguration configuration = DefaultConfiguration();
    FillRoutingChoices (*mControls.sampleRateComboBox, ValuesOf (configuration.sampleRates), 0.0, true);
    FillRoutingChoices (*mControls.sineWaveFrequencyComboBox, ValuesOf (configuration.sineWaveFrequencies), 0.0, true);
    FillRoutingChoices (*mControls.sineWaveLevelComboBox, ValuesOf (configuration.sineWaveLevels), 0.0, true);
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
    // A running engine is stopped first, so calling Start again is a restart with the current
    // selections.
    Stop();
    KZRESULT result = mEngine->Start (DefaultConfiguration(), SelectedRoutingChoice (mControls.sampleRateComboBox));
    if (result < 0)
        return result;
    // The settings follow once the engine has started. The first negative result is returned and
    // the remaining settings are not applied.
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
    const bool was = (param->oldConditions & LConditionsParam::kShowing) != 0;
    const bool is = (param->newConditions & LConditionsParam::kShowing) != 0;
    // Only a change of the showing bit acts; other condition changes leave the stream alone.
    if (is && ! was)
        Start();
    else if (was && ! is)
        Stop();
}

} // namespace KZ
