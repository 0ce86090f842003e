/*
 * Each getter looks its test up through GetChildModule on every call, by a literal name and an
 * interface type, and this class stores none of the results.
 */
#include "UITestsView.h"

namespace KZ
{

LUITestsView::LUITestsView (const RCPtr<LControl>& parent, const StringT& name) : LTabControlTestModuleView (parent, name)
{
}

LUITestsView::~LUITestsView() = default;

// The name and the interface must both fit the same page, here and below.
RCPtr<ISwitchesTest> LUITestsView::GetSwitchesTest() { return GetChildModule<ISwitchesTest> ("switchTest"); }
RCPtr<IEncodersTest> LUITestsView::GetEncodersTest() { return GetChildModule<IEncodersTest> ("encoderTest"); }
RCPtr<IPotsTest> LUITestsView::GetPotsTest() { return GetChildModule<IPotsTest> ("potTest"); }
RCPtr<ILEDTest> LUITestsView::GetLEDTest() { return GetChildModule<ILEDTest> ("ledTest"); }
RCPtr<IDisplayTest> LUITestsView::GetDisplayTest() { return GetChildModule<IDisplayTest> ("displayTest"); }
RCPtr<ICTPTest> LUITestsView::GetCTPTest() { return GetChildModule<ICTPTest> ("ctpTest"); }

} // namespace KZ
