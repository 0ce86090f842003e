/*
 * Checks how a view combines, passes on and resets the results of the test modules beneath it.
 * Each test builds a small control tree from skin text and finds its leaves by name. It then
 * either sets a leaf's result field, which tells nobody, or calls Publish(), which also notifies
 * the subscribers. PublishLog() shows who published or heard what and in which order, while a
 * recorder keeps the results one module sent out. The log is shared, so the checks that compare it
 * clear it just before they publish.
 */
#include "TestModuleHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KZ;
using namespace KZTest;

namespace
{

std::vector<std::string> NamesOf (const RCPtrArray<ITestModule>& modules)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < modules.GetCount(); ++i)
    {
        // The cast goes from the module interface across to the control that implements it,
        // because the name belongs to the control. A module that is no control is listed as "?".
        const LControl* control = dynamic_cast<const LControl*> (modules.GetAtConst (i).Get());
        names.push_back (control != nullptr ? control->GetName().GetCString() : "?");
    }
    return names;
}

// A removed child that fails reaches no handler of the page, which stays
// Passed (its other child passed).
void ExpectNeitherHeardNorCounted (LTestModuleView& page, LTestLeafModule& removed, const LResultRecorder& atPage)
{
    // The caller must have set the other child to Passed and subscribed atPage without any
    // publication since, or the last two checks fail.
    PublishLog().clear();
    removed.Publish (ITestModule::Failed);
    // Publish() logs the leaf's own name. A view that still heard it would add a second entry,
    // such as "page<-b".
    EXPECT_EQ ((std::vector<std::string> { removed.GetName().GetCString() }), PublishLog());
    EXPECT_TRUE (atPage.results.empty());
    EXPECT_EQ (ITestModule::Passed, page.GetTestResult());
}

// A page of four leaves: l0 .. l3.
std::string FourLeafPage()
{
    return SkinOf (View ("page", Leaf ("l0") + Leaf ("l1") + Leaf ("l2") + Leaf ("l3")));
}

} // namespace

TEST (TestModuleView, CombinesTheResultsOfItsChildren)
{
    struct Case
    {
        const char* what;
        std::vector<int> children; // results of l0 .. l3; missing ones are removed
        int expected;
        // Whether combining the results writes an assertion to stderr.
        bool reported;
    };
    // One failed child decides the result; Passed needs at least one child and all of them passed;
    // anything else gives Untested. The numbers 5 and 7 are no valid results, so they prevent
    // Passed and are reported. In { 7, 1 } the report comes even though the result is Failed.
    const Case cases[] = {
        { "no children", {}, ITestModule::Untested, false },
        { "all passed", { 2, 2, 2, 2 }, ITestModule::Passed, false },
        { "one failed among passed", { 2, 2, 1, 2 }, ITestModule::Failed, false },
        { "failed wins over testing", { 3, 1, 4, 0 }, ITestModule::Failed, false },
        { "passed with testing", { 2, 3 }, ITestModule::Untested, false },
        { "passed with inconclusive", { 2, 4 }, ITestModule::Untested, false },
        { "passed with untested", { 2, 2, 0 }, ITestModule::Untested, false },
        { "passed with 7", { 2, 7 }, ITestModule::Untested, true },
        { "passed with 5", { 2, 2, 5 }, ITestModule::Untested, true },
        { "failed with 7", { 7, 1 }, ITestModule::Failed, true },
    };
    for (const Case& c : cases)
    {
        // A new tree for each case, since the case before may have removed children from its page.
        TestModuleFixture app (FourLeafPage());
        RCPtr<LTestModuleView> page = As<LTestModuleView> (app.Create ("page"));
        ASSERT_NE (nullptr, page.Get());
        ASSERT_EQ (4u, page->GetChildModules().GetCount());
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            RCPtr<LTestLeafModule> leaf = As<LTestLeafModule> (page->FindChild (("l" + std::to_string (i)).c_str()));
            // For { 2, 3 } the leaves l0 and l1 get these results, while l2 and l3 leave the page
            // and must no longer count.
            if (i < c.children.size())
                leaf->result = c.children[i];
            else
                ASSERT_EQ (KZ_OK, page->RemoveChildTestModule (RCPtr<ITestModule> (leaf.Get())));
        }
        // No case expects Inconclusive, so a result that was never assigned cannot pass for a
        // right one.
        ITestModule::TestResult viaView = ITestModule::Inconclusive;
        ITestModule::TestResult viaInterface = ITestModule::Inconclusive;
        const std::string written = CapturedStderrOf ([&] {
            viaView = page->GetTestResult();
            // The same question through the interface, which is how a view sees a nested view,
            // must give the same answer.
            viaInterface = RCPtr<ITestModule> (page.Get())->GetTestResult();
        });
        EXPECT_EQ (c.expected, viaView) << c.what;
        EXPECT_EQ (c.expected, viaInterface) << c.what;
        EXPECT_EQ (c.reported, CountAssertions (written) > 0) << c.what << ": " << written;
    }
}

TEST (TestModuleView, CollectsEveryDescendantModuleInPreOrder)
{
    TestModuleFixture app (SkinOf (View (
        "outer", Leaf ("a") + View ("inner", Leaf ("b")) + Sub ("Framework.Panel", "box", "", Leaf ("c")) + Leaf ("d"))));
    RCPtr<LTestModuleView> outer = As<LTestModuleView> (app.Create ("outer"));
    ASSERT_NE (nullptr, outer.Get());
    RCPtr<LTestModuleView> inner = As<LTestModuleView> (outer->FindChild ("inner"));
    ASSERT_NE (nullptr, inner.Get());

    // A view stands before its own children. The panel "box" is no test module, so it is missing
    // from the list, but its leaf c is still found.
    EXPECT_EQ ((std::vector<std::string> { "a", "inner", "b", "c", "d" }), NamesOf (outer->GetChildModules()));
    EXPECT_EQ ((std::vector<std::string> { "b" }), NamesOf (inner->GetChildModules()));

    // The nested leaf counts in the outer view directly as well as through
    // the inner view.
    As<LTestLeafModule> (outer->FindChild ("a"))->result = ITestModule::Passed;
    As<LTestLeafModule> (Descendant (outer, { "box", "c" }))->result = ITestModule::Passed;
    As<LTestLeafModule> (outer->FindChild ("d"))->result = ITestModule::Passed;
    RCPtr<LTestLeafModule> b = As<LTestLeafModule> (Descendant (outer, { "inner", "b" }));
    b->result = ITestModule::Passed;
    // Passed needs the inner view to be Passed too, as it is itself one of the outer view's
    // modules.
    EXPECT_EQ (ITestModule::Passed, outer->GetTestResult());
    // The field is set without publishing, yet both views answer Failed: they work out their
    // result when asked and do not depend on a notification.
    b->result = ITestModule::Failed;
    EXPECT_EQ (ITestModule::Failed, inner->GetTestResult());
    EXPECT_EQ (ITestModule::Failed, outer->GetTestResult());
}

TEST (TestModuleView, ALeafResultClimbsEveryViewWithinTheOneCall)
{
    TestModuleFixture app (SkinOf (View ("outer", View ("inner", Leaf ("leaf")) + Leaf ("other"))));
    RCPtr<LControl> outer = app.Create ("outer");
    ASSERT_NE (nullptr, outer.Get());
    RCPtr<LControl> inner = outer->FindChild ("inner");
    RCPtr<LTestLeafModule> leaf = As<LTestLeafModule> (Descendant (outer, { "inner", "leaf" }));
    ASSERT_NE (nullptr, leaf.Get());
    // Without this the outer view would stay Untested when the leaf passes, and atOuter could not
    // record Passed.
    As<LTestLeafModule> (outer->FindChild ("other"))->result = ITestModule::Passed;

    RCPtr<LResultRecorder> atLeaf = LResultRecorder::On (RCPtr<LControl> (leaf.Get()));
    RCPtr<LResultRecorder> atInner = LResultRecorder::On (inner);
    RCPtr<LResultRecorder> atOuter = LResultRecorder::On (outer);

    // Nothing runs between the call and these checks: no queue, no loop.
    for (const int result : { ITestModule::Passed, ITestModule::Failed })
    {
        PublishLog().clear();
        leaf->Publish (result);
        const std::vector<std::string>& log = PublishLog();
        // The leaf first; each view publishes right after it heard a child,
        // so the chain through the inner view runs leaf, inner, outer; the
        // outer view also publishes for the leaf it holds directly.
        ASSERT_EQ (4u, log.size()) << result;
        EXPECT_EQ ("leaf", log[0]);
        // Gives the position of an entry, or the log's size if it is missing. With four entries, a
        // value below 4 means that the entry was found.
        const auto at = [&log] (const char* entry) { return std::find (log.begin(), log.end(), entry) - log.begin(); };
        // Only this order is fixed. Whether the outer view hears the leaf before or after the
        // inner view is left open.
        EXPECT_LT (at ("inner<-leaf"), at ("outer<-inner")) << result;
        EXPECT_LT (at ("outer<-leaf"), 4) << result;
        EXPECT_LT (at ("outer<-inner"), 4) << result;
    }
    EXPECT_EQ ((std::vector<int> { ITestModule::Passed, ITestModule::Failed }), atLeaf->results);
    EXPECT_EQ ((std::vector<int> { ITestModule::Passed, ITestModule::Failed }), atInner->results);
    // Two results for each publication, one for each way the leaf reaches the outer view. Both are
    // the new result, whichever way comes first.
    EXPECT_EQ ((std::vector<int> { ITestModule::Passed, ITestModule::Passed, ITestModule::Failed, ITestModule::Failed }),
               atOuter->results);
}

TEST (TestModuleView, ResetOfAPageResetsEveryModuleBeneathItAndPublishesUntested)
{
    TestModuleFixture app (SkinOf (View ("page", Leaf ("a") + Leaf ("b") + View ("inner", Leaf ("c")))));
    RCPtr<LTestModuleView> page = As<LTestModuleView> (app.Create ("page"));
    ASSERT_NE (nullptr, page.Get());
    RCPtr<LTestLeafModule> a = As<LTestLeafModule> (page->FindChild ("a"));
    RCPtr<LTestLeafModule> b = As<LTestLeafModule> (page->FindChild ("b"));
    RCPtr<LTestLeafModule> c = As<LTestLeafModule> (Descendant (page, { "inner", "c" }));
    a->result = ITestModule::Passed;
    b->result = ITestModule::Failed;
    c->result = ITestModule::Failed;
    RCPtr<LResultRecorder> atPage = LResultRecorder::On (page);

    page->ResetTestResult();

    for (const RCPtr<LTestLeafModule>& leaf : { a, b, c })
    {
        EXPECT_EQ (ITestModule::Untested, leaf->GetTestResult()) << leaf->GetName().GetCString();
        // The leaf c belongs to the page's list and to the inner view's, so it may be reset more
        // than once. The leaves a and b are held by the page alone and must be reset exactly once.
        EXPECT_GE (leaf->resets, 1) << leaf->GetName().GetCString();
    }
    EXPECT_EQ (1, a->resets);
    EXPECT_EQ (1, b->resets);
    // The number of publications is left open, and only the last must be Untested. The check for
    // an empty list has to stop the test, because back() needs an element.
    ASSERT_FALSE (atPage->results.empty());
    EXPECT_EQ (ITestModule::Untested, atPage->results.back());
}

TEST (TestModuleView, ResetOfTheFailedResetsOnlyThemAndPublishesNothing)
{
    TestModuleFixture app (FourLeafPage());
    RCPtr<LTestModuleView> page = As<LTestModuleView> (app.Create ("page"));
    ASSERT_NE (nullptr, page.Get());
    const int results[] = { ITestModule::Passed, ITestModule::Failed, ITestModule::Testing, ITestModule::Failed };
    std::vector<RCPtr<LTestLeafModule>> leaves;
    for (int i = 0; i < 4; ++i)
    {
        leaves.push_back (As<LTestLeafModule> (page->FindChild (("l" + std::to_string (i)).c_str())));
        leaves.back()->result = results[i];
    }
    RCPtr<LResultRecorder> atPage = LResultRecorder::On (page);

    page->ResetFailedChildTestResults();

    // Only l1 and l3 had failed. l2 is still Testing and must keep that result, just as l0 keeps
    // Passed.
    const int expectedResets[] = { 0, 1, 0, 1 };
    const int expectedResults[] = { ITestModule::Passed, ITestModule::Untested, ITestModule::Testing,
                                    ITestModule::Untested };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (expectedResets[i], leaves[i]->resets) << i;
        EXPECT_EQ (expectedResults[i], leaves[i]->result) << i;
    }
    // The page's combined result goes from Failed to Untested here, but a subscriber is not told.
    EXPECT_TRUE (atPage->results.empty());
}

TEST (TestModuleView, RemovingAChildUnsubscribesItAndAStrangerChangesNothing)
{
    TestModuleFixture app (SkinOf (View ("page", Leaf ("a") + Leaf ("b")) + View ("elsewhere", Leaf ("stranger"))));
    RCPtr<LTestModuleView> page = As<LTestModuleView> (app.Create ("page"));
    RCPtr<LControl> elsewhere = app.Create ("elsewhere");
    ASSERT_NE (nullptr, page.Get());
    ASSERT_NE (nullptr, elsewhere.Get());
    RCPtr<LTestLeafModule> a = As<LTestLeafModule> (page->FindChild ("a"));
    RCPtr<LTestLeafModule> b = As<LTestLeafModule> (page->FindChild ("b"));
    RCPtr<LTestLeafModule> stranger = As<LTestLeafModule> (elsewhere->FindChild ("stranger"));
    // Needed by ExpectNeitherHeardNorCounted, which expects the page to be Passed once b is gone.
    a->result = ITestModule::Passed;
    RCPtr<LResultRecorder> atPage = LResultRecorder::On (page);

    // KZ_S_FALSE tells that nothing was changed, in contrast to KZ_OK for a real removal.
    EXPECT_EQ (KZ_S_FALSE, page->RemoveChildTestModule (RCPtr<ITestModule> (stranger.Get())));
    EXPECT_EQ ((std::vector<std::string> { "a", "b" }), NamesOf (page->GetChildModules()));

    EXPECT_EQ (KZ_OK, page->RemoveChildTestModule (RCPtr<ITestModule> (b.Get())));
    EXPECT_EQ ((std::vector<std::string> { "a" }), NamesOf (page->GetChildModules()));
    // The subscription is checked from both ends: the leaf must not list the page as a client, and
    // the page's handler must have no entry for the leaf.
    EXPECT_FALSE (b->HasClient (page.Get()));
    EXPECT_FALSE (page->GetTestModuleViewHandler()->HasHandler (RCPtr<LNotificationDistributor> (b.Get()),
                                                                kNewTestModuleTestResultNotification));

    ExpectNeitherHeardNorCounted (*page, *b, *atPage);
    // A child that was removed before is now treated like a stranger.
    EXPECT_EQ (KZ_S_FALSE, page->RemoveChildTestModule (RCPtr<ITestModule> (b.Get())));

    // The remaining child still reports.
    a->Publish (ITestModule::Failed);
    // Exactly one entry, so the failure that b published earlier has not reached the recorder
    // either.
    EXPECT_EQ ((std::vector<int> { ITestModule::Failed }), atPage->results);
}

TEST (TestModuleView, AddingAChildHeldAlreadyChangesNothing)
{
    TestModuleFixture app (SkinOf (View ("page", Leaf ("a") + Leaf ("b"))));
    RCPtr<LTestModuleView> page = As<LTestModuleView> (app.Create ("page"));
    ASSERT_NE (nullptr, page.Get());
    RCPtr<LTestLeafModule> a = As<LTestLeafModule> (page->FindChild ("a"));
    RCPtr<LTestLeafModule> b = As<LTestLeafModule> (page->FindChild ("b"));
    a->result = ITestModule::Passed;

    // If the second add had listed or subscribed b twice, the one removal below would leave a
    // trace that the helper finds.
    EXPECT_EQ (KZ_S_FALSE, page->AddChildTestModule (RCPtr<ITestModule> (b.Get())));
    EXPECT_EQ ((std::vector<std::string> { "a", "b" }), NamesOf (page->GetChildModules()));

    // Once removed, b neither reaches the view nor counts in its result.
    ASSERT_EQ (KZ_OK, page->RemoveChildTestModule (RCPtr<ITestModule> (b.Get())));
    // Subscribed only now, since the helper needs a recorder that has heard nothing.
    RCPtr<LResultRecorder> atPage = LResultRecorder::On (page);
    ExpectNeitherHeardNorCounted (*page, *b, *atPage);

    // Added again, it is subscribed again.
    EXPECT_EQ (KZ_OK, page->AddChildTestModule (RCPtr<ITestModule> (b.Get())));
    b->Publish (ITestModule::Failed);
    // A single entry shows that adding b again made one subscription and not two.
    EXPECT_EQ ((std::vector<int> { ITestModule::Failed }), atPage->results);
}

TEST (TestModuleView, ATreeOfViewsIsReleasedWithItsLastReference)
{
    TestModuleFixture app (SkinOf (View ("outer", View ("inner", Leaf ("leaf")) + Leaf ("other"))));
    RCPtr<LControl> outer = app.Create ("outer");
    ASSERT_NE (nullptr, outer.Get());
    // The counter is static and shared by all tests in the process, so the number 2 also relies on
    // earlier tests having released their leaves.
    EXPECT_EQ (2, LTestLeafModule::Live());
    // Each view holds its child modules and is held by their subscriptions.
    outer = nullptr;
    // Checked while app still exists, so neither the factory nor a cycle between views and
    // subscriptions may keep a leaf alive.
    EXPECT_EQ (0, LTestLeafModule::Live());
}
