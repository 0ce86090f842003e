/*
 * Carries a shutdown request through stages that idle ticks move forward. PerformSystemShutdown
 * puts the picture and the panel up, remembers the page on view and stamps the time. ProcessIdle
 * compares the clock with that stamp and, once the delay is over, posts the command to mJobs. A
 * later delivery hands the exit status to OnPoweroffEnded, which leaves the panel up or restores
 * the view and its page. mShutdownRequested blocks a second request until a failure clears it.
 */
#include "PX04Common/PX04TestAppDeviceView.h"

#include "DebugTracer/DebugTracer.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/PX04FrameBuffer.h"
#include "PX04Common/ShutdownPanel.h"
#include "Application/FrameworkApp.h"
#include "Application/FrameworkApplication.h"
#include "Controls/TabControl.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/ViewHandlerTable.h"
#include "Utilities/Threading/Deadline.h"

#include <cstdio>

namespace KZ
{

namespace
{
// Indexes below 12 pass IsKnownBoard: 11 is known, 12 is not.
constexpr int kUnknownDevice = 12;
// The shutdown image must match this size exactly; another size is logged and kept out of the
// frame buffer.
constexpr std::uint32_t kImageWidth = 1280;
constexpr std::uint32_t kImageHeight = 800;
// MessageBox's flags: an error box with one OK button.
constexpr std::uint32_t kErrorBoxFlags = 16;

bool IsKnownBoard() { return PX04::GetDeviceIndex() < kUnknownDevice; }
} // namespace

LPX04TestAppDeviceView::LPX04TestAppDeviceView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestAppDeviceView (parent, name), mClock (&GetMillisecondCounter)
{
}

LPX04TestAppDeviceView::~LPX04TestAppDeviceView() = default;

void LPX04TestAppDeviceView::SetShutdownClock (Clock clock)
{
    // Calling an empty std::function throws, so an empty clock falls back to the default counter.
    mClock = clock ? std::move (clock) : Clock (&GetMillisecondCounter);
}

void LPX04TestAppDeviceView::PerformSystemShutdown()
{
    RCPtr<LControl> keep (this);
    gDebugTracer.LogLine (-1, "LPX04TestAppDeviceView::PerformSystemShutdown");
    if (mShutdownRequested)
    {
        gDebugTracer.LogLine (-1, "LPX04TestAppDeviceView::PerformSystemShutdown: Shutdown has been already requested");
        return;
    }
    // The lookups come before any state changes, so a missing window or panel leaves no request
    // pending and the view visible.
    const RCPtr<LControl> top = GetTopControl();
    if (top == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    const RCPtr<LShutdownPanel> panel = FindChildAs<LShutdownPanel> (*top, "shutdownPanel");
    if (panel == nullptr)
        return;

    // An unknown board skips only the direct painting; the panel and the delay still follow.
    if (! IsKnownBoard())
        gDebugTracer.LogLine (1, "LPX04TestAppDeviceView::PerformSystemShutdown: unknown board, frame buffer untouched");
    else if (const RCPtr<LBitmap> image = panel->GetShutdownImage())
    {
        if (image->GetWidth() == kImageWidth && image->GetHeight() == kImageHeight)
            PX04::ShowImageOnFrameBuffer (image);
        else
            gDebugTracer.LogLine (1, "LPX04TestAppDeviceView::PerformSystemShutdown: shutdown image is %u x %u, not %u x %u",
                                  static_cast<unsigned> (image->GetWidth()), static_cast<unsigned> (image->GetHeight()),
                                  static_cast<unsigned> (kImageWidth), static_cast<unsigned> (kImageHeight));
    }
    // Cleared first, so without a tab control the names stay empty and ShowPageOfRequest has
    // nothing to restore.
    mTopPage = StringT();
    mSubPage = StringT();
    if (const RCPtr<LTabControl>& tabs = FindTabControl())
        if (const RCPtr<LControl> page = tabs->GetSelectedPage())
        {
            mTopPage = page->GetName();
            if (const RCPtr<LTabControl> inner = FindChildAs<LTabControl> (*page, "tabControl"))
                mSubPage = inner->GetSelectedTabName();
        }
    SetVisible (false);
    panel->SetVisible (true);

    mRequestTime = mClock();
    mShutdownRequested = true;
    mPoweroffIssued = false;
    // Idle work is counted: the reset button's registration serves the
    // delay as well, and a second count would outlive the view's window.
    mOwnIdle = GetIdleCount() == 0;
    if (mOwnIdle)
        RegisterForIdle();
}

void LPX04TestAppDeviceView::ProcessIdle()
{
    LTestAppDeviceView::ProcessIdle();
    mJobs.Deliver();
    if (mTellFailure)
    {
        // The box runs a modal loop: not from inside the delivery.
        mTellFailure = false;
        // mTellFailure is already false here, so an idle tick run by the box's own loop opens no
        // second box. The reference keeps the view alive while the box is up.
        RCPtr<LControl> keep (this);
        if (gFrameworkApp != nullptr && ! IApplicationServices::Get().IsExitRequested())
            gFrameworkApp->MessageBox (
                GetStringOr (*this, "POWEROFF_FAILED_TEXT", "The power-off failed. The station is back."),
                GetStringOr (*this, "POWEROFF_FAILED_TITLE", "Power off failed"), kErrorBoxFlags);
        return;
    }
    if (! mShutdownRequested || mPoweroffIssued)
        return;
    // The unsigned difference survives a counter wrap: requested at 4294967000 and read at 5705,
    // it is 6001 and the wait is over. Exactly 6000 still waits.
    if (static_cast<std::uint32_t> (mClock() - mRequestTime) <= kPowerOffDelayMs)
        return;
    RCPtr<LControl> keep (this);
    gDebugTracer.LogLine (-1, "LPX04TestAppDeviceView::ProcessIdle: Initiating shutdown");
    // Gives back only the registration this request took; clearing mOwnIdle afterwards keeps it
    // from being given back twice.
    if (mOwnIdle)
        UnregisterForIdle();
    mOwnIdle = false;
    mPoweroffIssued = true;
    // Both flags stay set on this path, so the panel remains up and later ticks stop at the check
    // above.
    if (! IsKnownBoard())
    {
        gDebugTracer.LogLine (1, "LPX04TestAppDeviceView::ProcessIdle: unknown board, no poweroff");
        return;
    }
    // Whatever the log holds must be out before the system goes down.
    std::fflush (nullptr);
    // The command lambda captures nothing, so the worker does not touch the view; only the
    // completion uses this.
    const bool posted = mJobs.PostWithResult (
        [] (const RCPtr<LCommandStop>& stop) { return PX04::RunProgram ({ "poweroff" }, CommandKind::PowerOff, stop); },
        [this] (int status) { OnPoweroffEnded (status); });
    // Without a posted job no completion will come, so -1 takes the failure path at once.
    if (! posted)
        OnPoweroffEnded (-1);
}

void LPX04TestAppDeviceView::OnPoweroffEnded (int status)
{
    // Gone well, the system is going down around the panel.
    if (status == 0)
        return;
    gDebugTracer.LogLine (1, "LPX04TestAppDeviceView: poweroff failed (status %d); the station is back", status);
    if (const RCPtr<LControl> top = GetTopControl())
        if (const RCPtr<LShutdownPanel> panel = FindChildAs<LShutdownPanel> (*top, "shutdownPanel"))
            panel->SetVisible (false);
    // The view is made visible before ShowPageOfRequest moves the focus to one of its pages.
    SetVisible (true);
    ShowPageOfRequest();
    mShutdownRequested = false;
    mPoweroffIssued = false;
    // The box comes at the next idle tick (the view's own registration
    // delivers the poweroff's end).
    mTellFailure = true;
}

void LPX04TestAppDeviceView::ShowPageOfRequest()
{
    const RCPtr<LTabControl>& tabs = FindTabControl();
    if (tabs == nullptr || mTopPage.IsEmpty())
        return;
    RCPtr<LControl> keep (this);
    tabs->SelectTabByName (mTopPage);
    // The page is looked up again by name, and the restore ends here if it no longer exists.
    const RCPtr<LControl> page = tabs->GetPageByName (mTopPage);
    if (page == nullptr)
        return;
    if (const RCPtr<LTabControl> inner = FindChildAs<LTabControl> (*page, "tabControl"))
        if (! mSubPage.IsEmpty() && inner->GetSelectedTabName() != mSubPage)
            inner->SelectTabByName (mSubPage);
    if (page->GetParent() != nullptr)
        page->GetParent()->SetEnabled (true);
    UpdateTabButtonLooks();
    page->SetFocus (true);
    UpdateTabButtonLooks();
}

} // namespace KZ
