/*
 * Shows a menu descriptor as rows of a checked list box and runs the chain of submenus that grows
 * from it. SetMenu or LoadSubmenu supplies the items, hot-key texts are filled in, and RebuildRows
 * measures and sizes the popup. Selection changes drive a hover timer that opens and closes
 * submenus from ProcessIdle; keys and activation do so at once. A chosen command goes to the
 * queue's receiver or to the nearest ancestor that is no popup, after which the chain closes from
 * its top. Focus moves can close a popup, so the flags keepOpenOnFocus and makingSubmenu guard
 * those the menu causes itself.
 */
#include "Controls/PopupMenu.h"

#include "Application/FrameworkApp.h"
#include "Application/FrameworkApplication.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/StringTable.h"
#include "Controls/ComboMenu.h"
#include "Controls/MainMenu.h"
#include "System/KeyUtils.h"
#include "Utilities/Graphics/CTTypes.h"

#include <cmath>

namespace KZ
{

namespace
{
constexpr std::uint32_t kFocusBits = 0x3;

// Holds the popup's focus flags set for a scope: cleared however it ends,
// so a making that throws or a close that moves no focus leaves none armed.
class FocusFlagsScope
{
public:
    // The destructor clears the flag and does not restore an earlier value. Passing the flag's own
    // value as the second argument therefore leaves it as it is for now and clears it at the end
    // of the scope.
    FocusFlagsScope (bool& flag, bool during) : mFlag (flag) { mFlag = during; }
    ~FocusFlagsScope() { mFlag = false; }
    FocusFlagsScope (const FocusFlagsScope&) = delete;
    FocusFlagsScope& operator= (const FocusFlagsScope&) = delete;

private:
    bool& mFlag;
};

bool IsMenuKey (const RCPtr<LKeyParam>& key, int virtualKey)
{
    // The whole code is compared, modifiers included, so Ctrl+Left is not taken for Left.
    return key->key.code == KeyCode (virtualKey, 0).code;
}

// The first key bound to the command in the given keys; code with bit 31
// set when none.
KeyCode FirstKey (const Array<KeyCode>& keys)
{
    for (std::uint32_t i = 0; i < keys.GetCount(); ++i)
        if ((static_cast<std::uint32_t> (keys.GetAtConst (i).code) & 0x80000000u) == 0)
            return keys.GetAtConst (i);
    KeyCode none;
    none.code = static_cast<std::int32_t> (0x80000000u);
    return none;
}

// The first ancestor of a control that is no popup menu.
LControl* CommandOwner (const LControl& control)
{
    for (LControl* up = control.GetParent().Get(); up != nullptr; up = up->GetParent().Get())
        if (dynamic_cast<LPopupMenu*> (up) == nullptr)
            return up;
    return nullptr;
}

} // namespace

LPopupMenu::LPopupMenu (const RCPtr<LControl>& parent, const StringT& name) : LCheckedListBox (parent, name) {}

LPopupMenu::~LPopupMenu()
{
    itemUpdater = nullptr;
    commandReceiver = nullptr;
    openSubmenuItem = nullptr;
    openSubmenu = nullptr;
    menu = nullptr;
    handler = nullptr;
}

//==============================================================================
// Initialisation

KZRESULT LPopupMenu::Initialize()
{
    // Rows made by the list's initialisation need the map already.
    if (handler == nullptr)
        handler = new PopupHandler (this);
    KZ_ASSERT (handler != nullptr);
    if (LCheckedListBox::Initialize() < 0)
        return KZ_E_FAIL;
    RCPtr<LControl> keep (this);
    for (std::int32_t r = 0; r < GetRowCount(); ++r)
        if (RCPtr<LListBoxItem> row = GetRowControl (r))
            handler->AddHandler (&LPopupMenu::OnRowHoverChanged, RCPtr<LNotificationDistributor> (row.Get()),
                                 "NID_HOVER_CONDITION_CHANGE");
    if (ApplyDefaultSize() < 0)
        KZ_ASSERT (false);
    // Keys reach the menu through the focus, whatever the skin's tab stop.
    SetNotFocusable (false);
    SetFocusBoundary (true);
    SetDropDownMode (true);
    // The check marks only show the items' state.
    SetAutoCheck (false);
    SetCheckBoxPassThrough (true);
    return LoadMenuFromStringTable();
}

// A submenu is a child of the popup that opens it yet lies beside it, so clipping to the parent
// would cut it away. The popup starts hidden until ShowAtPointer or OpenSubmenu shows it.
KZRESULT LPopupMenu::PostInitialize()
{
    LCheckedListBox::PostInitialize();
    SetClipToParent (false);
    SetVisible (false);
    ApplyDefaultSize();
    return KZ_OK;
}

// Without a string table this returns KZ_S_FALSE, which is no failure: the popup stays without a
// menu until SetMenu or LoadSubmenu gives it one, and ItemAt answers null meanwhile.
KZRESULT LPopupMenu::LoadMenuFromStringTable()
{
    RCPtr<LStringTable> table = GetStringTable();
    if (table == nullptr)
        return KZ_S_FALSE;
    StringPairArray entries;
    table->GetEntries (entries);
    MenuPathList paths;
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
        paths.Add (Pair<StringT, StringT> (entries.GetAt (i).first, entries.GetAt (i).second));
    return SetMenu (LMenuDescriptor::BuildFromPathList (paths));
}

KZRESULT LPopupMenu::ApplyDefaultSize()
{
    const LLayoutDescriptor* skin = mDescriptor != nullptr ? mDescriptor->Layout.Get() : nullptr;
    // Reset before the early return, so that the next RebuildRows measures the column again even
    // when there is no layout.
    hotKeyColumnWidth = -1;
    if (skin == nullptr)
        return KZ_E_FAIL;
    LimitSpec minimum, maximum;
    // A minimum of 0.0 in the layout means none was given. The width then may not fall below the
    // present one, cut to whole units (180.7 gives 180), and the height not below one row.
    if (skin->XMinSizeAbs == 0.0 && GetMinMaxSize (0, minimum, maximum) >= 0)
    {
        minimum.abs = std::trunc (mRect.width);
        SetSize (0, minimum, maximum);
    }
    if (skin->YMinSizeAbs == 0.0 && GetMinMaxSize (1, minimum, maximum) >= 0)
    {
        minimum.rel = 0.0f;
        minimum.abs = rowHeight;
        SetSize (1, minimum, maximum);
    }
    return KZ_OK;
}

KZRESULT LPopupMenu::ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor)
{
    const KZRESULT result = LCheckedListBox::ApplyDescriptor (descriptor);
    if (result >= 0 && menu != nullptr)
    {
        ClearSelection();
        RebuildRows();
    }
    return result;
}

//==============================================================================
// The menu and its rows

LMenuItemDescriptor* LPopupMenu::ItemAt (std::int32_t index)
{
    if (menu == nullptr || index < 0 || static_cast<std::uint32_t> (index) >= menu->GetItemCount())
        return nullptr;
    return menu->GetItem (static_cast<std::uint32_t> (index)).Get();
}

std::int32_t LPopupMenu::SelectedIndex()
{
    const Array<unsigned int>& selected = GetSelectedIndices();
    return selected.GetCount() > 0 ? static_cast<std::int32_t> (selected.GetAtConst (0)) : -1;
}

KZRESULT LPopupMenu::SetMenu (const RCPtr<LMenuDescriptor>& descriptor)
{
    if (descriptor == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    KZ_ASSERT (descriptor->GetItemCount() > 0);
    RCPtr<LControl> keep (this);
    // An open submenu shows an item of the old menu, so it is closed before the menu is replaced.
    CloseSubmenu();
    // The popup works on a clone because FillHotKeyTexts and SetItemState write into the items.
    // The texts must be filled before the rows are rebuilt, as they count towards the width.
    menu = descriptor->Clone();
    FillHotKeyTexts (menu);
    return RebuildRows();
}

KZRESULT LPopupMenu::SetCommandQueue (const RCPtr<LNotificationQueue>& queue)
{
    if (queue == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // The receiver can be set once; a second call fails and leaves the first in place. Hot-key
    // texts depend on the receiver, so an existing menu is filled and measured again, though items
    // that already have a text keep it.
    if (commandReceiver != nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    commandReceiver = queue->GetPostingReceiver();
    if (menu != nullptr)
    {
        FillHotKeyTexts (menu);
        RebuildRows();
    }
    return KZ_OK;
}

KZRESULT LPopupMenu::RebuildRows()
{
    if (menu == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    RCPtr<LControl> keep (this);
    const std::int32_t count = static_cast<std::int32_t> (menu->GetItemCount());
    // Rows must exist before anything is measured: the last one serves as the sample for the
    // column width, the separator height and the item widths.
    SetItemCount (count);
    RCPtr<LListBoxItem> measuring = GetRowCount() > 0 ? GetRowControl (GetRowCount() - 1) : RCPtr<LListBoxItem>();
    if (measuring == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_S_FALSE;
    }
    // The fixed part of a row is the space right of the hot-key label, plus the right edge of the
    // check box, plus 20. In a row 200 wide with the label at 120 and 70 wide, and the box at 4
    // and 16 wide, that is 10 + 20 + 20 = 50. A negative value means not yet measured.
    if (hotKeyColumnWidth < 0)
    {
        RCPtr<LControl> hotKey = measuring->FindChild ("hotKeyLabel");
        RCPtr<LControl> checkBox = measuring->FindChild ("checkBox");
        KZ_ASSERT (hotKey != nullptr && checkBox != nullptr);
        const RectT<double> hk = hotKey != nullptr ? hotKey->GetRect() : RectT<double>();
        const RectT<double> cb = checkBox != nullptr ? checkBox->GetRect() : RectT<double>();
        hotKeyColumnWidth = static_cast<std::int32_t> (std::trunc (measuring->GetRect().width - (hk.x + hk.width)))
                            + static_cast<std::int32_t> (std::trunc (cb.x + cb.width)) + 20;
    }
    // The sample row is turned into a separator just long enough to read its height, so its text
    // is saved first and put back afterwards.
    const StringT savedText = measuring->GetText();
    measuring->SetText (StringT());
    measuring->SetSeparator (true);
    measuring->CalcRectangle();
    separatorHeight = static_cast<std::int32_t> (std::trunc (measuring->GetRect().height));
    measuring->SetSeparator (false);
    measuring->SetText (savedText);

    // Separators are counted anew in this loop, and GetContentHeight depends on the count; the
    // client height may therefore be set only after the loop.
    separatorCount = 0;
    std::int32_t widest = 0;
    for (std::int32_t i = 0; i < count; ++i)
    {
        LMenuItemDescriptor* item = ItemAt (i);
        if (item == nullptr)
            continue;
        SetItem (i, RCPtr<LTaggableObject> (item), item->IsSubmenu(), 0.0, item->IsSeparator);
        SetItemChecked (i, item->Checked);
        if (item->IsSeparator)
            ++separatorCount;
        widest = std::max (widest, GetItemWidth (i));
    }
    SetClientWidth (widest + GetBarThickness().width);
    SetClientHeight (GetContentHeight());
    UpdateClientExtent();
    FillRows();
    RefreshRowsFrom (0);
    return KZ_OK;
}

KZRESULT LPopupMenu::CreateRow()
{
    const KZRESULT result = LCheckedListBox::CreateRow();
    if (result < 0)
        return result;
    // The base list adds the new row at the end. Rows made later get their hover subscription
    // here, without which OnRowHoverChanged would not hear of them.
    RCPtr<LListBoxItem> row = GetRowControl (GetRowCount() - 1);
    if (row == nullptr)
        KZ_ASSERT (false);
    else if (handler != nullptr)
        KZ_ASSERT (handler->AddHandler (&LPopupMenu::OnRowHoverChanged, RCPtr<LNotificationDistributor> (row.Get()),
                                        "NID_HOVER_CONDITION_CHANGE")
                   >= 0);
    return result;
}

// The base finds the row that shows the item and returns it through row; a negative row means the
// item has none at present and there is nothing to dress. SetItemState and OnRowHoverChanged come
// here too, because the check mark's look depends on both the item's state and the mouse.
KZRESULT LPopupMenu::UpdateRow (std::int32_t index, std::int32_t& row)
{
    const KZRESULT result = LCheckedListBox::UpdateRow (index, row);
    if (row < 0)
        return result;
    RCPtr<LMenuListBoxItem> control (dynamic_cast<LMenuListBoxItem*> (GetRowControl (row).Get()));
    if (control == nullptr)
        return result;
    const bool hasHotKeyLabel = dynamic_cast<LLabel*> (control->FindChild ("hotKeyLabel").Get()) != nullptr;
    if (LMenuItemDescriptor* item = ItemAt (index))
    {
        if (hasHotKeyLabel)
            control->SetHotKeyText (item->HotKeyText);
        control->SetSeparator (item->IsSeparator);
        control->SetEnabled (item->Enabled);
        control->SelectCheckBoxLook (item->Checked ? (control->IsMouseOver() ? 8 : 7) : 0);
    }
    else
    {
        if (hasHotKeyLabel)
            control->SetHotKeyText (StringT());
        control->SetEnabled (false);
        control->SelectLook (0);
        control->SelectCheckBoxLook (0);
    }
    // The hot-key text sits on the row's own background (its highlight); a
    // separator's line runs under the empty label.
    LMenuItemDescriptor* shown = ItemAt (index);
    if (hasHotKeyLabel && (shown == nullptr || ! shown->IsSeparator))
    {
        RCPtr<LControl> label = control->FindChild ("hotKeyLabel");
        RCPtr<LLook> rowLook = control->GetLook (control->GetActiveLookIndex());
        RCPtr<LLook> labelLook = label->GetLook (label->GetActiveLookIndex());
        if (rowLook != nullptr && labelLook != nullptr && rowLook->GetClientPart() != nullptr
            && labelLook->SetClientPart (rowLook->GetClientPart()) == KZ_OK)
            label->Invalidate();
    }
    return result;
}

std::int32_t LPopupMenu::GetItemWidth (std::int32_t index)
{
    LMenuItemDescriptor* item = ItemAt (index);
    if (item == nullptr || GetRowCount() == 0)
        return 0;
    RCPtr<LListBoxItem> measuring = GetRowControl (GetRowCount() - 1);
    RCPtr<LMeasurementRenderer> measurer = FrameworkApp::FindMeasurementRenderer();
    const std::int32_t column = std::max (0, hotKeyColumnWidth);
    if (measuring == nullptr || measurer == nullptr)
        return column;
    double width = 0.0;
    if (measuring->GetFont() != nullptr)
        width += measurer->MeasureText (item->Text, ConstRCPtr<LFont> (measuring->GetFont().Get())).width;
    RCPtr<LControl> hotKey = measuring->FindChild ("hotKeyLabel");
    if (hotKey != nullptr && hotKey->GetFont() != nullptr && ! item->HotKeyText.IsEmpty())
        width += measurer->MeasureText (item->HotKeyText, ConstRCPtr<LFont> (hotKey->GetFont().Get())).width;
    return column + static_cast<std::int32_t> (RoundHalfAwayFromZero (width));
}

std::int32_t LPopupMenu::GetContentHeight()
{
    const std::int32_t count = GetItemCount();
    // The count can still be that of an earlier, longer menu while RebuildRows changes the number
    // of items; the limit keeps the row part from going negative. Five items with one separator,
    // rows of 20 and separators of 6 give 4 * 20 + 6 = 86.
    const std::int32_t separators = std::min (separatorCount, count);
    return (count - separators) * rowHeight + separators * separatorHeight;
}

bool LPopupMenu::IsItemSelectable (std::int32_t index)
{
    LMenuItemDescriptor* item = ItemAt (index);
    return item != nullptr && item->Enabled && ! item->IsSeparator;
}

KZRESULT LPopupMenu::SwapItems (std::int32_t, std::int32_t) { return KZ_E_NOTIMPL; }

//==============================================================================
// Hot keys and item states

RCPtr<LNotificationReceiver> LPopupMenu::GetCommandReceiver()
{
    if (commandReceiver != nullptr)
        return commandReceiver;
    LControl* owner = CommandOwner (*this);
    return owner != nullptr ? RCPtr<LNotificationReceiver> (owner) : RCPtr<LNotificationReceiver>();
}

// Looks up a key for each command, the nearest source first: the owner's local keys, the window's
// hot keys, then the application's. Submenus are filled recursively; an item that already has a
// text or has no command is left alone. It needs a receiver, and with a queue also a root window,
// or it fails before any item is touched.
KZRESULT LPopupMenu::FillHotKeyTexts (const RCPtr<LMenuDescriptor>& level)
{
    RCPtr<LRootWindow> root = GetTopControl()->GetRootWindow();
    if (GetCommandReceiver() == nullptr || (commandReceiver != nullptr && root == nullptr))
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    if (level == nullptr)
        return KZ_E_INVALIDARG;
    LControl* owner = commandReceiver == nullptr ? CommandOwner (*this) : nullptr;
    // The window's hot keys are considered only if commands go to the owner or to the window's own
    // queue. For any other queue they would name keys that send the command elsewhere.
    const bool windowKeys = commandReceiver == nullptr
                            || (root != nullptr && commandReceiver.Get() == root->GetPostingReceiver().Get());
    RCPtr<LGlobalHotKeyManager> windowHotKeys = windowKeys && root != nullptr ? root->GetHotKeys() : nullptr;
    RCPtr<LGlobalHotKeyManager> global = IApplicationServices::Get().GetGlobalHotKeyManager();
    for (std::uint32_t i = 0; i < level->GetItemCount(); ++i)
    {
        LMenuItemDescriptor* item = level->GetItem (i).Get();
        if (item == nullptr)
            continue;
        if (item->IsSubmenu())
        {
            FillHotKeyTexts (RCPtr<LMenuDescriptor> (item));
            continue;
        }
        if (! item->HotKeyText.IsEmpty() || item->Command.IsEmpty())
            continue;
        // With a queue there is no owner to ask. The empty array then yields the code with bit 31
        // set, which lets the tests below go on to the next source.
        KeyCode key = owner != nullptr ? owner->GetFirstLocalHotKey (item->Command) : FirstKey (Array<KeyCode>());
        if ((static_cast<std::uint32_t> (key.code) & 0x80000000u) != 0 && windowHotKeys != nullptr)
            key = FirstKey (windowHotKeys->GetHotKeys (item->Command));
        if ((static_cast<std::uint32_t> (key.code) & 0x80000000u) != 0 && global != nullptr)
            key = FirstKey (global->GetHotKeys (item->Command));
        if ((static_cast<std::uint32_t> (key.code) & 0x80000000u) == 0)
            item->HotKeyText = KeyCodeToDisplayText (key);
    }
    return KZ_OK;
}

// Refreshes enabling, check marks and texts from the command target each time the popup becomes
// visible. The popup's own updater is preferred to the owner's; OpenSubmenu passes it on to
// submenus. Without an updater, a target or a menu the items stay as they are.
void LPopupMenu::UpdateItemStates()
{
    RCPtr<LMenuItemUpdater> updater = itemUpdater;
    if (updater == nullptr)
        if (LControl* owner = CommandOwner (*this))
            updater = owner->GetMenuItemUpdater();
    if (updater == nullptr || menu == nullptr || updater->GetTarget() == nullptr)
        return;
    RCPtr<LControl> keep (this);
    RCPtr<LControl> target = updater->GetTarget();
    ClearSelection();
    for (std::int32_t i = GetItemCount(); i-- > 0;)
    {
        LMenuItemDescriptor* item = ItemAt (i);
        if (item == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        if (item->IsSubmenu() || item->IsSeparator)
            continue;
        MenuItemState state;
        // The state is filled with the item's present values first, so whatever the target leaves
        // untouched is written back unchanged and SetItemState returns KZ_S_FALSE.
        GetItemState (i, state);
        target->QueryCommandEnabled (menu, i, item->Command, state);
        SetItemState (i, state);
    }
}

KZRESULT LPopupMenu::GetItemState (std::int32_t index, MenuItemState& state)
{
    LMenuItemDescriptor* item = ItemAt (index);
    if (item == nullptr)
        return KZ_E_INVALIDARG;
    state.enabled = item->Enabled;
    state.checked = item->Checked;
    state.text = item->Text;
    return KZ_OK;
}

KZRESULT LPopupMenu::SetItemState (std::int32_t index, const MenuItemState& state)
{
    LMenuItemDescriptor* item = ItemAt (index);
    if (item == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (item->Enabled == state.enabled && item->Checked == state.checked && item->Text == state.text)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    if (item->Enabled != state.enabled)
        item->SetEnabled (state.enabled);
    if (item->Checked != state.checked)
        item->SetChecked (state.checked);
    SetItemChecked (index, item->Checked);
    // Only a new text can alter the width of the popup, so a change of enabling or check mark is
    // content with updating the one row.
    if (item->Text != state.text)
    {
        item->Text = state.text;
        RebuildRows();
    }
    std::int32_t row = -1;
    UpdateRow (index, row);
    return KZ_OK;
}

//==============================================================================
// Showing and submenus

KZRESULT LPopupMenu::ShowAtPointer()
{
    RCPtr<LRootWindow> root = GetTopControl()->GetRootWindow();
    if (mParent == nullptr || root == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> keep (this);
    const PointT<std::int32_t> pointer = root->GetMousePosition();
    const SizeT<long> window = root->GetSize();
    const double starts[2] = { static_cast<double> (pointer.x), static_cast<double> (pointer.y) };
    const double windowSize[2] = { static_cast<double> (window.width), static_cast<double> (window.height) };
    const double size[2] = { mRect.width, mRect.height };
    const PointT<double> parentOrigin = mParent->GetContentOrigin();
    const double origin[2] = { parentOrigin.x + mParent->GetScrollOffset().x,
                               parentOrigin.y + mParent->GetScrollOffset().y };
    // Each axis is fitted into the window by itself. In a window 800 wide, a popup of 300 at
    // pointer 650 would end at 950, so it starts at 500. One of 900 would start at -100 and is set
    // to 0, so its beginning stays visible.
    for (int axis = 0; axis < 2; ++axis)
    {
        double start = starts[axis];
        if (start + size[axis] > windowSize[axis])
            start = windowSize[axis] - size[axis];
        if (start < 0.0)
            start = 0.0;
        PositionSpec position;
        SizeSpec sizeSpec;
        GetPosition (axis, position, sizeSpec);
        position.anchor = 0.0f;
        position.reference = LayoutReference::Client;
        position.control = StringT();
        position.rel = 0.0f;
        // The start is in window coordinates while the position counts from the parent's client
        // area, hence the parent's origin is taken off.
        position.abs = start - origin[axis];
        position.docked = true;
        SetPosition (axis, position, sizeSpec);
    }
    SetVisible (true);
    if (! CanTakeFocus())
        KZ_ASSERT (false);
    else if (! HasFocus())
        SetFocus (true);
    return KZ_OK;
}

LPopupMenu* LPopupMenu::ParentPopup() const { return dynamic_cast<LPopupMenu*> (mParent.Get()); }

// Searches down through the open submenus and up through the parents. The popup itself is not part
// of the answer, and null is never in the chain.
bool LPopupMenu::IsInChain (const LPopupMenu* other)
{
    if (other == nullptr)
        return false;
    for (LPopupMenu* down = openSubmenu.Get(); down != nullptr; down = down->openSubmenu.Get())
        if (down == other)
            return true;
    for (LPopupMenu* up = ParentPopup(); up != nullptr; up = up->ParentPopup())
        if (up == other)
            return true;
    return false;
}

KZRESULT LPopupMenu::OpenSubmenu (std::int32_t index)
{
    LMenuItemDescriptor* item = ItemAt (index);
    if (item == nullptr || ! item->IsSubmenu())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    // Closing the old submenu lets go of openSubmenuItem and can run other code through focus
    // changes, so the item is held here until the new submenu has taken it over.
    RCPtr<LMenuDescriptor> keepItem (item);
    CloseSubmenu();
    // CloseSubmenu only schedules the old child for removal; this carries the removal out before
    // another child is made.
    FlushScheduledRemovals();
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    RCPtr<LControlDescriptor> descriptor;
    if (factory != nullptr && mDescriptor != nullptr)
        descriptor = factory->CloneDescriptor (ConstRCPtr<LControlDescriptor> (mDescriptor.Get()),
                                               mLayout != nullptr ? mLayout->Clone() : RCPtr<LLayoutDescriptor>(),
                                               StringT ("submenu"));
    if (descriptor == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // A new focusable child moves the focus about while it is made, as often
    // as its making needs (measuring its rows narrows it to nothing): none of
    // those moves may close this popup.
    RCPtr<LControl> made;
    {
        FocusFlagsScope making (makingSubmenu, true);
        // Whatever the making armed is spent with it.
        FocusFlagsScope spent (keepOpenOnFocus, keepOpenOnFocus);
        made = factory->CreateControl (descriptor, keep);
    }
    RCPtr<LPopupMenu> submenu (dynamic_cast<LPopupMenu*> (made.Get()));
    // A control of the wrong type or with another parent cannot join the chain. It is detached if
    // it did become a child here, so that no stray control stays behind.
    if (submenu == nullptr || submenu->GetParent().Get() != this)
    {
        KZ_ASSERT (false);
        if (made != nullptr && made->GetParent().Get() == this)
            made->Detach();
        return KZ_E_FAIL;
    }
    openSubmenu = submenu;
    openSubmenuItem = keepItem;
    // These must be set before LoadSubmenu and before the submenu is shown: filling the hot-key
    // texts asks for the receiver, and becoming visible asks for the updater. LoadSubmenu in turn
    // must come before the placement, as it settles the size that is read below.
    submenu->commandReceiver = commandReceiver;
    submenu->transient = transient;
    submenu->itemUpdater = itemUpdater;
    submenu->LoadSubmenu (*this, item);

    // Placed at the row's right edge, or on the left when it does not fit.
    RCPtr<LRootWindow> root = GetTopControl()->GetRootWindow();
    const SizeT<long> window = root != nullptr ? root->GetSize() : SizeT<long> (1024, 768);
    const RectT<double> rowRect = GetItemRect (index);
    const PointT<double> origin = GetContentOrigin();
    const double width = submenu->GetRect().width;
    const double height = submenu->GetRect().height;
    double x = std::trunc (rowRect.x + rowRect.width);
    // With this popup's origin at 700, the row's right edge at 200, a submenu 150 wide and a
    // window of 1000, the end would be 1050, so x becomes -150. If the left side does not fit
    // either, the submenu goes back to the right edge.
    if (width + x + origin.x > window.width)
        x = -width;
    if (origin.x + x < 0.0)
        x = std::trunc (rowRect.x + rowRect.width);
    double y = std::trunc (rowRect.y);
    // Moves the submenu up until its bottom meets the window's: origin 400, row at 300 and height
    // 200 in a window of 800 give y = 200. If that would reach above the window, it starts at the
    // top of this popup's content instead.
    if (height + y + origin.y > window.height)
        y = window.height - origin.y - height;
    if (origin.y + y < 0.0)
        y = 0.0;
    const double at[2] = { x, y };
    for (int axis = 0; axis < 2; ++axis)
    {
        PositionSpec position;
        SizeSpec size;
        submenu->GetPosition (axis, position, size);
        position.anchor = 0.0f;
        position.reference = LayoutReference::Client;
        position.control = StringT();
        position.rel = 0.0f;
        position.abs = at[axis];
        position.docked = false;
        submenu->SetPosition (axis, position, size);
    }
    submenu->SetVisible (true);
    return KZ_OK;
}

KZRESULT LPopupMenu::LoadSubmenu (LPopupMenu& parentPopup, LMenuItemDescriptor* item)
{
    if (mParent.Get() != &parentPopup || item == nullptr)
        return KZ_E_INVALIDARG;
    if (! item->IsSubmenu())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    CloseSubmenu();
    // The item is shared with the parent's menu and not cloned, so states and texts written while
    // the submenu is open are still there when it is opened again.
    menu = RCPtr<LMenuDescriptor> (item);
    FillHotKeyTexts (menu);
    return RebuildRows();
}

// Closes the chain below this popup, deepest first, and brings the focus back if it was down
// there. It also stops the hover timer, so a pending hover cannot open or close anything
// afterwards. It may be called with no submenu open.
KZRESULT LPopupMenu::CloseSubmenu()
{
    StopHoverTimer();
    if (openSubmenu != nullptr)
    {
        RCPtr<LControl> keep (this);
        RCPtr<LPopupMenu> submenu = openSubmenu;
        // Must be read before the submenu is hidden, since hiding it can already move the focus.
        const bool hadFocus = submenu->HasOrContainsFocus();
        // The focus coming back from the submenu must not close this popup;
        // a close that moves no focus leaves the flag unarmed all the same.
        FocusFlagsScope focusComesBack (keepOpenOnFocus, true);
        submenu->CloseSubmenu();
        submenu->SetVisible (false);
        if (submenu->GetParent().Get() == this && ScheduleChildRemoval (RCPtr<LControl> (submenu.Get())) < 0)
            KZ_ASSERT (false);
        openSubmenu = nullptr;
        if (hadFocus && ! HasFocus())
        {
            // SetFocus clears the flag on every call, so a focus move during the hiding may have
            // used it up; it is armed again for the call that follows.
            keepOpenOnFocus = true;
            SetFocus (true);
        }
    }
    openSubmenuItem = nullptr;
    return KZ_OK;
}

bool LPopupMenu::OpenSelectedSubmenu()
{
    const std::int32_t index = SelectedIndex();
    LMenuItemDescriptor* item = ItemAt (index);
    if (item == nullptr || ! item->IsSubmenu())
        return false;
    // A submenu that hovering has already opened is not made again; it just gets its first
    // selectable item selected and receives the focus. If no item is selectable it still gets the
    // focus.
    if (openSubmenuItem.Get() != item && OpenSubmenu (index) < 0)
        return false;
    RCPtr<LPopupMenu> submenu = openSubmenu;
    if (submenu == nullptr)
        return false;
    for (std::int32_t i = 0; i < submenu->GetItemCount(); ++i)
        if (submenu->IsItemSelectable (i))
        {
            submenu->SelectRange (i, -1, true);
            break;
        }
    // Asking a popup that has the focus already would close it.
    if (! submenu->HasOrContainsFocus())
        submenu->SetFocus (true);
    return true;
}

//==============================================================================
// Pointer, hover and activation

void LPopupMenu::HighlightOpenSubmenuItem()
{
    if (menu == nullptr || openSubmenuItem == nullptr)
        return;
    for (std::int32_t i = 0; i < GetItemCount(); ++i)
        if (ItemAt (i) == openSubmenuItem.Get())
        {
            if (SelectedIndex() != i)
            {
                SelectRange (i, -1, true);
                StopHoverTimer();
            }
            return;
        }
}

void LPopupMenu::OnSelectionChanged()
{
    const std::int32_t index = SelectedIndex();
    LMenuItemDescriptor* item = ItemAt (index);
    if (item == nullptr)
        return;
    if (LPopupMenu* parent = ParentPopup())
        parent->HighlightOpenSubmenuItem();
    // Resting on a plain item closes a submenu left open by another row, but with the usual delay,
    // so that the pointer can cross such rows on its way into the submenu.
    if (! item->IsSubmenu())
    {
        if (openSubmenu != nullptr)
            StartHoverTimer();
        return;
    }
    if (openSubmenuItem.Get() == item)
    {
        StopHoverTimer();
        return;
    }
    // Only the pointer opens submenus by hovering, not the arrow keys.
    RCPtr<LRootWindow> root = GetTopControl()->GetRootWindow();
    if (root == nullptr)
        return;
    const PointT<std::int32_t> pointer = root->GetMousePosition();
    const PointT<double> local = MapPointFrom (nullptr, PointT<double> (pointer.x, pointer.y));
    if (GetItemAtPoint (local) == index)
        StartHoverTimer();
}

void LPopupMenu::StartHoverTimer()
{
    // Each call starts the delay afresh, whereas idle registration happens once per run and is
    // undone by StopHoverTimer.
    hoverStart = IApplicationServices::Get().GetMilliseconds();
    if (! hoverTimerRunning)
    {
        hoverTimerRunning = true;
        RegisterForIdle();
    }
}

void LPopupMenu::StopHoverTimer()
{
    if (! hoverTimerRunning)
        return;
    hoverTimerRunning = false;
    UnregisterForIdle();
}

void LPopupMenu::ProcessIdle()
{
    LCheckedListBox::ProcessIdle();
    if (! hoverTimerRunning)
        return;
    // Unsigned subtraction gives the right span even when the millisecond counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 0x20, that is 32 ms.
    const std::uint32_t elapsed = static_cast<std::uint32_t> (IApplicationServices::Get().GetMilliseconds())
                                  - static_cast<std::uint32_t> (hoverStart);
    if (elapsed <= kHoverDelayMs)
        return;
    RCPtr<LControl> keep (this);
    // This also stops the timer, so one expired delay acts once. The selection is read only now,
    // and a submenu opens if the selected item has one; otherwise the closing was all there was to
    // do.
    CloseSubmenu();
    const std::int32_t index = SelectedIndex();
    LMenuItemDescriptor* item = ItemAt (index);
    if (item != nullptr && item->IsSubmenu())
        OpenSubmenu (index);
}

void LPopupMenu::ActivateItem (std::int32_t index)
{
    if (index < 0 || index >= GetItemCount())
    {
        KZ_ASSERT (false);
        return;
    }
    if (! IsItemSelectable (index))
        return;
    RCPtr<LControl> keep (this);
    // The selection must be on the item before going on, because OpenSelectedSubmenu and
    // ActivateMenuItem both work from SelectedIndex.
    if (SelectedIndex() != index)
        SelectRange (index, -1, true);
    OnItemActivatedHook();
    // The hook may have changed the menu, so the item is looked up after it and checked again.
    LMenuItemDescriptor* item = ItemAt (index);
    if (item == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // The popup does its own hiding and announcing: the list's would hide
    // a popup whose submenu just opened and announce the choice twice.
    if (item->IsSubmenu())
    {
        if (openSubmenuItem.Get() != item && ! OpenSelectedSubmenu())
            KZ_ASSERT (false);
        return;
    }
    ActivateMenuItem (item);
}

// Carries out a choice in a fixed order: focus back to where it was before the menu bar, hide the
// popup, announce the choice at the top of the chain, send the command, close. Item, level and
// index are secured first, because the focus change and the hiding may alter the selection or let
// go of the menu.
void LPopupMenu::ActivateMenuItem (LMenuItemDescriptor* item)
{
    RCPtr<LControl> keep (this);
    RCPtr<LMenuDescriptor> keepItem (item);
    RCPtr<LMenuDescriptor> level = menu;
    const std::int32_t index = SelectedIndex();
    for (LControl* up = mParent.Get(); up != nullptr; up = up->GetParent().Get())
        if (LMainMenu* bar = dynamic_cast<LMainMenu*> (up))
        {
            RCPtr<LControl> previous = bar->GetPreviousFocus();
            if (previous != nullptr && previous->GetTopControl()->GetRootWindow() != nullptr)
                previous->SetFocus (true);
            break;
        }
    if (IsOpen())
        SetVisible (false);
    // The owner listens at the top popup of the chain.
    LPopupMenu* top = this;
    while (LPopupMenu* parent = top->ParentPopup())
        top = parent;
    RCPtr<LControl> keepTop (top);
    RCPtr<LNotificationReceiver> receiver = GetCommandReceiver();
    if (receiver == nullptr)
        KZ_ASSERT (false);
    else
    {
        top->Distribute (LNotification::Create ("NID_ITEM_ACTIVATED"));
        // An item without a command is still announced as activated, but no command is sent for
        // it.
        if (item->Command.IsEmpty())
            KZ_ASSERT (false);
        else
            SendNotification (receiver, item->Command.GetCString(),
                              new LMenuActivationParam (RCPtr<LRefCountedObject> (level.Get()), index));
    }
    // IsOpen is asked again because the listeners and the command may have closed the popup
    // meanwhile. Close works its way up to the top popup by itself; if the top is no longer open,
    // it only has to drop its submenus.
    if (IsOpen())
        Close();
    else if (top != this && ! top->IsOpen())
        top->CloseSubmenu();
}

// Returns 0 on every path, so OnNotification goes on to the list box, which gets the hover change
// as well. Changes in other conditions are ignored by comparing just the hover bit.
NotificationHandlerResultCode LPopupMenu::OnRowHoverChanged (const RCPtr<LNotificationDistributor>& sender,
                                                             const ConstRCPtr<LNotification>& notification)
{
    LMenuListBoxItem* row = dynamic_cast<LMenuListBoxItem*> (sender.Get());
    const LConditionsParam* conditions =
        notification != nullptr ? dynamic_cast<const LConditionsParam*> (notification->GetPayload().Get()) : nullptr;
    if (row == nullptr || conditions == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    const bool before = (conditions->oldConditions & LConditionsParam::kHover) != 0;
    const bool after = (conditions->newConditions & LConditionsParam::kHover) != 0;
    if (before == after)
        return 0;
    RCPtr<LControl> keep (this);
    const std::int32_t index = GetItemIndexOfRow (row);
    std::int32_t shown = -1;
    UpdateRow (index, shown);
    if (after)
    {
        LMenuItemDescriptor* item = ItemAt (index);
        if (item == nullptr)
            KZ_ASSERT (false);
        else if (! item->StatusText.IsEmpty() && gFrameworkApp != nullptr)
            gFrameworkApp->SetStatusText (item->StatusText, 0);
    }
    else if (gFrameworkApp != nullptr)
        gFrameworkApp->RefreshStatusText (0);
    return 0;
}

KZRESULT LPopupMenu::OnChildPressed (const RCPtr<LControl>&) { return KZ_OK; }

// Lets a drag with the left button held run from one popup of the chain into another, or onto a
// combo menu, by handing over the mouse capture. Nothing is handed over while the pointer is
// inside this popup, or when it is over a popup that does not belong to the chain.
void LPopupMenu::OnMouseMoved (const RCPtr<LPointWithModifiersParam>& mouse)
{
    LCheckedListBox::OnMouseMoved (mouse);
    RCPtr<LRootWindow> root = GetTopControl()->GetRootWindow();
    if (root == nullptr || (ComputeConditions() & LConditionsParam::kLeftDrag) == 0)
        return;
    const PointT<std::int32_t> pointer = root->GetMousePosition();
    const PointT<double> local = MapPointFrom (nullptr, PointT<double> (pointer.x, pointer.y));
    if (local.x >= 0.0 && local.y >= 0.0 && local.x < mRect.width && local.y < mRect.height)
        return;
    RCPtr<LControl> keep (this);
    PointT<std::int32_t> there;
    RCPtr<LControl> under = root->FindControlAt (pointer, false, &there);
    if (under == nullptr)
        return;
    const PointT<double> at (there.x, there.y);
    if (dynamic_cast<LComboMenu*> (under.Get()) != nullptr)
    {
        under->CaptureMouse (1, at);
        return;
    }
    for (LControl* up = under.Get(); up != nullptr; up = up->GetParent().Get())
        if (LPopupMenu* popup = dynamic_cast<LPopupMenu*> (up))
        {
            if (popup != this && IsInChain (popup))
                popup->CaptureMouse (1, popup->MapPointFrom (nullptr, PointT<double> (pointer.x, pointer.y)));
            return;
        }
}

//==============================================================================
// Closing, keys and focus

KZRESULT LPopupMenu::Close()
{
    if (! transient)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    if (closing)
    {
        KZ_ASSERT (false);
        return KZ_S_FALSE;
    }
    RCPtr<LControl> keep (this);
    closing = true;
    if (LPopupMenu* parent = ParentPopup())
        return parent->closing ? KZ_S_FALSE : parent->Close();
    StopHoverTimer();
    CloseSubmenu();
    if (mParent == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // Removal is scheduled rather than done at once, as methods of this popup may still be running
    // further up the call stack.
    return mParent->ScheduleChildRemoval (RCPtr<LControl> (this));
}

KZRESULT LPopupMenu::ProcessKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    if (IsMenuKey (key, VKEY_LEFT))
    {
        // A submenu is closed through its parent, which owns the chain below it and takes the
        // focus back. In the top popup Left has no effect but still counts as handled, as does
        // Right on an item without a submenu.
        if (LPopupMenu* parent = ParentPopup())
        {
            RCPtr<LControl> keepParent (parent);
            parent->CloseSubmenu();
        }
        return KZ_OK;
    }
    if (IsMenuKey (key, VKEY_RIGHT))
    {
        LMenuItemDescriptor* item = ItemAt (SelectedIndex());
        if (item != nullptr && item->IsSubmenu() && ! OpenSelectedSubmenu())
            KZ_ASSERT (false);
        return KZ_OK;
    }
    if (IsMenuKey (key, VKEY_ESCAPE) && IsOpen())
    {
        Close();
        return KZ_OK;
    }
    return LCheckedListBox::ProcessKey (key);
}

// Asking for the focus while an open, visible popup already has it closes the popup. Calls the
// menu makes for its own needs arm keepOpenOnFocus beforehand; the flag holds for one call and is
// cleared here.
KZRESULT LPopupMenu::SetFocus (bool forward)
{
    RCPtr<LControl> keep (this);
    // A popup that is not yet showing (its rows hand the focus on while
    // they are made) has nothing to close.
    if (mCreated && IsShowing (false) && HasOrContainsFocus() && IsOpen() && ! keepOpenOnFocus
        && ! makingSubmenu)
        Close();
    keepOpenOnFocus = false;
    return LCheckedListBox::SetFocus (forward);
}

void LPopupMenu::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
        return;
    RCPtr<LControl> keep (this);
    const std::uint32_t before = param->oldConditions;
    const std::uint32_t after = param->newConditions;
    const bool top = ParentPopup() == nullptr;
    // Closes the top popup when the last of the focus bits goes: from 1 to 0 does, from 3 to 2
    // does not. Submenus leave this to the top of their chain, as the focus moves between popups
    // in normal use.
    if (top && ((before ^ after) & kFocusBits) != 0 && (after & kFocusBits) == 0 && IsShowing (false) && IsOpen())
        Close();
    if ((after & LConditionsParam::kShowing) != 0 && (before & LConditionsParam::kShowing) == 0)
        UpdateItemStates();
    else if ((after & LConditionsParam::kShowing) == 0 && (before & LConditionsParam::kShowing) != 0 && top)
        CloseSubmenu();
}

NotificationHandlerResultCode LPopupMenu::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification)
{
    if (mCreated && handler != nullptr)
        if (const NotificationHandlerResultCode result = handler->Dispatch (sender, notification))
            return result;
    return LCheckedListBox::OnNotification (sender, notification);
}

KZRESULT LPopupMenu::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // The subscription may be held in this map or in the list's, so the request goes to both.
    if (handler != nullptr)
        handler->RemoveHandler (sender, name);
    return LCheckedListBox::UnregisterNotification (sender, name);
}

} // namespace KZ
