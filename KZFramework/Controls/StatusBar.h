#pragma once

#include "Controls/Label.h"
#include "Notification/NotificationCenter.h"
#include "Utilities/Storage/ValueBoxes.h"

namespace KZ
{

// A strip that shows one line of status text in its "label1" label. Texts
// posted at any time are queued in the bar's own queue and shown at its next
// idle tick, only the newest of several; a text can also be shown at once
// with a repaint of the whole window. Never takes the focus. Skin class
// "Framework.StatusBar". Message thread only.
class LStatusBar : public LControl, public LNotificationQueue
{
public:
    typedef LNotificationHandler<LStatusBar> StatusHandler;
    typedef LWrapperStringable<StringT, &StringToString> TextPayload;
    static constexpr const char* kClassName = "Framework.StatusBar";

    LStatusBar (const RCPtr<LControl>& parent, const StringT& name);
    ~LStatusBar() override;

    // Queues the text for the next idle tick; the queue's answer
    // (KZ_E_FAIL before initialisation and after release).
    KZRESULT PostStatusText (const StringT& text);
    // Delivers what is queued, then shows the text and repaints the window
    // the bar is in; 0.
    KZRESULT SetStatusTextNow (const StringT& text);
    StringT GetDefaultText() const { return mDefaultText; }
    void SetDefaultText (const StringT& text) { mDefaultText = text; }
    // No height / the height the bar had when it was made; SetPosition's
    // answer.
    KZRESULT Collapse();
    KZRESULT Expand();

    const RCPtr<LLabel>& GetLabel() const { return mLabel; }
    double GetNormalHeight() const { return mNormalHeight; }

    KZRESULT ApplyCreateParams() override;
    KZRESULT Initialize() override;
    KZRESULT PostInitialize() override;
    void ProcessIdle() override;
    KZRESULT RemoveContainedReferences() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    NotificationHandlerResultCode OnSetStatusText (const RCPtr<LNotificationDistributor>& sender,
                                                   const ConstRCPtr<LNotification>& notification);

private:
    KZRESULT SetHeight (double height);

    RCPtr<StatusHandler> mStatusHandler;
    RCPtr<LLabel> mLabel;
    double mNormalHeight = 0.0;
    StringT mDefaultText;
};

} // namespace KZ
