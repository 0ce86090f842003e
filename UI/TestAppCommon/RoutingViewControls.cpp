/*
 * Finds the controls of a routing view and carries its choices between numbers and item text. The
 * box holds only the printed text, so SelectedRoutingChoice returns what "%g" kept of a value, not
 * the double given to FillRoutingChoices. The find methods throw at the first missing child, with
 * those found before it already set.
 */
#include "TestAppCommon/RoutingViewControls.h"

#include "TestAppCommon/ViewHandlerTable.h"

#include <cfloat>
#include <cmath>

namespace KZ
{

void RoutingViewControls::FindComboBoxes (LControl& view)
{
    sampleRateComboBox = FindChildAs<LComboBox> (view, "sampleRateComboBox");
    if (sampleRateComboBox == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find sampleRateComboBox");
    sineWaveFrequencyComboBox = FindChildAs<LComboBox> (view, "sineWaveFrequencyComboBox");
    if (sineWaveFrequencyComboBox == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find sineWaveFreqComboBox");
    sineWaveLevelComboBox = FindChildAs<LComboBox> (view, "sineWaveLevelComboBox");
    if (sineWaveLevelComboBox == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find sineWaveLevelComboBox");
}

void RoutingViewControls::FindRoutingPanel (LControl& view)
{
    // Two steps: the matrix panel is looked up inside this frame, not in the view itself.
    const RCPtr<LControl> frame = view.FindChild ("audioRoutingPanel");
    if (frame == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find audioRoutingPanel");
    routingPanel = FindChildAs<LRoutingMatrixPanel> (*frame, "routingPanel");
    if (routingPanel == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find routingPanel");
}

void RoutingViewControls::Clear()
{
    sampleRateComboBox = nullptr;
    sineWaveFrequencyComboBox = nullptr;
    sineWaveLevelComboBox = nullptr;
    routingPanel = nullptr;
}

void FillRoutingChoices (LComboBox& box, const std::vector<double>& values, double selected, bool selectFirst)
{
    for (double value : values)
    {
        // "%g" keeps six significant digits: 44100 survives, while 1234567 becomes 1.23457e+06 and
        // reads back as 1234570.
        box.AddItem (StringT::Format ("%g", value));
        // The item just added is the last one, hence the count minus 1. For values from 1 upward
        // the epsilon amounts to exact equality; of several matches the last stays selected.
        if (! selectFirst && std::fabs (value - selected) < DBL_EPSILON)
            box.SetSelectedIndex (box.GetItemCount() - 1);
    }
    if (selectFirst)
        box.SetSelectedIndex (0);
}

double SelectedRoutingChoice (const RCPtr<LComboBox>& box)
{
    // A negative index means no selection. The caller cannot tell the resulting 0 from a chosen
    // item "0".
    if (box == nullptr || box->GetSelectedIndex() < 0)
        return 0.0;
    const RCPtr<LTaggableObject> item = box->GetItem (box->GetSelectedIndex());
    return item != nullptr ? item->ToString().ToDouble() : 0.0;
}

} // namespace KZ
