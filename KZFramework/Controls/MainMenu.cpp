/*
 * Keeps a bar of LComboMenu children in two groups: the first fixedMenuCount come from the skin,
 * the user menus added at run time follow. Inserting and removing create or detach a control only
 * at the end of the bar and shift descriptor, text and name between the others. New controls are
 * cloned from menuTemplate, which Initialize or ApplyDescriptor must have set. A plain index
 * counts all menus, a userIndex starts after the fixed ones. The bar also remembers which control
 * had the focus before it, so that edit commands can reach that control.
 */
#include "Controls/MainMenu.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace KZ
{

namespace
{
// BuildStringTableMenus repeats this literal to measure its length, so the two have to change
// together.
constexpr const char* kLabelPrefix = "MENU_LABEL.";
// Far more menus than a bar can show.
constexpr long long kMaxLabelNumber = 1000;

// What moves between menu controls when menus are inserted or removed.
struct MenuContent
{
    RCPtr<LMenuDescriptor> descriptor;
    StringT text;
    StringT name;
};
} // namespace

LMainMenu::LMainMenu (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LMainMenu::~LMainMenu()
{
    commandUpdater = nullptr;
    menuTemplate = nullptr;
    previousFocus = nullptr;
}

//==============================================================================
// Menus

std::int32_t LMainMenu::CountMenus()
{
    std::int32_t count = 0;
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
        if (dynamic_cast<LComboMenu*> (mChildren.GetAt (i).Get()) != nullptr)
            ++count;
    return count;
}

RCPtr<LComboMenu> LMainMenu::GetMenuAt (std::int32_t index)
{
    if (index < 0)
        return RCPtr<LComboMenu>();
    // The index counts down only at children that are menus. With children button, A, B and index
    // 1, the button is skipped, A lowers the index to 0 and B is returned.
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
        if (LComboMenu* menu = dynamic_cast<LComboMenu*> (mChildren.GetAt (i).Get()))
            if (index-- == 0)
                return RCPtr<LComboMenu> (menu);
    return RCPtr<LComboMenu>();
}

std::int32_t LMainMenu::IndexOfMenu (const StringT& name)
{
    // Counts in the same order as GetMenuAt, so the result can be passed to it. The loop runs on
    // after a match, so the last of several equal names wins; -1 means none.
    std::int32_t found = -1;
    std::int32_t index = 0;
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
        if (LComboMenu* menu = dynamic_cast<LComboMenu*> (mChildren.GetAt (i).Get()))
        {
            if (menu->GetName() == name)
                found = index;
            ++index;
        }
    return found;
}

StringT LMainMenu::GetMenuName (std::int32_t userIndex)
{
    if (userIndex < 0 || userIndex >= UserMenuCount())
        return StringT();
    RCPtr<LComboMenu> menu = GetMenuAt (userIndex + fixedMenuCount);
    if (menu == nullptr)
    {
        KZ_ASSERT (false);
        return StringT();
    }
    return menu->GetName();
}

RCPtr<LMenuDescriptor> LMainMenu::GetMenuDescriptorAt (std::int32_t index)
{
    RCPtr<LComboMenu> menu = GetMenuAt (index);
    return menu != nullptr ? menu->GetMenu() : RCPtr<LMenuDescriptor>();
}

KZRESULT LMainMenu::SetMenuDescriptorAt (std::int32_t index, const RCPtr<LMenuDescriptor>& descriptor)
{
    RCPtr<LComboMenu> menu = GetMenuAt (index);
    return menu != nullptr ? menu->SetMenu (descriptor) : KZ_E_INVALIDARG;
}

void LMainMenu::ConnectMenu (LComboMenu& menu)
{
    menu.SetFocusBoundary (true);
    menu.SetMenuItemUpdater (GetMenuItemUpdater());
    // Without a root window the menu gets no command queue here; OnAttachedToWindow supplies it
    // later.
    RCPtr<LRootWindow> root = GetTopControl()->GetRootWindow();
    if (root != nullptr)
        menu.SetCommandQueue (RCPtr<LNotificationQueue> (root.Get()));
}

KZRESULT LMainMenu::CreateMenuControl (const StringT& name)
{
    // Names have to be unique among the children, because both layout references and IndexOfMenu
    // go by name.
    if (FindChild (name) != nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    if (factory == nullptr || menuTemplate == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // Works on a clone, since the placement written below belongs to this one menu and must not
    // end up in the shared template.
    RCPtr<LLayoutDescriptor> layout = menuTemplate->Layout != nullptr ? menuTemplate->Layout->Clone()
                                                                      : RCPtr<LLayoutDescriptor> (new LLayoutDescriptor());
    // The first user menu made from a template child keeps the position that the template's layout
    // gives it. In the other cases the menu is chained to the last one; otherwise it would take
    // the place of the menu the template came from, or of the previous user menu.
    if (! (UserMenuCount() == 0 && templateFromChild))
    {
        // Starts at the right edge of the last menu.
        RCPtr<LComboMenu> last = GetMenuAt (CountMenus() - 1);
        if (last == nullptr)
            KZ_ASSERT (false);
        else
        {
            layout->XPlacementAnchor = 0.0f;
            layout->XPositionReference = LayoutReference::PositionControl;
            layout->XPositionControl = last->GetName();
            layout->XPositionRel = 1.0f;
            layout->XPositionAbs = 0.0;
        }
    }
    RCPtr<LControlDescriptor> descriptor
        = factory->CloneDescriptor (ConstRCPtr<LControlDescriptor> (menuTemplate.Get()), layout, name);
    if (descriptor == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> self (this);
    RCPtr<LControl> made = factory->CreateControl (descriptor, self);
    LComboMenu* menu = dynamic_cast<LComboMenu*> (made.Get());
    // The factory attaches the control to the bar itself. One that is attached but is not an
    // LComboMenu is detached again, so that a failure leaves no stray child behind.
    if (menu == nullptr || made->GetParent().Get() != this)
    {
        KZ_ASSERT (false);
        if (made != nullptr && made->GetParent().Get() == this)
            made->Detach();
        return KZ_E_FAIL;
    }
    ConnectMenu (*menu);
    return KZ_OK;
}

KZRESULT LMainMenu::InsertMenu (const StringT& before, const StringT& name, const StringT& text,
                                const RCPtr<LMenuDescriptor>& descriptor)
{
    std::int32_t position = CountMenus();
    if (! before.IsEmpty())
    {
        // An unknown name gives -1 and a fixed menu an index below fixedMenuCount, so one test
        // rejects both and nothing can be inserted among the fixed menus.
        position = IndexOfMenu (before);
        if (position < fixedMenuCount || position >= CountMenus())
            return KZ_E_INVALIDARG;
    }
    // Keeps the bar alive until the return, even if a call below releases the other references to
    // it.
    RCPtr<LControl> keep (this);
    const KZRESULT created = CreateMenuControl (name);
    if (created < 0)
    {
        KZ_ASSERT (false);
        return created;
    }
    // The new control is last; contents move up one place, from the end down, so that none is
    // overwritten before it is copied. With fixed F and user menus A, B, inserting X before A
    // starts as F, A, B, X at position 1. At d = 3 the last control takes over B, at d = 2 the one
    // before it takes over A, and the control at 1, now named "A_", becomes X: F, X, A, B.
    for (std::int32_t d = CountMenus() - 1; d > position; --d)
    {
        RCPtr<LComboMenu> previous = GetMenuAt (d - 1);
        RCPtr<LComboMenu> current = GetMenuAt (d);
        if (previous == nullptr || current == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        if (RCPtr<LMenuDescriptor> moved = previous->GetMenu())
            current->SetMenu (moved);
        current->SetText (previous->GetText());
        // The "_" keeps the names unique while they move up by one.
        const StringT previousName = previous->GetName();
        RenameChild (RCPtr<LControl> (previous.Get()), previousName + StringT ("_"));
        RenameChild (RCPtr<LControl> (current.Get()), previousName);
    }
    RCPtr<LComboMenu> inserted = GetMenuAt (position);
    if (inserted != nullptr)
    {
        inserted->SetText (text);
        if (descriptor != nullptr)
            inserted->SetMenu (descriptor);
        RenameChild (RCPtr<LControl> (inserted.Get()), name);
    }
    // Success returns the user index of the new menu, so callers test for a negative result and do
    // not compare with KZ_OK.
    return position - fixedMenuCount;
}

KZRESULT LMainMenu::InsertMenuAt (std::int32_t userIndex, const StringT& name, const StringT& text,
                                  const RCPtr<LMenuDescriptor>& descriptor)
{
    // An index equal to the user menu count is allowed: it leads to an empty name, which
    // InsertMenu takes as "append".
    if (userIndex < 0 || userIndex > UserMenuCount())
        return KZ_E_INVALIDARG;
    const StringT before = userIndex < UserMenuCount() ? GetMenuName (userIndex) : StringT();
    return InsertMenu (before, name, text, descriptor);
}

KZRESULT LMainMenu::RemoveMenu (std::int32_t userIndex)
{
    const std::int32_t count = CountMenus();
    const std::int32_t position = userIndex + fixedMenuCount;
    if (userIndex < 0 || position >= count)
        return KZ_E_INVALIDARG;
    RCPtr<LControl> keep (this);
    // Copies the contents behind the removed menu before any control changes. moved[k] comes from
    // position + 1 + k, so control i later takes moved[i - position]. With F, A, B, C and
    // userIndex 0, position is 1 and moved holds B, C; the last control goes, control 2 becomes C
    // and control 1 becomes B. Removing the last menu leaves moved empty and the loop below idle.
    std::vector<MenuContent> moved;
    for (std::int32_t i = position + 1; i < count; ++i)
        if (RCPtr<LComboMenu> menu = GetMenuAt (i))
            moved.push_back ({ menu->GetMenu(), menu->GetText(), menu->GetName() });
    RCPtr<LComboMenu> last = GetMenuAt (count - 1);
    if (last == nullptr)
        KZ_ASSERT (false);
    else
        last->Detach();
    // From the detached end down, every name arrives where no other menu
    // bears it.
    for (std::int32_t i = count - 2; i >= position; --i)
    {
        RCPtr<LComboMenu> menu = GetMenuAt (i);
        const std::size_t from = static_cast<std::size_t> (i - position);
        if (menu == nullptr || from >= moved.size())
        {
            KZ_ASSERT (false);
            continue;
        }
        if (moved[from].descriptor != nullptr)
            menu->SetMenu (moved[from].descriptor);
        menu->SetText (moved[from].text);
        RenameChild (RCPtr<LControl> (menu.Get()), moved[from].name);
    }
    return KZ_OK;
}

KZRESULT LMainMenu::RemoveAllMenus()
{
    KZRESULT result = KZ_OK;
    // Going from the end means that no contents have to shift. The first failure stops the loop
    // and is returned; fixed menus stay.
    for (std::int32_t u = UserMenuCount(); u-- > 0 && result >= 0;)
        result = RemoveMenu (u);
    return result;
}

//==============================================================================
// Focus, commands and the window

bool LMainMenu::SetCommandUpdater (const RCPtr<LMenuItemUpdater>& updater)
{
    // The result tells whether this updater was already set; false means a change, not a failure.
    const bool same = commandUpdater.Get() == updater.Get();
    commandUpdater = updater;
    return same;
}

RCPtr<LControl> LMainMenu::FindEditTarget (int command)
{
    // While a menu is in use the focus lies in the bar, so the control that had it before is asked
    // first. If it does not support the command, the search goes on at the parent.
    if (previousFocus != nullptr && previousFocus->SupportsEdit (command) != 0)
        return previousFocus;
    return mParent != nullptr ? mParent->FindEditTarget (command) : RCPtr<LControl>();
}

void LMainMenu::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    // Reacts only when the focus enters the bar. Moves between its menus have the flag in both old
    // and new conditions and so cannot replace the remembered control with one of the menus.
    if ((param->newConditions & LConditionsParam::kContainsFocus) != 0 && (param->oldConditions & LConditionsParam::kContainsFocus) == 0)
        if (RCPtr<LRootWindow> root = GetTopControl()->GetRootWindow())
            previousFocus = root->GetPrevFocusedControl();
}

KZRESULT LMainMenu::OnAttachedToWindow()
{
    // Serves the menus that were connected before the bar had a root window.
    RCPtr<LRootWindow> root = GetTopControl()->GetRootWindow();
    if (root != nullptr)
        for (std::int32_t i = CountMenus(); i-- > 0;)
            if (RCPtr<LComboMenu> menu = GetMenuAt (i))
                menu->SetCommandQueue (RCPtr<LNotificationQueue> (root.Get()));
    return LControl::OnAttachedToWindow();
}

int LMainMenu::QueryCommandEnabled (const RCPtr<LMenuDescriptor>& menu, int itemIndex, const StringT& command,
                                    MenuItemState& state)
{
    // Without an updater the answer is 1 and state stays untouched; an updater without a target is
    // an error.
    if (commandUpdater == nullptr)
        return 1;
    RCPtr<LControl> target = commandUpdater->GetTarget();
    if (target == nullptr)
        return KZ_E_FAIL;
    return target->QueryCommandEnabled (menu, itemIndex, command, state);
}

//==============================================================================
// Initialisation and skin changes

bool LMainMenu::TakeTemplateChild()
{
    RCPtr<LComboMenu> templateMenu (dynamic_cast<LComboMenu*> (FindChild ("templateMenu").Get()));
    if (templateMenu == nullptr)
        return false;
    // The child serves only as a pattern: its descriptor is kept and the control detached, so that
    // it is not counted as a menu.
    menuTemplate = templateMenu->GetDescriptor();
    templateMenu->Detach();
    templateFromChild = true;
    return true;
}

KZRESULT LMainMenu::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    RCPtr<LControl> keep (this);
    SetNotFocusable (true);
    // Has to come before the loop, which would otherwise count the template child as a fixed menu.
    TakeTemplateChild();
    for (std::int32_t i = CountMenus(); i-- > 0;)
    {
        RCPtr<LComboMenu> menu = GetMenuAt (i);
        if (menu == nullptr)
            continue;
        menu->SetFocusBoundary (true);
        menu->SetMenuItemUpdater (GetMenuItemUpdater());
        ++fixedMenuCount;
        // Without a template child the last fixed menu supplies the template, as the loop runs
        // backwards.
        if (menuTemplate == nullptr)
            menuTemplate = menu->GetDescriptor();
    }
    // Comes last because inserting relies on both fixedMenuCount and menuTemplate. The outcome
    // does not affect the result, which is that of the base class.
    BuildStringTableMenus();
    return result;
}

void LMainMenu::BuildStringTableMenus()
{
    RCPtr<LStringTable> table = GetStringTable();
    if (table == nullptr)
        return;
    StringPairArray entries;
    table->GetEntriesWithPrefix (StringT (kLabelPrefix), entries);
    // The terminating zero is taken off: sizeof gives 12, the prefix has 11 characters, and
    // "MENU_LABEL.3" leaves "3".
    const int prefix = static_cast<int> (sizeof ("MENU_LABEL.") - 1);
    std::vector<std::pair<std::size_t, StringT>> numbered;
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
    {
        const long long n = std::strtoll (entries.GetAt (i).first.SubstringFrom (prefix).GetCString(), nullptr, 10);
        // A huge number would size the label list to it.
        if (n > kMaxLabelNumber)
        {
            KZ_ASSERT (false);
            continue;
        }
        numbered.emplace_back (static_cast<std::size_t> (n), entries.GetAt (i).second);
        // Gives all negative numbers the one value that the next loop skips. A plain cast of -5
        // would be a huge index and reach the resize.
        if (n < 0)
            numbered.back().first = static_cast<std::size_t> (-1);
    }
    std::vector<StringT> labels (numbered.size());
    for (const auto& [n, text] : numbered)
    {
        if (n == static_cast<std::size_t> (-1))
            continue;
        // Numbers are expected to run from 0 without gaps. Entries 0 and 5 start with two labels,
        // and the 5 enlarges the list to six, with empty labels between.
        if (n >= labels.size())
        {
            KZ_ASSERT (false);
            labels.resize (n + 1);
        }
        labels[n] = text;
    }
    RCPtrArray<LMenuDescriptor> menus;
    if (BuildContextMenu (menus) < 0)
    {
        KZ_ASSERT (false);
        return;
    }
    // Labels and menus are paired by index, so with unequal counts no menu is added at all.
    if (menus.GetCount() != labels.size())
    {
        KZ_ASSERT (false);
        return;
    }
    // The label is also the control's name, so labels have to differ: CreateMenuControl refuses a
    // name in use. The next index would then lie beyond the user menu count and be refused too.
    for (std::uint32_t i = 0; i < menus.GetCount(); ++i)
        InsertMenuAt (static_cast<std::int32_t> (i), labels[i], labels[i], menus.GetAt (i));
}

KZRESULT LMainMenu::ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor)
{
    if (! mCreated)
        return LControl::ApplyDescriptor (descriptor);
    // The run-time menus are no part of the skin: their contents are kept,
    // the controls made again from the new skin's template.
    RCPtr<LControl> keep (this);
    const std::int32_t count = CountMenus();
    std::vector<MenuContent> user;
    for (std::int32_t u = 0; u < UserMenuCount(); ++u)
        if (RCPtr<LComboMenu> menu = GetMenuAt (u + fixedMenuCount))
            user.push_back ({ menu->GetMenu(), menu->GetText(), menu->GetName() });
    // Detaches from the end until only the fixed menus remain, so the base class applies the new
    // skin without run-time controls in the bar.
    while (UserMenuCount() > 0)
        if (RCPtr<LComboMenu> last = GetMenuAt (CountMenus() - 1))
            last->Detach();
    // Both are reset so that nothing of the old skin's template survives if the new one brings no
    // template child.
    menuTemplate = nullptr;
    templateFromChild = false;
    const KZRESULT result = LControl::ApplyDescriptor (descriptor);
    TakeTemplateChild();
    if (menuTemplate == nullptr)
        if (RCPtr<LComboMenu> first = GetMenuAt (0))
            menuTemplate = first->GetDescriptor();
    // Restores in the saved order, each menu being appended behind the previous one.
    // CreateMenuControl connects updater and queue again, so only descriptor and text remain to be
    // set. A menu that cannot be made is left out, and the returned result does not show it.
    for (const MenuContent& content : user)
    {
        if (CreateMenuControl (content.name) < 0)
        {
            KZ_ASSERT (false);
            continue;
        }
        RCPtr<LComboMenu> made = GetMenuAt (CountMenus() - 1);
        if (content.descriptor != nullptr)
            made->SetMenu (content.descriptor);
        made->SetText (content.text);
    }
    // fixedMenuCount is not counted anew, so a new skin has to bring as many fixed menus as the
    // old one; otherwise user indices would point at the wrong controls.
    KZ_ASSERT (CountMenus() == count);
    KZ_ASSERT (UserMenuCount() == static_cast<std::int32_t> (user.size()));
    return result;
}

} // namespace KZ
