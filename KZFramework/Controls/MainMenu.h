#pragma once

#include "Controls/ComboMenu.h"

namespace KZ
{

// The menu bar: a row of LComboMenu children. Menus placed by the skin are
// fixed; further menus are cloned from the "templateMenu" child (or the
// last fixed menu) and built from the string table's "MENU_LABEL.<n>" and
// "CONTEXT_MENU..." entries, or added and removed at run time by user
// index (counted after the fixed menus). Every menu's popup asks the bar's
// command updater for item states and posts its commands into the root
// window's queue. The bar remembers the control that had the focus before
// it, so that edit commands act on that control and the focus returns to it
// after a choice. Skin class "Framework.MainMenu". Message thread only.
class LMainMenu : public LControl
{
public:
    static constexpr const char* kClassName = "Framework.MainMenu";

    LMainMenu (const RCPtr<LControl>& parent, const StringT& name);
    ~LMainMenu() override;

    std::int32_t CountMenus();
    std::int32_t UserMenuCount() { return CountMenus() - fixedMenuCount; }
    std::int32_t GetFixedMenuCount() const { return fixedMenuCount; }
    RCPtr<LComboMenu> GetMenuAt (std::int32_t index);
    // The highest menu index with that control name, -1 when none.
    std::int32_t IndexOfMenu (const StringT& name);
    StringT GetMenuName (std::int32_t userIndex);
    RCPtr<LMenuDescriptor> GetMenuDescriptorAt (std::int32_t index);
    KZRESULT SetMenuDescriptorAt (std::int32_t index, const RCPtr<LMenuDescriptor>& descriptor);

    // Appends a menu cloned from the template: 0, KZ_E_INVALIDARG for a
    // name in use, KZ_E_FAIL without template or when the clone or the
    // creation fails (nothing is left behind).
    KZRESULT CreateMenuControl (const StringT& name);
    // The new menu's user index; KZ_E_INVALIDARG for a "before" that is no
    // user menu, KZ_E_FAIL when no menu could be made (nothing changes).
    KZRESULT InsertMenu (const StringT& before, const StringT& name, const StringT& text,
                         const RCPtr<LMenuDescriptor>& descriptor);
    KZRESULT InsertMenuAt (std::int32_t userIndex, const StringT& name, const StringT& text,
                           const RCPtr<LMenuDescriptor>& descriptor);
    KZRESULT RemoveMenu (std::int32_t userIndex);
    KZRESULT RemoveAllMenus();

    // True when updater is the one stored already.
    bool SetCommandUpdater (const RCPtr<LMenuItemUpdater>& updater);
    const RCPtr<LControl>& GetPreviousFocus() const { return previousFocus; }
    const RCPtr<LControlDescriptor>& GetTemplate() const { return menuTemplate; }

    RCPtr<LControl> FindEditTarget (int command) override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT OnAttachedToWindow() override;
    int QueryCommandEnabled (const RCPtr<LMenuDescriptor>& menu, int itemIndex, const StringT& command,
                             MenuItemState& state) override;
    KZRESULT ApplyDescriptor (const RCPtr<LControlDescriptor>& descriptor) override;
    KZRESULT Initialize() override;

private:
    // Focus boundary, the bar's item updater and the window's command queue.
    void ConnectMenu (LComboMenu& menu);
    void BuildStringTableMenus();
    // Takes the "templateMenu" child's descriptor and detaches it.
    bool TakeTemplateChild();

    RCPtr<LControl> previousFocus;
    RCPtr<LControlDescriptor> menuTemplate;
    RCPtr<LMenuItemUpdater> commandUpdater;
    std::int32_t fixedMenuCount = 0;
    bool templateFromChild = false;
};

} // namespace KZ
