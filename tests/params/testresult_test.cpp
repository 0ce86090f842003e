// Test results read from the parameter tree and combined.

#include "RootModuleInterface.h"
#include "TestResultParameters.h"

#include "EngineFixture.h"

using namespace KZ;
using namespace KZTest;

namespace
{

// A view of the tree that is also a test module (as the views are).
class ResultView : public IIOTests, public ITestModule
{
public:
    // A fixed answer, so a Passed or Failed in the tests below can only have come from the
    // parameters.
    TestResult GetTestResult() override { return Untested; }
    void ResetTestResult() override {}
};

// A module of the tree that tests nothing.
class PlainView : public IIOTests
{
};

} // namespace

TEST (TestResultsFromParameters, ResultParametersOfSubTestsAreCombined)
{
    // Kept in this order so that destruction runs backwards: the engine goes first, then the
    // loader's directory is reset, then the directory is removed.
    TemporaryDirectory empty;
    LibraryDirectoryScope scope (empty.GetPath());
    EngineFixture<> fixture;
    CapturedStderrOf ([&] { fixture.engine->Start (0); });
    // ReadTestResultFromParameters is given no engine, so it depends on this registration. The
    // fixture's destructor clears it before releasing the engine.
    SetApplicationRootModuleEngine (fixture.engine.Get());

    const RCPtr<ResultView> view (new ResultView());
    // Offsets are added to this base of 40, so 0 and 2 read the parameters 40 and 42.
    view->Init (nullptr, 40, 0);
    Array<unsigned long> offsets;
    offsets.Add (0);
    offsets.Add (2);

    struct Case
    {
        int at40;
        int at42;
        ITestModule::TestResult expected;
    };
    // Passed needs both values to be Passed. One Failed beside a Passed gives Failed, while a
    // Testing or Untested beside a Passed gives Untested.
    const Case cases[] = {
        { ITestModule::Passed, ITestModule::Passed, ITestModule::Passed },
        { ITestModule::Passed, ITestModule::Failed, ITestModule::Failed },
        { ITestModule::Passed, ITestModule::Testing, ITestModule::Untested },
        { ITestModule::Untested, ITestModule::Passed, ITestModule::Untested },
    };
    for (const Case& c : cases)
    {
        fixture.engine->SetParamValue (Descriptor (40), Int8 (c.at40));
        fixture.engine->SetParamValue (Descriptor (42), Int8 (c.at42));
        // A value at 41 must not count: only the offsets are read.
        fixture.engine->SetParamValue (Descriptor (41), Int8 (ITestModule::Failed));
        // Inconclusive is expected by none of the cases, so an output that was never written shows
        // up as a failure.
        ITestModule::TestResult combined = ITestModule::Inconclusive;
        EXPECT_TRUE (ReadTestResultFromParameters (RCPtr<LParameterizedModule> (view), offsets, combined));
        EXPECT_EQ (c.expected, combined) << c.at40 << ", " << c.at42;
    }

    // Untouched parameters read as Untested.
    view->Init (nullptr, 25, 0);
    ITestModule::TestResult combined = ITestModule::Inconclusive;
    // With the base now 25, the offsets read 25 and 27, which this test has not set. The call
    // still succeeds.
    EXPECT_TRUE (ReadTestResultFromParameters (RCPtr<LParameterizedModule> (view), offsets, combined));
    EXPECT_EQ (ITestModule::Untested, combined);

    // No offsets: nothing to combine.
    combined = ITestModule::Inconclusive;
    // Returning false leaves the output as it was, so callers have to look at the return value
    // before using combined.
    EXPECT_FALSE (ReadTestResultFromParameters (RCPtr<LParameterizedModule> (view), Array<unsigned long>(), combined));
    EXPECT_EQ (ITestModule::Inconclusive, combined);
}

TEST (TestResultsFromParameters, OnlyTestModulesWithAnEngineHaveAResult)
{
    Array<unsigned long> offsets;
    offsets.Add (0);
    // Shared by the four calls below and checked once at the end, which shows that none of them
    // wrote to it.
    ITestModule::TestResult combined = ITestModule::Inconclusive;

    // Not a test module: false, silently.
    const RCPtr<PlainView> plain (new PlainView());
    std::string written = CapturedStderrOf (
        [&] { EXPECT_FALSE (ReadTestResultFromParameters (RCPtr<LParameterizedModule> (plain), offsets, combined)); });
    EXPECT_EQ ("", written);
    // A null module is refused in the same way as one that is not a test module.
    EXPECT_FALSE (ReadTestResultFromParameters (RCPtr<LParameterizedModule>(), offsets, combined));

    // No engine: false, reported.
    const RCPtr<ResultView> view (new ResultView());
    written = CapturedStderrOf (
        [&] { EXPECT_FALSE (ReadTestResultFromParameters (RCPtr<LParameterizedModule> (view), offsets, combined)); });
    EXPECT_TRUE (IsAssertionFrom (written, "RootModuleEngine.cpp")) << written;
    // The report must also name the file that asked for the engine, not just the one where the
    // assertion is raised.
    EXPECT_NE (std::string::npos, written.find ("TestResultParameters.cpp")) << written;
    EXPECT_EQ (ITestModule::Inconclusive, combined);
}
