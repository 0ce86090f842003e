/*
 * Shows one child of a page holder at a time, chosen by the child at the same position in a button
 * holder. Initialize looks up both holders, selects the first tab and hooks the buttons' clicks;
 * OnNotification then passes notifications to those handlers. A click, SelectTab and
 * ApplyDescriptor all end in SelectTabByName, which swaps the visible page and announces the
 * change. The selection is kept as a name, not an index, so its position is searched for again
 * whenever it is needed.
 */
#include "Controls/TabControl.h"

#include <exception>

namespace KZ
{

namespace
{
const RCPtr<LControl>& EmptyControl()
{
    // Static, because callers receive a reference that must outlive the call.
    static const RCPtr<LControl> empty;
    return empty;
}
} // namespace

LTabControl::LTabControl (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LTabControl::~LTabControl()
{
    selectedName = StringT();
    pageHolder = nullptr;
    buttonHolder = nullptr;
    tabHandler = nullptr;
}

std::uint32_t LTabControl::GetTabCount()
{
    if (buttonHolder == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    return buttonHolder->GetChildren().GetCount();
}

int LTabControl::GetTabIndex (const StringT& name)
{
    if (buttonHolder == nullptr)
    {
        KZ_ASSERT (false);
        return -1;
    }
    auto& children = buttonHolder->GetChildren();
    // Counts down, so of two buttons with the same name the later one wins. Testing before the
    // decrement ends the loop at once when there are no children, although the index is unsigned.
    for (std::uint32_t i = children.GetCount(); i-- > 0;)
    {
        const RCPtr<LControl>& child = children.GetAt (i);
        if (child != nullptr && child->GetName() == name)
            return static_cast<int> (i);
    }
    return -1;
}

int LTabControl::GetSelectedTabIndex()
{
    return GetTabIndex (selectedName);
}

const RCPtr<LControl>& LTabControl::GetSelectedPage()
{
    // The index comes from the buttons and may lie past the last page, so it is checked against
    // the pages too. A selected name that no button bears gives the empty holder without an
    // assertion.
    const int index = GetSelectedTabIndex();
    if (pageHolder == nullptr || index < 0 || static_cast<std::uint32_t> (index) >= pageHolder->GetChildren().GetCount())
        return EmptyControl();
    const RCPtr<LControl>& page = pageHolder->GetChildren().GetAt (static_cast<std::uint32_t> (index));
    KZ_ASSERT (page != nullptr && page->GetName() == selectedName);
    return page;
}

const RCPtr<LControl>& LTabControl::ChildAt (const RCPtr<LControl>& holder, std::uint32_t index)
{
    // The holder's own list would throw for a missing child, and a page
    // holder may hold fewer children than there are buttons.
    if (holder == nullptr || index >= GetTabCount() || index >= holder->GetChildren().GetCount())
    {
        KZ_ASSERT (false);
        return EmptyControl();
    }
    return holder->GetChildren().GetAt (index);
}

const RCPtr<LControl>& LTabControl::GetPage (std::uint32_t index)
{
    return ChildAt (pageHolder, index);
}

const RCPtr<LControl>& LTabControl::GetTabButton (std::uint32_t index)
{
    return ChildAt (buttonHolder, index);
}

const RCPtr<LControl>& LTabControl::GetPageByName (const StringT& name)
{
    const int index = GetTabIndex (name);
    if (index < 0)
        return EmptyControl();
    return GetPage (static_cast<std::uint32_t> (index));
}

const RCPtr<LControl>& LTabControl::GetTabButtonByName (const StringT& name)
{
    const int index = GetTabIndex (name);
    if (index < 0)
        return EmptyControl();
    return GetTabButton (static_cast<std::uint32_t> (index));
}

KZRESULT LTabControl::SelectTab (std::uint32_t index)
{
    if (buttonHolder == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    if (index >= buttonHolder->GetChildren().GetCount())
        return KZ_E_FAIL;
    // The index counts in tab-stop order here, while the other functions use natural positions.
    // Going on by name converts it: with unique names, if the first tab stop is the third child,
    // SelectTab (0) shows page 2.
    const RCPtr<LControl> button = buttonHolder->GetChildren().GetAt (index, kTabOrder);
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    const StringT name = button->GetName();
    return SelectTabByName (name);
}

KZRESULT LTabControl::SelectTabByName (const StringT& name)
{
    // A handler of the notifications below may drop the last outside reference, so the control
    // holds itself until it returns.
    RCPtr<LControl> keep (this);
    if (buttonHolder == nullptr || pageHolder == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    const StringT wanted = name; // the caller's text may be the stored name
    const int oldIndex = GetSelectedTabIndex();
    const int newIndex = GetTabIndex (wanted);
    // Sent before the name changes, while GetSelectedPage still finds the old page. Selecting the
    // current tab again skips this step but runs the rest.
    if (oldIndex >= 0 && oldIndex != newIndex)
    {
        RCPtr<LControl> leaving = GetSelectedPage();
        Distribute (LNotification::Create ("NID_TAB_BECOMING_UNSELECTED", leaving.Get()));
    }
    for (std::uint32_t i = GetTabCount(); i-- > 0;)
    {
        if (static_cast<int> (i) == newIndex)
            continue;
        RCPtr<LControl> page = GetPage (i);
        if (page != nullptr)
            page->SetVisible (false);
    }
    // Stored before OnTabSelecting, so an override that asks for the selection gets the new one.
    selectedName = wanted;
    OnTabSelecting (newIndex);
    if (newIndex >= 0)
    {
        RCPtr<LControl> page = GetPage (static_cast<std::uint32_t> (newIndex));
        if (page != nullptr)
            page->SetVisible (true);
    }
    else
        KZ_ASSERT (false);
    RCPtr<LControl> selected = GetSelectedPage();
    Distribute (LNotification::Create ("NID_TAB_SELECTED", selected.Get()));
    return KZ_OK;
}

NotificationHandlerResultCode LTabControl::OnTabButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                               const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    RCPtr<LControl> button (dynamic_cast<LControl*> (sender.Get()));
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    // Listeners hear of the click first, then of the change of selection. The page takes the focus
    // last, once it has been made visible.
    const StringT name = button->GetName();
    const int index = GetTabIndex (name);
    if (index >= 0)
        Distribute (LNotification::Create ("NID_TAB_BUTTON_CLICKED", button.Get()));
    else
        KZ_ASSERT (false);
    SelectTabByName (name);
    if (index >= 0)
    {
        RCPtr<LControl> page = GetPage (static_cast<std::uint32_t> (index));
        if (page != nullptr)
            page->SetFocus (true);
    }
    else
        KZ_ASSERT (false);
    return 1;
}

KZRESULT LTabControl::ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor)
{
    const KZRESULT result = LPanel::ApplyDescriptor (descriptor);
    // Selecting the same name again restores the rule of one visible page, which the descriptor
    // may have upset.
    if (mCreated)
    {
        const StringT name = selectedName;
        SelectTabByName (name);
    }
    return result;
}

KZRESULT LTabControl::Initialize()
{
    if (LPanel::Initialize() < 0)
        return KZ_E_FAIL;
    buttonHolder = FindChild ("buttonHolder");
    KZ_ASSERT (buttonHolder != nullptr);
    pageHolder = FindChild ("pageHolder");
    KZ_ASSERT (pageHolder != nullptr);

    // Without buttons, or without either holder, this fails and Initialize stops, so the code
    // below can use buttonHolder unchecked.
    const KZRESULT selected = SelectTab (0);
    if (selected < 0)
    {
        KZ_ASSERT (false);
        return selected;
    }
    try
    {
        // An existing handler table is kept. If creating one throws, the first tab stays selected
        // but no clicks are hooked.
        if (tabHandler == nullptr)
            tabHandler = new TabHandler (this);
    }
    catch (const std::exception&)
    {
        KZ_ASSERT (false);
        return selected;
    }
    auto& buttons = buttonHolder->GetChildren();
    for (std::uint32_t i = 0; i < buttons.GetCount(); ++i)
    {
        RCPtr<LControl> button = buttons.GetAt (i);
        if (button == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        const KZRESULT added = tabHandler->AddHandler (&LTabControl::OnTabButtonClicked,
                                                       RCPtr<LNotificationDistributor> (button.Get()), "NID_LEFT_CLICK");
        KZ_ASSERT (added >= 0);
    }
    return selected;
}

NotificationHandlerResultCode LTabControl::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification)
{
    // A nonzero result ends the search. OnTabButtonClicked returns 1, so a click it has taken does
    // not go on to the panel.
    if (mCreated && tabHandler != nullptr)
        if (const NotificationHandlerResultCode result = tabHandler->Dispatch (sender, notification))
            return result;
    return LPanel::OnNotification (sender, notification);
}

KZRESULT LTabControl::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (tabHandler != nullptr)
        tabHandler->RemoveHandler (sender, name);
    return LPanel::UnregisterNotification (sender, name);
}

} // namespace KZ
