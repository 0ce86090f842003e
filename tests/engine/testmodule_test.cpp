/*
 * Checks how the results of several test modules combine into one, and how a changed result
 * travels from a module to its observers. Small tables drive the combining function directly,
 * including empty lists and values outside the enumeration. The remaining cases build LModule
 * trees: SetResult on a leaf announces at once, a parent that adopted it announces in turn, and
 * recorders write what they hear into a log owned by the case. Because delivery happens inside the
 * call, the log can be compared right after the change, and its order shows the order of delivery.
 */
#include "TestAppCommon/TestModule.h"

#include "CoreTestHelpers.h"
#include "EngineTestHelpers.h"

#include "Notification/NotificationClient.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

typedef ITestModule::TestResult Result;
constexpr Result U = ITestModule::Untested;
constexpr Result F = ITestModule::Failed;
constexpr Result P = ITestModule::Passed;
constexpr Result T = ITestModule::Testing;
constexpr Result I = ITestModule::Inconclusive;

// Takes plain ints so that a table can also hold numbers that name no result, such as 7 or -1.
Array<Result> ListOf (std::initializer_list<int> values)
{
    Array<Result> list;
    for (int value : values)
        list.Add (static_cast<Result> (value));
    return list;
}

// A module with a result of its own when it has no children, otherwise the
// combination of its children's; it observes its children and re-announces
// when one of them does, as the views do.
class LModule : public ITestModule, public LNotificationClient
{
public:
    explicit LModule (std::string name, std::vector<std::string>* calls = nullptr)
        : mName (std::move (name)), mCalls (calls)
    {
    }

    Result GetTestResult() override
    {
        if (mCalls != nullptr)
            mCalls->push_back (mName);
        // The count is tested first because combining an empty array gives Untested, which would
        // hide a leaf's own result. Once a child is adopted, mOwn no longer counts.
        return mChildren.GetCount() == 0 ? mOwn : GetCombinedTestResult (mChildren);
    }

    // Children are reset before this module announces, so its last announcement is made when the
    // whole subtree is Untested. Each child announces too, so observers higher up may hear
    // intermediate results first.
    void ResetTestResult() override
    {
        mOwn = Untested;
        for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
            mChildren.GetAtConst (i)->ResetTestResult();
        NotifyTestResult (Variant());
    }

    void SetResult (Result result)
    {
        // Stored before announcing: observers run inside NotifyTestResult and must be given the
        // new result.
        mOwn = result;
        NotifyTestResult (Variant());
    }

    // Holds a reference to the child and listens to it. Adopting announces nothing by itself, even
    // if the combined result changes.
    void Adopt (const RCPtr<LModule>& child)
    {
        mChildren.Add (RCPtr<ITestModule> (child.Get()));
        RegisterForNotification (RCPtr<LNotificationDistributor> (child.Get()), kNewTestModuleTestResultNotification);
    }

    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>&) override
    {
        // The child's payload is ignored; this module announces its own result instead, with an
        // empty qualifier, so a child's qualifier does not climb the tree.
        NotifyTestResult (Variant());
        return 1;
    }

    KZRESULT RemoveContainedReferences() override
    {
        // Ends both directions: what this module hears from its children, and what its own
        // observers hear from it.
        UnregisterFromAllDistributors();
        UnregisterAllClients();
        return LRefCountedObject::RemoveContainedReferences();
    }

private:
    const std::string mName;
    // Not owned; the vector must outlive the module. Null turns the recording off.
    std::vector<std::string>* mCalls;
    Result mOwn = Untested;
    RCPtrArray<ITestModule> mChildren;
};

// Records the result announcements it receives: "label:result", the
// qualifier and the thread.
class LAnnouncementRecorder : public LNotificationClient
{
public:
    LAnnouncementRecorder (std::string label, std::vector<std::string>& log) : mLabel (std::move (label)), mLog (log) {}

    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        const auto* data = dynamic_cast<const LTestResultNotificationData*> (notification->GetPayload().Get());
        if (data == nullptr)
        {
            // Leaves qualifier and thread as the previous announcement set them.
            mLog.push_back (mLabel + ":no payload");
            return 1;
        }
        // The result is logged as its number: 0 is Untested, 1 Failed and 2 Passed.
        mLog.push_back (mLabel + ":" + std::to_string (data->result));
        qualifier = data->qualifier;
        thread = std::this_thread::get_id();
        return 1;
    }

    Variant qualifier;
    std::thread::id thread;

private:
    const std::string mLabel;
    // Shared by the recorders of a case, so entries from different observers interleave in
    // delivery order. The log has to outlive them.
    std::vector<std::string>& mLog;
};

RCPtr<LAnnouncementRecorder> Observe (const RCPtr<LModule>& module, const std::string& label,
                                      std::vector<std::string>& log)
{
    RCPtr<LAnnouncementRecorder> recorder (new LAnnouncementRecorder (label, log));
    recorder->RegisterForNotification (RCPtr<LNotificationDistributor> (module.Get()),
                                       kNewTestModuleTestResultNotification);
    return recorder;
}

} // namespace

TEST (TestModule, EverySingleResultAndPairCombinesByTheRule)
{
    const Result values[] = { U, F, P, T, I };
    // Testing and Inconclusive each give Untested even when alone.
    const Result singles[] = { U, F, P, U, U };
    // pairs[a][b]: Failed wins, Passed only when both passed.
    const Result pairs[5][5] = {
        /* U */ { U, F, U, U, U },
        /* F */ { F, F, F, F, F },
        /* P */ { U, F, P, U, U },
        /* T */ { U, F, U, U, U },
        /* I */ { U, F, U, U, U },
    };
    for (int a = 0; a < 5; ++a)
    {
        // No expected outcome is Testing, so a call that returned true without writing its result
        // would show up here.
        Result combined = T;
        ASSERT_TRUE (ITestModule::CombineTestResults (ListOf ({ values[a] }), combined));
        EXPECT_EQ (singles[a], combined) << "single " << a;
        for (int b = 0; b < 5; ++b)
        {
            combined = T;
            ASSERT_TRUE (ITestModule::CombineTestResults (ListOf ({ values[a], values[b] }), combined));
            EXPECT_EQ (pairs[a][b], combined) << "pair " << a << "," << b;
        }
    }
}

TEST (TestModule, LongerListsAndInvalidValuesCombine)
{
    // Has to stay an aggregate: brace initialisation keeps the arrays behind the lists alive as
    // long as cases. A constructor taking the list would leave it dangling.
    struct Case
    {
        std::initializer_list<int> list;
        Result combined;
        int assertions;
    };
    // Each invalid value costs one assertion and counts as not passed: { -1, P, 5 } gives Untested
    // with two. { F, 7 } still expects one, so a failure must not end the scan early.
    const Case cases[] = {
        { { P, P, P, P }, P, 0 },     { { T, F, P }, F, 0 },   { { P, P, I }, U, 0 },
        { { P, T, P, T }, U, 0 },     { { I, I, I }, U, 0 },   { { P, 7 }, U, 1 },
        { { F, 7 }, F, 1 },           { { 7 }, U, 1 },          { { -1, P, 5 }, U, 2 },
    };
    for (const Case& c : cases)
    {
        const Array<Result> list = ListOf (c.list);
        Result combined = T;
        bool combinedSome = false;
        const std::string written =
            CapturedStderrOf ([&] { combinedSome = ITestModule::CombineTestResults (list, combined); });
        EXPECT_TRUE (combinedSome);
        EXPECT_EQ (c.combined, combined) << list.GetCount() << " results";
        EXPECT_EQ (c.assertions, CountOf (written, "JUCE Assertion failure in TestModule.cpp:")) << written;
    }
}

TEST (TestModule, AnEmptyListCombinesNothing)
{
    // Starts as Inconclusive, which combining never yields, to show that the output is left
    // untouched when there is nothing to combine.
    Result combined = I;
    EXPECT_FALSE (ITestModule::CombineTestResults (Array<Result>(), combined));
    EXPECT_EQ (I, combined);
    EXPECT_EQ (U, ITestModule::GetCombinedTestResult (RCPtrArray<ITestModule>()));
}

TEST (TestModule, ModulesAreAskedInListOrder)
{
    std::vector<std::string> calls;
    RCPtr<LModule> page (new LModule ("page", &calls));
    const char* names[] = { "first", "second", "third" };
    const Result results[] = { P, P, F };
    for (int i = 0; i < 3; ++i)
    {
        RCPtr<LModule> child (new LModule (names[i], &calls));
        child->SetResult (results[i]);
        page->Adopt (child);
    }
    // Drops whatever the setup recorded, leaving just the calls made by the one query below.
    calls.clear();
    EXPECT_EQ (F, page->GetTestResult());
    EXPECT_EQ ((std::vector<std::string> { "page", "first", "second", "third" }), calls);
}

TEST (TestModule, ANewResultReachesTheObserversAtOnceLatestFirst)
{
    std::vector<std::string> log;
    RCPtr<LModule> module (new LModule ("single"));
    // With nobody registered the call reports KZ_S_FALSE; with two observers, further down, it
    // reports KZ_OK.
    EXPECT_EQ (KZ_S_FALSE, module->NotifyTestResult (Variant()));

    RCPtr<LAnnouncementRecorder> early = Observe (module, "early", log);
    RCPtr<LAnnouncementRecorder> late = Observe (module, "late", log);
    module->SetResult (P);
    // Delivered inside the call, latest observer first.
    EXPECT_EQ ((std::vector<std::string> { "late:2", "early:2" }), log);

    log.clear();
    const Variant qualifier (std::int32_t (42));
    EXPECT_EQ (KZ_OK, module->NotifyTestResult (qualifier));
    EXPECT_EQ ((std::vector<std::string> { "late:2", "early:2" }), log);
    EXPECT_TRUE (late->qualifier == qualifier);
    EXPECT_EQ (42, early->qualifier.GetInt32());
    EXPECT_EQ (std::this_thread::get_id(), early->thread);

    early->UnregisterFromAllDistributors();
    late->UnregisterFromAllDistributors();
}

TEST (TestModule, AChangeClimbsTheTreeInOneChain)
{
    std::vector<std::string> log;
    RCPtr<LModule> device (new LModule ("device"));
    RCPtr<LModule> page (new LModule ("page"));
    RCPtr<LModule> first (new LModule ("first"));
    RCPtr<LModule> second (new LModule ("second"));
    page->Adopt (first);
    page->Adopt (second);
    // The device registers with the page before the page's recorder does. Since the latest
    // observer is served first, "page" is logged ahead of "device" below.
    device->Adopt (page);
    RCPtr<LAnnouncementRecorder> top = Observe (device, "device", log);
    RCPtr<LAnnouncementRecorder> middle = Observe (page, "page", log);

    // The second child is still Untested, so Passed with Untested gives 0 on both levels; only
    // when it passes too do they reach 2.
    first->SetResult (P);
    EXPECT_EQ ((std::vector<std::string> { "page:0", "device:0" }), log);
    log.clear();
    second->SetResult (P);
    EXPECT_EQ ((std::vector<std::string> { "page:2", "device:2" }), log);
    log.clear();
    second->SetResult (F);
    EXPECT_EQ ((std::vector<std::string> { "page:1", "device:1" }), log);

    log.clear();
    // The first child's reset still finds the second one Failed, so 1 is announced again before
    // the zeros. That is why only the last entry is compared.
    device->ResetTestResult();
    EXPECT_EQ (U, device->GetTestResult());
    EXPECT_EQ (U, second->GetTestResult());
    EXPECT_FALSE (log.empty());
    EXPECT_EQ ("device:0", log.back());

    top->UnregisterFromAllDistributors();
    middle->UnregisterFromAllDistributors();
}
