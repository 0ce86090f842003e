#pragma once

#include "ControlBase/StringTable.h"
#include "Notification/NotificationClient.h"
#include "System/KeyCode.h"
#include "Utilities/Storage/KZArray.h"

#include <functional>
#include <map>

namespace KZ
{

//==============================================================================
// Keys bound to actions. An action is an interned notification id, so that
// pressing its key can raise the notification of that name. A key is bound to
// at most one action; an action keeps its keys in the order they were bound.
// Actions are visited in the order of their id pointers. Message thread only.
class HotKeyMap
{
public:
    // Binds every entry of table whose id begins with prefix and a dot: the
    // action is the part of the id after its last dot, the key the entry's
    // text in the name form. Bad entries (text that names no key, a key
    // bound already, no action name) are reported and skipped. KZ_E_INVALIDARG for a null table.
    KZRESULT LoadHotKeys (const RCPtr<LStringTable>& table, const StringT& prefix);

    // KZ_E_INVALIDARG when the key is bound already (to any action) or the
    // name is empty; else appends the key to the action's keys.
    KZRESULT AddHotKey (const KeyCode& key, const StringT& actionName);
    // The action holding an equal key (character keys ignore Ctrl and Shift),
    // or the empty text.
    StringT FindActionForKey (const KeyCode& key) const;
    // Whether the action has an entry, even without keys.
    bool HasHotKeys (const StringT& actionName) const;
    Array<KeyCode> GetHotKeys (const StringT& actionName) const;
    // 0, or 1 when no action holds the key; the action stays, maybe empty.
    KZRESULT RemoveHotKey (const KeyCode& key);
    // KZ_E_INVALIDARG for an empty name, 1 when there is no entry, else 0.
    KZRESULT RemoveAction (const StringT& actionName);
    void Clear() { mActions.clear(); }
    bool IsEmpty() const { return mActions.empty(); }

private:
    // The entry and key index of the key, searched in the map's order and,
    // within an action, from its last key to its first.
    bool Find (const KeyCode& key, const char*& action, std::uint32_t& index) const;

    std::map<const char*, Array<KeyCode>, std::less<const char*>> mActions;
};

//==============================================================================
// A hot-key map whose key presses become notifications named after the
// action, carrying an LKeyParam (key, true), handed directly to the owner.
class LGlobalHotKeyManager : public virtual LRefCountedObject
{
public:
    explicit LGlobalHotKeyManager (const RCPtr<LNotificationReceiver>& owner) : mOwner (owner) {}
    ~LGlobalHotKeyManager() override;

    // 1 when no action is bound to the key (nothing is sent), else 0.
    KZRESULT ProcessKey (const KeyCode& key);

    KZRESULT LoadHotKeys (const RCPtr<LStringTable>& table, const StringT& prefix)
    {
        return mMap.LoadHotKeys (table, prefix);
    }
    KZRESULT AddHotKey (const KeyCode& key, const StringT& actionName) { return mMap.AddHotKey (key, actionName); }
    StringT FindActionForKey (const KeyCode& key) const { return mMap.FindActionForKey (key); }
    bool HasHotKeys (const StringT& actionName) const { return mMap.HasHotKeys (actionName); }
    Array<KeyCode> GetHotKeys (const StringT& actionName) const { return mMap.GetHotKeys (actionName); }
    KZRESULT RemoveHotKey (const KeyCode& key) { return mMap.RemoveHotKey (key); }
    KZRESULT RemoveAction (const StringT& actionName) { return mMap.RemoveAction (actionName); }
    void RemoveAllHotKeys() { mMap.Clear(); }
    const RCPtr<LNotificationReceiver>& GetOwner() const { return mOwner; }

private:
    HotKeyMap mMap;
    RCPtr<LNotificationReceiver> mOwner;
};

} // namespace KZ
