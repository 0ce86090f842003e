#pragma once

#include "Notification/NotificationDistributor.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/Variant.h"

#include <cstdint>

namespace KZ
{

// Distributed by a module, at once, whenever its result may have changed;
// the payload is an LTestResultNotificationData.
constexpr const char* kNewTestModuleTestResultNotification = "NID_NEW_TEST_MODULE_TEST_RESULT";

//==============================================================================
// The result interface of everything that tests something: a single test,
// a page of tests, the whole device. Every module is its own distributor:
// observers register with the module for its new results, and a parent
// re-announces its own combined result when a child announces, so a change
// climbs the tree in one chain of calls.
class ITestModule : public virtual LNotificationDistributor
{
public:
    enum TestResult : std::int32_t
    {
        Untested = 0,
        Failed = 1,
        Passed = 2,
        Testing = 3,
        Inconclusive = 4
    };

    virtual TestResult GetTestResult() = 0;
    // Back to Untested; modules with children reset the children too.
    virtual void ResetTestResult() = 0;

    // The one rule: Failed when any result failed, Passed when all passed,
    // otherwise Untested (Testing and Inconclusive never survive). A number
    // outside the five counts as Untested, with an assertion. False for an
    // empty list, combined untouched.
    static bool CombineTestResults (const IArray<TestResult>& results, TestResult& combined);

    // The combination of the modules' current results, in list order;
    // Untested for no modules.
    static TestResult GetCombinedTestResult (const IArray<RCPtr<ITestModule>>& modules);

    // Distributes this module's current result with qualifier to its
    // observers on the caller's thread before returning (never queued): 0
    // when a client received it, 1 when none is registered.
    KZRESULT NotifyTestResult (const Variant& qualifier);

    // Observers still registered when the last outside reference goes are
    // let go first, so the module is freed.
    KZRESULT RemoveContainedReferences() override;
};

// The payload of "NID_NEW_TEST_MODULE_TEST_RESULT".
class LTestResultNotificationData : public virtual LRefCountedObject
{
public:
    LTestResultNotificationData (ITestModule::TestResult testResult, const Variant& resultQualifier)
        : result (testResult), qualifier (resultQualifier)
    {
    }

    const ITestModule::TestResult result;
    // Which part of the module the result concerns; empty for the whole.
    const Variant qualifier;
};

} // namespace KZ
