#include "Controls/Panel.h"

#include "System/KeyUtils.h"

namespace KZ
{

LPanel::LPanel (const RCPtr<LControl>& parent, const StringT& name) : LScrollView (parent, name) {}

LPanel::~LPanel() = default;

KZRESULT LPanel::Initialize()
{
    const KZRESULT result = LScrollView::Initialize();
    if (mPanelHandler == nullptr)
        mPanelHandler = new PanelHandler (this);
    return result;
}

NotificationHandlerResultCode LPanel::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                      const ConstRCPtr<LNotification>& notification)
{
    if (mCreated && mPanelHandler != nullptr)
        if (const NotificationHandlerResultCode result = mPanelHandler->Dispatch (sender, notification))
            return result;
    return LScrollView::OnNotification (sender, notification);
}

KZRESULT LPanel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (mPanelHandler != nullptr)
        mPanelHandler->RemoveHandler (sender, name);
    return LScrollView::UnregisterNotification (sender, name);
}

KZRESULT LPanel::ProcessKey (const RCPtr<LKeyParam>& key)
{
    if (key != nullptr && key->key.IsVirtualKey() && key->key.GetVirtualKey() == VKEY_TAB)
        return KZ_OK;
    return KZ_S_FALSE;
}

} // namespace KZ
