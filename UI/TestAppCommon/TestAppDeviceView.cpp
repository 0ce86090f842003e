/*
 * Gives the tab view of a device a reset button that acts once on the press and again while it
 * stays down. Initialize wires the button's down and up notices into this class's handler table
 * and registers for idle time. The press handler resets the sub-page on show and sets mPressed,
 * mPressTime and the two held flags; ProcessIdle then measures the hold against them until the
 * release handler clears mPressed. After a reset the sub-page on show gets the focus back.
 */
#include "TestAppCommon/TestAppDeviceView.h"

#include "Application/FrameworkApp.h"
#include "Controls/Button.h"
#include "DebugTracer/DebugTracer.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <new>

namespace KZ
{

namespace
{
// Both limits are compared with a strict greater-than: 1000 ms elapsed does nothing yet, 1001 ms
// does.
constexpr std::uint32_t kHeldMs = 1000;
constexpr std::uint32_t kHeldLongMs = 3000;

std::uint32_t ApplicationClock()
{
    return static_cast<std::uint32_t> (IApplicationServices::Get().GetMilliseconds());
}
} // namespace

LStatusView::~LStatusView() = default;

LTestAppDeviceView::LTestAppDeviceView (const RCPtr<LControl>& parent, const StringT& name)
    : LTabControlTestModuleView (parent, name)
{
}

LTestAppDeviceView::~LTestAppDeviceView()
{
    mResetButton = nullptr;
    mStatusView = nullptr;
    mDeviceViewHandler = nullptr;
}

KZRESULT LTestAppDeviceView::RemoveContainedReferences()
{
    mResetButton = nullptr;
    return LTabControlTestModuleView::RemoveContainedReferences();
}

KZRESULT LTestAppDeviceView::Initialize()
{
    const KZRESULT result = LTabControlTestModuleView::Initialize();
    if (result < 0)
        return result;
    mDeviceViewHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mStatusView = new (std::nothrow) LStatusView();
    if (mStatusView == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create dummy status view");
    mResetButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "resetButton");
    const RCPtr<LNotificationDistributor> sender (mResetButton.Get());
    KZ_ADD_VIEW_HANDLER (mDeviceViewHandler, &LTestAppDeviceView::OnResetButtonPressed, sender, "NID_MOUSE_DOWN");
    KZ_ADD_VIEW_HANDLER (mDeviceViewHandler, &LTestAppDeviceView::OnResetButtonReleased, sender, "NID_MOUSE_UP");
    if (const RCPtr<LTabControl>& tabs = FindTabControl())
        if (const RCPtr<LControl> diagnostic = tabs->GetTabButtonByName ("diagnostic"))
            diagnostic->SetVisible (true);
    // Holds are found only by ProcessIdle, so without this the button would do nothing beyond its
    // press.
    RegisterForIdle();
    return result;
}

NotificationHandlerResultCode LTestAppDeviceView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                  const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTabControlTestModuleView> (*this, mDeviceViewHandler, sender, notification);
}

KZRESULT LTestAppDeviceView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTabControlTestModuleView> (*this, mDeviceViewHandler, sender, name);
}

RCPtr<LStatusView> LTestAppDeviceView::GetStatusView() { return mStatusView; }

NotificationHandlerResultCode LTestAppDeviceView::OnResetButtonPressed (const RCPtr<LNotificationDistributor>&,
                                                                        const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    gDebugTracer.LogLine (-1, "LTestAppDeviceView::OnResetButtonPressed");
    ResetSelectedSubPage();
    // The flags are cleared at the press, not at the release, so each press can run both hooks
    // again. The time is taken after the reset, so a slow reset does not count as holding.
    mHeld = false;
    mHeldLong = false;
    mPressTime = ApplicationClock();
    mPressed = true;
    return 1;
}

NotificationHandlerResultCode LTestAppDeviceView::OnResetButtonReleased (const RCPtr<LNotificationDistributor>&,
                                                                         const ConstRCPtr<LNotification>&)
{
    gDebugTracer.LogLine (-1, "LTestAppDeviceView::OnResetButtonReleased");
    // A hold counts only if an idle pass sees it: with a release at 1200 ms and no pass since 1000
    // ms, OnResetButtonHeld is not called.
    mPressed = false;
    return 1;
}

void LTestAppDeviceView::ProcessIdle()
{
    if (! mPressed)
        return;
    RCPtr<LControl> keep (this);
    // Unsigned subtraction survives the wrap: pressed at 4294967000 and now at 705, elapsed is
    // 1001.
    const std::uint32_t elapsed = ApplicationClock() - mPressTime;
    if (! mHeld && elapsed > kHeldMs)
    {
        // Set before the hook, so an idle pass entered from inside it cannot call it twice. One
        // late pass at 3500 ms runs both hooks, the shorter one first.
        mHeld = true;
        OnResetButtonHeld();
    }
    if (! mHeldLong && elapsed > kHeldLongMs)
    {
        mHeldLong = true;
        OnResetButtonHeldLong();
    }
}

void LTestAppDeviceView::ResetSelectedSubPage()
{
    const RCPtr<LTabControl>& tabs = FindTabControl();
    const RCPtr<LControl> page = tabs != nullptr ? tabs->GetSelectedPage() : RCPtr<LControl>();
    if (page == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    const RCPtr<LTabControl> inner = FindChildAs<LTabControl> (*page, "tabControl");
    if (inner == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    const RCPtr<LControl> shown = inner->GetSelectedPage();
    // A shown page that is no test module has nothing to reset but still takes the focus below.
    if (ITestModule* subPage = dynamic_cast<ITestModule*> (shown.Get()))
        RCPtr<ITestModule> (subPage)->ResetTestResult();
    FocusShownSubPage (shown);
}

void LTestAppDeviceView::FocusShownSubPage (const RCPtr<LControl>& shown)
{
    // The press took the focus to the button, and a page that left the
    // focus stops listening to the board: it gets the focus back as from a
    // tab change, so it listens again at once.
    if (shown == nullptr)
        return;
    if (shown->GetParent() != nullptr)
        shown->GetParent()->SetEnabled (true);
    shown->SetFocus (true);
}

void LTestAppDeviceView::OnResetButtonHeld() {}

void LTestAppDeviceView::OnResetButtonHeldLong()
{
    ResetTestResult();
    // Here a missing page or inner tab control just leaves the focus where it is, without an
    // assertion.
    const RCPtr<LTabControl>& tabs = FindTabControl();
    const RCPtr<LControl> page = tabs != nullptr ? tabs->GetSelectedPage() : RCPtr<LControl>();
    const RCPtr<LTabControl> inner = page != nullptr ? FindChildAs<LTabControl> (*page, "tabControl") : RCPtr<LTabControl>();
    if (inner != nullptr)
        FocusShownSubPage (inner->GetSelectedPage());
}

} // namespace KZ
