/*
 * Loads small pages into a root window and checks where the keyboard focus goes when it is set,
 * refused, moved by Tab or taken from a control that is hidden or disabled, and who is offered a
 * key. The pages have fixed tab stops, so each expected target can be read off them. The focus is
 * compared as the name of one control or as the chain from the root control down to it. Key offers
 * are read from a log shared by the probes and recorders, which is cleared before a key when
 * earlier entries would disturb the comparison.
 */
#include "InputTestHelpers.h"

#include "System/KeyUtils.h"

#include <gtest/gtest.h>

namespace control_focus_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

using Log = std::vector<std::string>;

const KeyCode kTab = KeyCode::VirtualKey (VKEY_TAB);
const KeyCode kShiftTab = KeyCode::VirtualKey (VKEY_TAB, KeyCode::kFlagShift);
const KeyCode kCtrlTab = KeyCode::VirtualKey (VKEY_TAB, KeyCode::kFlagCtrl);

// a, then a panel "box" holding b1 and b2, then c; all in tab order.
std::string TabPage (const std::string& extraForB2 = "")
{
    // Positions inside "box" count from its own corner: b2 at 60,0 in a box at 0,30 covers 60 to
    // 109 across and 30 to 49 down on the page. The numbers matter where a test presses on b2.
    return Page (Box ("a", 0, 0, 50, 20, "TabStop=\"1\"")
                 + Box ("box", 0, 30, 200, 50, "TabStop=\"2\"",
                        Box ("b1", 0, 0, 50, 20, "TabStop=\"1\"") + Box ("b2", 60, 0, 50, 20, "TabStop=\"2\"", extraForB2),
                        "Framework.Panel")
                 + Box ("c", 0, 100, 50, 20, "TabStop=\"3\""));
}

// The same page under a plain control instead of a root panel: keys that
// reach the top go to the window (its next window, its hot keys).
std::string WithPlainRoot (std::string page)
{
    // This text has to match what Page writes for its root, character for character: if it is not
    // found, replace throws std::out_of_range.
    const std::string panel = "Class=\"Framework.Panel\" Name=\"top\"";
    page.replace (page.find (panel), panel.size(), "Class=\"Test.Probe\" Name=\"top\"");
    return page;
}

// The focus chain: every control that has or contains the focus.
std::string Chain (InputFixture& page)
{
    // Walks down by focused child until there is none. A star marks the control that has the focus
    // itself and each name is followed by a blank, so b2 focused inside box reads "top box b2* ",
    // with the last blank included.
    std::string chain;
    RCPtr<LControl> control = page.root->GetRootControl();
    while (control != nullptr)
    {
        chain += std::string (control->GetName().GetCString()) + (control->HasFocus() ? "*" : "") + " ";
        control = control->GetFocusedChild();
    }
    return chain;
}

} // namespace

TEST (ControlFocus, TheRootControlFocusesItsFirstControlAndOnlyOneControlHasTheFocus)
{
    InputFixture page (TabPage());
    page.Load();
    EXPECT_EQ ("a", page.Focused());
    EXPECT_EQ ("top a* ", Chain (page));
    EXPECT_TRUE (page.root->GetRootControl()->ContainsFocus());
    EXPECT_FALSE (page.root->GetRootControl()->HasFocus());

    EXPECT_EQ (KZ_OK, page.Probe ("box/b2")->SetFocus (true));
    EXPECT_EQ ("top box b2* ", Chain (page));
    EXPECT_FALSE (page.Probe ("a")->HasOrContainsFocus());
    EXPECT_EQ ("a", std::string (page.root->GetPrevFocusedControl()->GetName().GetCString()));
    // The mask leaves just the two focus bits: 1 for having the focus and 2 for containing it. A
    // control shows one or the other here, so b2 gives 1 and its container gives 2.
    EXPECT_EQ (0x1u, page.Probe ("box/b2")->ComputeConditions() & 0x3);
    EXPECT_EQ (0x2u, page.Control ("box")->ComputeConditions() & 0x3);

    // A container is not focused itself: it hands the focus on.
    page.Probe ("c")->SetFocus (true);
    // The focus returns to b2, which had it last inside box, and not to b1, which comes first in
    // tab order.
    EXPECT_EQ (KZ_OK, page.Control ("box")->SetFocus (false));
    EXPECT_EQ ("top box b2* ", Chain (page));
}

TEST (ControlFocus, AControlThatRefusesToLetGoKeepsTheFocus)
{
    struct LStubborn : LInputProbe
    {
        using LInputProbe::LInputProbe;
        // The control that has the focus is asked before it moves. False makes the other control's
        // SetFocus fail and leaves the focus where it was.
        bool CanReleaseFocus (bool) override { return false; }
    };
    InputFixture page (Page (Box ("a", 0, 0, 50, 20, "TabStop=\"1\"", "", "Test.Stubborn") + Box ("b", 0, 30, 50, 20, "TabStop=\"2\"")));
    // Has to come before Load, which creates the controls and needs the class by then.
    page.app.services.factory->RegisterClass ("Test.Stubborn", &ControlCreator<LStubborn>);
    page.Load();
    ASSERT_EQ ("a", page.Focused());
    EXPECT_EQ (KZ_E_FAIL, page.Probe ("b")->SetFocus (true));
    EXPECT_EQ ("a", page.Focused());
}

TEST (ControlFocus, DisablingOrHidingMovesTheFocusToTheParentsFirstFocusableControl)
{
    // The new place is looked for in the parent of the control that changed, not of the one that
    // had the focus. Disabling b2 stays inside box and gives b1; hiding box while b1 has the focus
    // looks in top and gives a.
    const struct
    {
        const char* focus;
        const char* change;
        bool hide;
        const char* expected;
    } cases[] = {
        { "box/b2", "box/b2", false, "top box b1* " },
        { "box/b2", "box/b2", true, "top box b1* " },
        { "box/b1", "box", true, "top a* " },
        { "c", "c", false, "top a* " },
    };
    for (const auto& c : cases)
    {
        InputFixture page (TabPage());
        page.Load();
        page.Probe (c.focus)->SetFocus (true);
        RCPtr<LControl> changed = page.Control (c.change);
        if (c.hide)
            EXPECT_FALSE (changed->SetVisible (false));
        else
            changed->SetEnabled (false);
        EXPECT_EQ (c.expected, Chain (page)) << c.change;
        EXPECT_FALSE (changed->HasOrContainsFocus()) << c.change;
    }
}

TEST (ControlFocus, NotFocusableControlsAreSkippedAndAPressOnOneFocusesItsParentsChoice)
{
    InputFixture page (TabPage (ParamList (CreateParam ("NOT_FOCUSABLE", "true"))));
    page.Load();
    RCPtr<LInputProbe> b2 = page.Probe ("box/b2");
    EXPECT_TRUE (b2->IsNotFocusable (true));
    EXPECT_FALSE (b2->IsFocusable());
    // Being not focusable is kept in the sign of the tab stop. The value itself is not lost: once
    // b2 is focusable again its tab stop reads 2 as before.
    EXPECT_LT (b2->GetLayout()->TabStop, 0);

    page.Probe ("box/b1")->SetFocus (true);
    // b2 would be next but is skipped. As it is also the last control in box, Tab leaves the box
    // and reaches c.
    page.Key (kTab);
    EXPECT_EQ ("c", page.Focused());

    // Pressing it leaves the focus with a control that can have it.
    page.Move (70, 35);
    page.Press (70, 35);
    page.Release (70, 35);
    EXPECT_EQ ("top box b1* ", Chain (page));

    // Focusable again while its parent does not have the focus: no change.
    b2->SetNotFocusable (false);
    EXPECT_EQ (2, b2->GetLayout()->TabStop);
    EXPECT_EQ ("b1", page.Focused());
}

TEST (ControlTabKeys, TabLeavesAContainerAtItsEndAndWrapsAtTheRoot)
{
    // Tab walks through box as if its controls were part of the page: a, b1, b2, c and back to a.
    // Shift+Tab enters box at its last control, so c goes to b2, and leaves it from the first, so
    // b1 goes to a.
    const struct
    {
        const char* from;
        KeyCode key;
        const char* to;
    } cases[] = {
        { "a", kTab, "b1" },           { "box/b1", kTab, "b2" },     { "box/b2", kTab, "c" },
        { "c", kTab, "a" },            { "a", kShiftTab, "c" },      { "c", kShiftTab, "b2" },
        { "box/b1", kShiftTab, "a" },  { "box/b1", kCtrlTab, "b1" }, { "box/b2", kCtrlTab, "b2" },
        { "c", kCtrlTab, "c" }, // Ctrl+Tab never moves the focus among panels
    };
    for (const auto& c : cases)
    {
        InputFixture page (TabPage());
        page.Load();
        page.Probe (c.from)->SetFocus (true);
        page.Key (c.key);
        EXPECT_EQ (c.to, page.Focused()) << c.from << " " << c.key.code;
    }
}

TEST (ControlTabKeys, AControlThatWantsTabKeepsIt)
{
    InputFixture page (TabPage (ParamList (CreateParam ("WANTS_TAB", "true"))));
    page.Load();
    page.Probe ("box/b2")->SetFocus (true);
    page.Key (kTab);
    EXPECT_EQ ("b2", page.Focused());
    // The key reaches the control itself and nobody else logs it, so wanting Tab means that the
    // control processes it in place of the focus move.
    EXPECT_EQ ((Log { "ProcessKey b2" }), InputLog());
}

TEST (ControlTabKeys, TabPastTheLastControlActivatesTheNextWindow)
{
    InputFixture first (WithPlainRoot (TabPage()));
    first.Load();
    FakeOSWindow otherWindow;
    otherWindow.active = false;
    RCPtr<LRootWindow> other (new LRootWindow (nullptr, &otherWindow));
    // The list of windows belongs to the application and not to the test. Both windows are
    // therefore taken out again at the end, before the local fakes behind them are destroyed.
    FrameworkApp::AddRootWindow (first.root);
    FrameworkApp::AddRootWindow (other);

    first.Probe ("c")->SetFocus (true);
    first.Key (kTab);
    // Tab on the last control asks the other window for the focus. The count goes to 1 here and to
    // 2 for Shift+Tab on the first control, and it stays 2 once the window is modal.
    EXPECT_EQ (1, otherWindow.focusRequests);
    EXPECT_EQ (0, first.window.focusRequests);
    // Backward from the first window wraps to the last one as well.
    first.Probe ("a")->SetFocus (true);
    first.Key (kShiftTab);
    EXPECT_EQ (2, otherWindow.focusRequests);
    // A modal window keeps the focus.
    first.window.modal = true;
    first.Probe ("c")->SetFocus (true);
    first.Key (kTab);
    EXPECT_EQ (2, otherWindow.focusRequests);

    FrameworkApp::RemoveRootWindow (other.Get());
    FrameworkApp::RemoveRootWindow (first.root.Get());
}

TEST (ControlSiblingKeys, AKeyIsOfferedToTheSiblingsAfterTheSourceThenBeforeItNeverToTheSource)
{
    const std::string sibling = ParamList (CreateParam ("SIBLING", "true"));
    const struct
    {
        const char* source;
        Log offered;
    } cases[] = {
        { "B", { "sibling A", "sibling C" } },
        { "A", { "sibling C", "sibling B" } },
        { "C", { "sibling B", "sibling A" } },
    };
    for (const auto& c : cases)
    {
        // The boxes are listed as A, C, B while their tab stops run A, B, C, which tells the two
        // orders apart. The offers follow the listed order: from C come B after it and then A
        // before it. From B, the last one, come A and C.
        InputFixture page (Page (Box ("A", 0, 0, 20, 20, "TabStop=\"1\"", sibling)
                                 + Box ("C", 0, 60, 20, 20, "TabStop=\"3\"", sibling)
                                 + Box ("B", 0, 30, 20, 20, "TabStop=\"2\"", sibling)));
        page.Load();
        page.Probe (c.source)->SetFocus (true);
        InputLog().clear();
        page.Key (KeyCode::Character ('x'));
        // Keeps just the entries that begin with "sibling": rfind with position 0 can match at the
        // start only. Other entries, such as those of the source itself, do not count.
        Log offered;
        for (const std::string& entry : InputLog())
            if (entry.rfind ("sibling", 0) == 0)
                offered.push_back (entry);
        EXPECT_EQ (c.offered, offered) << c.source;
    }
}

TEST (ControlSiblingKeys, ALocalHotKeyOfASiblingTakesTheKeyBeforeTheWindowHotKeys)
{
    // F4 is given twice, as a local key of "other" and as a key of the window, so the test shows
    // which of the two is served first.
    const std::string strings = "<S><StringTable ID=\"Test.Probe|other\"><String ID=\"LHK.NID_TEST_LOCAL\">"
                                "<Locale LCID=\"9\">VKEY_F4</Locale></String></StringTable>"
                                "<StringTable ID=\"KZTest|top\"><String ID=\"GHK.NID_TEST_GLOBAL\">"
                                "<Locale LCID=\"9\">VKEY_F4</Locale></String></StringTable></S>";
    InputFixture page (WithPlainRoot (Page (Box ("focus", 0, 0, 20, 20, "TabStop=\"1\"")
                                            + Box ("other", 0, 30, 20, 20, "TabStop=\"2\""))),
                       strings);
    page.Load();
    ASSERT_EQ ("focus", page.Focused());
    RCPtr<LControl> other = page.root->GetRootControl()->FindChild ("other");
    ASSERT_TRUE (other->HasLocalHotKey ("NID_TEST_LOCAL"));
    // Both hot keys must really exist. Otherwise the first check below would pass simply because
    // the window had nothing to do for F4.
    ASSERT_FALSE (page.root->GetHotKeys()->FindActionForKey (KeyCode::VirtualKey (VKEY_F4)).IsEmpty());
    RCPtr<LNameRecorder> recorder (new LNameRecorder ("to window: "));
    recorder->Listen (RCPtr<LNotificationDistributor> (page.root.Get()), { "NID_TEST_GLOBAL" });

    InputLog().clear();
    page.Key (KeyCode::VirtualKey (VKEY_F4));
    // Window hot keys run from the queue, so without this tick an entry missing from the log would
    // prove nothing.
    page.Tick();
    EXPECT_EQ ((Log { "ProcessKey focus" }), InputLog()); // taken by the sibling, not posted to the window

    // Hidden, the sibling does not take it: the window's hot key does.
    other->SetVisible (false);
    InputLog().clear();
    page.Key (KeyCode::VirtualKey (VKEY_F4));
    page.Tick();
    EXPECT_EQ ((Log { "ProcessKey focus", "to window: NID_TEST_GLOBAL" }), InputLog());
}

} // namespace control_focus_test
