// Dialogs: standard buttons end them with their codes through the modal run
// of fake application services, subscribers may refuse the close, and only
// direct children are standard buttons.
#include "Controls/Dialog.h"
#include "InputTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace KZ;
using namespace KZTest;

namespace
{


// What the dialog and its subscribers saw, in order (the probes that stand
// in for buttons write to the input log).
std::vector<std::string>& DialogLog()
{
    static std::vector<std::string> log;
    return log;
}

class LTestDialog : public LDialog
{
public:
    LTestDialog (const RCPtr<LControl>& parent, const StringT& name) : LDialog (parent, name) {}
    void OnDialogClosed() override { DialogLog().push_back ("OnDialogClosed"); }
};

// A control that never gives the focus away, as an entry holding invalid
// text does.
class LStubbornControl : public LControl
{
public:
    LStubbornControl (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name) {}
    bool CanReleaseFocus (bool) override { return false; }
};

// Logs the dialog's notifications; refuses the first `refusals` closes.
class LClosingListener : public LNotificationClient
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        DialogLog().push_back (notification->GetName().GetCString());
        if (RCPtr<LCancelArgs> args = RCPtr<LCancelArgs> (notification->GetPayload()))
            if (refusals > 0)
            {
                --refusals;
                args->cancel = true;
                DialogLog().push_back ("refused");
            }
        return 1;
    }
    int refusals = 0;
};

// The modal run of the application: a root window on a fake OS window for
// the control, the user's actions, then idle passes until the window closes.
class ModalServices : public FakeApplicationServices
{
public:
    typedef std::function<void (LRootWindow& root, FakeOSWindow& window)> User;

    int RunModal (const RCPtr<LControl>& control, int flags) override
    {
        runFlags = flags;
        window = std::make_unique<FakeOSWindow>();
        root = new LRootWindow (nullptr, window.get());
        root->SetRootControl (control);
        if (user)
            user (*root, *window);
        // Each pass carries out a pending close; a dialog nobody ends would
        // run for ever, so the fake gives up after a few.
        for (int pass = 0; pass < 5 && window->closedWith.empty(); ++pass)
            root->ProcessPendingWork (true);
        root->SetRootControl (nullptr);
        return window->closedWith.empty() ? -1 : window->closedWith.back();
    }

    User user;
    int runFlags = -1;
    std::unique_ptr<FakeOSWindow> window;
    RCPtr<LRootWindow> root;
};

// A dialog "dlg" with the given children, created by the factory and run
// through the modal services.
class DialogFixture
{
public:
    explicit DialogFixture (const std::string& children)
        : app (SkinOf (Sub ("Test.Dialog", "dlg", "XSizeAbs=\"300\" YSizeAbs=\"200\"", children)))
    {
        DialogLog().clear();
        app.services.factory->RegisterClass ("Test.Dialog", &ControlCreator<LTestDialog>);
        app.services.factory->RegisterClass ("Test.Probe", &ControlCreator<LInputProbe>);
        app.services.factory->RegisterClass ("Test.Stubborn", &ControlCreator<LStubbornControl>);
        modal.factory = app.services.factory;
        written = CapturedStderrOf ([this] { dialog = RCPtr<LDialog> (app.Create ("dlg")); });
        listener->Listen (dialog);
    }

    struct Listener : LClosingListener
    {
        void Listen (const RCPtr<LDialog>& dialog)
        {
            RegisterForNotification (RCPtr<LNotificationDistributor> (dialog.Get()), "NID_DIALOG_CLOSING");
            RegisterForNotification (RCPtr<LNotificationDistributor> (dialog.Get()), "NID_DIALOG_CLOSED");
        }
    };

    ControlFixture app;
    ModalServices modal; // installed over the fixture's services
    RCPtr<LDialog> dialog;
    RCPtr<Listener> listener { new Listener };
    std::string written;
};

// Presses and releases the left button over the middle of a control given by
// its path of names ("box/buttonOK").
void Click (LRootWindow& root, const std::string& path)
{
    const RCPtr<LControl> top = root.GetRootControl();
    RCPtr<LControl> control = top;
    for (std::size_t start = 0; control != nullptr && start <= path.size();)
    {
        const std::size_t slash = path.find ('/', start);
        control = control->FindChild (path.substr (start, slash - start).c_str());
        start = slash == std::string::npos ? path.size() + 1 : slash + 1;
    }
    ASSERT_TRUE (control != nullptr) << path;
    const RectT<double>& r = control->GetRect();
    const PointT<double> centre = top->MapPointFrom (control.Get(), PointT<double> (r.width / 2, r.height / 2));
    const PointT<long> at (static_cast<long> (centre.x), static_cast<long> (centre.y));
    root.OnMouseMove (at, 0, 0);
    root.OnMouseButton (0, 1, 0, at, 0);
    root.OnMouseButton (1, 1, 0, at, 0);
}

std::string StandardButtons()
{
    std::string buttons;
    const char* names[] = { "buttonOK",    "buttonClose", "buttonCancel", "buttonAbort",
                            "buttonRetry", "buttonIgnore", "buttonYes",   "buttonNo" };
    for (int i = 0; i < 8; ++i)
        buttons += Box (names[i], 10 + 35 * i, 150, 30, 20);
    return buttons;
}

TEST (Dialog, StandardButtonsEndTheModalRunWithTheirCodes)
{
    struct Case
    {
        const char* button;
        int code;
    } const cases[] = { { "buttonOK", 1 },    { "buttonClose", 1 },  { "buttonCancel", 2 }, { "buttonAbort", 3 },
                        { "buttonRetry", 4 }, { "buttonIgnore", 5 }, { "buttonYes", 6 },    { "buttonNo", 7 } };
    for (const Case& c : cases)
    {
        DialogFixture f (StandardButtons());
        ASSERT_TRUE (f.dialog != nullptr);
        EXPECT_EQ (0, CountAssertions (f.written)) << f.written;
        bool closedAtOnce = true;
        f.modal.user = [&] (LRootWindow& root, FakeOSWindow& window) {
            Click (root, c.button);
            // Asked for, carried out at the next pending-work pass.
            EXPECT_TRUE (root.IsCloseRequested()) << c.button;
            closedAtOnce = ! window.closedWith.empty();
            EXPECT_EQ (std::vector<std::string> ({ "NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED", "OnDialogClosed" }),
                       DialogLog())
                << c.button;
        };
        EXPECT_EQ (c.code, f.dialog->DoModal()) << c.button;
        EXPECT_FALSE (closedAtOnce) << c.button;
        EXPECT_EQ (std::vector<int> ({ c.code }), f.modal.window->closedWith) << c.button;
        EXPECT_EQ (1, f.modal.runFlags);
        EXPECT_EQ (c.code, f.dialog->GetResult());
    }
}

TEST (Dialog, TheWindowsCloseButtonEndsItWithTwo)
{
    DialogFixture f (Box ("ok", 10, 10, 30, 20));
    f.modal.user = [] (LRootWindow& root, FakeOSWindow&) { root.OnCloseRequested(); };
    EXPECT_EQ (2, f.dialog->DoModal());
    EXPECT_EQ (std::vector<std::string> ({ "NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED", "OnDialogClosed" }), DialogLog());
}

TEST (Dialog, ASubscriberCanKeepItOpenAndTheRefusedCodeIsStored)
{
    DialogFixture f (StandardButtons());
    f.listener->refusals = 2;
    f.modal.user = [&] (LRootWindow& root, FakeOSWindow& window) {
        Click (root, "buttonYes");
        EXPECT_EQ (6, f.dialog->GetResult());
        root.OnCloseRequested();
        EXPECT_EQ (2, f.dialog->GetResult());
        root.ProcessPendingWork (true);
        EXPECT_FALSE (root.IsCloseRequested());
        EXPECT_TRUE (window.closedWith.empty());
        Click (root, "buttonNo");
    };
    EXPECT_EQ (7, f.dialog->DoModal());
    EXPECT_EQ (std::vector<std::string> ({ "NID_DIALOG_CLOSING", "refused", "NID_DIALOG_CLOSING", "refused",
                                           "NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED", "OnDialogClosed" }),
              DialogLog());
}

TEST (Dialog, OnlyDirectChildrenAreStandardButtons)
{
    DialogFixture f (Box ("box", 0, 0, 300, 100, "", Box ("buttonOK", 10, 10, 30, 20), "Framework.Panel"));
    f.modal.user = [&] (LRootWindow& root, FakeOSWindow&) {
        Click (root, "box/buttonOK");
        EXPECT_FALSE (root.IsCloseRequested());
        EXPECT_TRUE (DialogLog().empty());
        // Code may still end it.
        f.dialog->EndDialog (42);
    };
    EXPECT_EQ (42, f.dialog->DoModal());
}

TEST (Dialog, AConfirmingButtonThatCannotTakeTheFocusKeepsItOpen)
{
    DialogFixture f (Box ("entry", 10, 10, 100, 20, "", "", "Test.Stubborn") + Box ("buttonOK", 10, 150, 30, 20)
                     + Box ("buttonCancel", 50, 150, 30, 20));
    f.modal.user = [&] (LRootWindow& root, FakeOSWindow&) {
        Click (root, "entry");
        ASSERT_EQ ("entry", root.GetFocusedControl()->GetName());
        Click (root, "buttonOK");
        EXPECT_FALSE (root.IsCloseRequested());
        EXPECT_TRUE (DialogLog().empty());
        EXPECT_EQ (0, f.dialog->GetResult());
        // Cancel needs no focus change.
        Click (root, "buttonCancel");
    };
    EXPECT_EQ (2, f.dialog->DoModal());
}

TEST (Dialog, EndingADialogInNoWindowKeepsTheCodeAndSendsNoClose)
{
    DialogFixture f (StandardButtons());
    const std::string written = CapturedStderrOf ([&] { f.dialog->EndDialog (6); });
    EXPECT_EQ (1, CountAssertions (written)) << written;
    EXPECT_EQ (6, f.dialog->GetResult());
    EXPECT_EQ (std::vector<std::string> ({ "NID_DIALOG_CLOSING" }), DialogLog());
}

TEST (Dialog, DoModalPassesOnTheFailureToOpenAWindow)
{
    ControlFixture app (SkinOf (Sub ("Test.Dialog", "dlg")));
    app.services.factory->RegisterClass ("Test.Dialog", &ControlCreator<LTestDialog>);
    RCPtr<LDialog> dialog (app.Create ("dlg"));
    ASSERT_TRUE (dialog != nullptr);
    int result = 0;
    EXPECT_EQ (1, CountAssertions (CapturedStderrOf ([&] { result = dialog->DoModal(); })));
    EXPECT_EQ (KZ_E_FAIL, result);
}

} // namespace
