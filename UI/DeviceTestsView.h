#pragma once

#include "RootModuleInterface.h"
#include "TestAppCommon/TabControlTestModuleView.h"

namespace KZ
{

//==============================================================================
// The device tests page: one tab per test, reached by fixed page names.
class LDeviceTestsView : public LTabControlTestModuleView, public IDeviceTests
{
public:
    LDeviceTestsView (const RCPtr<LControl>& parent, const StringT& name);
    ~LDeviceTestsView() override;

    RCPtr<IIOTests> GetIOTests() override;
    RCPtr<IMediaTests> GetMediaTests() override;
    RCPtr<IAudioQualityTest2> GetAudioQualityTest2() override;
    RCPtr<IManualAudioAuxTest> GetManualAudioAuxTest() override;
    RCPtr<IPhantomPowerTest> GetPhantomPowerTest() override;
    RCPtr<IXLRGroundLiftTest> GetXLRGroundLiftTest() override;
};

} // namespace KZ
