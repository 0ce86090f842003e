#pragma once

#include "Controls/CheckedListBoxItem.h"
#include "Controls/ListBox.h"

namespace KZ
{

// An object belonging to an item, with the item's index.
class LIndexedDataParam : public virtual LRefCountedObject
{
public:
    LIndexedDataParam (const RCPtr<LRefCountedObject>& itemData, std::int32_t itemIndex)
        : data (itemData), index (itemIndex)
    {
    }
    ~LIndexedDataParam() override;
    // "LIndexedDataParam: Index = <i>, Data = <data's text>"
    StringT ToString() const override;

    RCPtr<LRefCountedObject> data;
    std::int32_t index;
};

// The same with a value that goes with the item.
class LIndexedDataWithValueParam : public LIndexedDataParam
{
public:
    LIndexedDataWithValueParam (const RCPtr<LRefCountedObject>& itemData, std::int32_t itemIndex, double itemValue)
        : LIndexedDataParam (itemData, itemIndex), value (itemValue)
    {
    }
    ~LIndexedDataWithValueParam() override;
    // The indexed text followed by " Value = <value>".
    StringT ToString() const override;

    RCPtr<LRefCountedObject> extra;
    double value;
};

// A list box whose items carry a check state and an optional bitmap, shown
// by the "checkBox" button of each LCheckedListBoxItem row. With autoCheck
// (the default) the button toggles itself and the list follows it,
// announcing "NID_ITEM_CHECK_CHANGE"; without, a click only announces
// "NID_ITEM_CHECKBOX_CLICKED" and the owner decides. Both carry an
// LIndexedDataWithValueParam. A checked list whose skin has a look 3 takes
// that look's parts as a shared icon set (item i shows icon i mod n) and
// makes its buttons pass-through. Skin classes "Framework.CheckedListBox"
// and "Framework.ListBoxWithIcons". Message thread only.
class LCheckedListBox : public LListBox
{
public:
    typedef LNotificationHandler<LCheckedListBox> CheckedHandler;
    typedef LCheckedListBoxItem::CheckedListItemState CheckedListItemState;
    static constexpr const char* kClassName = "Framework.CheckedListBox";
    static constexpr const char* kIconsClassName = "Framework.ListBoxWithIcons";

    LCheckedListBox (const RCPtr<LControl>& parent, const StringT& name);
    ~LCheckedListBox() override;

    virtual void SetAutoCheck (bool on);
    virtual void RecountChecked();
    virtual CheckedListItemState& GetCheckedItemState (std::int32_t index);

    bool IsItemChecked (std::int32_t index);
    // No notification; nothing when unchanged.
    void SetItemChecked (std::int32_t index, bool checked);
    std::int32_t GetCheckedCount() const { return checkedCount; }
    RCPtr<LBitmap> GetItemBitmap (std::int32_t index);
    // Kept in the item; a row showing it follows. KZ_E_FAIL for a bad index.
    KZRESULT SetItemBitmap (std::int32_t index, const RCPtr<LBitmap>& bitmap);
    void SetMirrorLooks (bool on);
    void SetCheckBoxPassThrough (bool on);
    bool IsCheckBoxPassThrough() const { return checkBoxPassThrough; }
    bool IsAutoCheck() const { return autoCheck; }
    RCPtr<LCheckedListBoxItem> GetCheckedRow (std::int32_t row);
    const std::vector<RCPtr<LBitmap>>& GetItemBitmaps() const { return itemBitmaps; }

    NotificationHandlerResultCode OnCheckBoxValueChanged (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnCheckBoxClicked (const RCPtr<LNotificationDistributor>& sender,
                                                     const ConstRCPtr<LNotification>& notification);

    std::int32_t GetItemCount() const override;
    ListItemState& GetItemState (std::int32_t index) override;
    void InsertItemState (std::int32_t index) override;
    void RemoveItemState (std::int32_t index) override;
    KZRESULT SwapItems (std::int32_t a, std::int32_t b) override;
    KZRESULT SetItemCount (std::int32_t n) override;
    KZRESULT CreateRow() override;
    KZRESULT UpdateRow (std::int32_t index, std::int32_t& row) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

protected:
    // The item a check button's row shows, or -1.
    std::int32_t ItemOfCheckBox (const RCPtr<LNotificationDistributor>& sender, RCPtr<LButton>& button);
    // Follows a check button (and, with countChange, the count), selects
    // its item and announces id.
    NotificationHandlerResultCode OnCheckBoxEvent (const RCPtr<LNotificationDistributor>& sender, bool countChange,
                                                   const char* id);
    // Registers the check button of a row for the present mode.
    void BindCheckBox (const RCPtr<LButton>& button);

    RCPtr<CheckedHandler> checkedHandler;
    std::vector<CheckedListItemState> checkedItems;
    bool mirrorLooks = false;
    bool checkBoxPassThrough = false;
    bool autoCheck = true;
    std::int32_t checkedCount = 0;
    std::vector<RCPtr<LBitmap>> itemBitmaps;
    // Set while rows take their check values from the items, so that the
    // display update is not taken for a user's toggle.
    bool showingCheckValues = false;
};

} // namespace KZ
