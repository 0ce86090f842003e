#pragma once

#include "Controls/DropDownControl.h"
#include "Controls/PopupMenu.h"

namespace KZ
{

// A menu button: a press drops its "popupMenu" part (a permanent popup
// menu, hidden and shown again), kept inside the top-level control's width.
// While one combo menu of a row is open, the pointer entering a sibling
// opens that one instead, as in a menu bar. Looks: 0 normal, 1 pointer
// over, 2 open, 3 disabled. Skin class "Framework.ComboMenu". Message
// thread only.
class LComboMenu : public LDropDownControl
{
public:
    typedef LNotificationHandler<LComboMenu> ComboMenuHandler;
    static constexpr const char* kClassName = "Framework.ComboMenu";

    LComboMenu (const RCPtr<LControl>& parent, const StringT& name);
    ~LComboMenu() override;

    // The "popupMenu" part; empty (reported) when missing.
    RCPtr<LPopupMenu> GetPopupMenu();
    // The showing sibling combo menu (this one included), scanning from the
    // last child; empty when none or without parent (reported).
    RCPtr<LComboMenu> FindOpenSiblingMenu();

    // Pass-throughs to the popup; KZ_E_FAIL without one.
    KZRESULT SetMenu (const RCPtr<LMenuDescriptor>& menu);
    RCPtr<LMenuDescriptor> GetMenu();
    KZRESULT SetMenuItemUpdater (const RCPtr<LMenuItemUpdater>& updater);
    KZRESULT SetCommandQueue (const RCPtr<LNotificationQueue>& queue);

    double GetPopupBaseX() const { return popupBaseX; }

    NotificationHandlerResultCode OnPopupVisibilityChanged (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnPopupItemActivated (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>& notification);

    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    bool IsDropDownOpen() override;
    KZRESULT ShowDropDown (bool show) override;

private:
    // 2 while open, else 1 with the pointer over, else 0.
    void SelectStateLook();

    RCPtr<ComboMenuHandler> handler;
    double popupBaseX = 0.0;
    PointT<double> pressPoint;
};

} // namespace KZ
