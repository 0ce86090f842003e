/*
 * Exercises how LControl keeps its children: joining and moving them, reading them in three
 * orders, swapping and renaming them, and what a bare control answers by default. Tests that need
 * controls write a small skin as text, give it to their own ControlFixture and create "top" or
 * "dialog" from it. Children then come from the skin or from MakeChild, and NamesInOrder reads the
 * result back for comparison. Calls expected to report a problem run inside CapturedStderrOf, so
 * their return codes are checked within the lambda.
 */
#include "ControlTreeHelpers.h"

#include <gtest/gtest.h>

namespace control_tree_test
{

using namespace KZ;
using namespace KZTest;

namespace
{

// Joining the parent happens inside the constructor. A refused name still gives a valid object,
// only one without a parent.
RCPtr<LControl> MakeChild (const RCPtr<LControl>& parent, const char* name)
{
    return RCPtr<LControl> (new LControl (parent, name));
}

std::vector<std::string> NamesInOrder (LControl& parent, int order)
{
    std::vector<std::string> names;
    // GetAt counts positions within the requested order, so index 0 means another child under
    // kTabOrder than under kZOrder.
    for (std::uint32_t i = 0; i < parent.GetChildren().GetCount(); ++i)
        names.push_back (parent.GetChildren().GetAt (i, order)->GetName().GetCString());
    return names;
}

} // namespace

TEST (ControlTree, DuplicateSiblingNameIsRefusedAndTheControlStaysParentless)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top")));
    RCPtr<LControl> top = app.Create ("top");
    ASSERT_NE (nullptr, top.Get());
    RCPtr<LControl> first = MakeChild (top, "a");
    RCPtr<LControl> second;
    // A constructor has no return code, so the refusal shows only in the log and in the null
    // parent.
    const std::string log = CapturedStderrOf ([&] { second = MakeChild (top, "a"); });
    EXPECT_NE (std::string::npos, log.find ("JUCE Assertion failure"));
    EXPECT_EQ (nullptr, second->GetParent().Get());
    EXPECT_EQ (1u, top->GetChildren().GetCount());
    // Adding the same object directly does give a code, and the count stays 1.
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_FAIL, top->GetChildren().Add (second)); });
    EXPECT_EQ (1u, top->GetChildren().GetCount());

    // The same name under another parent is fine; moving appends at the end.
    RCPtr<LControl> other = MakeChild (first, "a");
    EXPECT_EQ (first.Get(), other->GetParent().Get());
    // Setting the parent a control already has changes nothing and answers KZ_S_FALSE.
    EXPECT_EQ (KZ_S_FALSE, other->SetParent (first));
    RCPtr<LControl> b = MakeChild (top, "b");
    // SetParent also takes "b" out of "top", whose count falls from 2 back to 1.
    EXPECT_EQ (KZ_OK, b->SetParent (first));
    EXPECT_EQ ((std::vector<std::string> { "a", "b" }), NamesInOrder (*first, kNaturalOrder));
    EXPECT_EQ (1u, top->GetChildren().GetCount());
}

TEST (ControlTree, ChildTakesTheStringTableOfItsParentsClass)
{
    // The table key is the parent's class, a bar and the child's own name.
    const std::string strings = "<S><StringTable ID=\"Framework.Panel|okButton\"><String ID=\"LABEL\">"
                                "<Locale LCID=\"9\">OK</Locale></String></StringTable></S>";
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "dialog", "", Sub ("Framework.Panel", "okButton"))), strings);
    RCPtr<LControl> dialog = app.Create ("dialog");
    ASSERT_NE (nullptr, dialog.Get());
    RCPtr<LControl> ok = dialog->FindChild ("okButton");
    ASSERT_NE (nullptr, ok.Get());
    ASSERT_NE (nullptr, ok->GetStringTable().Get());
    EXPECT_EQ ("OK", ok->GetText());
    EXPECT_EQ (nullptr, dialog->GetStringTable().Get());
}

TEST (ControlTree, TabOrderByTabStopAndZOrderWithClippedChildrenFirst)
{
    // TabStop gives b and d (1) before a and c (3). By Z_Order alone b (-5) would lead, but it is
    // not clipped to its parent, so it follows the clipped a (0), d (1) and c (2).
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top", "",
                                     Sub ("Framework.Panel", "a", "TabStop=\"3\" Z_Order=\"0\"")
                                         + Sub ("Framework.Panel", "b", "TabStop=\"1\" ClipToParent=\"false\" Z_Order=\"-5\"")
                                         + Sub ("Framework.Panel", "c", "TabStop=\"3\" Z_Order=\"2\"")
                                         + Sub ("Framework.Panel", "d", "TabStop=\"1\" Z_Order=\"1\""))));
    RCPtr<LControl> top = app.Create ("top");
    ASSERT_EQ (4u, top->GetChildren().GetCount());
    EXPECT_EQ ((std::vector<std::string> { "b", "d", "a", "c" }), NamesInOrder (*top, kTabOrder));
    EXPECT_EQ ((std::vector<std::string> { "a", "d", "c", "b" }), NamesInOrder (*top, kZOrder));
    EXPECT_EQ (1, top->GetOutsideDrawingCount());

    // Making "a" not focusable turns its TabStop negative: it leads the tab order.
    top->FindChild ("a")->SetNotFocusable (true);
    EXPECT_EQ ((std::vector<std::string> { "a", "b", "d", "c" }), NamesInOrder (*top, kTabOrder));
    // IndexOfChild is the reverse of GetAt: "d" is third in the new tab order, so 2.
    EXPECT_EQ (2, top->IndexOfChild (top->FindChild ("d").Get(), kTabOrder));

    // Four children end at position 3. A bad position and an unknown order both throw.
    EXPECT_THROW (top->GetChildren().GetAt (4, kNaturalOrder), std::exception);
    EXPECT_THROW (top->GetChildren().GetAt (0, 7), std::exception);

    // Clipping on and off again leaves the counts as they were.
    RCPtr<LControl> c = top->FindChild ("c");
    c->SetClipToParent (false);
    EXPECT_EQ (2, top->GetOutsideDrawingCount());
    c->SetClipToParent (true);
    EXPECT_EQ (1, top->GetOutsideDrawingCount());
}

TEST (ControlTree, SwapModeOneKeepsVisibilityEnabledStateAndAbsValuesWithTheObject)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top", "",
                                     Sub ("Framework.Panel", "a", "XPosition=\"10\" Z_Order=\"1\"")
                                         + Sub ("Framework.Panel", "b", "XPosition=\"20\" Z_Order=\"2\""))));
    // Each mode gets freshly created controls, because a swap changes names and layouts.
    for (int mode : { 0, 1 })
    {
        RCPtr<LControl> top = app.Create ("top");
        RCPtr<LControl> a = top->FindChild ("a");
        RCPtr<LControl> b = top->FindChild ("b");
        // One control is hidden and the other disabled, so the checks can tell which object's
        // state ended up where.
        a->SetVisible (false);
        b->SetEnabled (false);
        // Read before the swap, since mode 0 exchanges these values.
        const double aAbs = a->GetLayout()->XPositionAbs;
        const double bAbs = b->GetLayout()->XPositionAbs;
        ASSERT_EQ (KZ_OK, top->SwapChildren (0, 1, mode)) << mode;
        // The objects changed places; each place kept its name.
        EXPECT_EQ (b.Get(), top->GetChildren().GetAt (0).Get());
        EXPECT_EQ ("a", b->GetName());
        EXPECT_EQ ("b", a->GetName());
        // Z_Order belongs to the place in both modes: b takes over 1 and a takes over 2.
        EXPECT_EQ (1, b->GetLayout()->Z_Order) << mode;
        EXPECT_EQ (2, a->GetLayout()->Z_Order) << mode;
        if (mode == 0)
        {
            // In mode 0 the state belongs to the place too: a becomes visible and disabled, as b
            // was.
            EXPECT_TRUE (a->IsVisible());
            EXPECT_FALSE (a->IsEnabled());
            EXPECT_EQ (bAbs, a->GetLayout()->XPositionAbs);
        }
        else
        {
            EXPECT_FALSE (a->IsVisible());
            EXPECT_TRUE (a->IsEnabled());
            EXPECT_FALSE (b->IsEnabled());
            EXPECT_EQ (aAbs, a->GetLayout()->XPositionAbs);
            EXPECT_EQ (bAbs, b->GetLayout()->XPositionAbs);
        }
        // With two children, position 2 is out of range in either mode.
        EXPECT_EQ (KZ_E_INVALIDARG, top->SwapChildren (0, 2, mode));
    }
}

TEST (ControlTree, RenameChildRewritesLaterSiblingsReferences)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top")));
    RCPtr<LControl> top = app.Create ("top");
    RCPtr<LControl> before = MakeChild (top, "before");
    RCPtr<LControl> target = MakeChild (top, "old");
    RCPtr<LControl> after = MakeChild (top, "after");
    // Both siblings get the same references, so only their position relative to the target can
    // make a difference.
    for (const RCPtr<LControl>& c : { before, after })
    {
        c->SetVisible (true); // gives it a layout
        c->GetLayout()->XPositionControl = "old";
        c->GetLayout()->YSizeControl = "old";
        c->GetLayout()->XMaxSizeControl = "other";
    }
    EXPECT_EQ (KZ_S_FALSE, top->RenameChild (target, "old"));
    // "after" is already the name of a sibling; in the next call "top" is not a child of itself.
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_FAIL, top->RenameChild (target, "after")); });
    CapturedStderrOf ([&] { EXPECT_EQ (KZ_E_INVALIDARG, top->RenameChild (top, "x")); });
    EXPECT_EQ (KZ_OK, top->RenameChild (target, "new"));
    EXPECT_EQ ("new", target->GetName());
    EXPECT_EQ ("new", after->GetLayout()->XPositionControl);
    EXPECT_EQ ("new", after->GetLayout()->YSizeControl);
    EXPECT_EQ ("other", after->GetLayout()->XMaxSizeControl);
    // "before" precedes the renamed child, so its reference is left alone.
    EXPECT_EQ ("old", before->GetLayout()->XPositionControl);
}

TEST (ControlTree, DefaultsOfTheBaseControl)
{
    ControlFixture app (SkinOf (Sub ("Framework.Panel", "top")));
    RCPtr<LControl> top = app.Create ("top");
    const std::string text = ExceptionTextOf ([&] { top->PerformEdit (1); });
    // Only the start of the message is compared; what follows the last colon is free to vary.
    EXPECT_EQ (0u, text.find ("Logic Error : LControl::PerformEdit must be overridden :  : ")) << text;
    CapturedStderrOf ([&] {
        EXPECT_EQ (0, top->CanPerformEdit (1));
        EXPECT_EQ (KZ_E_FAIL, top->OnDrop (nullptr));
        // Scale 1 refuses a minimum of 0, and 2 is not an accepted scale.
        EXPECT_EQ (KZ_E_INVALIDARG, top->SetValueRange (1, 0.0, 10.0));
        EXPECT_EQ (KZ_E_INVALIDARG, top->SetValueRange (2, 1.0, 2.0));
    });
    // Scale 0 accepts a range that runs downwards.
    EXPECT_EQ (KZ_OK, top->SetValueRange (0, 5.0, -5.0));
    EXPECT_EQ (4503599627370496.0, top->GetScrollLimits().width);
    EXPECT_EQ (1, top->AcceptsTextInput());
    EXPECT_EQ (KZ_OK, top->SetText ("x"));
    EXPECT_EQ (KZ_S_FALSE, top->SetText ("x"));
    EXPECT_FALSE (top->IsDropTarget());
    EXPECT_EQ (KZ_S_FALSE, top->ProcessKey (nullptr));

    struct Record
    {
        std::int32_t index, key;
    };
    // Record a is smaller in both fields, so it compares as -1, the reverse as 1 and a record with
    // itself as 0.
    Record a { 0, -3 }, b { 1, 7 };
    EXPECT_EQ (-1, LControl::SortOrderCompare (&a, &b));
    EXPECT_EQ (1, LControl::SortOrderCompare (&b, &a));
    EXPECT_EQ (0, LControl::SortOrderCompare (&a, &a));
}

TEST (ControlTree, BooleanCreateParameterTexts)
{
    const struct
    {
        // Surrounding white space and letter case are ignored, but the whole word must match:
        // "truely" fails although it starts with "true".
        const char* text;
        bool expected;
    } cases[] = { { " TRUE\n", true }, { "true", true }, { "\tTrue\r\n", true }, { "truely", false },
                  { "1", false },      { "", false },    { "false", false } };
    for (const auto& c : cases)
        EXPECT_EQ (c.expected, LControl::IsTrueText (c.text)) << c.text;
}

} // namespace control_tree_test
