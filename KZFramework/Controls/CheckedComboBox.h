#pragma once

#include "Controls/ComboBox.h"

namespace KZ
{

class LButton;
class LCheckedListBox;
class LBitmap;

// A combo box whose drop-down list is a checked list box: each item has a
// check state and may have an icon. An optional "checkBox" button in the
// field mirrors the selected item (its check state as value, its bitmap
// over every look); the field shows looks 7-13 instead of 0-6 while any
// item is checked; the list's "NID_ITEM_CHECK_CHANGE" is passed on. Skin
// classes "Framework.CheckedComboBox" and "Framework.ComboBoxWithIcons".
// Message thread only.
class LCheckedComboBox : public LComboBox
{
public:
    typedef LNotificationHandler<LCheckedComboBox> CheckedComboHandler;
    static constexpr const char* kClassName = "Framework.CheckedComboBox";
    static constexpr const char* kIconsClassName = "Framework.ComboBoxWithIcons";

    LCheckedComboBox (const RCPtr<LControl>& parent, const StringT& name);
    ~LCheckedComboBox() override;

    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    KZRESULT SetItemCount (std::int32_t count) override;
    std::int32_t SetSelectedIndex (std::int32_t index) override;
    KZRESULT UpdateLook() override;

    NotificationHandlerResultCode OnItemCheckChange (const RCPtr<LNotificationDistributor>& sender,
                                                     const ConstRCPtr<LNotification>& notification);

    const RCPtr<LCheckedListBox>& GetCheckedListBox() const { return checkedListBox; }
    RCPtr<LButton> GetCheckBox();
    bool IsCheckBoxPassThrough() const { return checkBoxPassThrough; }

private:
    // The bitmap laid over every look of the check box (empty removes it).
    void OverlayCheckBox (const RCPtr<LButton>& checkBox, const RCPtr<LBitmap>& bitmap);

    RCPtr<CheckedComboHandler> handler;
    RCPtr<LCheckedListBox> checkedListBox;
    bool checkBoxPassThrough = false;
};

} // namespace KZ
