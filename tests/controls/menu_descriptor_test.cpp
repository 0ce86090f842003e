// Menu descriptors: editing, item state, deep copies and the tree built from
// dotted string-table paths.
#include "Controls/MenuDescriptor.h"
#include "CoreTestHelpers.h"
#include "ControlsTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace menu_descriptor_test
{

using namespace KZ;
using KZTest::CountAssertions;
using KZTest::CapturedStderrOf;

namespace
{

// Each pair gives the dotted path first and the menu text second. The order in the braces must be
// kept, because the builder expects rising indexes, and the out-of-order case below loses an entry
// for that reason.
MenuPathList Paths (const std::vector<std::pair<const char*, const char*>>& pairs)
{
    MenuPathList list;
    for (const auto& p : pairs)
        list.Add (Pair<StringT, StringT> (p.first, p.second));
    return list;
}

// "Text[Command]" per item, submenus in braces, separators "-".
std::string Describe (LMenuDescriptor& menu)
{
    // An item descriptor is itself a menu descriptor, so the same function prints each level by
    // calling itself. An empty menu gives an empty string.
    std::string out;
    for (std::uint32_t i = 0; i < menu.GetItemCount(); ++i)
    {
        const RCPtr<LMenuItemDescriptor>& item = menu.GetItem (i);
        // Testing the output rather than the index works because each item writes at least one
        // character: "-" for a separator, "[]" for an item with neither text nor command.
        if (! out.empty())
            out += " ";
        // A separator's text is not printed, so a test that cares about it has to read Text
        // itself, as MenuState does.
        if (item->IsSeparator)
            out += "-";
        else
            out += std::string (item->Text.GetCString()) + "[" + item->Command.GetCString() + "]";
        // The braces come after the item's own text and command. A submenu built from a path has
        // no command, so "0.File." holding "File.0.Open" prints as File[]{Open[Open]}.
        if (item->IsSubmenu())
            out += "{" + Describe (*item) + "}";
    }
    return out;
}


// One row of the table: the paths go through Paths into the builder, and the result is compared as
// the one-line text that Describe gives.
struct BuildCase
{
    const char* what;
    std::vector<std::pair<const char*, const char*>> paths;
    const char* expected;
    // How many assertion reports the build must write to stderr. Zero matters as much as the rest:
    // it shows that the input is accepted without complaint.
    int assertions;
};

class BuildFromPaths : public testing::TestWithParam<BuildCase>
{
};

TEST_P (BuildFromPaths, GivesTheTree)
{
    const BuildCase& c = GetParam();
    RCPtr<LMenuDescriptor> menu;
    // Only the build runs under the capture, so the reports counted below come from it alone. The
    // result is assigned to a variable outside the lambda because the capture returns the written
    // text.
    const std::string written = CapturedStderrOf ([&] { menu = LMenuDescriptor::BuildFromPathList (Paths (c.paths)); });
    // Bad paths must still give a menu object. This stops the test here because Describe
    // dereferences the pointer next.
    ASSERT_NE (nullptr, menu.Get());
    EXPECT_EQ (c.expected, Describe (*menu)) << c.what;
    EXPECT_EQ (c.assertions, CountAssertions (written)) << c.what << "\n" << written;
}

// A path reads index, label, and a trailing dot makes the label the name of a list whose entries
// start with that name. An entry with the wrong index is dropped and the expected index stays:
// F.1.B is refused while 0 is due, then F.0.A fits. A submenu that is refused still uses up its
// index: Q.0.P. closes the cycle and is left out, yet Q.1.Z is accepted after it, which gives
// P[]{Q[]{z[Z]}}.
INSTANTIATE_TEST_SUITE_P (
    Menus, BuildFromPaths,
    testing::Values (
        BuildCase { "gap in the top-level indexes drops the later entry", { { "0.A", "a" }, { "2.B", "b" } }, "a[A]", 1 },
        BuildCase { "submenu after the entries before it",
                    { { "0.N0", "zero" }, { "1.N1", "one" }, { "2.N2", "two" }, { "3.File.", "File" },
                      { "File.0.Open", "Open" }, { "File.1.Save", "Save" } },
                    "zero[N0] one[N1] two[N2] File[]{Open[Open] Save[Save]}", 0 },
        BuildCase { "two trailing dots still name the list", { { "0.File..", "File" }, { "File.0.Open", "Open" } },
                    "File[]{Open[Open]}", 0 },
        BuildCase { "separator ignores its text", { { "0.A", "a" }, { "1.-", "ignored" } }, "a[A] -", 0 },
        BuildCase { "one segment is ignored", { { "Open", "Open" }, { "0.A", "a" } }, "a[A]", 1 },
        BuildCase { "leading dot is reported and dropped", { { ".A", "a" } }, "", 2 },
        BuildCase { "a parent without label gives an empty command",
                    { { "0.File.", "File" }, { "File.0", "Open" } }, "File[]{Open[]}", 1 },
        BuildCase { "submenu naming no list is skipped", { { "0.Tools.", "Tools" }, { "1.A", "a" } }, "a[A]", 1 },
        BuildCase { "a list named twice is copied into both",
                    { { "0.X.", "X1" }, { "1.X.", "X2" }, { "X.0.C", "c" } }, "X1[]{c[C]} X2[]{c[C]}", 0 },
        BuildCase { "out-of-order submenu entries are dropped",
                    { { "0.F.", "F" }, { "F.1.B", "b" }, { "F.0.A", "a" } }, "F[]{a[A]}", 1 },
        BuildCase { "a list naming itself is refused",
                    { { "0.Loop.", "Loop" }, { "Loop.0.A", "a" }, { "Loop.1.Loop.", "again" } }, "Loop[]{a[A]}", 1 },
        BuildCase { "lists naming each other are refused where they close the cycle",
                    { { "0.P.", "P" }, { "P.0.Q.", "Q" }, { "Q.0.P.", "P again" }, { "Q.1.Z", "z" } },
                    "P[]{Q[]{z[Z]}}", 1 },
        BuildCase { "nothing gives an empty menu", {}, "", 0 }));

TEST (MenuTexts, StatusTextFollowsTheFirstBar)
{
    struct Case
    {
        const char* text;
        const char* shown;
        const char* status;
    } cases[] = { { "Print|Prints the page", "Print", "Prints the page" },
                  { "Plain", "Plain", "" },
                  { "a|b|c", "a", "b|c" } };
    // The text is cut at the first bar only, so "a|b|c" shows "a" and keeps the second bar in the
    // status "b|c". Without a bar the status is empty.
    for (const Case& c : cases)
    {
        RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromPathList (Paths ({ { "0.NID_PRINT", c.text } }));
        ASSERT_EQ (1u, menu->GetItemCount());
        EXPECT_EQ (c.shown, menu->GetItem (0)->Text) << c.text;
        EXPECT_EQ (c.status, menu->GetItem (0)->StatusText) << c.text;
        EXPECT_EQ ("NID_PRINT", menu->GetItem (0)->Command);
    }
    // A submenu entry takes the status text too.
    RCPtr<LMenuDescriptor> menu =
        LMenuDescriptor::BuildFromPathList (Paths ({ { "0.File.", "File|Files" }, { "File.0.-", "" } }));
    // The list is looked up by the name in the path, not by the text, so "File|Files" does not
    // disturb finding "File.0.-".
    EXPECT_EQ ("File", menu->GetItem (0)->Text);
    EXPECT_EQ ("Files", menu->GetItem (0)->StatusText);
    EXPECT_TRUE (menu->GetItem (0)->GetItem (0)->IsSeparator);
    EXPECT_EQ ("", menu->GetItem (0)->GetItem (0)->Text);
}

TEST (MenuEditing, InsertRemoveAndFind)
{
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    // Inserting returns the index of the new item. The separator put at 1 moves Save from 1 to 2,
    // which the search by text confirms.
    EXPECT_EQ (0, menu->AppendItem ("Open", "NID_OPEN", true, false));
    EXPECT_EQ (1, menu->AppendItem ("Save", "NID_SAVE", true, false));
    EXPECT_EQ (1, menu->InsertSeparator (1));
    EXPECT_EQ (menu.Get(), menu->GetItem (0)->GetParent().Get());
    EXPECT_EQ (2, menu->FindItemByText ("Save"));
    EXPECT_EQ (0, menu->FindItemByCommand ("NID_OPEN"));
    EXPECT_EQ (-1, menu->FindItemByCommand ("NID_NONE"));

    // The menu has three items here, so 3 is the first index out of range. Each of the three bad
    // calls must write one report, and a bad GetItem gives a null pointer instead of an error
    // code.
    const std::string written = CapturedStderrOf ([&] {
        EXPECT_EQ (KZ_E_INVALIDARG, menu->InsertItem (9, "Late", "NID_LATE", true, false));
        EXPECT_EQ (KZ_E_INVALIDARG, menu->RemoveItem (3));
        EXPECT_EQ (nullptr, menu->GetItem (3).Get());
    });
    EXPECT_EQ (3, CountAssertions (written));

    // This reference keeps the item alive after the removal, so that its cleared parent link can
    // be read.
    RCPtr<LMenuItemDescriptor> removed = menu->GetItem (0);
    // RemoveItem returns the number of items left, here 2 of 3.
    EXPECT_EQ (2, menu->RemoveItem (0));
    EXPECT_EQ (nullptr, removed->GetParent().Get());
    EXPECT_EQ ("- Save[NID_SAVE]", Describe (*menu));

    RCPtr<LMenuDescriptor> single = LMenuDescriptor::Create();
    single->AppendItem ("Only", "NID_ONLY", true, false);
    // Removing the last item returns 0, so a caller must not take 0 for a failure.
    EXPECT_EQ (0, single->RemoveItem (0));
}

TEST (MenuState, GetAndSetItemState)
{
    RCPtr<LMenuDescriptor> menu =
        LMenuDescriptor::BuildFromPathList (Paths ({ { "0.NID_A", "A" }, { "1.-", "" }, { "2.Sub.", "Sub" }, { "Sub.0.NID_B", "B" } }));
    MenuItemState state;
    // Both flags are set beforehand so that the check can tell a state that was cleared from one
    // that was left alone. A failed read must not leave old values behind.
    state.enabled = true;
    state.checked = true;
    EXPECT_EQ (KZ_E_INVALIDARG, menu->GetItemState (7, state));
    EXPECT_FALSE (state.enabled || state.checked);

    ASSERT_EQ (KZ_OK, menu->GetItemState (0, state));
    EXPECT_TRUE (state.enabled);
    EXPECT_EQ ("A", state.text);
    // Writing back what was just read changes nothing, and KZ_S_FALSE says so. KZ_OK comes only
    // once the flag and the text differ.
    EXPECT_EQ (KZ_S_FALSE, menu->SetItemState (0, state));
    state.checked = true;
    state.text = "A!";
    EXPECT_EQ (KZ_OK, menu->SetItemState (0, state));
    EXPECT_TRUE (menu->GetItem (0)->Checked);
    EXPECT_EQ ("A!", menu->GetItem (0)->Text);

    // A separator takes the new text and keeps its enabled flag.
    MenuItemState separator;
    menu->GetItemState (1, separator);
    separator.text = "line";
    separator.enabled = false;
    // The refused flag is reported but does not fail the call: KZ_OK comes back and the text from
    // the same state is applied.
    std::string written = CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, menu->SetItemState (1, separator)); });
    // The exact number of reports is left open here; one is enough.
    EXPECT_GE (CountAssertions (written), 1);
    EXPECT_TRUE (menu->GetItem (1)->Enabled);
    EXPECT_EQ ("line", menu->GetItem (1)->Text);

    // A submenu entry cannot be checked.
    MenuItemState sub;
    menu->GetItemState (2, sub);
    sub.checked = true;
    written = CapturedStderrOf ([&] { menu->SetItemState (2, sub); });
    EXPECT_GE (CountAssertions (written), 1);
    EXPECT_FALSE (menu->GetItem (2)->Checked);
    // There are three items, so 3 is just past the end.
    EXPECT_EQ (KZ_E_INVALIDARG, menu->SetItemState (3, sub));
}

TEST (MenuState, SetCommandEnabledSearchesSubmenus)
{
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromPathList (
        Paths ({ { "0.NID_A", "A" }, { "1.Sub.", "Sub" }, { "Sub.0.NID_A", "A2" }, { "Sub.1.NID_B", "B" } }));
    // NID_A stands at the top level and again inside Sub. Both must go off, so the search may not
    // stop at its first match, and NID_B beside the inner one must stay on.
    EXPECT_EQ (KZ_OK, menu->SetCommandEnabled ("NID_A", false));
    EXPECT_FALSE (menu->GetItem (0)->Enabled);
    EXPECT_FALSE (menu->GetItem (1)->GetItem (0)->Enabled);
    EXPECT_TRUE (menu->GetItem (1)->GetItem (1)->Enabled);
    EXPECT_EQ (KZ_S_FALSE, menu->SetCommandEnabled ("NID_NONE", false));

    // A command that only a separator carries matches but changes nothing.
    RCPtr<LMenuDescriptor> withSeparator = LMenuDescriptor::Create();
    withSeparator->InsertSeparator (0);
    // InsertSeparator takes only an index, so the command is written into the field directly.
    withSeparator->GetItem (0)->Command = "NID_SEP";
    const std::string written =
        CapturedStderrOf ([&] { EXPECT_EQ (KZ_OK, withSeparator->SetCommandEnabled ("NID_SEP", false)); });
    EXPECT_EQ (1, CountAssertions (written));
    EXPECT_TRUE (withSeparator->GetItem (0)->Enabled);
}

TEST (MenuCopies, CloneIsDeepAndIndependent)
{
    RCPtr<LMenuDescriptor> source = LMenuDescriptor::BuildFromPathList (Paths (
        { { "0.NID_A", "A|status" }, { "1.Sub.", "Sub" }, { "Sub.0.NID_B", "B" }, { "Sub.1.-", "" } }));
    // The path list carries only the text and the status, so the hot key is set by hand to see
    // that Clone copies it as well.
    source->GetItem (0)->HotKeyText = "Ctrl+A";
    RCPtr<LMenuDescriptor> copy = source->Clone();
    ASSERT_NE (source.Get(), copy.Get());
    EXPECT_EQ (Describe (*source), Describe (*copy));
    EXPECT_EQ ("status", copy->GetItem (0)->StatusText);
    EXPECT_EQ ("Ctrl+A", copy->GetItem (0)->HotKeyText);
    // The copy stands alone as a root, while its items must name the copy, and not the source, as
    // their parent.
    EXPECT_EQ (nullptr, copy->GetParent().Get());
    for (std::uint32_t i = 0; i < copy->GetItemCount(); ++i)
    {
        EXPECT_NE (source->GetItem (i).Get(), copy->GetItem (i).Get());
        EXPECT_EQ (copy.Get(), copy->GetItem (i)->GetParent().Get());
    }
    // The same parent check one level down catches a clone that sets the links only for its top
    // items.
    LMenuDescriptor& copiedSub = *copy->GetItem (1);
    for (std::uint32_t i = 0; i < copiedSub.GetItemCount(); ++i)
        EXPECT_EQ (&copiedSub, copiedSub.GetItem (i)->GetParent().Get());

    // A text, a nested flag and the item list are changed in the copy, and the source must show
    // none of it. The nested item is changed first because removing item 1 takes its whole submenu
    // out of the copy.
    copy->GetItem (0)->Text = "changed";
    copy->GetItem (1)->GetItem (0)->SetEnabled (false);
    copy->RemoveItem (1);
    EXPECT_EQ ("A[NID_A] Sub[]{B[NID_B] -}", Describe (*source));
    // Describe does not print the enabled flag, so it is checked on its own.
    EXPECT_TRUE (source->GetItem (1)->GetItem (0)->Enabled);
}

// Counts the items that are destroyed.
int& DestroyedItems()
{
    // The count lives as long as the program, so a test must reset it before it creates items.
    static int count = 0;
    return count;
}

class CountedItem : public LMenuItemDescriptor
{
public:
    CountedItem() : LMenuItemDescriptor ("x", "NID_X", true, false, false) {}
    // The count rises only when the item is really deleted, not when one of several references
    // goes.
    ~CountedItem() override { ++DestroyedItems(); }
};

TEST (MenuLifetime, TreeGoesWithItsLastOutsideReference)
{
    // The inner block ends the life of both local pointers before the count is read.
    DestroyedItems() = 0;
    {
        RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
        RCPtr<LMenuItemDescriptor> sub (new CountedItem);
        menu->InsertItemDescriptor (0, sub);
        sub->InsertItemDescriptor (0, RCPtr<LMenuItemDescriptor> (new CountedItem));
        sub->InsertItemDescriptor (1, RCPtr<LMenuItemDescriptor> (new CountedItem));
        // The numbers match the direct children: one for the menu and two for the submenu. The two
        // inner items do not count for the menu.
        EXPECT_EQ (1, menu->GetContainedRefCount());
        EXPECT_EQ (2, sub->GetContainedRefCount());
    }
    // The submenu and its two items make three. Were a child's link to its parent to keep that
    // parent alive, the count would stay below that.
    EXPECT_EQ (3, DestroyedItems());
}

} // namespace

} // namespace menu_descriptor_test
