#pragma once

#include "Controls/ScrollView.h"

namespace KZ
{

// A plain container; also what a skin class that was never registered is
// built as. It asks its own handler map first, then the scroll view's.
class LPanel : public LScrollView
{
public:
    typedef LNotificationHandler<LPanel> PanelHandler;

    LPanel (const RCPtr<LControl>& parent, const StringT& name);
    ~LPanel() override;

    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;
    // Tab stays inside the panel: taken (0); any other key is not handled.
    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override;

    const RCPtr<PanelHandler>& GetPanelHandler() const { return mPanelHandler; }

protected:
    RCPtr<PanelHandler> mPanelHandler;
    std::int32_t mPanelValue = 0;
};

} // namespace KZ
