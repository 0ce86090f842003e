// Panels route the keys their children leave: Tab among the children (a
// nested panel hands it on past its last child, the root panel wraps),
// Ctrl+Tab never moving the focus, other keys up to the application's
// global hot keys, and keys offered down to sibling panels.
#include "ScrollingTestHelpers.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// Buttons "a" and "c" in the root panel around the panel "nest" with the
// buttons "b1" and "b2"; "side" holds a vertical scroll bar that answers
// the keys its panel offers; it cannot take the focus itself.
std::string Tree()
{
    const std::string nest = Placed ("Framework.Panel", "nest", "LL", 0, 40, 200, 40, "",
                                     Placed ("Framework.Button", "b1", "L14", 0, 0, 50, 20)
                                         + Placed ("Framework.Button", "b2", "L14", 60, 0, 50, 20));
    const std::string side = Placed ("Framework.Panel", "side", "LL", 250, 0, 40, 200, "",
                                     ParamList (CreateParam ("NOT_FOCUSABLE", "true"))
                                         + ScrollBarAt ("bar", true, 0, 0, 100, 16));
    return Placed ("Framework.Button", "a", "L14", 0, 0, 50, 20) + nest
           + Placed ("Framework.Button", "c", "L14", 0, 100, 50, 20) + side;
}

std::string NameOf (const RCPtr<LControl>& control) { return control != nullptr ? control->GetName().GetCString() : "none"; }

} // namespace

TEST (Panel, TabMovesThroughNestedPanelsAndTheRootWraps)
{
    const struct
    {
        const char* from;
        unsigned modifiers;
        const char* to;
    } cases[] = {
        { "nest/b1", 0, "b2" },
        { "nest/b2", 0, "c" },                     // leaves the nested panel after its last child
        { "nest/b1", KeyCode::kFlagShift, "a" },   // and before its first
        { "a", 0, "b1" },                          // into a panel: its first focusable child
        { "c", KeyCode::kFlagShift, "b2" },        // backwards: its last
        { "c", 0, "a" },                           // the root panel wraps
        { "a", KeyCode::kFlagShift, "c" },
        { "nest/b1", KeyCode::kFlagCtrl, "b1" },   // Ctrl+Tab never moves the focus
        { "c", KeyCode::kFlagCtrl, "c" },
        { "nest/b2", KeyCode::kFlagCtrl | KeyCode::kFlagShift, "b2" },
    };
    for (const auto& c : cases)
    {
        ScrollPage page (Tree());
        const RCPtr<LControl> from = page.Get<LControl> (c.from);
        ASSERT_TRUE (from != nullptr) << page.createOutput;
        from->SetFocus (true);
        ASSERT_EQ (from.Get(), page.root->GetFocusedControl().Get()) << c.from;
        page.Key (KeyCode (VKEY_TAB, c.modifiers));
        EXPECT_EQ (c.to, NameOf (page.root->GetFocusedControl())) << c.from << " modifiers " << c.modifiers;
    }
}

TEST (Panel, NestedPanelPassesTabOnPastChildrenThatCannotTakeIt)
{
    const std::string nest = Placed ("Framework.Panel", "nest", "LL", 0, 40, 200, 40, "",
                                     Placed ("Framework.Button", "b1", "L14", 0, 0, 50, 20)
                                         + Placed ("Framework.Panel", "plain", "LL", 60, 0, 50, 20, "",
                                                   ParamList (CreateParam ("NOT_FOCUSABLE", "true"))));
    ScrollPage page (Placed ("Framework.Button", "a", "L14", 0, 0, 50, 20) + nest
                     + Placed ("Framework.Button", "c", "L14", 0, 100, 50, 20));
    const RCPtr<LControl> b1 = page.Get<LControl> ("nest/b1");
    ASSERT_TRUE (b1 != nullptr);
    b1->SetFocus (true);
    page.Key (KeyCode (VKEY_TAB, 0));
    EXPECT_EQ ("c", NameOf (page.root->GetFocusedControl()));
}

TEST (Panel, OnlyFocusableChildKeepsTheFocus)
{
    ScrollPage page (Placed ("Framework.Button", "a", "L14", 0, 0, 50, 20));
    const RCPtr<LControl> a = page.Get<LControl> ("a");
    ASSERT_TRUE (a != nullptr);
    a->SetFocus (true);
    page.Key (KeyCode (VKEY_TAB, 0));
    EXPECT_EQ ("a", NameOf (page.root->GetFocusedControl()));
}

TEST (Panel, UntakenKeyReachesTheGlobalHotKeysOnce)
{
    ScrollPage page (Tree());
    RCPtr<LNameRecorder> application (new LNameRecorder ("app "));
    RCPtr<LNameRecorder> window (new LNameRecorder ("window "));
    page.services.globalHotKeys = new LGlobalHotKeyManager (RCPtr<LNotificationReceiver> (application.Get()));
    page.services.globalHotKeys->AddHotKey (KeyCode::Character ('x'), "NID_X");
    page.services.globalHotKeys->AddHotKey (KeyCode (VKEY_DOWN, 0), "NID_DOWN");
    page.root->GetHotKeys()->AddHotKey (KeyCode::Character ('x'), "NID_WINDOW_X");
    const RCPtr<LControl> b1 = page.Get<LControl> ("nest/b1");
    const RCPtr<LScrollbar> bar = page.Get<LScrollbar> ("side/bar");
    ASSERT_TRUE (b1 != nullptr && bar != nullptr);
    b1->SetFocus (true);

    page.Key (KeyCode::Character ('x'));
    EXPECT_EQ (std::vector<std::string> ({ "app NID_X" }), InputLog()) << "not the window's hot keys";

    // The panel beside offers the key to its bar, which takes it.
    InputLog().clear();
    page.Key (KeyCode (VKEY_DOWN, 0));
    EXPECT_TRUE (InputLog().empty()) << InputLog().front();
    EXPECT_DOUBLE_EQ (0.02, bar->GetValue());

    // Hidden, the bar leaves the key to the application.
    bar->SetVisible (false);
    page.Key (KeyCode (VKEY_DOWN, 0));
    EXPECT_EQ (std::vector<std::string> ({ "app NID_DOWN" }), InputLog());
    page.services.globalHotKeys = nullptr;
}

TEST (Panel, RootPanelHasNoMapAndNestedPanelsListenToTheirParent)
{
    ScrollPage page (Tree());
    const RCPtr<LPanel> top (page.Top());
    const RCPtr<LPanel> nest = page.Get<LPanel> ("nest");
    ASSERT_TRUE (top != nullptr && nest != nullptr);
    EXPECT_TRUE (top->GetPanelHandler() == nullptr);
    ASSERT_TRUE (nest->GetPanelHandler() != nullptr);
    EXPECT_TRUE (nest->GetPanelHandler()->HasHandler (RCPtr<LNotificationDistributor> (top.Get()), "NID_SIBLING_KEY"));
    EXPECT_EQ (KZ_S_FALSE, nest->ProcessKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode (VKEY_TAB, 0), true))));
}
