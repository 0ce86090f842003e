/*
 * Maps key presses to interned action names and turns a press into a notification sent to one
 * owner. Binding goes through AddHotKey, whether it comes from a string table or from a caller, so
 * its refusals hold for both. Action ids are compared as pointers, which is why each lookup by
 * name interns the text before it touches the map. A press runs the other way: Find scans the
 * bound keys, and ProcessKey sends the id it yields.
 */
#include "ControlBase/HotKeyManager.h"

#include "ControlBase/ControlEventParams.h"
#include "Notification/NotificationDistributor.h"
#include "ObjectBase/Assertion.h"
#include "System/KeyUtils.h"

#include <iostream>

namespace KZ
{

KZRESULT HotKeyMap::LoadHotKeys (const RCPtr<LStringTable>& table, const StringT& prefix)
{
    if (table == nullptr)
        return KZ_E_INVALIDARG;
    StringT fullPrefix = prefix;
    fullPrefix.Append (".");
    StringPairArray entries;
    table->GetEntriesWithPrefix (fullPrefix, entries);
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
    {
        const StringT& id = entries.GetAt (i).first;
        const StringT& text = entries.GetAt (i).second;
        // The prefix's own dot means that there is one to find: "Keys.Edit.Copy" has its last dot
        // at 9, and the text from 10 on, "Copy", is the action. An id that ends in a dot gives an
        // empty action, which AddHotKey refuses.
        const StringT action = id.SubstringFrom (id.ReverseFind ('.') + 1);
        // Unreadable text parses as key 0, which no key press produces: such
        // an entry would only take the slot of the next bad one.
        const KeyCode key = ParseKeyCode (text);
        if (key == KeyCode (0, 0) || AddHotKey (key, action) < 0)
        {
            std::cerr << "Hot key entry " << id.GetCString() << " = \"" << text.GetCString()
                      << "\" cannot be used; skipped." << std::endl;
            KZ_ASSERT (false);
        }
    }
    return KZ_OK;
}

KZRESULT HotKeyMap::AddHotKey (const KeyCode& key, const StringT& actionName)
{
    const char* bound = nullptr;
    std::uint32_t index = 0;
    if (Find (key, bound, index) || actionName.IsEmpty())
        return KZ_E_INVALIDARG;
    const char* id = InternNotificationID (actionName.GetCString());
    if (id == nullptr)
        return KZ_E_INVALIDARG;
    // Creates the action's entry on its first key; the checks come before it so that a refused
    // call leaves no empty entry behind.
    mActions[id].Add (key);
    return KZ_OK;
}

bool HotKeyMap::Find (const KeyCode& key, const char*& action, std::uint32_t& index) const
{
    for (const auto& entry : mActions)
        for (std::uint32_t i = entry.second.GetCount(); i-- > 0;)
            if (entry.second.GetAtConst (i) == key)
            {
                action = entry.first;
                index = i;
                return true;
            }
    return false;
}

StringT HotKeyMap::FindActionForKey (const KeyCode& key) const
{
    const char* action = nullptr;
    std::uint32_t index = 0;
    return Find (key, action, index) ? StringT (action) : StringT();
}

bool HotKeyMap::HasHotKeys (const StringT& actionName) const
{
    if (actionName.IsEmpty())
        return false;
    return mActions.find (InternNotificationID (actionName.GetCString())) != mActions.end();
}

Array<KeyCode> HotKeyMap::GetHotKeys (const StringT& actionName) const
{
    if (actionName.IsEmpty())
        return Array<KeyCode>();
    const auto found = mActions.find (InternNotificationID (actionName.GetCString()));
    return found != mActions.end() ? found->second : Array<KeyCode>();
}

KZRESULT HotKeyMap::RemoveHotKey (const KeyCode& key)
{
    const char* action = nullptr;
    std::uint32_t index = 0;
    if (! Find (key, action, index))
        return KZ_S_FALSE;
    KeyCode removed;
    // Find returned the map's own key pointer, so the index operator reaches that entry and does
    // not add one.
    mActions[action].RemoveAt (index, removed);
    return KZ_OK;
}

KZRESULT HotKeyMap::RemoveAction (const StringT& actionName)
{
    if (actionName.IsEmpty())
        return KZ_E_INVALIDARG;
    return mActions.erase (InternNotificationID (actionName.GetCString())) > 0 ? KZ_OK : KZ_S_FALSE;
}

//==============================================================================
LGlobalHotKeyManager::~LGlobalHotKeyManager() = default;

KZRESULT LGlobalHotKeyManager::ProcessKey (const KeyCode& key)
{
    // The empty text can only mean an unbound key, because AddHotKey refuses empty names.
    const StringT action = mMap.FindActionForKey (key);
    if (action.IsEmpty())
        return KZ_S_FALSE;
    RCPtr<LKeyParam> param (new LKeyParam (key, true));
    SendNotification (mOwner, action.GetCString(), param.Get());
    return KZ_OK;
}

} // namespace KZ
