/*
 * Shows status text in a label, either from the bar's own notification queue or at once.
 * PostStatusText wraps the text in a notification; an idle tick empties the queue back into this
 * same object, where OnNotification dispatches it to OnSetStatusText. SetStatusTextNow skips the
 * queue after emptying it. Initialize must have run first, as it sets up the handler, the queue's
 * target and the label.
 */
#include "Controls/StatusBar.h"

#include "ControlBase/RootWindow.h"

namespace KZ
{

namespace
{
constexpr const char* kSetStatusText = "NID_SET_STATUS_TEXT";
// Only the newest of several queued notifications is delivered.
constexpr int kNewestOnly = 1;
} // namespace

LStatusBar::LStatusBar (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}

LStatusBar::~LStatusBar() = default;

KZRESULT LStatusBar::ApplyCreateParams()
{
    const KZRESULT result = LControl::ApplyCreateParams();
    // Set after the base has applied its parameters, so this choice has the last word.
    SetNotFocusable (true);
    return result;
}

KZRESULT LStatusBar::Initialize()
{
    const KZRESULT result = LControl::Initialize();
    RCPtr<LNotificationDistributor> self (static_cast<LNotificationDistributor*> (this));
    mStatusHandler = new StatusHandler (this);
    if (mStatusHandler == nullptr)
        KZ_ASSERT (false);
    else
        KZ_ASSERT (mStatusHandler->AddHandler (&LStatusBar::OnSetStatusText, self, kSetStatusText, kNewestOnly) >= 0);
    // The queue counts its reference on this object as contained.
    KZ_ASSERT (SetTargetDistributor (self) >= 0);
    RegisterForIdle();
    mLabel = RCPtr<LLabel> (FindChild ("label1"));
    if (mLabel == nullptr)
    {
        // A missing label is reported but does not change the result. The bar then works without
        // one, which is why the text methods test mLabel.
        KZ_ASSERT (false);
        return result;
    }
    mDefaultText = mLabel->GetString ("LABEL");
    return result;
}

KZRESULT LStatusBar::PostInitialize()
{
    // Remembers the height from before any collapse, so Expand can return to it. With a height of
    // 24, Collapse sets 0 and Expand sets 24 again.
    mNormalHeight = mRect.height;
    return KZ_OK;
}

void LStatusBar::ProcessIdle() { ProcessQueue (false); }

KZRESULT LStatusBar::RemoveContainedReferences()
{
    // The queue targets this very object, so it is shut down before the base drops the remaining
    // contained references.
    Shutdown();
    return LControl::RemoveContainedReferences();
}

NotificationHandlerResultCode LStatusBar::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                          const ConstRCPtr<LNotification>& notification)
{
    // A nonzero answer ends the handling here; zero passes the notification on to the base class.
    if (mCreated && mStatusHandler != nullptr)
        if (const NotificationHandlerResultCode result = mStatusHandler->Dispatch (sender, notification))
            return result;
    return LControl::OnNotification (sender, notification);
}

KZRESULT LStatusBar::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (mStatusHandler != nullptr)
        mStatusHandler->RemoveHandler (sender, name);
    return LControl::UnregisterNotification (sender, name);
}

//==============================================================================

KZRESULT LStatusBar::PostStatusText (const StringT& text)
{
    return Post (LNotification::Create (kSetStatusText, new TextPayload (text)));
}

KZRESULT LStatusBar::SetStatusTextNow (const StringT& text)
{
    RCPtr<LControl> keep (this);
    // Older posted texts are delivered first; left in the queue, they would replace this newer
    // text at the next idle tick.
    ProcessQueue (false);
    if (mLabel != nullptr)
        mLabel->SetText (text);
    RCPtr<LControl> top = GetTopControl();
    if (RCPtr<LRootWindow> window = top != nullptr ? top->GetRootWindow() : RCPtr<LRootWindow>())
    {
        window->InvalidateAll();
        if (IWindowOSServices* os = window->GetServices())
            os->UpdateWindow();
    }
    return KZ_OK;
}

NotificationHandlerResultCode LStatusBar::OnSetStatusText (const RCPtr<LNotificationDistributor>& sender,
                                                           const ConstRCPtr<LNotification>& notification)
{
    KZ_ASSERT (static_cast<const LRefCountedObject*> (sender.Get()) == static_cast<const LRefCountedObject*> (this));
    const TextPayload* text =
        notification != nullptr ? dynamic_cast<const TextPayload*> (notification->GetPayload().Get()) : nullptr;
    // A payload of another type leaves the label as it is, yet the notification still counts as
    // handled.
    if (text != nullptr && mLabel != nullptr)
        mLabel->SetText (*text);
    return 1;
}

KZRESULT LStatusBar::SetHeight (double height)
{
    PositionSpec position;
    SizeSpec size;
    GetPosition (1, position, size);
    // Drops any tie to another control so that the height is purely absolute. The position read
    // above is passed back unchanged.
    size.reference = LayoutReference::Self;
    size.control = StringT();
    size.rel = 0.0f;
    size.abs = height;
    return SetPosition (1, position, size);
}

KZRESULT LStatusBar::Collapse() { return SetHeight (0.0); }

KZRESULT LStatusBar::Expand() { return SetHeight (mNormalHeight); }

} // namespace KZ
