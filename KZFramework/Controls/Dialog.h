#pragma once

#include "Controls/ScrollView.h"

namespace KZ
{

// The payload of "NID_DIALOG_CLOSING": a subscriber that sets cancel keeps
// the dialog open. Shared, so every holder sees the same flag.
class LCancelArgs : public LRefCountedObject
{
public:
    LCancelArgs() = default;
    ~LCancelArgs() override;

    bool cancel = false;
};

//==============================================================================
// The base of modal dialogs: a top-level control shown in a window of its own
// by DoModal, which returns the code the dialog was ended with. Its standard
// buttons, when they are direct children, end it with their codes:
// "buttonOK" and "buttonClose" 1, "buttonCancel" 2 (also the window's close
// button), "buttonAbort" 3, "buttonRetry" 4, "buttonIgnore" 5, "buttonYes"
// 6, "buttonNo" 7. Never created from a skin itself: applications register
// the classes they derive from it. Message thread only.
class LDialog : public LScrollView
{
public:
    typedef LNotificationHandler<LDialog> DialogHandler;

    LDialog (const RCPtr<LControl>& parent, const StringT& name);
    ~LDialog() override;

    // Wires the standard buttons among the direct children.
    KZRESULT Initialize() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // Runs the dialog in a window of its own with a close button until it is
    // ended; the code it was ended with, or a negative code when no window
    // could be opened.
    virtual int DoModal();
    // Called at the end of an EndDialog that was not cancelled.
    virtual void OnDialogClosed() {}

    // Stores the code, asks the subscribers of "NID_DIALOG_CLOSING", and
    // unless one cancels asks the window to close (done at its next
    // pending-work pass), sends "NID_DIALOG_CLOSED" and calls
    // OnDialogClosed. A dialog in no window keeps the code and stops, with a
    // report, before the close request.
    void EndDialog (std::int32_t result);

    NotificationHandlerResultCode OnButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);

    std::int32_t GetResult() const { return mResult; }
    const RCPtr<DialogHandler>& GetDialogHandler() const { return mDialogHandler; }

private:
    RCPtr<DialogHandler> mDialogHandler;
    std::int32_t mResult = 0;
};

} // namespace KZ
