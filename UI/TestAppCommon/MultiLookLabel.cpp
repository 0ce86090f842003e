/*
 * Checks state numbers for multi-look labels and turns a test result into a visible look through
 * the derived label's mapping.
 */
#include "TestAppCommon/MultiLookLabel.h"

namespace KZ
{

LMultiLookLabel::LMultiLookLabel (const RCPtr<LControl>& parent, const StringT& name) : LLabel (parent, name) {}

LMultiLookLabel::~LMultiLookLabel() = default;

bool LMultiLookLabel::IsValidState (int state) { return state <= ITestModule::Inconclusive; }

LTestStatusMultiLookLabel::~LTestStatusMultiLookLabel() = default;

KZRESULT LTestStatusMultiLookLabel::ShowLookForState (int state)
{
    // The cast does no range check, so GetLookForState must cope with any int passed in.
    return SelectLook (GetLookForState (static_cast<ITestModule::TestResult> (state)));
}

} // namespace KZ
