/*
 * Reduces many test results to one and announces a module's own result to its observers. Both
 * combining functions feed the same running accumulator, so a list of results and a list of
 * modules follow one rule. The answer is worked out on each call and not stored here.
 */
#include "TestAppCommon/TestModule.h"

#include "ObjectBase/Assertion.h"

namespace KZ
{

namespace
{
// The rule, one result at a time: views combine on every publication, so
// no list is built for it.
class Combination
{
public:
    void Add (ITestModule::TestResult result)
    {
        if (result < ITestModule::Untested || result > ITestModule::Inconclusive)
            KZ_ASSERT (false); // counts as Untested
        // Passed then Testing leaves both flags false, which gives Untested; add a Failed at any
        // position and the answer is Failed.
        mAnyFailed = mAnyFailed || result == ITestModule::Failed;
        mAllPassed = mAllPassed && result == ITestModule::Passed;
    }

    ITestModule::TestResult Get() const
    {
        return mAnyFailed ? ITestModule::Failed : (mAllPassed ? ITestModule::Passed : ITestModule::Untested);
    }

private:
    bool mAnyFailed = false;
    // Starts true, so a combination of nothing would read as Passed; both callers return before
    // that when their count is zero.
    bool mAllPassed = true;
};
} // namespace

bool ITestModule::CombineTestResults (const IArray<TestResult>& results, TestResult& combined)
{
    const std::uint32_t count = results.GetCount();
    if (count == 0)
        return false;
    Combination combination;
    for (std::uint32_t i = 0; i < count; ++i)
        combination.Add (results.GetAtConst (i));
    combined = combination.Get();
    return true;
}

ITestModule::TestResult ITestModule::GetCombinedTestResult (const IArray<RCPtr<ITestModule>>& modules)
{
    const std::uint32_t count = modules.GetCount();
    if (count == 0)
        return Untested;
    const RCPtr<ITestModule>* module = modules.GetDataConst();
    Combination combination;
    for (std::uint32_t i = 0; i < count; ++i)
        combination.Add (module[i]->GetTestResult());
    return combination.Get();
}

KZRESULT ITestModule::NotifyTestResult (const Variant& qualifier)
{
    // The result is read once, so every client of this announcement sees the same value.
    const RCPtr<LTestResultNotificationData> data (new LTestResultNotificationData (GetTestResult(), qualifier));
    return Distribute (LNotification::Create (kNewTestModuleTestResultNotification, data.Get()));
}

KZRESULT ITestModule::RemoveContainedReferences()
{
    UnregisterAllClients();
    return LRefCountedObject::RemoveContainedReferences();
}

} // namespace KZ
