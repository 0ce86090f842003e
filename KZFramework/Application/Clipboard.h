#pragma once

#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"

namespace KZ
{

class LControl;
class LRootWindow;

// The application's clipboard: the current clipboard object, text kept in
// step with the system clipboard, and the four edit requests of the
// "application" centre ("NID_EDIT_CUT_REQ", "NID_EDIT_COPY_REQ",
// "NID_EDIT_PASTE_REQ", "NID_EDIT_DELETE_REQ") applied to the focused
// control of the top root window. Message thread only.
class LClipboard : public LNotificationClient
{
public:
    enum EditCommand
    {
        kDelete = 0,
        kCut = 1,
        kCopy = 2,
        kPaste = 3
    };

    static RCPtr<LClipboard> Create();
    ~LClipboard() override;

    // Subscribes the four requests; 0, or KZ_E_FAIL (requests then ignored).
    KZRESULT Initialize();
    bool IsEnabled() const noexcept { return mEnabled; }

    // Stores the object; a text (LWrapperStringable<StringT>) also goes to
    // the system clipboard. 0.
    KZRESULT SetData (const RCPtr<LRefCountedObject>& object);
    // The system clipboard's text, stored as the current object.
    RCPtr<LRefCountedObject> GetData();
    const RCPtr<LRefCountedObject>& PeekData() const noexcept { return mData; }

    bool IsEditCommandEnabled (int command);
    // 1 when no control took the command, else its PerformEdit result.
    KZRESULT ExecuteEditCommand (int command);

    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor,
                                        const char* name) override;

protected:
    LClipboard() = default;
    // The control with the keyboard focus in the window, or empty.
    virtual RCPtr<LControl> FindFocusedControl (const RCPtr<LRootWindow>& window);

private:
    RCPtr<LControl> FindTarget (int command);
    NotificationHandlerResultCode OnCut (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);
    NotificationHandlerResultCode OnCopy (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);
    NotificationHandlerResultCode OnPaste (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);
    NotificationHandlerResultCode OnDelete (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);

    RCPtr<LNotificationHandler<LClipboard>> mHandlers;
    RCPtr<LRefCountedObject> mData;
    bool mEnabled = false;
};

} // namespace KZ
