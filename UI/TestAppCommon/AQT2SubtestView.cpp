/*
 * Fills the labels of one row. Initialize finds the five child labels by name, and the setters
 * then copy text into them. A setter called before Initialize has succeeded, or after
 * RemoveContainedReferences, finds an empty pointer and does nothing.
 */
#include "TestAppCommon/AQT2SubtestView.h"

#include "TestAppCommon/ViewHandlerTable.h"

namespace KZ
{
namespace AQT2
{

LSubtestView::LSubtestView (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LSubtestView::~LSubtestView()
{
    mMeasuredValueLabel = nullptr;
    mMaxValueLabel = nullptr;
    mMinValueLabel = nullptr;
    mNameLabel = nullptr;
    mIdLabel = nullptr;
}

KZRESULT LSubtestView::RemoveContainedReferences()
{
    // The label references go before the base class drops its own, so this row holds no child
    // while the base takes the tree apart.
    mMeasuredValueLabel = nullptr;
    mMaxValueLabel = nullptr;
    mMinValueLabel = nullptr;
    mNameLabel = nullptr;
    mIdLabel = nullptr;
    return LPanel::RemoveContainedReferences();
}

KZRESULT LSubtestView::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    mIdLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "idLabel");
    mNameLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "nameLabel");
    mMinValueLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "minValueToPassLabel");
    mMaxValueLabel = KZ_FIND_REQUIRED_CHILD (LLabel, *this, "maxValueToPassLabel");
    mMeasuredValueLabel = KZ_FIND_REQUIRED_CHILD (LMultiLookLabel, *this, "measuredValueLabel");
    return result;
}

namespace
{
void SetLabelText (const RCPtr<LLabel>& label, const StringT& text)
{
    // An empty label is skipped without a report, so text set too early is lost and has to be set
    // again after Initialize.
    if (label != nullptr)
        label->SetText (text);
}
} // namespace

void LSubtestView::SetId (const StringT& text) { SetLabelText (mIdLabel, text); }
void LSubtestView::SetName (const StringT& text) { SetLabelText (mNameLabel, text); }
void LSubtestView::SetMinValueToPass (const StringT& text) { SetLabelText (mMinValueLabel, text); }
void LSubtestView::SetMaxValueToPass (const StringT& text) { SetLabelText (mMaxValueLabel, text); }

void LSubtestView::SetMeasuredValue (const StringT& text, int look)
{
    // Text and look go together or not at all. look is passed on unchecked, so the caller must
    // give an index that the label has.
    if (mMeasuredValueLabel == nullptr)
        return;
    mMeasuredValueLabel->SetText (text);
    mMeasuredValueLabel->SelectLook (look);
}

} // namespace AQT2
} // namespace KZ
