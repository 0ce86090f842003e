/*
 * Gives callers typed access to the single device tests. Each getter looks its child up by a fixed
 * name at every call and keeps no pointer, so a renamed child must be renamed here too.
 */
#include "DeviceTestsView.h"

namespace KZ
{

LDeviceTestsView::LDeviceTestsView (const RCPtr<LControl>& parent, const StringT& name)
    : LTabControlTestModuleView (parent, name)
{
}

LDeviceTestsView::~LDeviceTestsView() = default;

RCPtr<IIOTests> LDeviceTestsView::GetIOTests() { return GetChildModule<IIOTests> ("ioTest"); }
RCPtr<IMediaTests> LDeviceTestsView::GetMediaTests() { return GetChildModule<IMediaTests> ("mediaTest"); }
// The name has no "2", unlike the interface; changing it to match the type would ask for another
// child.
RCPtr<IAudioQualityTest2> LDeviceTestsView::GetAudioQualityTest2()
{
    return GetChildModule<IAudioQualityTest2> ("audioQualityTest");
}
RCPtr<IManualAudioAuxTest> LDeviceTestsView::GetManualAudioAuxTest()
{
    return GetChildModule<IManualAudioAuxTest> ("audioAuxTest");
}
RCPtr<IPhantomPowerTest> LDeviceTestsView::GetPhantomPowerTest()
{
    return GetChildModule<IPhantomPowerTest> ("phantomPowerTest");
}
RCPtr<IXLRGroundLiftTest> LDeviceTestsView::GetXLRGroundLiftTest()
{
    return GetChildModule<IXLRGroundLiftTest> ("xlrGroundLiftTest");
}

} // namespace KZ
