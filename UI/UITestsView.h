#pragma once

#include "RootModuleInterface.h"
#include "TestAppCommon/TabControlTestModuleView.h"

namespace KZ
{

//==============================================================================
// The user-interface tests page: one tab per test; the parameter tree
// reaches each test through its page of a fixed name.
class LUITestsView : public LTabControlTestModuleView, public IUITests
{
public:
    LUITestsView (const RCPtr<LControl>& parent, const StringT& name);
    ~LUITestsView() override;

    RCPtr<ISwitchesTest> GetSwitchesTest() override;
    RCPtr<IEncodersTest> GetEncodersTest() override;
    RCPtr<IPotsTest> GetPotsTest() override;
    RCPtr<ILEDTest> GetLEDTest() override;
    RCPtr<IDisplayTest> GetDisplayTest() override;
    RCPtr<ICTPTest> GetCTPTest() override;
};

} // namespace KZ
