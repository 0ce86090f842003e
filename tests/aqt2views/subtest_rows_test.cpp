// The configuration pages: rows cloned from the template, what a subtest
// value shows, and the configuration result combined through the tree.

#include "AQT2ViewFixture.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZ::AQT2;
using namespace KZTest;

namespace
{
// Keeps the results it is notified of in order of arrival, so a test can tell that nothing was
// published yet (empty) from what was published last (back()).
class PublishCounter : public LNotificationClient
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        // A payload of another type makes the cast yield null and is passed over, so only test
        // results are recorded.
        if (auto* data = dynamic_cast<const LTestResultNotificationData*> (notification->GetPayload().Get()))
            results.push_back (int (data->result));
        return 1;
    }
    std::vector<int> results;
};
} // namespace

// Runs with and without the header because the first row's offset depends on it: row 3 sits at 4 *
// kRowHeight below a header and at 3 * kRowHeight without one.
TEST (AQT2Rows, TwelveSubtestsGiveTwelveRowsBelowTheHeaderOrAtTheTop)
{
    for (const bool withHeader : { true, false })
    {
        ProviderScope provider (ThreeConfigurations());
        AQT2Fixture app;
        ViewOptions options;
        options.page.withHeader = withHeader;
        ASSERT_NE (nullptr, app.LoadPage (options).Get()) << app.written;
        const RCPtr<LSubtestListView> panel = app.View()->ConfigurationViewAt (0)->GetSubtestPanel();
        ASSERT_EQ (12u, panel->GetSubtestCount());
        EXPECT_EQ (nullptr, panel->FindChild ("subtestTemplate").Get()) << "the template leaves the panel";
        const double top = withHeader ? kRowHeight : 0;
        for (int i = 0; i < 12; ++i)
        {
            // Names count from zero and shown ids from one: i = 0 gives "subtest-00" and "01", i =
            // 11 gives "subtest-11" and "12".
            char name[32], id[16];
            std::snprintf (name, sizeof name, "subtest-%02d", i);
            std::snprintf (id, sizeof id, "%02d", i + 1);
            const RCPtr<LSubtestView> row = panel->GetSubtestView (unsigned (i));
            ASSERT_NE (nullptr, row.Get()) << i;
            EXPECT_EQ (name, std::string (row->GetName().GetCString()));
            EXPECT_EQ (row.Get(), panel->FindChild (name).Get());
            EXPECT_EQ (id, Text (row->GetIdLabel()));
            EXPECT_EQ ("Subtest " + std::to_string (i), Text (row->GetNameLabel()));
            EXPECT_EQ ("-90.000", Text (row->GetMinValueLabel()));
            EXPECT_EQ ("0.050", Text (row->GetMaxValueLabel()));
            EXPECT_EQ ("", Text (row->GetMeasuredValueLabel()));
            EXPECT_EQ (0, row->GetMeasuredValueLabel()->GetActiveLookIndex());
            EXPECT_EQ (top + i * kRowHeight, row->GetLayout()->YPositionAbs) << name;
            EXPECT_EQ (top + i * kRowHeight, row->GetRect().y) << name;
        }
        // Index 12 is one past the last row and must give null. The second configuration has its
        // own two rows, so the count follows the configuration and not the page before it.
        EXPECT_EQ (nullptr, panel->GetSubtestView (12).Get());
        EXPECT_EQ (2u, app.View()->ConfigurationViewAt (1)->GetSubtestPanel()->GetSubtestCount());
    }
}

TEST (AQT2Rows, ASubtestValueShowsItsTextInTheLookOfItsResult)
{
    struct Case
    {
        double value;
        ITestModule::TestResult result;
        const char* text;
        int look;
    };
    // Values are rounded to three decimals and keep their sign, so -0.0004 shows as "-0.000".
    // Testing shows a word in place of the number, and Inconclusive shows nothing although its
    // value is 1.0.
    const Case cases[] = { { -3.14159, ITestModule::Failed, "-3.142", 1 },
                           { 0.0, ITestModule::Testing, "TESTING", 3 },
                           { 0.0, ITestModule::Untested, "", 0 },
                           { 1.0, ITestModule::Inconclusive, "", 4 },
                           { -0.0004, ITestModule::Passed, "-0.000", 2 } };
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    ASSERT_NE (nullptr, app.LoadPage().Get()) << app.written;
    app.Pump();
    // The cases share one row, so their order matters: Untested follows Testing and must clear the
    // "TESTING" text left there.
    for (const Case& c : cases)
    {
        app.WriteSubtest (0, 5, c.result, c.value);
        app.Pump();
        const RCPtr<LSubtestView> row = app.Row (0, 5);
        EXPECT_EQ (c.text, Text (row->GetMeasuredValueLabel())) << c.value;
        EXPECT_EQ (c.look, row->GetMeasuredValueLabel()->GetActiveLookIndex()) << c.value;
        // The neighbouring row stays empty, which would catch a value landing one index off.
        EXPECT_EQ ("", Text (app.Row (0, 4)->GetMeasuredValueLabel()));
    }
}

TEST (AQT2Rows, AValueOfAnotherFormIsLoggedAndLeavesTheRow)
{
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    ASSERT_NE (nullptr, app.LoadPage().Get()) << app.written;
    // A valid value comes first, so that the row has a text and a look to lose when the malformed
    // one arrives.
    app.WriteSubtest (0, 2, ITestModule::Passed, 1.5);
    app.Pump();
    ASSERT_EQ ("1.500", Text (app.Row (0, 2)->GetMeasuredValueLabel()));
    // Hands the control a bare integer for row 2 directly, without the tree or a Pump, and
    // captures stderr because the refusal shows only as one logged assertion.
    const std::string written = CapturedStderrOf ([&] {
        app.MainControl()->ApplyReceivedParamValue (DescriptorOf (SubtestId (0), Variant (std::uint32_t (2))),
                                                    Variant (std::int32_t (7)));
    });
    EXPECT_EQ (1, CountAssertions (written)) << written;
    EXPECT_EQ ("1.500", Text (app.Row (0, 2)->GetMeasuredValueLabel()));
    EXPECT_EQ (2, app.Row (0, 2)->GetMeasuredValueLabel()->GetActiveLookIndex());
}

// Writes all twelve subtests, pumps once, then expects the same combined result in three places:
// the tree's verdict, the page and the last notification.
TEST (AQT2Rows, TheConfigurationResultIsCombinedThroughTheTreeAndPublishedWhenReported)
{
    struct Case
    {
        const char* what;
        std::vector<ITestModule::TestResult> results; // subtest i gets results[i], the rest Passed
        int expected;
    };
    using R = ITestModule::TestResult;
    // One failed subtest among passed ones makes the whole Failed, while a single Testing or
    // Inconclusive one leaves it Untested. The empty list means that all twelve pass.
    const Case cases[] = { { "twelve passed", {}, ITestModule::Passed },
                           { "one testing", { R::Testing }, ITestModule::Untested },
                           { "one failed", { R::Passed, R::Failed }, ITestModule::Failed },
                           { "one inconclusive", { R::Inconclusive }, ITestModule::Untested } };
    for (const Case& c : cases)
    {
        // A new provider and application for each case keep one case's results from leaking into
        // the next.
        ProviderScope provider (ThreeConfigurations());
        AQT2Fixture app;
        ASSERT_NE (nullptr, app.LoadPage().Get()) << app.written;
        // Whatever loading has queued is handled before the counter registers, so the check for an
        // empty list below concerns the writes alone.
        app.Pump();
        const RCPtr<LConfigurationView> page = app.View()->ConfigurationViewAt (0);
        RCPtr<PublishCounter> counter (new PublishCounter());
        counter->RegisterForNotification (RCPtr<LNotificationDistributor> (static_cast<ITestModule*> (page.Get())),
                                          kNewTestModuleTestResultNotification);
        // Subtests past the end of the list pass: for "one failed", 0 passes, 1 fails and 2 to 11
        // pass.
        for (int i = 0; i < 12; ++i)
            app.WriteSubtest (0, i, std::size_t (i) < c.results.size() ? c.results[std::size_t (i)] : R::Passed, -1.0);
        EXPECT_TRUE (counter->results.empty()) << "nothing before the tree reports";
        app.Pump();
        EXPECT_EQ (c.expected, app.Verdict (ResultId (0))) << c.what;
        EXPECT_EQ (c.expected, int (page->GetTestResult())) << c.what;
        // back() on an empty vector is undefined, so this has to be an ASSERT, which leaves the
        // test. Only the last result is compared, as intermediate ones may be published too.
        ASSERT_FALSE (counter->results.empty()) << c.what;
        EXPECT_EQ (c.expected, counter->results.back()) << c.what;
        // Takes the counter off the distributor before the page and the application go at the end
        // of the iteration.
        counter->UnregisterFromAllDistributors();
    }
}

TEST (AQT2Rows, AResetWritesUntestedForEverySubtestAndPublishesNothingItself)
{
    ProviderScope provider (ThreeConfigurations());
    AQT2Fixture app;
    ASSERT_NE (nullptr, app.LoadPage().Get()) << app.written;
    for (int i = 0; i < 12; ++i)
        app.WriteSubtest (0, i, ITestModule::Passed, 0.01);
    app.Pump();
    const RCPtr<LConfigurationView> page = app.View()->ConfigurationViewAt (0);
    // Without a Passed result to start from, the Untested expected after the reset would prove
    // nothing.
    ASSERT_EQ (ITestModule::Passed, page->GetTestResult());

    // Registered only after the passing results were pumped, so the list starts empty and holds
    // just what the reset leads to.
    RCPtr<PublishCounter> counter (new PublishCounter());
    counter->RegisterForNotification (RCPtr<LNotificationDistributor> (static_cast<ITestModule*> (page.Get())),
                                      kNewTestModuleTestResultNotification);
    page->ResetTestResult();
    EXPECT_TRUE (counter->results.empty());
    // Read before any Pump: the reset itself has already put value 0.0 and result 0 into the tree.
    // The extra parentheses keep the comma in the pair's type from splitting the macro's
    // arguments.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ ((std::pair<double, int> (0.0, 0)), app.TreeSubtest (0, i)) << i;
    // The page's result, the row's text and the notification are checked only after this Pump,
    // which delivers the tree's report.
    app.Pump();
    EXPECT_EQ (ITestModule::Untested, page->GetTestResult());
    EXPECT_EQ ("", Text (app.Row (0, 11)->GetMeasuredValueLabel()));
    EXPECT_EQ (0, app.Row (0, 11)->GetMeasuredValueLabel()->GetActiveLookIndex());
    ASSERT_FALSE (counter->results.empty()) << "the tree's report is published";
    EXPECT_EQ (int (ITestModule::Untested), counter->results.back());
    counter->UnregisterFromAllDistributors();
}

// Leaves out one label at a time, so the error can name only that child. The text must also
// contain the row view's name, which tells a skin's author where the child was expected.
TEST (AQT2Rows, ARowWithoutOneOfItsLabelsEndsTheCreation)
{
    struct Case
    {
        RowOptions row;
        const char* child;
    };
    RowOptions noMin;
    noMin.withMin = false;
    RowOptions noMeasured;
    noMeasured.withMeasured = false;
    for (const Case& c : { Case { noMin, "minValueToPassLabel" }, Case { noMeasured, "measuredValueLabel" } })
    {
        ProviderScope provider (ThreeConfigurations());
        AQT2Fixture app;
        ViewOptions options;
        options.page.row = c.row;
        const std::string text = ExceptionTextOf ([&] { app.LoadPage (options); });
        EXPECT_TRUE (StartsWith (text, std::string ("Runtime Error : Null Pointer : Cannot find child ") + c.child))
            << text;
        EXPECT_TRUE (Contains (text, "AQT2SubtestView")) << text;
    }
}
