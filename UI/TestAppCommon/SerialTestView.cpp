#include "TestAppCommon/SerialTestView.h"

#include "Controls/Label.h"
#include "Controls/TextBox.h"
#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{

LSerialTestView::LSerialTestView (const RCPtr<LControl>& parent, const StringT& name) : LTestModuleView (parent, name) {}

LSerialTestView::~LSerialTestView() = default;

KZRESULT LSerialTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mInstructionsLabel = FindChildAs<LLabel> (*this, "instructionsLabel");
    mSerialTextBox = FindChildAs<LTextBox> (*this, "serialNumberInputTextBox");
    SetReadyForScan (false);
    return 0;
}

KZRESULT LSerialTestView::RemoveContainedReferences()
{
    mInstructionsLabel = nullptr;
    mSerialTextBox = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

void LSerialTestView::SetReadyForScan (bool ready)
{
    mReadyForScan = ready;
    if (mInstructionsLabel != nullptr)
        mInstructionsLabel->SetText (mInstructionsLabel->GetString (ready ? "LABEL_READY_FOR_SERIAL_SCAN" : "LABEL"));
    if (mSerialTextBox != nullptr)
        mSerialTextBox->SetVisible (ready);
}

} // namespace KZ
