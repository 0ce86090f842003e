#pragma once

#include "ControlBase/ControlPopups.h"
#include "ControlBase/MenuItemUpdater.h"
#include "Controls/CheckedListBox.h"
#include "Controls/MenuDescriptor.h"
#include "Controls/MenuListBoxItem.h"
#include "Notification/NotificationCenter.h"

namespace KZ
{

// One level of a menu tree shown as a drop-down list of LMenuListBoxItem
// rows. Items with sub-items open a child popup "submenu" (after 250 ms of
// hover, on Right or on activation); Left closes a submenu, Escape the whole
// chain. A chosen item sends "NID_ITEM_ACTIVATED" once through the popup's
// own distributor and its command, as a notification named after the
// command with an LMenuActivationParam, to the command receiver: the set
// one (a notification queue's posting receiver) or the first ancestor that
// is no popup. A transient popup (context menus, submenus) then closes and
// is removed at the next idle tick; a permanent one (a combo menu's) is only
// hidden. Skin class "Framework.PopupMenu". Message thread only.
class LPopupMenu : public LCheckedListBox, public IContextMenuPopup
{
public:
    typedef LNotificationHandler<LPopupMenu> PopupHandler;
    static constexpr const char* kClassName = "Framework.PopupMenu";
    // Hover time before a submenu opens or closes, exclusive.
    static constexpr std::uint32_t kHoverDelayMs = 250;

    LPopupMenu (const RCPtr<LControl>& parent, const StringT& name);
    ~LPopupMenu() override;

    // IContextMenuPopup. SetMenu keeps a deep copy; KZ_E_INVALIDARG for an
    // empty holder.
    KZRESULT SetMenu (const RCPtr<LMenuDescriptor>& menu) override;
    KZRESULT ShowAtPointer() override;

    const RCPtr<LMenuDescriptor>& GetMenu() const { return menu; }
    // KZ_E_INVALIDARG for an empty queue, KZ_E_FAIL when a receiver is set.
    KZRESULT SetCommandQueue (const RCPtr<LNotificationQueue>& queue);
    void SetCommandReceiver (const RCPtr<LNotificationReceiver>& receiver) { commandReceiver = receiver; }
    RCPtr<LNotificationReceiver> GetCommandReceiver();
    void SetItemUpdater (const RCPtr<LMenuItemUpdater>& updater) { itemUpdater = updater; }
    const RCPtr<LMenuItemUpdater>& GetItemUpdater() const { return itemUpdater; }
    void SetTransient (bool on) { transient = on; }
    bool IsTransient() const { return transient; }
    bool IsOpen() const { return transient && ! closing; }
    // Closes the chain this popup belongs to from its top popup.
    KZRESULT Close();
    // KZ_E_INVALIDARG for an index past the items; SetItemState 1 when
    // nothing changed. The list box's row state stays reachable beside it.
    using LCheckedListBox::GetItemState;
    KZRESULT GetItemState (std::int32_t index, MenuItemState& state);
    KZRESULT SetItemState (std::int32_t index, const MenuItemState& state);
    KZRESULT OpenSubmenu (std::int32_t index);
    KZRESULT CloseSubmenu();
    const RCPtr<LPopupMenu>& GetOpenSubmenu() const { return openSubmenu; }
    KZRESULT RebuildRows();
    KZRESULT FillHotKeyTexts (const RCPtr<LMenuDescriptor>& level);
    void UpdateItemStates();
    bool IsHoverTimerRunning() const { return hoverTimerRunning; }
    // Whether other is one of this popup's open submenus (at any depth) or
    // one of its parent popups.
    bool IsInChain (const LPopupMenu* other);
    std::int32_t GetSeparatorHeight() const { return separatorHeight; }
    std::int32_t GetHotKeyColumnWidth() const { return hotKeyColumnWidth; }

    NotificationHandlerResultCode OnRowHoverChanged (const RCPtr<LNotificationDistributor>& sender,
                                                     const ConstRCPtr<LNotification>& notification);

    // Control overrides.
    KZRESULT SetFocus (bool forward) override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor) override;
    KZRESULT OnChildPressed (const RCPtr<LControl>& child) override;
    void OnMouseMoved (const RCPtr<LPointWithModifiersParam>& mouse) override;
    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override;
    void ProcessIdle() override;
    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // List overrides.
    void OnSelectionChanged() override;
    void ActivateItem (std::int32_t index) override;
    KZRESULT CreateRow() override;
    KZRESULT UpdateRow (std::int32_t index, std::int32_t& row) override;
    std::int32_t GetItemWidth (std::int32_t index) override;
    std::int32_t GetContentHeight() override;
    bool IsItemSelectable (std::int32_t index) override;
    KZRESULT SwapItems (std::int32_t a, std::int32_t b) override;

private:
    LMenuItemDescriptor* ItemAt (std::int32_t index);
    std::int32_t SelectedIndex();
    KZRESULT LoadMenuFromStringTable();
    KZRESULT ApplyDefaultSize();
    KZRESULT LoadSubmenu (LPopupMenu& parentPopup, LMenuItemDescriptor* item);
    LPopupMenu* ParentPopup() const;
    void HighlightOpenSubmenuItem();
    void StartHoverTimer();
    void StopHoverTimer();
    void ActivateMenuItem (LMenuItemDescriptor* item);
    // Opens the selected item's submenu and selects its first item.
    bool OpenSelectedSubmenu();

    RCPtr<PopupHandler> handler;
    RCPtr<LMenuDescriptor> menu;
    RCPtr<LPopupMenu> openSubmenu;
    RCPtr<LMenuDescriptor> openSubmenuItem;
    RCPtr<LNotificationReceiver> commandReceiver;
    RCPtr<LMenuItemUpdater> itemUpdater;
    bool hoverTimerRunning = false;
    std::int32_t hoverStart = 0;
    bool keepOpenOnFocus = false;
    // Held while a submenu is made, however often the focus moves meanwhile.
    bool makingSubmenu = false;
    bool transient = true;
    bool closing = false;
    std::int32_t separatorHeight = 0;
    std::int32_t separatorCount = 0;
    std::int32_t hotKeyColumnWidth = -1;
};

} // namespace KZ
