#pragma once

#include "Controls/Button.h"
#include "Controls/ListBoxItem.h"

namespace KZ
{

// The row of a checked list: a list row with a child button "checkBox" that
// shows the item's check state as its value and the item's bitmap over its
// looks. The row keeps its hover look while the pointer rests on the button.
// Skin class "Framework.CheckedListBoxItem". Message thread only.
class LCheckedListBoxItem : public LListBoxItem
{
public:
    typedef LNotificationHandler<LCheckedListBoxItem> CheckedItemHandler;
    static constexpr const char* kClassName = "Framework.CheckedListBoxItem";

    // An item of a checked list.
    struct CheckedListItemState : LListBoxItem::ListItemState
    {
        bool checked = false;
        RCPtr<LBitmap> bitmap;
    };

    LCheckedListBoxItem (const RCPtr<LControl>& parent, const StringT& name);
    ~LCheckedListBoxItem() override;

    // Each reports a missing button and then does nothing.
    RCPtr<LButton> GetCheckBox();
    void SetCheckBoxAutoValueSet (bool on);
    void SetCheckBoxValue (bool checked);
    // Over every look of the button; an empty bitmap removes the overlay.
    void SetCheckBoxBitmap (const RCPtr<LBitmap>& bitmap);
    void SetCheckBoxVisible (bool on);
    KZRESULT SelectCheckBoxLook (int look);
    // The look on the row and, with mirrorLooks, on the button: 1, or 0 when
    // a selection failed.
    virtual KZRESULT SelectLookAndCheckBox (int look);

    NotificationHandlerResultCode OnCheckBoxHoverChanged (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification);

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    bool mirrorLooks = false;

protected:
    RCPtr<CheckedItemHandler> checkedItemHandler;
};

} // namespace KZ
