#pragma once

#include "Controls/Label.h"
#include "TestAppCommon/TestModule.h"

namespace KZ
{

// A label whose skin gives it several looks (pictures or colour schemes), one
// shown at a time, chosen by index with SelectLook: result indicators, test
// patterns, arrows and touch markers.
class LMultiLookLabel : public LLabel
{
public:
    LMultiLookLabel (const RCPtr<LControl>& parent, const StringT& name);
    ~LMultiLookLabel() override;

    // True for the five test results and below: negative states are valid,
    // 5 and above are not.
    virtual bool IsValidState (int state);
};

// A multi-look label whose look follows a test result; derived labels say
// which look stands for which result.
class LTestStatusMultiLookLabel : public LMultiLookLabel
{
public:
    using LMultiLookLabel::LMultiLookLabel;
    ~LTestStatusMultiLookLabel() override;

    virtual int GetLookForState (ITestModule::TestResult state) = 0;

    // Makes the look GetLookForState gives the only visible one; the
    // result of SelectLook.
    KZRESULT ShowLookForState (int state);
};

} // namespace KZ
