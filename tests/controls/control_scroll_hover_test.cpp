// Scrolling moves the hover to the control that comes under a resting
// pointer.
#include "InputTestHelpers.h"

#include <gtest/gtest.h>

namespace control_scroll_hover_test
{

using namespace KZ;
using namespace KZTest;

TEST (ControlScrollHover, ScrollingUnderARestingPointerMovesTheHover)
{
    InputFixture page (Page (Sub ("Framework.Panel", "list",
                                  "XPositionAbs=\"0\" YPositionAbs=\"0\" XSizeAbs=\"100\" YSizeAbs=\"100\"",
                                  Box ("first", 0, 0, 100, 50) + Box ("second", 0, 50, 100, 50))));
    page.Load();
    RCPtr<LControl> list = page.Control ("list");
    RCPtr<LInputProbe> first = page.Probe ("list/first");
    RCPtr<LInputProbe> second = page.Probe ("list/second");
    ASSERT_NE (nullptr, list.Get());
    page.Move (20, 60);
    EXPECT_EQ (second.Get(), page.root->GetHoverControl().Get());

    // The content moves down by 40: the first box comes under the pointer.
    EXPECT_EQ (KZ_OK, list->SetScrollOffset (PointT<double> (0, -40)));
    EXPECT_EQ (first.Get(), page.root->GetHoverControl().Get());
    EXPECT_TRUE (first->IsMouseOver());
    EXPECT_FALSE (second->IsMouseOver());
}

} // namespace control_scroll_hover_test
