// LControl: context menus, their hot keys and the menu item updater.
#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"

#include <map>

namespace KZ
{

namespace
{

// The keys of the control's window, then the application's, that bind the
// action; null when neither does.
RCPtr<LGlobalHotKeyManager> FindBindingKeys (LControl& control, const StringT& action)
{
    // The root window is asked of the top control, so a nested control finds its window's keys as
    // well. These win over the application's when both bind the action.
    RCPtr<LControl> top = control.GetTopControl();
    if (top->GetRootWindow() != nullptr)
    {
        const RCPtr<LGlobalHotKeyManager>& keys = top->GetRootWindow()->GetHotKeys();
        if (keys != nullptr && keys->HasHotKeys (action))
            return keys;
    }
    RCPtr<LGlobalHotKeyManager> global = IApplicationServices::Get().GetGlobalHotKeyManager();
    if (global != nullptr && global->HasHotKeys (action))
        return global;
    return nullptr;
}

} // namespace

//==============================================================================
LMenuItemUpdater::LMenuItemUpdater (LControl* target) : mTarget (target) {}

LMenuItemUpdater::~LMenuItemUpdater() = default;

void LMenuItemUpdater::ClearTarget()
{
    // The count is adjusted before the reference is dropped, because dropping it may delete the
    // target. A second call finds null and returns, so the count is given back only once.
    LControl* target = mTarget.Get();
    if (target == nullptr)
        return;
    // The reference was counted as contained: give both back together.
    target->AdjustContainedRefCount (-1);
    mTarget = nullptr;
}

// Made once and then shared. The updater refers back to this control, and that reference is
// counted as contained exactly once here, to be balanced by ClearTarget.
RCPtr<LMenuItemUpdater> LControl::GetMenuItemUpdater()
{
    if (mMenuItemUpdater == nullptr)
    {
        mMenuItemUpdater = new LMenuItemUpdater (this);
        AdjustContainedRefCount (1);
    }
    return mMenuItemUpdater;
}

// Answers 1 for every command and leaves the item state as the caller set it.
int LControl::QueryCommandEnabled (const RCPtr<LMenuDescriptor>&, int, const StringT&, MenuItemState&) { return 1; }

KeyCode LControl::GetFirstLocalHotKey (const StringT& action) const
{
    const Array<KeyCode> keys = mLocalHotKeys.GetHotKeys (action);
    if (keys.GetCount() > 0)
        return keys.GetAtConst (0);
    // Without a local key the result has only the top bit of its code set, so callers must check
    // for that before using it as a key.
    KeyCode none;
    none.code = static_cast<std::int32_t> (0x80000000u);
    return none;
}

//==============================================================================
void LControl::RegisterMenuHotKeys (const RCPtr<LMenuDescriptor>& menu, bool add)
{
    // Adds or removes a handler for each command in the menu, submenus included. The menu must not
    // be null; SetContextMenu checks that.
    for (std::uint32_t i = 0; i < menu->GetItemCount(); ++i)
    {
        const RCPtr<LMenuItemDescriptor>& item = menu->GetItem (i);
        if (item == nullptr)
            continue;
        if (item->IsSubmenu())
        {
            // A submenu item is itself a menu descriptor, so it can be walked by the same method.
            RegisterMenuHotKeys (RCPtr<LMenuDescriptor> (item.Get()), add);
            continue;
        }
        // Only commands bound to a hot key in the window or the application need a handler here.
        if (item->Command.IsEmpty() || FindBindingKeys (*this, item->Command) == nullptr)
            continue;
        if (mHandler == nullptr)
            mHandler = new Handler (this);
        if (add)
            mHandler->AddAnySenderHandler (&LControl::OnContextMenuAction, item->Command.GetCString());
        else
            mHandler->RemoveHandler (nullptr, item->Command.GetCString());
    }
}

// A null menu just removes the present one along with its handlers.
KZRESULT LControl::SetContextMenu (const RCPtr<LMenuDescriptor>& menu)
{
    // The old handlers go before the new ones come, since they are removed by command name: in the
    // other order, a command found in both menus would lose its new handler.
    if (mContextMenu != nullptr)
        RegisterMenuHotKeys (mContextMenu, false);
    mContextMenu = menu;
    if (mContextMenu != nullptr)
        RegisterMenuHotKeys (mContextMenu, true);
    return KZ_OK;
}

// The name of the notification is the action. It is passed on to the owner of the key manager that
// binds it, the window's before the application's.
NotificationHandlerResultCode LControl::OnContextMenuAction (const RCPtr<LNotificationDistributor>&,
                                                             const ConstRCPtr<LNotification>& notification)
{
    if (notification == nullptr)
        return 1;
    const StringT action = notification->GetName();
    RCPtr<LGlobalHotKeyManager> keys = FindBindingKeys (*this, action);
    if (keys == nullptr)
    {
        KZ_ASSERT (false);
        keys = IApplicationServices::Get().GetGlobalHotKeyManager();
    }
    if (keys != nullptr && keys->GetOwner() != nullptr)
        SendNotification (keys->GetOwner(), action.GetCString());
    return 1;
}

KZRESULT LControl::ShowContextMenu (const RCPtr<LMenuDescriptor>& menu)
{
    // Holds the control while the popup is created and shown, as these calls run code of other
    // objects.
    RCPtr<LControl> keep (this);
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    RCPtr<LControlDescriptor> descriptor = factory != nullptr ? factory->FindControlDescriptor ("contextMenu") : nullptr;
    if (descriptor == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    // Only one popup may exist at a time, found by its child name; a second request leaves the
    // first one as it is.
    if (FindChild ("contextMenu") != nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    RCPtr<LControl> made = factory->CreateControl (descriptor, keep);
    IContextMenuPopup* popup = dynamic_cast<IContextMenuPopup*> (made.Get());
    if (popup == nullptr)
    {
        KZ_ASSERT (false);
        // A control of the wrong class would stay as a child and block each later request at the
        // test above.
        if (made != nullptr && made->GetParent().Get() == this)
            made->Detach();
        return KZ_OK;
    }
    // The popup stays hidden until it has its menu and OnContextMenuShowing has had the chance to
    // adjust it; ShowAtPointer comes last.
    made->SetVisible (false);
    popup->SetMenu (menu);
    OnContextMenuShowing (made);
    popup->ShowAtPointer();
    return KZ_OK;
}

// Builds menus from the string table in one of two forms: ids that start with "CONTEXT_MENU." make
// a single menu, and only if there are none do ids with a longer group name make one menu per
// group.
KZRESULT LControl::BuildContextMenu (RCPtrArray<LMenuDescriptor>& out)
{
    RCPtr<LStringTable> table = GetStringTable();
    if (table == nullptr)
        return KZ_S_FALSE;
    StringPairArray entries;
    table->GetEntriesWithPrefix ("CONTEXT_MENU.", entries);
    if (entries.GetCount() > 0)
    {
        MenuPathList paths;
        // The size of the literal includes its terminating zero, so 14 - 1 = 13 characters are cut
        // off and "CONTEXT_MENU.A" leaves the path "A".
        const int prefix = static_cast<int> (sizeof ("CONTEXT_MENU.") - 1);
        for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
            paths.Add (Pair<StringT, StringT> (entries.GetAt (i).first.SubstringFrom (prefix), entries.GetAt (i).second));
        out.Add (LMenuDescriptor::BuildFromPathList (paths));
        return KZ_S_FALSE;
    }
    // The list is still empty here, so it can be filled again with the wider prefix.
    table->GetEntriesWithPrefix ("CONTEXT_MENU", entries);
    // Byte-wise, case-sensitive order of the group names.
    std::map<StringT, MenuPathList> groups;
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
    {
        const StringT& id = entries.GetAt (i).first;
        const int dot = id.FindChar ('.');
        if (dot < 0)
            continue;
        // The part before the first dot names the group and the rest is the path:
        // "CONTEXT_MENU_B.X" adds "X" to the group "CONTEXT_MENU_B". Ids without a dot have no
        // path and were skipped.
        groups[id.Mid (0, dot)].Add (Pair<StringT, StringT> (id.SubstringFrom (dot + 1), entries.GetAt (i).second));
    }
    // The menus come out in the order of their group names, not in that of the string table.
    for (const auto& group : groups)
        out.Add (LMenuDescriptor::BuildFromPathList (group.second));
    return KZ_S_FALSE;
}

} // namespace KZ
