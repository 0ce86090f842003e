/*
 * Drives a tab control whose pages are test modules, linking test results, tab selection and
 * keyboard focus. Button clicks, button focus changes and page departures arrive as notifications,
 * and the handlers select pages by the name a button and its page share. When a child reports a
 * result, the tab looks are redrawn, the view passes the news on, and a pass starts the move to a
 * later page. The page holder's enabled flag is the shared state: leaving a page clears it, so
 * code that enters a page must select first, enable the holder next and focus last.
 */
#include "TestAppCommon/TabControlTestModuleView.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlEventParams.h"
#include "Controls/MultiStateButton.h"
#include "DebugTracer/DebugTracer.h"
#include "System/KeyUtils.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <algorithm>

namespace KZ
{

namespace
{
// Gives the notification's payload as a C, or empty when the notification is null, carries no
// payload or carries another type. One null check in the caller therefore covers all of these
// cases.
template <class C>
RCPtr<C> PayloadAs (const ConstRCPtr<LNotification>& notification)
{
    if (notification == nullptr)
        return RCPtr<C>();
    // Payloads travel as const; the views act on the controls they name.
    return RCPtr<C> (const_cast<C*> (dynamic_cast<const C*> (notification->GetPayload().Get())));
}

// Null for an empty page as well as for a page that is no test module, so callers filter both with
// a single check.
ITestModule* ModuleOf (const RCPtr<LControl>& page) { return dynamic_cast<ITestModule*> (page.Get()); }
} // namespace

LTabControlTestModuleView::LTabControlTestModuleView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name)
{
}

LTabControlTestModuleView::~LTabControlTestModuleView()
{
    mTabControl = nullptr;
    mTabViewHandler = nullptr;
}

// The search flag stays set here, so once a search has been made a later FindTabControl returns
// empty instead of taking the reference again.
KZRESULT LTabControlTestModuleView::RemoveContainedReferences()
{
    // The tab control is a child and holds this view as its parent.
    mTabControl = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

const RCPtr<LTabControl>& LTabControlTestModuleView::FindTabControl()
{
    if (! mTabControlSearched)
    {
        // Set before the lookup so that a failed search is remembered too: a missing tab control
        // is looked for once, not at each call.
        mTabControlSearched = true;
        mTabControl = FindChildAs<LTabControl> (*this, "tabControl");
    }
    return mTabControl;
}

RCPtr<LControl> LTabControlTestModuleView::GetPageHolder()
{
    const RCPtr<LTabControl>& tabs = FindTabControl();
    return tabs != nullptr ? tabs->GetPageHolder() : RCPtr<LControl>();
}

std::uint32_t LTabControlTestModuleView::GetPageCount()
{
    const RCPtr<LTabControl>& tabs = FindTabControl();
    if (tabs == nullptr || tabs->GetButtonHolder() == nullptr || tabs->GetPageHolder() == nullptr)
        return 0;
    // The smaller count keeps an index valid in both child lists: with 5 buttons and 4 pages the
    // result is 4, and the fifth button is left out of the page loops.
    return std::min (tabs->GetButtonHolder()->GetChildren().GetCount(), tabs->GetPageHolder()->GetChildren().GetCount());
}

KZRESULT LTabControlTestModuleView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mTabViewHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    const RCPtr<LTabControl>& tabs = FindTabControl();
    // The view can't work without its tabs, so initialization throws here, whereas the other
    // methods treat a missing tab control as having no pages.
    if (tabs == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find tab control");
    const RCPtr<LNotificationDistributor> tabSender (tabs.Get());
    KZ_ADD_VIEW_HANDLER (mTabViewHandler, &LTabControlTestModuleView::OnTabBecomingUnselected, tabSender,
                         "NID_TAB_BECOMING_UNSELECTED");
    KZ_ADD_VIEW_HANDLER (mTabViewHandler, &LTabControlTestModuleView::OnTabButtonClicked, tabSender,
                         "NID_TAB_BUTTON_CLICKED");
    // Counts the buttons themselves rather than using GetPageCount, so a button without a page is
    // also watched for focus. A child of the button holder that is no button makes initialization
    // fail.
    const std::uint32_t buttons = tabs->GetButtonHolder() != nullptr ? tabs->GetButtonHolder()->GetChildren().GetCount() : 0;
    for (std::uint32_t i = 0; i < buttons; ++i)
    {
        LButton* button = dynamic_cast<LButton*> (tabs->GetButtonHolder()->GetChildren().GetAt (i).Get());
        if (button == nullptr)
            KZ_THROW_FAILED_RESULT (KZ_E_FAIL);
        KZ_ADD_VIEW_HANDLER (mTabViewHandler, &LTabControlTestModuleView::OnTabButtonFocusChanged,
                             RCPtr<LNotificationDistributor> (button), "NID_HAS_FOCUS_CONDITION_CHANGE");
    }
    return result;
}

NotificationHandlerResultCode LTabControlTestModuleView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                         const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mTabViewHandler, sender, notification);
}

KZRESULT LTabControlTestModuleView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                            const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mTabViewHandler, sender, name);
}

KZRESULT LTabControlTestModuleView::OnAttachedToWindow()
{
    // The first page is selected before the looks are updated, because the looks depend on the
    // selected index.
    if (const RCPtr<LTabControl> tabs = FindTabControl())
        tabs->SelectTab (0);
    UpdateTabButtonLooks();
    return LTestModuleView::OnAttachedToWindow();
}

void LTabControlTestModuleView::GetChildTestModules (RCPtrArray<ITestModule>& out)
{
    // Pages that are no test modules are skipped, so a position in the list isn't a tab index: if
    // only the middle one of three pages is no module, the third page is entry 1.
    out.RemoveAll();
    const RCPtr<LTabControl>& tabs = FindTabControl();
    const std::uint32_t count = GetPageCount();
    for (std::uint32_t i = 0; i < count; ++i)
        if (ITestModule* module = ModuleOf (tabs->GetPageHolder()->GetChildren().GetAt (i)))
            out.Add (RCPtr<ITestModule> (module));
}

void LTabControlTestModuleView::UpdateTabButtonLooks()
{
    const RCPtr<LTabControl> tabs = FindTabControl();
    const std::uint32_t count = GetPageCount();
    if (count == 0)
        return;
    const int selected = tabs->GetSelectedTabIndex();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const RCPtr<LControl> page = tabs->GetPageHolder()->GetChildren().GetAt (i);
        ITestModule* module = ModuleOf (page);
        if (module == nullptr)
            continue;
        // The result's numeric value picks the button state: a result of value 2 gives state 2, or
        // 6 while its page is selected and enabled.
        int value = static_cast<int> (module->GetTestResult());
        if (static_cast<int> (i) == selected && page->IsEnabled (true))
            value += 4;
        LMultiStateButton* button
            = dynamic_cast<LMultiStateButton*> (tabs->GetButtonHolder()->GetChildren().GetAt (i).Get());
        // The button takes a normalized value, so the state number is converted first. A button of
        // another kind keeps its look.
        if (button != nullptr)
            button->SetValue (button->ValueToNormalized (static_cast<double> (value)));
    }
}

void LTabControlTestModuleView::OnChildTestResult (const RCPtr<ITestModule>& child)
{
    // Holds a reference to this view for the whole call, since the notification and the focus
    // changes below run other code that could release it.
    RCPtr<LControl> keep (this);
    UpdateTabButtonLooks();
    // Sent before moving on, because focusing the next page may open a modal box and would hold
    // the news back until it closes.
    NotifyTestResult (Variant());
    if (child == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // Any other result leaves the operator on the current page.
    if (child->GetTestResult() == Passed)
        SelectNextUnfinishedPage (child);
}

// The search starts one past current and runs to the last page. With 4 pages and current at index
// 1, it tries 2 and 3. An empty current starts at 0.
template <class Accept>
int LTabControlTestModuleView::FindPageAfter (const RCPtr<ITestModule>& current, Accept accept)
{
    const RCPtr<LTabControl>& tabs = FindTabControl();
    const std::uint32_t count = GetPageCount();
    std::uint32_t start = 0;
    if (current != nullptr)
    {
        // Presets the start to the end, so a current that is not among the pages leaves the second
        // loop nothing to visit and gives -1.
        start = count;
        for (std::uint32_t i = 0; i < count; ++i)
            if (ModuleOf (tabs->GetPageHolder()->GetChildren().GetAt (i)) == current.Get())
            {
                start = i + 1;
                break;
            }
    }
    for (std::uint32_t i = start; i < count; ++i)
        if (ITestModule* module = ModuleOf (tabs->GetPageHolder()->GetChildren().GetAt (i)))
            if (accept (module->GetTestResult()))
                return static_cast<int> (i);
    return -1;
}

// Needs an existing tab control. Callers pass an index from FindPageAfter, which is non-negative
// only when there are pages.
void LTabControlTestModuleView::SelectPageAt (std::uint32_t index)
{
    const RCPtr<LTabControl> tabs = FindTabControl();
    const RCPtr<LControl> button = tabs->GetTabButton (index);
    if (button != nullptr)
        tabs->SelectTabByName (button->GetName());
}

void LTabControlTestModuleView::SelectNextUnfinishedPage (const RCPtr<ITestModule>& current)
{
    RCPtr<LControl> keep (this);
    // Moving on would start the next page's work (a wait box) while the
    // application exits.
    if (IApplicationServices::Get().IsExitRequested())
        return;
    // Accepts everything but Passed, so a page still Testing is a target here, while
    // SelectNextIncompletePage passes over it.
    const int target = FindPageAfter (current, [] (TestResult result) { return result != Passed; });
    if (target < 0)
        return;
    const RCPtr<LTabControl> tabs = FindTabControl();
    const std::uint32_t index = static_cast<std::uint32_t> (target);
    // Takes the focus out of the old page before the selection changes, and leaves the page holder
    // disabled until the new page is in place.
    FocusTabButtons();
    SelectPageAt (index);
    if (const RCPtr<LControl> button = tabs->GetTabButton (index))
        button->SetFocus (true);
    // Enabling comes after the selection because both FocusTabButtons and OnTabBecomingUnselected
    // disable the holder; done earlier, it would be undone.
    const RCPtr<LControl> page = tabs->GetPage (index);
    if (page != nullptr && page->GetParent() != nullptr)
        page->GetParent()->SetEnabled (true);
    // The page may open a modal box as it takes the focus: the tabs show
    // the move before that.
    UpdateTabButtonLooks();
    if (page != nullptr)
        page->SetFocus (true);
    // Repeated because taking the focus can run the page's own work, which may change a result or
    // the selection.
    UpdateTabButtonLooks();
}

void LTabControlTestModuleView::SelectNextIncompletePage (const RCPtr<ITestModule>& current)
{
    const int target
        = FindPageAfter (current, [] (TestResult result) { return result == Untested || result == Failed; });
    if (target >= 0)
        SelectPageAt (static_cast<std::uint32_t> (target));
}

void LTabControlTestModuleView::FocusTabButtons()
{
    const RCPtr<LTabControl> tabs = FindTabControl();
    if (tabs == nullptr)
        return;
    // The focus goes to the button first: disabling pages that hold the
    // focus hands it to the first tab button, whose focus would select the
    // first page.
    const int selected = tabs->GetSelectedTabIndex();
    // A negative index means no tab is selected; the focus then stays where it is and only the
    // holder is disabled.
    if (selected >= 0)
        if (const RCPtr<LControl> button = tabs->GetTabButton (static_cast<std::uint32_t> (selected)))
            button->SetFocus (true);
    if (const RCPtr<LControl> holder = GetPageHolder())
        holder->SetEnabled (false);
    UpdateTabButtonLooks();
}

// A page sits two levels below its tab control, with the page holder between them. Comparing the
// parent with that holder rules out views placed elsewhere inside the tab control.
bool LTabControlTestModuleView::IsTabPage()
{
    const RCPtr<LControl> parent = GetParent();
    const LTabControl* outer = parent != nullptr ? dynamic_cast<LTabControl*> (parent->GetParent().Get()) : nullptr;
    return outer != nullptr && outer->GetPageHolder() == parent;
}

KZRESULT LTabControlTestModuleView::SetFocus (bool forward)
{
    RCPtr<LControl> keep (this);
    // A group entered from outside (its tab tapped, the group before it
    // passed, a reset) shows its selected page listening. Left to itself
    // the focus would land on the first tab button, which selects the
    // first page and leaves the pages disabled.
    const RCPtr<LTabControl>& tabs = FindTabControl();
    // With the focus already inside, for example on a tab button after FocusTabButtons, the
    // operator isn't pulled into the page. A top-level tab view also takes the ordinary path.
    if (HasOrContainsFocus() || tabs == nullptr || ! IsTabPage() || ! IsShowingAndEnabled())
        return LTestModuleView::SetFocus (forward);
    const RCPtr<LControl> page = tabs->GetSelectedPage();
    if (page == nullptr || page->GetParent() == nullptr)
        return LTestModuleView::SetFocus (forward);
    page->GetParent()->SetEnabled (true);
    // The page may open a modal box as it takes the focus.
    UpdateTabButtonLooks();
    // Asked only once the holder is enabled, so that the answer holds for the enabled page.
    if (! page->IsFocusable())
        return LTestModuleView::SetFocus (forward);
    const KZRESULT result = page->SetFocus (forward);
    UpdateTabButtonLooks();
    return result;
}

NotificationHandlerResultCode LTabControlTestModuleView::OnTabButtonClicked (const RCPtr<LNotificationDistributor>&,
                                                                             const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    // The clicked button is the payload; the sender is the tab control.
    const RCPtr<LButton> button = PayloadAs<LButton> (notification);
    const RCPtr<LTabControl> tabs = FindTabControl();
    if (button == nullptr || tabs == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    const StringT name = button->GetName();
    tabs->SelectTabByName (name);
    if (const RCPtr<LControl> page = tabs->GetPageByName (name))
    {
        // Selecting another tab runs OnTabBecomingUnselected for the old page, which disables the
        // holder, so it is enabled again here before the page is focused.
        if (page->GetParent() != nullptr)
            page->GetParent()->SetEnabled (true);
        // The page may open a modal dialog as it takes the focus: the tabs
        // show the change before that.
        UpdateTabButtonLooks();
        page->SetFocus (true);
    }
    UpdateTabButtonLooks();
    return 1;
}

NotificationHandlerResultCode LTabControlTestModuleView::OnTabButtonFocusChanged (
    const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    // Here the button is the sender and the payload holds the focus conditions, the reverse of a
    // click.
    const RCPtr<LButton> button (dynamic_cast<LButton*> (sender.Get()));
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    const RCPtr<LConditionsParam> conditions = PayloadAs<LConditionsParam> (notification);
    if (conditions == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    const RCPtr<LTabControl> tabs = FindTabControl();
    // Losing the focus is ignored. Gaining it shows the page but neither enables the holder nor
    // focuses the page, so the operator can move along the buttons without entering one.
    if (conditions->GainedFocus() && tabs != nullptr)
    {
        const StringT name = button->GetName();
        // Skips the selection when the button's page is already showing, as when FocusTabButtons
        // focuses the selected button.
        if (tabs->GetSelectedTabName() != name)
            tabs->SelectTabByName (name);
        UpdateTabButtonLooks();
    }
    return 1;
}

NotificationHandlerResultCode LTabControlTestModuleView::OnTabBecomingUnselected (
    const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>& notification)
{
    const RCPtr<LControl> page = PayloadAs<LControl> (notification);
    if (page == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    // The focus leaves the page for its own tab button (still the selected
    // one) before the pages are disabled: disabled while holding the focus,
    // they would hand it to the first tab button and select the first page.
    const RCPtr<LTabControl> tabs = FindTabControl();
    // Moves the focus only if the page holds it. When the operator moves from button A to button
    // B, B already has the focus as A's page is left, and it must stay there.
    if (page->HasOrContainsFocus() && tabs != nullptr)
        if (const RCPtr<LControl> button = tabs->GetTabButtonByName (page->GetName()))
            button->SetFocus (true);
    if (page->GetParent() != nullptr)
        page->GetParent()->SetEnabled (false);
    gDebugTracer.LogLine (-1, "TabPage %s is becoming Unselected", page->GetName().GetCString());
    return 1;
}

KZRESULT LTabControlTestModuleView::OnUnhandledChildKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    // Both keys lead back to the tab buttons and count as handled, so the base class doesn't see
    // them.
    if (key->key == KeyCode::VirtualKey (VKEY_ESCAPE) || key->key == KeyCode::VirtualKey (VKEY_RETURN))
    {
        gDebugTracer.LogLine (-1, "LTabControlTestModuleView::OnUnhandledChildKey handling %s",
                              key->ToString().GetCString());
        FocusTabButtons();
        return KZ_OK;
    }
    // Tab never leaves a tab view from inside a page.
    if (key->key.IsVirtualKey() && key->key.GetVirtualKey() == VKEY_TAB)
        return KZ_OK;
    return LTestModuleView::OnUnhandledChildKey (key);
}

KZRESULT LTabControlTestModuleView::HandleNavigationKey (const RCPtr<LKeyParam>& key)
{
    if (key == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RCPtr<LControl> keep (this);
    // Only keys with Ctrl get special treatment below.
    if (! key->key.HasCtrl())
        return LTestModuleView::HandleNavigationKey (key);
    const RCPtr<LControl> holder = GetPageHolder();
    // While the pages are enabled, a Ctrl key is turned into Escape and returns to the buttons.
    // Pressing Ctrl+Tab twice in a page of the top-level view thus leaves the page first and then
    // moves along the buttons.
    if (holder != nullptr && holder->IsEnabled (true))
        return OnUnhandledChildKey (RCPtr<LKeyParam> (new LKeyParam (KeyCode::VirtualKey (VKEY_ESCAPE), true)));
    const RCPtr<LTabControl> tabs = FindTabControl();
    // Top level means that the parent has no parent of its own. A nested tab view leaves the key
    // to the base class.
    if (tabs == nullptr || tabs->GetButtonHolder() == nullptr || GetParent() == nullptr
        || GetParent()->GetParent() != nullptr)
        return LTestModuleView::HandleNavigationKey (key);

    // The top-level tab view: Ctrl+key is a Tab along its buttons, from the
    // button the key came from, else from the selected one.
    const RCPtr<LControl>& buttonHolder = tabs->GetButtonHolder();
    RCPtr<LControl> from;
    // Climbs from each control on the key's route until one is a direct child of the button
    // holder; the first match ends both loops.
    for (std::uint32_t i = 0; i < key->route.GetCount() && from == nullptr; ++i)
    {
        LControl* control = dynamic_cast<LControl*> (key->route.GetAt (i).Get());
        for (; control != nullptr && from == nullptr; control = control->GetParent().Get())
            if (control->GetParent().Get() == buttonHolder.Get())
                from = control;
    }
    if (from == nullptr && tabs->GetSelectedTabIndex() >= 0)
        from = tabs->GetTabButton (static_cast<std::uint32_t> (tabs->GetSelectedTabIndex()));
    // With no button to start from, the key is consumed without moving the focus.
    if (from == nullptr)
        return KZ_OK;
    // Character 9 is Tab. Shift is carried over to keep the backward direction, and Ctrl is
    // dropped so that the key acts as a plain Tab.
    RCPtr<LKeyParam> tab (
        new LKeyParam (KeyCode::Character (9, key->key.HasShift() ? KeyCode::kFlagShift : 0u), false));
    // The new key starts with no route of its own, so the starting button is added to tell the
    // holder where to move from.
    tab->route.Add (RCPtr<LRefCountedObject> (from.Get()));
    return buttonHolder->HandleNavigationKey (tab);
}

} // namespace KZ
