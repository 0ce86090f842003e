/*
 * Drives a page of controls through mouse, key and timer input without a real window and records
 * what the controls saw. A test builds an InputFixture from a skin text, calls Load, and then
 * sends input with Move, Press, Release, Key and Tick. The probes' hooks and the name recorders
 * write to one shared log, so the order between controls and notifications can be checked as one
 * list. The fixture's constructor empties that log, so two fixtures should not be in use at once.
 */
#pragma once

#include "ControlTreeHelpers.h"
#include "FakeOSWindow.h"

#include "Application/FrameworkApp.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "Renderer/Renderer.h"

#include <string>
#include <vector>

namespace KZTest
{

// What the probes and the recorders saw, in order.
inline std::vector<std::string>& InputLog()
{
    // Shared by the whole process, so entries stay until the next fixture is built or a test
    // clears them.
    static std::vector<std::string> log;
    return log;
}

inline void Record (const std::string& entry) { InputLog().push_back (entry); }

// Writes the name of every notification it receives to the input log,
// prefixed with a label.
class LNameRecorder : public KZ::LNotificationClient
{
public:
    explicit LNameRecorder (std::string label) : mLabel (std::move (label)) {}

    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        Record (mLabel + notification->GetName().GetCString());
        return 1;
    }

    // Registers for each id at the distributor.
    void Listen (const KZ::RCPtr<KZ::LNotificationDistributor>& distributor, std::initializer_list<const char*> ids)
    {
        for (const char* id : ids)
            RegisterForNotification (distributor, id, 0);
    }

private:
    std::string mLabel;
};

// A control that records its input hooks. Create parameters: "SIBLING"
// listens to the parent's sibling keys; "DROP_TARGET" takes drops.
class LInputProbe : public KZ::LControl
{
public:
    LInputProbe (const KZ::RCPtr<KZ::LControl>& parent, const KZ::StringT& name) : LControl (parent, name) {}

    std::string Name() const { return GetName().GetCString(); }

    KZ::KZRESULT Initialize() override
    {
        const KZ::KZRESULT result = LControl::Initialize();
        // The handler names the parent as sender, so the probe hears the key notifications its
        // parent sends out; a probe without a parent has nobody to listen to.
        if (IsCreateParamTrue ("SIBLING") && GetParent() != nullptr)
            GetHandler()->AddHandler (static_cast<Handler::HandlerFunction> (&LInputProbe::OnSibling),
                                      KZ::RCPtr<KZ::LNotificationDistributor> (GetParent().Get()), "NID_SIBLING_KEY");
        dropTarget = IsCreateParamTrue ("DROP_TARGET");
        return result;
    }

    KZ::NotificationHandlerResultCode OnSibling (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                 const KZ::ConstRCPtr<KZ::LNotification>&)
    {
        Record ("sibling " + Name());
        return 1;
    }

    // The drag mode is set only in the update where bit 0x10 goes from clear to set. A change from
    // 0x01 to 0x11 sets it, one from 0x11 to 0x13 does not, and a modeOnPress of 0 leaves the mode
    // alone.
    void OnConditionsChanged (const KZ::RCPtr<KZ::LConditionsParam>& param) override
    {
        if (logConditions)
            Record ("OnConditionsChanged");
        // The drag mode is chosen anew at each left press.
        if ((param->newConditions & 0x10) != 0 && (param->oldConditions & 0x10) == 0 && modeOnPress != 0)
            SetDragMode (modeOnPress, flagsOnPress);
    }
    void OnLeftButtonDown (const KZ::RCPtr<KZ::LMouseButtonParam>& p) override
    {
        Record (Name() + " down double=" + std::to_string (p->isDoubleClick));
    }
    void OnLeftButtonUp (const KZ::RCPtr<KZ::LMouseButtonParam>& p) override
    {
        Record (Name() + " up double=" + std::to_string (p->isDoubleClick));
    }
    void OnLeftClicked (const KZ::RCPtr<KZ::LMouseButtonParam>&) override
    {
        // Reads the capture state at the moment of the click, which shows whether the capture is
        // still held when the hook runs.
        Record (Name() + " clicked captured=" + std::to_string (IsCaptured()));
    }
    void OnDragStart() override
    {
        Record ("OnDragStart");
        // With hooksOnly set, the three drag hooks are logged but the default drag handling is
        // skipped. The entry is written first, so it precedes anything the default handling logs.
        if (! hooksOnly)
            LControl::OnDragStart();
    }
    void OnDragEnd() override
    {
        Record ("OnDragEnd");
        if (! hooksOnly)
            LControl::OnDragEnd();
    }
    void OnDragMove (const KZ::RCPtr<KZ::LPointWithModifiersParam>& p) override
    {
        Record ("OnDragMove " + std::to_string (p->x) + "," + std::to_string (p->y));
        if (! hooksOnly)
            LControl::OnDragMove (p);
    }
    KZ::KZRESULT ProcessKey (const KZ::RCPtr<KZ::LKeyParam>&) override
    {
        Record ("ProcessKey " + Name());
        // Returns S_FALSE and not KZ_OK, so the probe logs the key without reporting it as
        // handled.
        return KZ::KZ_S_FALSE;
    }
    bool IsDropTarget() override { return dropTarget; }
    // The name in the entry is that of the control passed in, not of the probe that receives the
    // call. The same holds for leave and drop.
    void OnDragEnter (const KZ::RCPtr<KZ::LControl>& c) override { Record ("enter " + std::string (c->GetName().GetCString())); }
    void OnDragLeave (const KZ::RCPtr<KZ::LControl>& c) override { Record ("leave " + std::string (c->GetName().GetCString())); }
    KZ::KZRESULT OnDrop (const KZ::RCPtr<KZ::LControl>& c) override
    {
        Record ("drop " + std::string (c->GetName().GetCString()));
        return KZ::KZ_OK;
    }
    // Logs where the window's clip puts it; draws nothing.
    KZ::KZRESULT Render (const KZ::RCPtr<KZ::LRenderer>& renderer, const KZ::RgnLight&, KZ::RCPtrArray<KZ::LControl>&,
                         bool) override
    {
        // The clip is relative to the origin, so their sum is the place in the window: a clip at 5
        // with an origin at 20 is logged as 25. Fractions are cut off.
        const KZ::RectT<double>& clip = renderer->GetClipRect();
        const KZ::PointT<double>& origin = renderer->GetOrigin();
        Record ("render " + Name() + " at " + std::to_string (static_cast<int> (clip.x + origin.x)) + ","
                + std::to_string (static_cast<int> (clip.y + origin.y)));
        return KZ::KZ_OK;
    }
    KZ::KZRESULT Detach() override
    {
        // Logged before the base call, so the entry shows what the window still refers to when
        // detaching begins. Without a root window nothing is logged.
        if (const KZ::RCPtr<KZ::LRootWindow>& window = GetRootWindow())
            Record ("detach focus=" + std::to_string (window->GetFocusedControl() != nullptr) + " capture="
                    + std::to_string (window->GetCaptureControl() != nullptr) + " hover="
                    + std::to_string (window->GetHoverControl() != nullptr));
        return LControl::Detach();
    }

    // Sets every input flag at once (or clears them), for the order in
    // which one update publishes its changes.
    void SetAllConditions (bool on)
    {
        // The members are written directly, so nothing is published in between and the single
        // UpdateConditions below sees all changes together.
        mHasFocus = mContainsFocus = mMouseOver = mCaptured = mForcedHover = on;
        for (int i = 0; i < 3; ++i)
            mPressed[i] = mDragging[i] = on;
        GetLayout()->IsVisible = GetLayout()->IsEnabled = on;
        UpdateConditions();
    }

    // Set by the test before the press, since both values are read when the press arrives.
    int modeOnPress = 0;
    int flagsOnPress = 0;
    bool hooksOnly = false;
    bool logConditions = false;
    bool dropTarget = false;
};

// A skin page in a root window on a fake OS window of 300 x 200, with the
// clocks of the fake application. "Test.Probe" makes LInputProbe.
class InputFixture
{
public:
    explicit InputFixture (const std::string& topLevel, const std::string& strings = "<S/>")
        : app (SkinOf (topLevel), strings)
    {
        // Done before the page is loaded, so that whatever the controls record while being created
        // is kept.
        InputLog().clear();
        app.services.factory->RegisterClass ("Test.Probe", &KZ::ControlCreator<LInputProbe>);
        // The root window gets a pointer to the fixture's own fake window, which therefore has to
        // outlive it.
        root = new KZ::LRootWindow (nullptr, &window);
    }

    ~InputFixture()
    {
        // Takes the page down while the window, the factory and the clocks still exist. The check
        // allows a test to release the root window itself.
        if (root != nullptr)
            root->SetRootControl (nullptr);
    }

    KZ::RCPtr<KZ::LControl> Load (const char* name = "top")
    {
        // The result of loading is not returned; the caller gets whatever root control the window
        // has afterwards.
        root->LoadControl (name);
        return root->GetRootControl();
    }

    // The control at a path of names below the root control ("box/b1").
    KZ::RCPtr<KZ::LControl> Control (const std::string& path)
    {
        KZ::RCPtr<KZ::LControl> control = root->GetRootControl();
        std::size_t start = 0;
        // Each pass looks up one name: "box/b1" finds "box" first, then continues at position 4
        // with "b1". A missing name makes the control null and ends the walk. The limit lets start
        // equal the length, which a trailing slash produces and substr accepts.
        while (control != nullptr && start <= path.size())
        {
            const std::size_t slash = path.find ('/', start);
            const std::string name = path.substr (start, slash == std::string::npos ? std::string::npos : slash - start);
            control = control->FindChild (name.c_str());
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        return control;
    }
    KZ::RCPtr<LInputProbe> Probe (const std::string& path) { return KZ::RCPtr<LInputProbe> (Control (path)); }

    void SetTime (std::int32_t milliseconds)
    {
        // Both clocks are set from one value so that they cannot disagree: 1500 gives 1.5 seconds.
        app.services.milliseconds = milliseconds;
        app.services.seconds = milliseconds / 1000.0;
    }

    void Move (long x, long y, int pointer = 0)
    {
        // The fake window is updated before the event is sent, so code that asks it for the
        // pointer position during the event gets the same point.
        window.pointer = KZ::PointT<long> (x, y);
        root->OnMouseMove (KZ::PointT<long> (x, y), 0, pointer);
    }
    void Press (long x, long y, std::uint32_t button = 1, int pointer = 0, int kind = 0)
    {
        // Only pointer 0 changes the button state of the fake window; presses of other pointers
        // reach the root window alone.
        if (pointer == 0)
            window.buttons |= button;
        window.pointer = KZ::PointT<long> (x, y);
        root->OnMouseButton (kind, button, 0, KZ::PointT<long> (x, y), pointer);
    }
    void Release (long x, long y, std::uint32_t button = 1, int pointer = 0)
    {
        // Clears just the released button: with 3 held, releasing 1 leaves 2. This happens before
        // the event, so a handler already sees the button as up.
        if (pointer == 0)
            window.buttons &= ~button;
        window.pointer = KZ::PointT<long> (x, y);
        root->OnMouseButton (1, button, 0, KZ::PointT<long> (x, y), pointer);
    }
    // The parameter is marked as coming from input and goes straight to the root window's
    // dispatch.
    void Key (const KZ::KeyCode& key) { root->DispatchKeyParam (KZ::RCPtr<KZ::LKeyParam> (new KZ::LKeyParam (key, true))); }
    // Moves no clock by itself; where a delay matters, SetTime comes first.
    void Tick() { root->ProcessPendingWork (true); }

    // Names (or "none") of the focused control.
    std::string Focused() const
    {
        const KZ::RCPtr<KZ::LControl>& focused = root->GetFocusedControl();
        return focused != nullptr ? focused->GetName().GetCString() : "none";
    }

    // The order of these members matters. The application services come first, so they exist
    // before the root window is made, and destruction runs the other way: root, window, services.
    ControlFixture app;
    FakeOSWindow window;
    KZ::RCPtr<KZ::LRootWindow> root;
};

// "top" (a panel filling the window) with the given children.
inline std::string Page (const std::string& children)
{
    return Sub ("Framework.Panel", "top", "", children);
}

inline std::string Box (const std::string& name, int x, int y, int width, int height, const std::string& extra = "",
                        const std::string& inner = "", const std::string& className = "Test.Probe")
{
    // Position and size come first and the extra attributes follow in the same element, so extra
    // must not repeat one of those four.
    return Sub (className, name,
                "XPositionAbs=\"" + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\""
                    + std::to_string (width) + "\" YSizeAbs=\"" + std::to_string (height) + "\" " + extra,
                inner);
}

} // namespace KZTest
