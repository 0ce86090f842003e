/*
 * Moves a page through three states, driven by encoder turns and by the verdicts of two finger
 * tests. The encoder callbacks add +1 or -1 to mPendingSteps under mStepsLock and post a
 * notification, whose handler takes the whole list and runs Step for each entry. Verdicts go to
 * ShowPage directly from OnFingerTestResult. ShowPage needs both overlays, so Step binds them
 * first through FindChildTests, and the verdict handler is registered only once they are bound.
 * ListenToEncoder ties the encoder client to the page's visibility, and RemoveContainedReferences
 * undoes the mutual reference between page and client.
 */
#include "PX04Common/CTPTestView.h"

#include "ControlBase/ControlEventParams.h"
#include "DebugTracer/DebugTracer.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Assertion.h"
#include "RootModuleEngine.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"
#include "TestAppCommon/ViewHandlerTable.h"

#include <new>
#include <utility>

namespace KZ
{

namespace
{
constexpr KZRESULT kNotFound = static_cast<KZRESULT> (0x80000008);
constexpr const char* kTestResult = "NID_NEW_TEST_MODULE_TEST_RESULT";
} // namespace

LCTPTestView::LCTPTestView (const RCPtr<LControl>& parent, const StringT& name) : LTestModuleView (parent, name) {}

LCTPTestView::~LCTPTestView()
{
    mMatchFingerTest = nullptr;
    mFollowFingerTest = nullptr;
    mEncoderClient = nullptr;
    mCTPHandler = nullptr;
}

KZRESULT LCTPTestView::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mCTPHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);

    const StringT capturePort = MidiPortBindingTable::GetInstance().Find (0, 0).capturePortName;
    const MidiMessage decreased = MidiMessageFromHexString (GetString ("ENCODER_VALUE_DECREASED_MESSAGE"));
    const MidiMessage increased = MidiMessageFromHexString (GetString ("ENCODER_VALUE_INCREASED_MESSAGE"));
    mEncoderClient = LEncoderMidiClient::Create (capturePort, RCPtr<LEncoderMidiClientCallbackReceiver> (this),
                                                 decreased, increased);
    if (mEncoderClient == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create encoder midi client");
    // A turn counts on the page that listened when it came.
    mEncoderClient->ListenInInputOrder();
    // The client's reference back to this view.
    AdjustContainedRefCount (+1);
    // Records the adjustment above, so that RemoveContainedReferences takes it back exactly once
    // even when called again, and not at all when no client was created.
    mHoldsClientReference = true;

    // Has to be set before the client is opened, because QueueStep reads it on the delivery thread
    // without taking the lock.
    mCenter = GetApplicationNotificationCenter();
    if (mCenter != nullptr)
        KZ_ADD_VIEW_HANDLER (mCTPHandler, &LCTPTestView::OnEncoderStepPosted,
                             RCPtr<LNotificationDistributor> (mCenter), kEncoderStepNotification);
    return result;
}

KZRESULT LCTPTestView::RemoveContainedReferences()
{
    if (mEncoderClient != nullptr)
    {
        // The client's way back to this view goes first; it is the reference that the count below
        // stands for. Closing afterwards also empties the step queue.
        mEncoderClient->SetCallbackReceiver (nullptr);
        ListenToEncoder (false);
    }
    if (mHoldsClientReference)
    {
        mHoldsClientReference = false;
        AdjustContainedRefCount (-1);
    }
    mFollowFingerTest = nullptr;
    mMatchFingerTest = nullptr;
    // Reset together with the two references. If it stayed true, FindChildTests would report
    // success and Step would go on to use empty pointers.
    mChildrenBound = false;
    return LTestModuleView::RemoveContainedReferences();
}

KZRESULT LCTPTestView::OnAttachedToWindow()
{
    // The result can be ignored: if an overlay is not found yet, the next method that needs it
    // searches again.
    FindChildTests();
    const KZRESULT result = LTestModuleView::OnAttachedToWindow();
    // The page may have been showing before its client existed.
    ListenToEncoder (IsShowing());
    return result;
}

void LCTPTestView::ListenToEncoder (bool listen)
{
    // Attaching and a change of visibility can both ask for the same state; the second request
    // ends here, so Open and Close alternate. Without a client mListening stays false, which lets
    // a later call still open it.
    if (mEncoderClient == nullptr || listen == mListening)
        return;
    mListening = listen;
    if (listen)
    {
        gDebugTracer.LogLine (-1, "LCTPTestView starts listening to encoder");
        mEncoderClient->Open();
    }
    else
    {
        gDebugTracer.LogLine (-1, "LCTPTestView stops listening to encoder");
        mEncoderClient->Close();
        // A turn meant for this page must not open an overlay over the next one.
        MutexLock lock (mStepsLock);
        // A notification already posted for these steps still arrives, but finds nothing to apply.
        mPendingSteps.clear();
    }
}

KZRESULT LCTPTestView::FindChildTests()
{
    // Guards the registrations below, which would otherwise be repeated on each call.
    if (mChildrenBound)
        return 1;
    const RCPtr<LControl> top = GetTopControl();
    if (top == nullptr)
        return kNotFound;
    const RCPtr<LFollowFingerTestView> follow = FindChildAs<LFollowFingerTestView> (*top, "followFingerTest");
    const RCPtr<LMatchFingerTestView> match = FindChildAs<LMatchFingerTestView> (*top, "matchFingerTest");
    // Nothing is stored unless both were found, so the two members are set together or not at all.
    if (follow == nullptr || match == nullptr)
        return kNotFound;
    // Both hidden is what page 0 looks like, the page mPage starts with.
    follow->SetVisible (false);
    match->SetVisible (false);
    mFollowFingerTest = follow;
    mMatchFingerTest = match;
    // The sender is given as the view's ITestModule side, the type OnFingerTestResult casts it
    // back to.
    KZ_ADD_VIEW_HANDLER (mCTPHandler, &LCTPTestView::OnFingerTestResult,
                         RCPtr<LNotificationDistributor> (static_cast<ITestModule*> (follow.Get())), kTestResult);
    KZ_ADD_VIEW_HANDLER (mCTPHandler, &LCTPTestView::OnFingerTestResult,
                         RCPtr<LNotificationDistributor> (static_cast<ITestModule*> (match.Get())), kTestResult);
    mChildrenBound = true;
    return KZ_OK;
}

void LCTPTestView::ShowPage (int page)
{
    // For page 0 neither comparison holds, so both overlays are hidden. The pointers are not
    // checked here; callers must have bound them.
    mFollowFingerTest->SetVisible (page == 1);
    mMatchFingerTest->SetVisible (page == 2);
    mPage = page;
}

void LCTPTestView::Step (int direction)
{
    // The pages switch the overlays: without both there is nothing to step.
    if (FindChildTests() < 0)
        return;
    // Backwards stops at page 0, while forwards wraps round: from page 2 a step of +1 gives (2 +
    // 1) % 3 = 0, but a step of -1 on page 0 changes nothing.
    if (direction < 0)
    {
        if (mPage > 0)
            ShowPage (mPage - 1);
    }
    else
        ShowPage ((mPage + 1) % 3);
}

void LCTPTestView::QueueStep (int direction)
{
    // Carries the decision out of the locked block, so that the notification is posted without
    // holding the lock.
    bool post = false;
    {
        MutexLock lock (mStepsLock);
        // Has to be read before the push. Of three quick turns the first finds the list empty and
        // posts; the other two only join the list.
        post = mPendingSteps.empty();
        mPendingSteps.push_back (direction);
    }
    // One notification carries every step queued before it is delivered.
    if (post && mCenter != nullptr)
        PostNotification (RCPtr<LNotificationQueue> (mCenter), kEncoderStepNotification, nullptr);
}

void LCTPTestView::OnEncoderValueDecreased() { QueueStep (-1); }

void LCTPTestView::OnEncoderValueIncreased() { QueueStep (+1); }

void LCTPTestView::ApplyEncoderSteps()
{
    std::vector<int> steps;
    {
        MutexLock lock (mStepsLock);
        // Taken out even if they are dropped just below: steps left behind would keep the list
        // non-empty, and QueueStep would then post no more. The swap also lets the views be called
        // without the lock.
        steps.swap (mPendingSteps);
    }
    // Steps that arrive while the page is hidden, or that were delivered
    // late, are not the operator's turns on this page.
    if (! mListening || ! IsShowing (true))
        return;
    // Order matters because page 0 stops backward steps: from page 1, the steps +1, +1, -1 lead to
    // 2, 0 and 0, whereas -1, +1, +1 lead to 0, 1 and 2.
    for (const int direction : steps)
        Step (direction);
}

NotificationHandlerResultCode LCTPTestView::OnEncoderStepPosted (const RCPtr<LNotificationDistributor>&,
                                                                 const ConstRCPtr<LNotification>&)
{
    ApplyEncoderSteps();
    // Other pages may have queued steps under the same name.
    return 0;
}

NotificationHandlerResultCode LCTPTestView::OnFingerTestResult (const RCPtr<LNotificationDistributor>& sender,
                                                                const ConstRCPtr<LNotification>&)
{
    if (ITestModule* module = dynamic_cast<ITestModule*> (sender.Get()))
    {
        const TestResult result = module->GetTestResult();
        // A failed test moves the page on just as a passed one does. Other results, such as
        // Untested after a reset, leave it where it is.
        if (result == Failed || result == Passed)
        {
            if (module == static_cast<ITestModule*> (mMatchFingerTest.Get()))
                ShowPage (0);
            else if (module == static_cast<ITestModule*> (mFollowFingerTest.Get()))
                ShowPage (2);
        }
    }
    // Sent on whether or not the page changed, since the page's own result is combined from both
    // tests.
    NotifyTestResult (Variant());
    return 0;
}

ITestModule::TestResult LCTPTestView::GetTestResult()
{
    // A query can therefore be what binds the overlays, and binding hides them.
    if (FindChildTests() < 0)
        return Untested;
    RCPtrArray<ITestModule> tests;
    tests.Add (RCPtr<ITestModule> (mFollowFingerTest.Get()));
    tests.Add (RCPtr<ITestModule> (mMatchFingerTest.Get()));
    return GetCombinedTestResult (tests);
}

void LCTPTestView::ResetTestResult()
{
    if (FindChildTests() < 0)
        return;
    mFollowFingerTest->ResetTestResult();
    mMatchFingerTest->ResetTestResult();
}

RCPtr<IFollowFingerTest> LCTPTestView::GetFollowFingerTest()
{
    // The return code is not needed: when binding fails, the member is empty and so is the pointer
    // returned.
    FindChildTests();
    return RCPtr<IFollowFingerTest> (mFollowFingerTest.Get());
}

RCPtr<IMatchFingerTest> LCTPTestView::GetMatchFingerTest()
{
    FindChildTests();
    return RCPtr<IMatchFingerTest> (mMatchFingerTest.Get());
}

void LCTPTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    // The exclusive or keeps the bits that differ, so the client is opened or closed only when
    // kShowing itself changed. The base class is called in any case, even with a null param.
    if (param != nullptr && ((param->newConditions ^ param->oldConditions) & LConditionsParam::kShowing) != 0)
        ListenToEncoder ((param->newConditions & LConditionsParam::kShowing) != 0);
    LTestModuleView::OnConditionsChanged (param);
}

NotificationHandlerResultCode LCTPTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                            const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mCTPHandler, sender, notification);
}

KZRESULT LCTPTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mCTPHandler, sender, name);
}

} // namespace KZ
