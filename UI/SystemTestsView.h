#pragma once

#include "RootModuleInterface.h"
#include "TestAppCommon/TabControlTestModuleView.h"

namespace KZ
{

//==============================================================================
// The system tests page: one tab per test, reached by fixed page names. Its
// result leaves the serial-number test out, so that "everything passed"
// can unlock the serial scan before the serial test itself has run.
class LSystemTestsView : public LTabControlTestModuleView, public ISystemTests
{
public:
    LSystemTestsView (const RCPtr<LControl>& parent, const StringT& name);
    ~LSystemTestsView() override;

    // The combination of every child module but "serialTest".
    TestResult GetTestResult() override;

    RCPtr<IMemoryTest> GetMemoryTest() override;
    RCPtr<IRTCTest> GetRTCTest() override;
    RCPtr<IVersionTest> GetVersionTest() override;
    RCPtr<ISerialTest> GetSerialTest() override;
};

} // namespace KZ
