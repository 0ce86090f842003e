/*
 * Ends a dialog with a number when one of its named buttons is clicked or EndDialog is called.
 * Initialize subscribes to the clicks of the buttons it finds, OnNotification dispatches them to
 * OnButtonClicked, and that looks up the code and calls EndDialog. The code goes two ways from
 * there: into mResult for GetResult, and to the window with the close request. One table serves
 * both the subscribing and the lookup, so the two can't disagree on a name.
 */
#include "Controls/Dialog.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"

#include <cstdint>
#include <iterator>

namespace KZ
{

LCancelArgs::~LCancelArgs() = default;

namespace
{
// A new row is wired and matched without other changes. Giving it the result 1 also makes it
// subject to the focus test in OnButtonClicked.
struct StandardButton
{
    const char* name;
    std::int32_t result;
};

// In the order the names are compared; wiring walks it backwards.
constexpr StandardButton kStandardButtons[] = { { "buttonOK", 1 },    { "buttonClose", 1 }, { "buttonCancel", 2 },
                                                { "buttonAbort", 3 }, { "buttonRetry", 4 }, { "buttonIgnore", 5 },
                                                { "buttonYes", 6 },   { "buttonNo", 7 } };
} // namespace

LDialog::LDialog (const RCPtr<LControl>& parent, const StringT& name) : LScrollView (parent, name) {}

LDialog::~LDialog()
{
    mDialogHandler = nullptr;
}

KZRESULT LDialog::Initialize()
{
    const KZRESULT result = LScrollView::Initialize();
    // A dialog is a top-level control.
    KZ_ASSERT (GetParent() == nullptr);
    if (mDialogHandler == nullptr)
        mDialogHandler = new DialogHandler (this);
    if (mDialogHandler == nullptr)
    {
        KZ_ASSERT (false);
        return result;
    }
    // The test comes before the decrement, so the unsigned index ends at 0 without wrapping. Names
    // without a child are skipped, so a dialog needs just the buttons it uses.
    for (std::size_t i = std::size (kStandardButtons); i-- > 0;)
    {
        const RCPtr<LControl> button = FindChild (kStandardButtons[i].name);
        if (button == nullptr)
            continue;
        const RCPtr<LNotificationDistributor> distributor (button.Get());
        KZ_ASSERT (distributor != nullptr
                   && mDialogHandler->AddHandler (&LDialog::OnButtonClicked, distributor, "NID_LEFT_CLICK") >= 0);
    }
    return result;
}

NotificationHandlerResultCode LDialog::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                       const ConstRCPtr<LNotification>& notification)
{
    // A handled click returns nonzero and stops here; the rest goes on to the scroll view.
    if (mCreated && mDialogHandler != nullptr)
        if (const NotificationHandlerResultCode result = mDialogHandler->Dispatch (sender, notification))
            return result;
    return LScrollView::OnNotification (sender, notification);
}

KZRESULT LDialog::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    if (mDialogHandler != nullptr)
        mDialogHandler->RemoveHandler (sender, name);
    return LScrollView::UnregisterNotification (sender, name);
}

int LDialog::DoModal()
{
    return IApplicationServices::Get().RunModal (RCPtr<LControl> (this), 1);
}

void LDialog::EndDialog (std::int32_t result)
{
    // Subscribers and OnDialogClosed may drop other references to the dialog, so it is held until
    // the end.
    RCPtr<LControl> keep (this);
    // Stored before the subscribers are asked, so they can read it through GetResult. It stays
    // after a cancel: EndDialog (2) that is refused leaves 2 there.
    mResult = result;
    RCPtr<LCancelArgs> args (new LCancelArgs);
    Distribute (LNotification::Create ("NID_DIALOG_CLOSING", args.Get()));
    // Read right after Distribute returns, so a subscriber has to set the flag while it handles
    // the notification.
    if (args->cancel)
        return;
    const RCPtr<LRootWindow> window = GetTopControl()->GetRootWindow();
    if (window == nullptr)
    {
        // Not shown: there is no window to close.
        KZ_ASSERT (false);
        return;
    }
    // Widening to pointer size before the cast keeps the sign, so a code of -1 is still -1 when
    // the receiver converts it back through the same type.
    window->RequestClose (reinterpret_cast<void*> (static_cast<std::intptr_t> (result)));
    Distribute (LNotification::Create ("NID_DIALOG_CLOSED"));
    OnDialogClosed();
}

NotificationHandlerResultCode LDialog::OnButtonClicked (const RCPtr<LNotificationDistributor>& sender,
                                                        const ConstRCPtr<LNotification>&)
{
    const RCPtr<LControl> button (sender);
    if (button == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    for (const StandardButton& standard : kStandardButtons)
    {
        if (button->GetName() != standard.name)
            continue;
        // The confirming buttons take the focus first, so a control that
        // refuses to give it up (an invalid entry) keeps the dialog open.
        if (standard.result == 1 && button->SetFocus (true) < 0)
            return 1;
        // Codes other than 1 arrive without the focus test, so "buttonCancel" ends the dialog with
        // 2 even while an entry refuses to give up the focus.
        EndDialog (standard.result);
        return 1;
    }
    return 1;
}

} // namespace KZ
