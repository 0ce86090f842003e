#pragma once

#include "Controls/ScrollView.h"

namespace KZ
{

// The plain container, also what a skin class that was never registered is
// built as. Keys its children leave unused go on from here: Tab and
// Shift+Tab move the focus among its children (a nested panel hands Tab to
// its parent past its last child, the root panel wraps), other keys go up
// to the parent and, at the top, to the application's global hot keys. It
// relays keys its parent offers to its own children, and asks its own
// handler map before the scroll view's.
class LPanel : public LScrollView
{
public:
    typedef LNotificationHandler<LPanel> PanelHandler;

    LPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LPanel() override;

    RCPtr<LControl> GetNextTabStop (const RCPtr<LControl>& from, bool backward) override;
    // A panel never takes a key itself: 1.
    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override;
    KZRESULT OnUnhandledChildKey (const RCPtr<LKeyParam>& key) override;
    KZRESULT HandleNavigationKey (const RCPtr<LKeyParam>& key) override;
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // "NID_SIBLING_KEY" from the parent: offered to this panel's own
    // subscribers; the payload's result tells whether one took it. 1.
    NotificationHandlerResultCode OnPanelSiblingKey (const RCPtr<LNotificationDistributor>& sender,
                                                     const ConstRCPtr<LNotification>& notification);

    const RCPtr<PanelHandler>& GetPanelHandler() const { return mPanelHandler; }

protected:
    RCPtr<PanelHandler> mPanelHandler;
};

} // namespace KZ
