#pragma once

#include "Controls/Label.h"
#include "Controls/Panel.h"

namespace KZ
{
namespace AQT2
{

//==============================================================================
// How the product and its cables are to be set up for one configuration of
// the audio quality test: "controlsLabel" shows the picture (look index =
// configuration index), "infoLabel" the describing text of its string table
// ("LABEL_CONFIGURATION_<n>", n counted from 1) and "messageLabel" what the
// audio quality view has to say. Message thread only.
class LHardwareSetupView : public LPanel
{
public:
    static constexpr const char* kConfigurationKeyPrefix = "LABEL_CONFIGURATION_";

    LHardwareSetupView (const RCPtr<LControl>& parent, const StringT& name);
    ~LHardwareSetupView() override;

    KZRESULT Initialize() override;
    KZRESULT RemoveContainedReferences() override;

    // Picture and describing text of the configuration; an index without a
    // picture keeps the previous one, a missing text leaves the label empty.
    void SetConfiguration (unsigned configurationIndex);
    void SetMessage (const StringT& text);

    const RCPtr<LLabel>& GetInfoLabel() const { return mInfoLabel; }
    const RCPtr<LLabel>& GetMessageLabel() const { return mMessageLabel; }
    const RCPtr<LLabel>& GetControlsLabel() const { return mControlsLabel; }

private:
    RCPtr<LLabel> mInfoLabel;
    RCPtr<LLabel> mMessageLabel;
    RCPtr<LLabel> mControlsLabel;
};

} // namespace AQT2
} // namespace KZ
