#pragma once

#include "Controls/TabControl.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/TestModuleView.h"

namespace KZ
{

class LButton;

//==============================================================================
// A test-module view whose child modules are the pages of its child
// "tabControl". Each tab button (a multi-state button) shows its page's
// result, plus 4 while that page is selected and enabled; a page that passes
// moves the operator on to the next page that has not.
//
// Two focus modes, switched by the page holder's enabled flag: enabled, the
// focus may be inside the selected page; disabled, the operator moves along
// the tab buttons and each button shows its page as it gains the focus.
// Escape or Enter in a page returns to the buttons; a click on a button
// enters its page. Message thread only.
class LTabControlTestModuleView : public LTestModuleView
{
public:
    typedef LNotificationHandler<LTabControlTestModuleView> TabViewHandler;

    LTabControlTestModuleView (const RCPtr<LControl>& parent, const StringT& name);
    ~LTabControlTestModuleView() override;

    KZRESULT OnAttachedToWindow() override;
    KZRESULT OnUnhandledChildKey (const RCPtr<LKeyParam>& key) override;
    KZRESULT HandleNavigationKey (const RCPtr<LKeyParam>& key) override;
    KZRESULT RemoveContainedReferences() override;
    // Entering a tab view that is itself a tab page from outside focuses its
    // selected page, enabled; otherwise as any control.
    KZRESULT SetFocus (bool forward) override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // Every tab page that is a test module, in page order.
    void GetChildTestModules (RCPtrArray<ITestModule>& out) override;
    void OnChildTestResult (const RCPtr<ITestModule>& child) override;

    // Sets every tab button's state from its page's result.
    virtual void UpdateTabButtonLooks();
    // Selects and focuses the first page after current (from page 0 when
    // current is empty) that has not passed; nothing when there is none or
    // current is no page. Never wraps.
    virtual void SelectNextUnfinishedPage (const RCPtr<ITestModule>& current);
    // Selects the first page after current that is Untested or Failed;
    // neither the focus nor the looks change.
    virtual void SelectNextIncompletePage (const RCPtr<ITestModule>& current);
    // Disables the page holder and focuses the selected page's tab button.
    void FocusTabButtons();

    // The direct child "tabControl", searched once and kept; empty when it
    // is missing or no tab control.
    const RCPtr<LTabControl>& FindTabControl();
    // The parent of the pages; empty without a tab control.
    RCPtr<LControl> GetPageHolder();
    // The number of pages that have a tab button.
    std::uint32_t GetPageCount();

    // The page of that name as T; empty, reported, without a tab control,
    // without such a page or when the page is no T.
    template <class T>
    RCPtr<T> GetChildModule (const StringT& name)
    {
        const RCPtr<LTabControl>& tabs = FindTabControl();
        if (tabs == nullptr)
        {
            KZ_ASSERT (false);
            return RCPtr<T>();
        }
        const RCPtr<LControl>& page = tabs->GetPageByName (name);
        if (page == nullptr)
            KZ_ASSERT (false);
        T* module = dynamic_cast<T*> (page.Get());
        if (module == nullptr)
        {
            KZ_ASSERT (false);
            return RCPtr<T>();
        }
        return RCPtr<T> (module);
    }

    NotificationHandlerResultCode OnTabBecomingUnselected (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTabButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnTabButtonFocusChanged (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification);

protected:
    RCPtr<TabViewHandler> mTabViewHandler;
    RCPtr<LTabControl> mTabControl;

private:
    // This view is a page of an enclosing tab control.
    bool IsTabPage();
    // Selects the page at its natural position (its button's name).
    void SelectPageAt (std::uint32_t index);
    // The index of the first page after current matching accept; -1.
    template <class Accept>
    int FindPageAfter (const RCPtr<ITestModule>& current, Accept accept);

    bool mTabControlSearched = false;
};

} // namespace KZ
