#pragma once

#include "Controls/ComboBox.h"
#include "TestAppCommon/RoutingMatrixPanel.h"

#include <vector>

namespace KZ
{

// The children both routing views need: the three choice boxes and the
// matrix inside "audioRoutingPanel". A missing one throws (Null Pointer)
// and so ends the creation of the view.
struct RoutingViewControls
{
    RCPtr<LComboBox> sampleRateComboBox;
    RCPtr<LComboBox> sineWaveFrequencyComboBox;
    RCPtr<LComboBox> sineWaveLevelComboBox;
    RCPtr<LRoutingMatrixPanel> routingPanel;

    void FindComboBoxes (LControl& view);
    void FindRoutingPanel (LControl& view);
    void Clear();
};

// Adds each value as "%g"; selects the item equal to selected (within the
// double epsilon), or index 0 when selectFirst is set.
void FillRoutingChoices (LComboBox& box, const std::vector<double>& values, double selected, bool selectFirst);

// The selected item's text as a number (the atof rule: nothing selected or
// no number gives 0).
double SelectedRoutingChoice (const RCPtr<LComboBox>& box);

} // namespace KZ
