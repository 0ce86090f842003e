/*
 * Builds a column of subtest rows from a single template child. Initialize keeps the template's
 * descriptor and detaches the template, so it has to run before SetSubtestCount, which clones that
 * descriptor for each added row, places the row below the header and lets the factory create it in
 * this panel.
 */
#include "TestAppCommon/AQT2SubtestListView.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <cstdio>

namespace KZ
{
namespace AQT2
{

LSubtestListView::LSubtestListView (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LSubtestListView::~LSubtestListView()
{
    mRows.RemoveAll();
    mRowDescriptor = nullptr;
    mHeader = nullptr;
}

KZRESULT LSubtestListView::RemoveContainedReferences()
{
    mRows.RemoveAll();
    mHeader = nullptr;
    return LPanel::RemoveContainedReferences();
}

KZRESULT LSubtestListView::Initialize()
{
    const KZRESULT result = LPanel::Initialize();
    if (result < 0)
        return result;
    mHeader = FindChildAs<LSubtestView> (*this, "header");
    const RCPtr<LSubtestView> rowTemplate = KZ_FIND_REQUIRED_CHILD (LSubtestView, *this, "subtestTemplate");
    mRowDescriptor = rowTemplate->GetDescriptor();
    // Only the descriptor is needed from here on; left attached, the template would remain in the
    // panel beside the real rows.
    rowTemplate->Detach();
    return result;
}

RCPtr<LSubtestView> LSubtestListView::GetSubtestView (unsigned i) const
{
    // A null can also come from an index in range, when that row could not be created, so callers
    // check for it.
    if (i >= mRows.GetCount())
        return RCPtr<LSubtestView>();
    return mRows.GetAtConst (i);
}

KZRESULT LSubtestListView::SetSubtestCount (unsigned n)
{
    const unsigned old = mRows.GetCount();
    mRows.SetCount (n);
    const RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    if (factory == nullptr || mRowDescriptor == nullptr || mRowDescriptor->Layout == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    double top = 0.0;
    if (mHeader != nullptr && mHeader->GetLayout() != nullptr)
        top = mHeader->GetLayout()->YPositionAbs + mHeader->GetLayout()->YSizeAbs;
    const RCPtr<LControl> self (this);
    for (unsigned i = old; i < n; ++i)
    {
        // Each row gets its own copy, as the position is written into it and the template's layout
        // must stay as it was.
        const RCPtr<LLayoutDescriptor> layout = mRowDescriptor->Layout->Clone();
        layout->YPositionReference = LayoutReference::Client;
        layout->YPositionControl = StringT();
        layout->YPositionRel = 0.0f;
        // With a header at 10 that is 20 high and rows 25 high, top is 30 and row 2 lands at 30 +
        // 2 * 25 = 80.
        layout->YPositionAbs = top + static_cast<double> (i) * layout->YSizeAbs;
        char name[32];
        std::snprintf (name, sizeof name, "subtest-%02u", i);
        const RCPtr<LControlDescriptor> descriptor
            = factory->CloneDescriptor (ConstRCPtr<LControlDescriptor> (mRowDescriptor), layout, StringT (name));
        if (descriptor == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        const RCPtr<LControl> row = factory->CreateControl (descriptor, self);
        LSubtestView* view = dynamic_cast<LSubtestView*> (row.Get());
        // A control of another type or under another parent is not taken as a row; its slot stays
        // null and the next row is still tried.
        if (view == nullptr || row->GetParent().Get() != this)
        {
            KZ_ASSERT (false);
            continue;
        }
        mRows.GetAt (i) = RCPtr<LSubtestView> (view);
    }
    return KZ_OK;
}

} // namespace AQT2
} // namespace KZ
