// The match-finger overlay: targets touched one by one, the result in the
// parameter tree, and the reports of that parameter.

#include "TouchPanelFixture.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// Drives the touch overlay from both ends: taps go in at target positions and reports come in from
// the parameter side. The outcome is read from the looks of the targets, the logged writes of
// kMatchResultId and the results a recorder collects. SetUp shows the overlay and pumps before it
// empties the log and attaches the recorder, so a test sees only its own effects. Tests pump
// before they read the engine's verdict, because changes travel through a queue.
class MatchFinger : public TouchPanelFixture
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests may use match
        // without checking it for null.
        ASSERT_NE (nullptr, LoadTouch().Get());
        match = Match();
        ASSERT_NE (nullptr, match.Get());
        match->SetVisible (true);
        Pump();
        ASSERT_EQ (TargetLooks(), (std::vector<int> { 0, 0, 0 }));
        // Emptied only after showing and pumping, since showing the overlay can itself write a
        // result.
        Recorder().writes.clear();
        recorder = LResultRecorder::On (RCPtr<LControl> (match.Get()));
    }

    // Delivers the report of a value of the result parameter, as the tree does.
    void Report (std::uint32_t id, int value)
    {
        // Calls the view directly, so the looks can be checked right after a report without a
        // Pump.
        static_cast<IMatchFingerTest&> (*match).SetParamValue (DescriptorOf (id), Variant (static_cast<std::int8_t> (value)), false);
    }

    RCPtr<LMatchFingerTestView> match;
    RCPtr<LResultRecorder> recorder;
};

TEST_F (MatchFinger, TwoTouchesWriteZeroTwiceTheThirdWritesTwoAndPublishes)
{
    EXPECT_EQ (static_cast<IMatchFingerTest&> (*match).GetFirstParamID(), static_cast<std::int32_t> (kMatchResultId));
    Tap (0, TargetSpot (0));
    Pump();
    // Target 2 comes before target 1 to show that the order of touching does not matter.
    Tap (0, TargetSpot (2));
    Pump();
    // Every hit evaluates the whole set, and 0 is written as long as one target is missing.
    EXPECT_EQ (Recorder().WritesOf (kMatchResultId), (std::vector<int> { 0, 0 }));
    EXPECT_TRUE (recorder->results.empty());
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 1, 0, 1 }));
    Tap (0, TargetSpot (1));
    EXPECT_EQ (Recorder().WritesOf (kMatchResultId), (std::vector<int> { 0, 0, 2 }));
    // Published within the tap itself, before any Pump.
    EXPECT_EQ (recorder->results, std::vector<int> { ITestModule::Passed });
    Pump();
    EXPECT_EQ (Verdict (kMatchResultId), 2);
    EXPECT_EQ (match->GetTestResult(), ITestModule::Passed);
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 1, 1, 1 }));
}

TEST_F (MatchFinger, ATargetTouchedTwiceStaysTouchedAndIsEvaluatedAgain)
{
    Tap (0, TargetSpot (1));
    Tap (0, TargetSpot (1));
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 0, 1, 0 }));
    // Progress counts targets, not taps: the second hit leaves the look at 1 but still evaluates
    // and writes another 0.
    EXPECT_EQ (Recorder().WritesOf (kMatchResultId), (std::vector<int> { 0, 0 }));
}

TEST_F (MatchFinger, ATouchBesideEveryTargetDoesNothing)
{
    Tap (0, Spot { 150, 150 });
    Tap (0, Spot { 10, 10 });
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 0, 0, 0 }));
    // A miss does not even evaluate, otherwise a 0 would be logged for each tap.
    EXPECT_TRUE (Recorder().writes.empty());
    EXPECT_TRUE (recorder->results.empty());
}

TEST_F (MatchFinger, TouchedTargetsSurviveTheEchoesOfTheirOwnWrites)
{
    // Each click writes 0, and a connected device reports it back; a report
    // that does not follow a pass is no reset.
    Tap (0, TargetSpot (0));
    Report (kMatchResultId, 0);
    Tap (1, TargetSpot (1));
    Report (kMatchResultId, 0);
    Pump();
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 1, 1, 0 }));
    Tap (0, TargetSpot (2));
    // Three taps give three writes; the two reports in between add none.
    EXPECT_EQ (Recorder().WritesOf (kMatchResultId), (std::vector<int> { 0, 0, 2 }));
    Report (kMatchResultId, 2);
    Pump();
    EXPECT_EQ (Verdict (kMatchResultId), 2);
    EXPECT_EQ (match->GetTestResult(), ITestModule::Passed);
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 1, 1, 1 }));
}

TEST_F (MatchFinger, ReportsOfTheParameterShowTheTargets)
{
    Tap (0, TargetSpot (0));
    Report (kMatchResultId, 0); // the echo while touching
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 1, 0, 0 }));
    Report (kMatchResultId + 1, 2); // another id
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 1, 0, 0 }));
    // A reported pass marks all three targets although only target 0 was tapped.
    Report (kMatchResultId, 2);
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 1, 1, 1 }));
    Report (kMatchResultId - 1, 0); // another id
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 1, 1, 1 }));
    Report (kMatchResultId, 1); // after a pass: reset from outside
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 0, 0, 0 }));
    EXPECT_TRUE (Recorder().WritesOf (kMatchResultId).size() == 1u); // only the click
}

TEST_F (MatchFinger, ShowingAgainAfterAPassResetsAndWritesZero)
{
    for (int i = 0; i < 3; ++i)
        Tap (0, TargetSpot (i));
    Pump();
    ASSERT_EQ (match->GetTestResult(), ITestModule::Passed);
    // Drops the writes 0, 0, 2 of the pass, so that the later check sees only what showing again
    // writes.
    Recorder().writes.clear();
    recorder->results.clear();
    match->SetVisible (false);
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 1, 1, 1 })); // hiding keeps it
    match->SetVisible (true);
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 0, 0, 0 }));
    EXPECT_EQ (Recorder().WritesOf (kMatchResultId), std::vector<int> { 0 });
    Pump();
    EXPECT_EQ (Verdict (kMatchResultId), 0);
    EXPECT_EQ (match->GetTestResult(), ITestModule::Untested);
    // Checks that the reset was published, but not how often.
    EXPECT_FALSE (recorder->results.empty());
    EXPECT_EQ (TargetLooks(), (std::vector<int> { 0, 0, 0 }));
}

// Has no SetUp of its own, because the one of MatchFinger loads the default skin and insists on
// three targets.
class MatchFingerSkins : public TouchPanelFixture
{
};

TEST_F (MatchFingerSkins, AViewWithoutTargetsStaysUntested)
{
    TouchSkinOptions options;
    // With no targets, "all are touched" would hold trivially; this pins down that an empty set is
    // no pass.
    options.targets = 0;
    ASSERT_NE (nullptr, LoadTouch (TouchSkin (options)).Get());
    const RCPtr<LMatchFingerTestView> match = Match();
    match->SetVisible (true);
    Pump();
    Recorder().writes.clear();
    Tap (0, TargetSpot (0));
    Tap (0, Spot { 150, 150 });
    Pump();
    EXPECT_TRUE (Recorder().writes.empty());
    EXPECT_EQ (match->GetTestResult(), ITestModule::Untested);
}

} // namespace
