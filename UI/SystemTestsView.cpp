/*
 * Reaches the test modules among the tab pages by fixed page name, and combines their results from
 * a local list out of which the serial test's module has been taken.
 */
#include "SystemTestsView.h"

namespace KZ
{

LSystemTestsView::LSystemTestsView (const RCPtr<LControl>& parent, const StringT& name)
    : LTabControlTestModuleView (parent, name)
{
}

LSystemTestsView::~LSystemTestsView() = default;

ITestModule::TestResult LSystemTestsView::GetTestResult()
{
    RCPtrArray<ITestModule> modules (GetChildModules());
    const RCPtr<ISerialTest> serial = GetSerialTest();
    const ITestModule* serialModule = dynamic_cast<ITestModule*> (serial.Get());
    // The modules are compared as ITestModule pointers, since ISerialTest is another interface of
    // the same object. With no serial page the cast gives null, nothing is removed and every child
    // module counts.
    if (serialModule != nullptr)
        for (std::uint32_t i = 0; i < modules.GetCount(); ++i)
            if (modules.GetAtConst (i).Get() == serialModule)
            {
                modules.RemoveRange (i, 1);
                break;
            }
    return GetCombinedTestResult (modules);
}

RCPtr<IMemoryTest> LSystemTestsView::GetMemoryTest() { return GetChildModule<IMemoryTest> ("memoryTest"); }
RCPtr<IRTCTest> LSystemTestsView::GetRTCTest() { return GetChildModule<IRTCTest> ("rtcTest"); }
RCPtr<IVersionTest> LSystemTestsView::GetVersionTest() { return GetChildModule<IVersionTest> ("versionTest"); }
RCPtr<ISerialTest> LSystemTestsView::GetSerialTest() { return GetChildModule<ISerialTest> ("serialTest"); }

} // namespace KZ
