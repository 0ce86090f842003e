/*
 * Finds its three labels on initialization, starts with an empty message and the first
 * configuration, and changes them on request afterwards. The setters have no effect while their
 * labels are null, which is so before Initialize and after RemoveContainedReferences.
 */
#include "TestAppCommon/AQT2HardwareSetupView.h"

#include "TestAppCommon/ViewHandlerTable.h"

#include <cstdio>

namespace KZ
{
namespace AQT2
{

LHardwareSetupView::LHardwareSetupView (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LHardwareSetupView::~LHardwareSetupView()
{
    mControlsLabel = nullptr;
    mMessageLabel = nullptr;
    mInfoLabel = nullptr;
}

KZRESULT LHardwareSetupView::RemoveContainedReferences()
{
    // The labels are children holding this panel as their parent.
    mControlsLabel = nullptr;
    mMessageLabel = nullptr;
    mInfoLabel = nullptr;
    return LPanel::RemoveContainedReferences();
}

KZRESULT LHardwareSetupView::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    mInfoLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "infoLabel");
    mMessageLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "messageLabel");
    mControlsLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "controlsLabel");
    SetMessage (StringT());
    // Has to follow the lookups above, because SetConfiguration returns at once while a label is
    // null.
    SetConfiguration (0);
    return result;
}

void LHardwareSetupView::SetConfiguration (unsigned configurationIndex)
{
    if (mControlsLabel == nullptr || mInfoLabel == nullptr)
        return;
    // The framework reports an index the label has no look for and keeps the picture.
    mControlsLabel->SelectLook (static_cast<int> (configurationIndex));
    char number[16];
    // The picture goes by the index and the text by the number after it: index 2 selects look 2
    // and reads "LABEL_CONFIGURATION_3".
    std::snprintf (number, sizeof number, "%u", configurationIndex + 1u);
    mInfoLabel->SetText (mInfoLabel->GetString (StringT (kConfigurationKeyPrefix) + number));
}

void LHardwareSetupView::SetMessage (const StringT& text)
{
    if (mMessageLabel != nullptr)
        mMessageLabel->SetText (text);
}

} // namespace AQT2
} // namespace KZ
