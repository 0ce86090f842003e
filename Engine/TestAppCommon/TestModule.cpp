#include "TestAppCommon/TestModule.h"

#include "ObjectBase/Assertion.h"

namespace KZ
{

bool ITestModule::CombineTestResults (const IArray<TestResult>& results, TestResult& combined)
{
    const std::uint32_t count = results.GetCount();
    if (count == 0)
        return false;

    bool anyFailed = false;
    bool allPassed = true;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const TestResult result = results.GetAtConst (i);
        if (result < Untested || result > Inconclusive)
            KZ_ASSERT (false); // counts as Untested
        anyFailed = anyFailed || result == Failed;
        allPassed = allPassed && result == Passed;
    }

    combined = anyFailed ? Failed : (allPassed ? Passed : Untested);
    return true;
}

ITestModule::TestResult ITestModule::GetCombinedTestResult (const IArray<RCPtr<ITestModule>>& modules)
{
    Array<TestResult> results;
    for (std::uint32_t i = 0; i < modules.GetCount(); ++i)
        results.Add (modules.GetAtConst (i)->GetTestResult());

    TestResult combined = Untested;
    CombineTestResults (results, combined);
    return combined;
}

KZRESULT ITestModule::NotifyTestResult (const Variant& qualifier)
{
    const RCPtr<LTestResultNotificationData> data (new LTestResultNotificationData (GetTestResult(), qualifier));
    return Distribute (LNotification::Create (kNewTestModuleTestResultNotification, data.Get()));
}

KZRESULT ITestModule::RemoveContainedReferences()
{
    UnregisterAllClients();
    return LRefCountedObject::RemoveContainedReferences();
}

} // namespace KZ
