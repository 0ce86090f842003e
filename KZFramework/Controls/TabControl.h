#pragma once

#include "Controls/Panel.h"

namespace KZ
{

// Pairs the children of "buttonHolder" with those of "pageHolder" by
// position: clicking button i shows page i and hides the others. Each page
// bears its button's name; the selection is remembered by that name.
// Announces "NID_TAB_BUTTON_CLICKED", "NID_TAB_BECOMING_UNSELECTED" and
// "NID_TAB_SELECTED". Skin class "Framework.TabControl". Message thread only.
class LTabControl : public LPanel
{
public:
    typedef LNotificationHandler<LTabControl> TabHandler;
    static constexpr const char* kClassName = "Framework.TabControl";

    LTabControl (const RCPtr<LControl>& parent, const StringT& name);
    ~LTabControl() override;

    // The number of buttons; 0 (reported) without a button holder.
    virtual std::uint32_t GetTabCount();
    // Natural index of the last button bearing the name, or -1.
    virtual int GetTabIndex (const StringT& name);
    virtual int GetSelectedTabIndex();
    // The selected page, or an empty holder.
    virtual const RCPtr<LControl>& GetSelectedPage();
    virtual const StringT& GetSelectedTabName() { return selectedName; }
    // Natural positions; an index past the buttons or the pages gives an
    // empty holder (reported).
    virtual const RCPtr<LControl>& GetPage (std::uint32_t index);
    virtual const RCPtr<LControl>& GetPageByName (const StringT& name);
    virtual const RCPtr<LControl>& GetTabButton (std::uint32_t index);
    virtual const RCPtr<LControl>& GetTabButtonByName (const StringT& name);
    // Selects the button at that position in tab-stop order.
    virtual KZRESULT SelectTab (std::uint32_t index);
    // Hides the other pages, shows this one; 0. The name is stored even when
    // no button bears it (then every page is hidden).
    virtual KZRESULT SelectTabByName (const StringT& name);
    // Called with the new index before its page is shown.
    virtual void OnTabSelecting (int) {}

    KZRESULT ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    NotificationHandlerResultCode OnTabButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification);

    const RCPtr<LControl>& GetButtonHolder() const { return buttonHolder; }
    const RCPtr<LControl>& GetPageHolder() const { return pageHolder; }

private:
    const RCPtr<LControl>& ChildAt (const RCPtr<LControl>& holder, std::uint32_t index);

    RCPtr<TabHandler> tabHandler;
    RCPtr<LControl> buttonHolder;
    RCPtr<LControl> pageHolder;
    StringT selectedName;
};

} // namespace KZ
