#pragma once

#include "Controls/DropDownControl.h"

namespace KZ
{

class LListBox;
class LTextBox;

// A field showing the selected item's text that drops its "listBox" part
// below itself, or above when there is more room there, to choose another
// item. An optional "textBox" part makes it editable: a validated text
// selects the first item it names, ignoring case. The list is in drop-down
// mode: the hovered item is selected, a release over an item activates it
// and closes the list. Sends "NID_DROPDOWN_OPENING" before the list is
// placed (a receiver may still fill it), "NID_SELECTION_CHANGE" when the
// selected item changes, and passes on the text box's validation and text
// notifications. Looks: closed 0 (plain), 1 (focus), 2 (pointer over), 3
// (both); open 4, 5 with the pointer over; disabled 6. Skin classes
// "Framework.ComboBox" and "Framework.ComboTextBox". Message thread only.
class LComboBox : public LDropDownControl
{
public:
    typedef LNotificationHandler<LComboBox> ComboBoxHandler;
    static constexpr const char* kClassName = "Framework.ComboBox";
    static constexpr const char* kTextClassName = "Framework.ComboTextBox";

    LComboBox (const RCPtr<LControl>& parent, const StringT& name);
    ~LComboBox() override;

    // 1 when unchanged; otherwise selects the last item of that text
    // (ignoring case) or clears the selection, and gives 0.
    KZRESULT SetText (const StringT& text) override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    // Down or Return opens, Escape closes; 1 for any other key.
    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override;
    // Escape from the list closes it; nothing else is taken.
    KZRESULT OnUnhandledChildKey (const RCPtr<LKeyParam>& key) override;
    KZRESULT ApplyCreateParams() override;
    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    // The field's own text when it does not fit, else the tool tip.
    StringT GetToolTipText() override;
    bool IsDropDownOpen() override;
    KZRESULT ShowDropDown (bool show) override;

    // The list's result, or KZ_E_FAIL without list.
    virtual KZRESULT SetItemCount (std::int32_t count);
    // The selected index afterwards: -1 for a negative index, an index past
    // the items or no list.
    virtual std::int32_t SetSelectedIndex (std::int32_t index);
    // Selects the look for the present state; 0.
    virtual KZRESULT UpdateLook();

    std::int32_t GetItemCount() const;
    RCPtr<LTaggableObject> GetItem (std::int32_t index) const;
    std::int32_t GetSelectedIndex() const { return selectedIndex; }
    // Appends a text item: its index or a failure code.
    KZRESULT AddItem (const StringT& text);
    // Its index, KZ_E_INVALIDARG for an empty item, KZ_E_FAIL without list,
    // or the list's failure. The selected item stays selected.
    KZRESULT InsertItem (std::int32_t index, const RCPtr<LTaggableObject>& item);
    // Sizes the list to the field's width and whole rows unless the skin
    // sets the limits. KZ_E_FAIL without list.
    KZRESULT FitListBoxSize();

    const RCPtr<LListBox>& GetListBox() const { return listBox; }
    RCPtr<LTextBox> GetTextBox();
    std::int32_t GetInitialSelectedIndex() const { return initialSelectedIndex; }

    NotificationHandlerResultCode OnListVisibilityChanged (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnListItemActivated (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTextBoxRelay (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTextBoxValidated (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTextBoxFocusChanged (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification);

protected:
    // The look for the present state, 0..6.
    int ChooseLook();
    // The item's text; empty for an empty item.
    StringT ItemText (std::int32_t index) const;

    std::int32_t selectedIndex = -1;

private:
    RCPtr<ComboBoxHandler> handler;
    RCPtr<LListBox> listBox;
    std::int32_t initialSelectedIndex = 0;
    // The last left press in the field's own coordinates.
    PointT<double> pressPoint;
};

} // namespace KZ
