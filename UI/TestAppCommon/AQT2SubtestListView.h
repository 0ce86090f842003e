#pragma once

#include "ControlBase/ControlDescriptor.h"
#include "Controls/Panel.h"
#include "TestAppCommon/AQT2SubtestView.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace KZ
{
namespace AQT2
{

//==============================================================================
// The rows of a configuration page: each row is a clone of the skin's
// "subtestTemplate" (taken out of the panel when the panel initialises),
// named "subtest-NN" from 00 and stacked one template height apart directly
// below the optional "header" row. Rows are only ever added. Message thread
// only.
class LSubtestListView : public LPanel
{
public:
    LSubtestListView (const RCPtr<LControl>& parent, const StringT& name);
    ~LSubtestListView() override;

    KZRESULT Initialize() override;
    KZRESULT RemoveContainedReferences() override;

    // Creates the rows from the present count up to n; a smaller n only
    // shortens the list (the row controls stay). 0.
    KZRESULT SetSubtestCount (unsigned n);
    // Row i; empty when there is none.
    RCPtr<LSubtestView> GetSubtestView (unsigned i) const;
    unsigned GetSubtestCount() const { return mRows.GetCount(); }

    const RCPtr<LSubtestView>& GetHeader() const { return mHeader; }

private:
    RCPtr<LSubtestView> mHeader;
    RCPtr<LControlDescriptor> mRowDescriptor;
    RCPtrArray<LSubtestView> mRows;
};

} // namespace AQT2
} // namespace KZ
