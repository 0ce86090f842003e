/*
 * Joins a text field and a drop-down list into one control that keeps the chosen index and the
 * shown text in step. The items live in the list; this class holds selectedIndex and its own text,
 * and SetSelectedIndex is where list selection, text, text box and NID_SELECTION_CHANGE come
 * together. Initialize must find the "listBox" child before the item and drop-down methods can
 * work, while the "textBox" child is optional. List activation and text validation arrive through
 * OnNotification and end in SetSelectedIndex. ShowDropDown places the list above or below the
 * field each time it opens.
 */
#include "Controls/ComboBox.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ListBox.h"
#include "Controls/TextBox.h"
#include "System/KeyUtils.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace KZ
{

namespace
{
// Wraps a plain string as an object, since the list takes LTaggableObject items.
typedef LWrapperStringable<StringT, &StringToString, LTaggableObject> ComboTextItem;

// The leading decimal integer (optional sign) of a text, 0 without digits,
// limited to the int range.
std::int32_t LeadingInteger (const StringT& text)
{
    errno = 0;
    const long value = std::strtol (text.GetCString(), nullptr, 10);
    // Where long has 64 bits, "3000000000" is parsed whole and cut to 2147483647 here; where it
    // has 32, strtol has already limited it.
    return static_cast<std::int32_t> (std::clamp<long> (value, INT32_MIN, INT32_MAX));
}

// Null stands for a missing notification as well as for a payload of another type, so callers need
// a single test.
const LConditionsParam* ConditionsOf (const ConstRCPtr<LNotification>& notification)
{
    return notification != nullptr ? dynamic_cast<const LConditionsParam*> (notification->GetPayload().Get())
                                   : nullptr;
}

} // namespace

LComboBox::LComboBox (const RCPtr<LControl>& parent, const StringT& name) : LDropDownControl (parent, name) {}

LComboBox::~LComboBox()
{
    listBox = nullptr;
    handler = nullptr;
}

// Null when the skin has no text box; callers then skip that part.
RCPtr<LTextBox> LComboBox::GetTextBox()
{
    return RCPtr<LTextBox> (dynamic_cast<LTextBox*> (FindChild ("textBox").Get()));
}

std::int32_t LComboBox::GetItemCount() const
{
    if (listBox == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    return listBox->GetItemCount();
}

RCPtr<LTaggableObject> LComboBox::GetItem (std::int32_t index) const
{
    if (listBox == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    return listBox->GetItem (index);
}

StringT LComboBox::ItemText (std::int32_t index) const
{
    RCPtr<LTaggableObject> item = GetItem (index);
    return item != nullptr ? item->ToString() : StringT();
}

// Appends, because the present count is the index after the last item.
KZRESULT LComboBox::AddItem (const StringT& text)
{
    RCPtr<LTaggableObject> item (new ComboTextItem (text));
    return InsertItem (GetItemCount(), item);
}

KZRESULT LComboBox::InsertItem (std::int32_t index, const RCPtr<LTaggableObject>& item)
{
    if (item == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (listBox == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // The notification sent from SetSelectedIndex can run listener code that drops the last
    // outside reference, so one is held until the return.
    RCPtr<LControl> keep (this);
    // A result that is not negative is the index the item really got, and the rest of the method
    // works with that one.
    const KZRESULT result = listBox->InsertItem (index, item);
    if (result < 0)
        return result;
    if (result != index)
    {
        KZ_ASSERT (false);
        index = result;
    }
    // With item 3 selected, an insert at 1 or at 3 makes it 4, while an insert at 4 leaves it
    // alone. The same item stays selected, so no notification goes out.
    if (selectedIndex >= index)
    {
        ++selectedIndex; // the selected item moved down
        return result;
    }
    // With nothing selected, the field may hold a text that had no item until now; the new item is
    // selected if its text equals it.
    if (selectedIndex < 0 && item->ToString() == mText)
        SetSelectedIndex (index);
    return result;
}

KZRESULT LComboBox::SetItemCount (std::int32_t count)
{
    if (listBox == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> keep (this);
    const KZRESULT result = listBox->SetItemCount (count);
    // With a new count of 5, index 4 survives and index 5 is dropped. The field keeps its text in
    // either case.
    if (selectedIndex >= count)
        SetSelectedIndex (-1);
    if (IsDropDownOpen())
        ShowDropDown (true); // placed again for the new count
    return result;
}

// A negative index clears the selection but leaves the text and sends no notification. Otherwise
// the list selects first, and its answer, not the argument, decides the index and the text.
std::int32_t LComboBox::SetSelectedIndex (std::int32_t index)
{
    if (listBox == nullptr)
    {
        KZ_ASSERT (false);
        selectedIndex = -1;
        return -1;
    }
    RCPtr<LControl> keep (this);
    if (index < 0)
    {
        selectedIndex = -1;
        listBox->ClearSelection();
        return -1;
    }
    const KZRESULT r = listBox->SelectRange (index, index, true);
    const std::int32_t previous = selectedIndex;
    // Error codes below -1 are folded into -1, so selectedIndex holds either an index or -1.
    selectedIndex = r >= -1 ? r : -1;
    if (r < 0)
        return selectedIndex;
    const StringT text = ItemText (r);
    // The base version is called on purpose: this class's SetText looks the text up and calls
    // SetSelectedIndex, which would lead back here.
    LControl::SetText (text);
    if (RCPtr<LTextBox> textBox = GetTextBox())
        textBox->SetText (text);
    // Choosing the same item again refreshes the text, for instance after the user has edited it,
    // but is not announced.
    if (r != previous)
        Distribute (LNotification::Create ("NID_SELECTION_CHANGE"));
    return selectedIndex;
}

KZRESULT LComboBox::SetText (const StringT& text)
{
    RCPtr<LControl> keep (this);
    const KZRESULT result = LControl::SetText (text);
    // Any result but 0 ends the call with the selection untouched.
    if (result != 0)
        return result;
    std::int32_t index = -1;
    if (listBox == nullptr)
        KZ_ASSERT (false);
    else
        index = listBox->FindItemByText (text, false);
    // Without a match the index is -1, which clears the selection and keeps the free text. With a
    // match the item's own text is written over the given one.
    SetSelectedIndex (index);
    return KZ_OK;
}

// Looks 0 to 3 are a sum for the closed state: 2 for the pointer and 1 for the focus, so both give
// 3. An open list takes 4, or 5 with the pointer over the field. Disabled is tested first and
// gives 6 whatever else holds.
int LComboBox::ChooseLook()
{
    if (! IsEnabled (true))
        return 6;
    const bool over = IsMouseOver();
    if (listBox != nullptr && listBox->IsShowing (false))
        return over ? 5 : 4;
    return (over ? 2 : 0) + (HasOrContainsFocus() ? 1 : 0);
}

KZRESULT LComboBox::UpdateLook()
{
    SelectLook (ChooseLook());
    return KZ_OK;
}

void LComboBox::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    RCPtr<LControl> keep (this);
    // Taken only when the button goes down, and stored relative to this control: a capture x of
    // 130 with mRect.x at 100 gives 30. It is stored before the base class sees the change, so
    // ShowDropDown finds it if the press opens the list.
    if (param != nullptr && (param->newConditions & kLeftPressedBit) != 0
        && (param->oldConditions & kLeftPressedBit) == 0)
        pressPoint = PointT<double> (param->capturePoint.x - mRect.x, param->capturePoint.y - mRect.y);
    LDropDownControl::OnConditionsChanged (param);
    UpdateLook();
}

KZRESULT LComboBox::ProcessKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
        return KZ_S_FALSE;
    RCPtr<LControl> keep (this);
    const bool open = IsDropDownOpen();
    // Down and Return act on a closed list only and Escape on an open one only. Everything else
    // returns KZ_S_FALSE and stays unhandled here.
    if (! open && (key->key == KeyCode (VKEY_DOWN, 0) || key->key == KeyCode (VKEY_RETURN, 0)))
    {
        ShowDropDown (true);
        return KZ_OK;
    }
    if (open && key->key == KeyCode (VKEY_ESCAPE, 0))
    {
        ShowDropDown (false);
        return KZ_OK;
    }
    return KZ_S_FALSE;
}

KZRESULT LComboBox::OnUnhandledChildKey (const RCPtr<LKeyParam>& key)
{
    // An open list has the focus, so its Escape comes in this way and not through ProcessKey.
    // There is no test for an open list; hiding a hidden one just refreshes the look.
    if (key != nullptr && key->key == KeyCode (VKEY_ESCAPE, 0))
    {
        RCPtr<LControl> keep (this);
        ShowDropDown (false);
        return KZ_OK;
    }
    if (key == nullptr)
        return KZ_S_FALSE;
    // Any other key goes to the hot keys only (the exit key among them acts
    // while the list has the focus): the window's, then the application's.
    // It never reaches the siblings, which could move the focus off the open
    // list.
    OfferToHotKeys (*this, key->key);
    return KZ_OK;
}

KZRESULT LComboBox::ApplyCreateParams()
{
    const KZRESULT result = LDropDownControl::ApplyCreateParams();
    // Without the parameter the first item is chosen. A negative value such as "-1" passes through
    // and makes Initialize select nothing.
    initialSelectedIndex = 0;
    StringT text;
    if (GetCreateParam ("INITIAL_SELECTED_INDEX", text))
        initialSelectedIndex = LeadingInteger (text);
    return result;
}

KZRESULT LComboBox::Initialize()
{
    if (LDropDownControl::Initialize() < 0)
        return KZ_E_FAIL;
    listBox = RCPtr<LListBox> (dynamic_cast<LListBox*> (FindChild ("listBox").Get()));
    if (listBox == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> keep (this);
    if (handler == nullptr)
        handler = new ComboBoxHandler (this);
    KZ_ASSERT (handler != nullptr);
    if (handler != nullptr)
    {
        const RCPtr<LNotificationDistributor> list (listBox.Get());
        KZ_ASSERT (handler->AddHandler (&LComboBox::OnListVisibilityChanged, list, "NID_VISIBLITY_CONDITION_CHANGE")
                   >= 0);
        KZ_ASSERT (handler->AddHandler (&LComboBox::OnListItemActivated, list, "NID_ITEM_ACTIVATED") >= 0);
        // The text box events are registered only when there is one; a pure list field works with
        // the two list handlers above.
        if (RCPtr<LTextBox> textBox = GetTextBox())
        {
            const RCPtr<LNotificationDistributor> box (textBox.Get());
            KZ_ASSERT (handler->AddHandler (&LComboBox::OnTextBoxRelay, box, "NID_TEXTBOX_VALIDATING") >= 0);
            KZ_ASSERT (handler->AddHandler (&LComboBox::OnTextBoxValidated, box, "NID_TEXTBOX_VALIDATED") >= 0);
            KZ_ASSERT (handler->AddHandler (&LComboBox::OnTextBoxRelay, box, "NID_TEXTBOX_TEXT_CHANGE") >= 0);
            KZ_ASSERT (handler->AddHandler (&LComboBox::OnTextBoxFocusChanged, box, "NID_HAS_FOCUS_CONDITION_CHANGE")
                       >= 0);
        }
    }
    listBox->SetDropDownMode (true);
    ShowDropDown (false);
    if (RCPtr<LStringTable> table = GetStringTable())
    {
        listBox->LoadItemsFromStringTable (table);
        // An index equal to or past the item count is ignored. Text and index are written directly
        // and not through SetSelectedIndex, so the initial choice sends no NID_SELECTION_CHANGE.
        if (initialSelectedIndex >= 0 && initialSelectedIndex < GetItemCount()
            && listBox->SelectRange (initialSelectedIndex, -1, true) >= 0)
        {
            LControl::SetText (ItemText (initialSelectedIndex));
            selectedIndex = initialSelectedIndex;
        }
    }
    return KZ_OK;
}

KZRESULT LComboBox::PostInitialize()
{
    ShowDropDown (false);
    return FitListBoxSize();
}

// Fills in list size limits that the skin leaves at 0. Limits the skin does set are kept as the
// list reports them, and a direction with both limits set is not touched.
KZRESULT LComboBox::FitListBoxSize()
{
    if (listBox == nullptr)
        return KZ_E_FAIL;
    const RCPtr<LControlDescriptor>& descriptor = listBox->GetDescriptor();
    const LLayoutDescriptor* skin = descriptor != nullptr ? descriptor->Layout.Get() : nullptr;
    if (skin == nullptr)
        return KZ_E_FAIL;
    LimitSpec minimum, maximum;
    if ((skin->XMinSizeAbs == 0.0 || skin->XMaxSizeAbs == 0.0) && listBox->GetMinMaxSize (0, minimum, maximum) >= 0)
    {
        // The list becomes at least as wide as the field, in whole units: a width of 180.7 gives
        // 180.
        if (skin->XMinSizeAbs == 0.0)
            minimum.abs = static_cast<double> (static_cast<std::int32_t> (mRect.width));
        listBox->SetSize (0, minimum, maximum);
    }
    if ((skin->YMinSizeAbs == 0.0 || skin->YMaxSizeAbs == 0.0) && listBox->GetMinMaxSize (1, minimum, maximum) >= 0)
    {
        if (skin->YMinSizeAbs == 0.0)
        {
            // One row is the least height, so the relative part is cleared to keep it from adding
            // to that.
            minimum.rel = 0.0f;
            minimum.abs = listBox->GetRowHeight();
        }
        listBox->SetSize (1, minimum, maximum);
    }
    if (listBox->GetLayout() != nullptr && listBox->GetLayout()->YMaxSizeAbs > 0.0)
        listBox->SnapHeightToRows();
    return KZ_OK;
}

bool LComboBox::IsDropDownOpen()
{
    if (listBox == nullptr)
    {
        KZ_ASSERT (false);
        return false;
    }
    // The list's own visibility is the open state; no separate flag has to be kept in step with
    // it.
    return listBox->IsShowing (false);
}

KZRESULT LComboBox::ShowDropDown (bool show)
{
    if (listBox == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    RCPtr<LControl> keep (this);
    // A second reference to the list, so it outlasts the notifications sent below even if the
    // member changes.
    RCPtr<LListBox> list = listBox;
    if (show && mParent != nullptr)
    {
        // Sent before the items are counted, so a listener can still fill or change the list and
        // have the placement fit the result.
        Distribute (LNotification::Create ("NID_DROPDOWN_OPENING"));

        const double top = GetScreenRect().y;
        const double height = mRect.height;
        double windowHeight = 0.0;
        RCPtr<LControl> topControl = GetTopControl();
        if (RCPtr<LRootWindow> window = topControl != nullptr ? topControl->GetRootWindow() : RCPtr<LRootWindow>())
            windowHeight = static_cast<double> (window->GetSize().height);
        // Five units stay free at each window edge. A field at top 300 with height 24 in a window
        // of 600 has 271 below and 295 above.
        const double below = windowHeight - (top + height) - 5.0;
        const double above = top - 5.0;
        const double natural = static_cast<double> (static_cast<std::uint32_t> (list->GetItemCount())
                                                    * static_cast<std::uint32_t> (list->GetRowHeight()));
        const RCPtr<LControlDescriptor>& descriptor = list->GetDescriptor();
        const double skinMaximum =
            descriptor != nullptr && descriptor->Layout != nullptr ? descriptor->Layout->YMaxSizeAbs : 0.0;
        const double ownMaximum = list->GetLayout() != nullptr ? list->GetLayout()->YMaxSizeAbs : 0.0;

        // With those 271 and 295, a skin maximum of 280 does not fit below but fits above, so the
        // list goes above. If the maximum fits on neither side, or there is none to go by, the
        // rows decide: 200 units of rows go below, while 360 go to the larger side.
        const bool largerIsAbove = above > below;
        bool placeBelow;
        if (ownMaximum != 0.0 && skinMaximum > 0.0)
        {
            if (skinMaximum <= below)
                placeBelow = true;
            else if (skinMaximum <= above)
                placeBelow = false;
            else
                placeBelow = natural > below ? ! largerIsAbove : true;
        }
        else
            placeBelow = natural <= below || ! largerIsAbove;
        // No room on either side leaves nothing to show, never a negative size.
        const double room = std::max (0.0, placeBelow ? below : above);

        // A limit of 0 means no maximum. With 295 units of room, a skin maximum of 280 stays 280;
        // without one, 360 units of rows are limited to 295, while 200 need no limit.
        double limit;
        if (skinMaximum > 0.0)
            limit = std::min (skinMaximum, room);
        else
            limit = natural > room ? room : 0.0;

        LimitSpec minimum, maximum;
        if (list->GetMinMaxSize (1, minimum, maximum) >= 0)
        {
            maximum.abs = limit;
            list->SetSize (1, minimum, maximum);
        }
        PositionSpec position;
        SizeSpec size;
        if (list->GetPosition (1, position, size) >= 0)
        {
            // Below, the list's top edge (anchor 0) meets the field's bottom (rel 1); above, the
            // list's bottom edge (anchor 1) meets the field's top (rel 0). The list therefore
            // touches the field whatever its height.
            position.reference = LayoutReference::Parent;
            position.control = StringT();
            position.abs = 0.0;
            position.docked = false;
            position.rel = placeBelow ? 1.0f : 0.0f;
            position.anchor = placeBelow ? 0.0f : 1.0f;
            size.abs = std::min (natural, room);
            KZ_ASSERT (list->SetPosition (1, position, size) >= 0);
        }
        // Has to follow SetSize and SetPosition, which would otherwise overwrite the snapped
        // height.
        list->SnapHeightToRows();

        bool matched = false;
        // Matches by the field's text and not by selectedIndex, which stays as it is. Counting
        // down gives the first of several equal texts the last word: with matches at 7 and 2, item
        // 2 is selected and scrolled to last.
        for (std::int32_t n = list->GetItemCount(); n-- > 0;)
            if (ItemText (n) == mText)
            {
                list->SelectRange (n, -1, true);
                list->ScrollIntoView (n);
                matched = true;
            }
        if (! matched && list->GetItemCount() > 0)
        {
            // A value no item has (a clock past the years offered) leaves
            // every row unchosen: none is drawn as the field's value.
            list->ClearSelection();
            list->ScrollIntoView (0);
        }
    }
    // Shown only after placement, so the list does not appear at its previous place first.
    list->SetVisible (show);
    if (show)
    {
        if (list->IsDropDownMode() && (ComputeConditions() & kLeftPressedBit) != 0)
        {
            // The list takes over the held button: a release over an item picks it.
            const PointT<double> at = list->MapPointFrom (this, pressPoint);
            // pressPoint is relative to the field, so it is mapped into the list's coordinates
            // before the list captures the mouse there.
            list->CaptureMouse (1, PointT<double> (RoundDoubleToInt (at.x), RoundDoubleToInt (at.y)));
        }
        // From here on keys go to the list, and those it leaves come back through
        // OnUnhandledChildKey.
        list->SetFocus (true);
    }
    UpdateLook();
    return KZ_OK;
}

StringT LComboBox::GetToolTipText()
{
    // A text too long for the field can be read in full in the tooltip; otherwise the base class
    // supplies its own.
    return IsTextTruncated() ? mText : LDropDownControl::GetToolTipText();
}

// Keeps the look right when the list is shown or hidden by something other than ShowDropDown,
// since ChooseLook depends on its visibility.
NotificationHandlerResultCode LComboBox::OnListVisibilityChanged (const RCPtr<LNotificationDistributor>&,
                                                                  const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    UpdateLook();
    return 0;
}

NotificationHandlerResultCode LComboBox::OnListItemActivated (const RCPtr<LNotificationDistributor>&,
                                                              const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    // The activated item is taken from the list's focus index, not from the notification.
    // Returning 1 then ends the dispatch, so the base class does not see this event.
    if (listBox != nullptr)
        SetSelectedIndex (listBox->GetFocusIndex());
    return 1;
}

NotificationHandlerResultCode LComboBox::OnTextBoxRelay (const RCPtr<LNotificationDistributor>&,
                                                         const ConstRCPtr<LNotification>& notification)
{
    // Sent again under the same name and with the same payload, but from this control, so
    // listeners of the combo box need not know its text box.
    if (notification != nullptr)
        Distribute (LNotification::Create (notification->GetName().GetCString(), notification->GetPayload().Get()));
    return 0;
}

NotificationHandlerResultCode LComboBox::OnTextBoxValidated (const RCPtr<LNotificationDistributor>& sender,
                                                             const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    const auto* params = notification != nullptr
                             ? dynamic_cast<const LTextValidationParams*> (notification->GetPayload().Get())
                             : nullptr;
    if (params == nullptr)
        KZ_ASSERT (false);
    else if (listBox != nullptr)
        SetSelectedIndex (listBox->SelectNextMatch (params->text, -1, false));
    return OnTextBoxRelay (sender, notification);
}

NotificationHandlerResultCode LComboBox::OnTextBoxFocusChanged (const RCPtr<LNotificationDistributor>&,
                                                                const ConstRCPtr<LNotification>& notification)
{
    const LConditionsParam* param = ConditionsOf (notification);
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    // Only gaining the focus closes the list. Losing it must not, because ShowDropDown gives the
    // focus to the list it has just opened, which would then close at once.
    if ((param->newConditions & LConditionsParam::kHasFocus) != 0
        && (param->oldConditions & LConditionsParam::kHasFocus) == 0)
    {
        RCPtr<LControl> keep (this);
        ShowDropDown (false);
    }
    return 0;
}

NotificationHandlerResultCode LComboBox::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification)
{
    // The text box and visibility handlers return 0, so their notifications go on to the base
    // class as well.
    if (mCreated && handler != nullptr)
        if (const NotificationHandlerResultCode result = handler->Dispatch (sender, notification))
            return result;
    return LDropDownControl::OnNotification (sender, notification);
}

KZRESULT LComboBox::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    // The sender may be registered here and in the base class, so both are asked to remove it.
    if (handler != nullptr)
        handler->RemoveHandler (sender, name);
    return LDropDownControl::UnregisterNotification (sender, name);
}

} // namespace KZ
