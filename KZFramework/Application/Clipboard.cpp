/*
 * Turns the four edit requests of the application centre into commands on the focused control, and
 * keeps one current object whose text is mirrored to the system clipboard. A request enters at
 * ReceiveNotification, is dispatched to its On... handler and reaches the control through
 * ExecuteEditCommand, which looks the target up afresh each time. Initialize must succeed first:
 * until then ReceiveNotification drops what arrives, while SetData and GetData work without it.
 */
#include "Application/Clipboard.h"

#include "Application/ApplicationPlatform.h"
#include "Application/FrameworkApplication.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Assertion.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <type_traits>
#include <utility>

namespace KZ
{

namespace
{
typedef LWrapperStringable<StringT, &StringToString> TextObject;

} // namespace

RCPtr<LClipboard> LClipboard::Create()
{
    RCPtr<LClipboard> clipboard (new LClipboard());
    KZ_ASSERT (clipboard != nullptr);
    return clipboard;
}

LClipboard::~LClipboard() = default;

KZRESULT LClipboard::Initialize()
{
    mHandlers = new LNotificationHandler<LClipboard> (this);
    RCPtr<LNotificationDistributor> center (IApplicationServices::Get().GetApplicationNotificationCenter());
    const std::pair<const char*, LNotificationHandler<LClipboard>::HandlerFunction> requests[] = {
        { "NID_EDIT_CUT_REQ", &LClipboard::OnCut },
        { "NID_EDIT_COPY_REQ", &LClipboard::OnCopy },
        { "NID_EDIT_PASTE_REQ", &LClipboard::OnPaste },
        { "NID_EDIT_DELETE_REQ", &LClipboard::OnDelete },
    };
    for (const auto& [name, function] : requests)
    {
        // One failed subscription ends the set-up with mEnabled still false, so requests already
        // subscribed are ignored as well.
        if (mHandlers->AddHandler (function, center, name, 0) < 0)
        {
            KZ_ASSERT (false);
            return KZ_E_FAIL;
        }
    }
    mEnabled = true;
    return KZ_OK;
}

KZRESULT LClipboard::SetData (const RCPtr<LRefCountedObject>& object)
{
    // A null object empties mData; the cast below then yields null too, and the system clipboard
    // keeps its text.
    mData = object;
    if (const auto* text = dynamic_cast<const TextObject*> (object.Get()))
        GetApplicationPlatform().copyTextToClipboard (text->GetCString());
    return KZ_OK;
}

RCPtr<LRefCountedObject> LClipboard::GetData()
{
    const std::string text = GetApplicationPlatform().getTextFromClipboard();
    // Each call replaces the current object, even one that was not text, with a new text object.
    // PeekData reads the stored object without this.
    mData = RCPtr<LRefCountedObject> (new TextObject (StringT (text.c_str())));
    return mData;
}

RCPtr<LControl> LClipboard::FindFocusedControl (const RCPtr<LRootWindow>& window)
{
    return window != nullptr ? window->GetFocusedControl() : RCPtr<LControl>();
}

RCPtr<LControl> LClipboard::FindTarget (int command)
{
    RCPtr<LRootWindow> window = IApplicationServices::Get().GetTopRootWindow();
    if (window == nullptr)
        return nullptr;
    RCPtr<LControl> focused = FindFocusedControl (window);
    // The focused control is asked for the target and may name another control, or none, for this
    // command.
    return focused != nullptr ? focused->FindEditTarget (command) : RCPtr<LControl>();
}

bool LClipboard::IsEditCommandEnabled (int command)
{
    RCPtr<LControl> target = FindTarget (command);
    return target != nullptr && target->SupportsEdit (command) != 0 && target->CanPerformEdit (command) != 0;
}

KZRESULT LClipboard::ExecuteEditCommand (int command)
{
    RCPtr<LControl> target = FindTarget (command);
    // The target is tested again here, since a request can arrive without IsEditCommandEnabled
    // having been asked. KZ_S_FALSE is not a failure code.
    if (target == nullptr || target->SupportsEdit (command) == 0 || target->CanPerformEdit (command) == 0)
        return KZ_S_FALSE;
    return target->PerformEdit (command);
}

NotificationHandlerResultCode LClipboard::ReceiveNotification (const RCPtr<LNotificationDistributor>& sender,
                                                               const ConstRCPtr<LNotification>& notification)
{
    if (! mEnabled || mHandlers == nullptr)
        return 0;
    return mHandlers->Dispatch (sender, notification);
}

KZRESULT LClipboard::UnregisterForNotification (const RCPtr<LNotificationDistributor>& distributor, const char* name)
{
    // mHandlers is null until Initialize has run; the base class is told in either case.
    if (mHandlers != nullptr)
        mHandlers->RemoveHandler (distributor, name);
    return LNotificationClient::UnregisterForNotification (distributor, name);
}

// Like the other three handlers, this returns 1 even when no control took the command; the
// command's own result is dropped.
NotificationHandlerResultCode LClipboard::OnCut (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&)
{
    ExecuteEditCommand (kCut);
    return 1;
}

NotificationHandlerResultCode LClipboard::OnCopy (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&)
{
    ExecuteEditCommand (kCopy);
    return 1;
}

NotificationHandlerResultCode LClipboard::OnPaste (const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&)
{
    ExecuteEditCommand (kPaste);
    return 1;
}

NotificationHandlerResultCode LClipboard::OnDelete (const RCPtr<LNotificationDistributor>&,
                                                   const ConstRCPtr<LNotification>&)
{
    ExecuteEditCommand (kDelete);
    return 1;
}

} // namespace KZ
