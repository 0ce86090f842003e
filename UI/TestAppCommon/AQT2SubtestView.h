#pragma once

#include "Controls/Label.h"
#include "Controls/Panel.h"
#include "TestAppCommon/MultiLookLabel.h"

namespace KZ
{
namespace AQT2
{

//==============================================================================
// One row of a configuration page: the subtest's number, name, pass limits
// and measured value. The measured-value label has one look per test result
// (look index = result). Message thread only.
class LSubtestView : public LPanel
{
public:
    LSubtestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LSubtestView() override;

    KZRESULT Initialize() override;
    KZRESULT RemoveContainedReferences() override;

    void SetId (const StringT& text);
    void SetName (const StringT& text);
    void SetMinValueToPass (const StringT& text);
    void SetMaxValueToPass (const StringT& text);
    // The text, then look as the only visible look.
    void SetMeasuredValue (const StringT& text, int look);

    const RCPtr<LLabel>& GetIdLabel() const { return mIdLabel; }
    const RCPtr<LLabel>& GetNameLabel() const { return mNameLabel; }
    const RCPtr<LLabel>& GetMinValueLabel() const { return mMinValueLabel; }
    const RCPtr<LLabel>& GetMaxValueLabel() const { return mMaxValueLabel; }
    const RCPtr<LMultiLookLabel>& GetMeasuredValueLabel() const { return mMeasuredValueLabel; }

private:
    RCPtr<LLabel> mIdLabel;
    RCPtr<LLabel> mNameLabel;
    RCPtr<LLabel> mMinValueLabel;
    RCPtr<LLabel> mMaxValueLabel;
    RCPtr<LMultiLookLabel> mMeasuredValueLabel;
};

} // namespace AQT2
} // namespace KZ
