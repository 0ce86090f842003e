/*
 * Drives the audio quality runs of the tab pages: condition changes and clicks come in, engine
 * calls and parameter writes go out. StartTest prepares and starts mEngine and notes its run
 * number. The engine's notices return through the application's notification center, are filtered
 * by that number, and become subtest values, hints and, after a pass, a move to another page. A
 * reset during a run hands the engine to mEndingEngine; ProcessIdle releases it later and makes a
 * start that waited. The pending flags carry a release, an advance or a start across these
 * separate calls.
 */
#include "TestAppCommon/AQT2TestView.h"

#include "Application/FrameworkApplication.h"
#include "ControlBase/ControlEventParams.h"
#include "DebugTracer/DebugTracer.h"
#include "DriverCommon/MainControl.h"
#include "ObjectBase/Assertion.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/ViewHandlerTable.h"
#include "Utilities/Storage/ValueBoxes.h"

namespace KZ
{
namespace AQT2
{

namespace
{
constexpr std::uint32_t kEnabled = 0x400;
constexpr KZRESULT kNoSuchConfiguration = static_cast<KZRESULT> (0x80000008);
constexpr std::uint32_t kErrorBoxFlags = 16;

// Null stands for both a missing notification and a payload of another type, so callers need one
// check. The pointer is borrowed and must not be kept longer than the notification.
template <class Payload>
const LWrapper<Payload>* PayloadOf (const ConstRCPtr<LNotification>& notification)
{
    if (notification == nullptr)
        return nullptr;
    return dynamic_cast<const LWrapper<Payload>*> (notification->GetPayload().Get());
}

// True on the change from clear to set, not while the bit merely stays set: with kEnabled, old 0
// and new 0x400 give true, old and new 0x400 give false.
bool Became (const LConditionsParam& param, std::uint32_t bit)
{
    return (param.newConditions & bit) != 0 && (param.oldConditions & bit) == 0;
}

bool Cleared (const LConditionsParam& param, std::uint32_t bit)
{
    return (param.newConditions & bit) == 0 && (param.oldConditions & bit) != 0;
}
} // namespace

LTestView::LTestView (const RCPtr<LControl>& parent, const StringT& name) : LTabControlTestModuleView (parent, name) {}

LTestView::~LTestView()
{
    mHints.RemoveAll();
    mEngine = nullptr;
    mEndingEngine = nullptr;
    mStartButton = nullptr;
    mHardwareSetupButton = nullptr;
    mHardwareSetup = nullptr;
    mConfigurationTabs = nullptr;
    mConfigurationViews.RemoveAll();
    mHandler = nullptr;
}

KZRESULT LTestView::RemoveContainedReferences()
{
    // The page goes (the application exits): a run under way ends and its
    // thread is joined before the card is closed, and the card's thread is
    // joined before the recordings and the engine go. So for a run a Reset
    // ended that has not returned yet.
    mIdle.Set (*this, false);
    // A waiting start is dropped as well, since the page it would show its run on is going away.
    mStartPending = false;
    for (RCPtr<LTestEngine>* engine : { &mEngine, &mEndingEngine })
    {
        // mEndingEngine is empty unless a reset ended a run that ProcessIdle has not yet cleared
        // up, and mEngine is empty when Initialize did not get as far as creating it.
        if (*engine == nullptr)
            continue;
        if ((*engine)->IsRunning())
        {
            gDebugTracer.LogLine (-1, "Audio quality run under way: ending it");
            (*engine)->Abort();
        }
        (*engine)->ReleaseAudio();
    }
    // The ended engine is let go of here, while mEngine stays referenced, with its audio released,
    // until the destructor.
    mEndingEngine = nullptr;
    // Children hold this view as their parent.
    mStartButton = nullptr;
    mHardwareSetupButton = nullptr;
    mHardwareSetup = nullptr;
    mConfigurationTabs = nullptr;
    mConfigurationViews.RemoveAll();
    return LTabControlTestModuleView::RemoveContainedReferences();
}

KZRESULT LTestView::Initialize()
{
    const KZRESULT result = LTabControlTestModuleView::Initialize();
    // A failure of the base ends the setup before the handler table and the engine exist. That is
    // one reason why the other methods test mEngine and the controls for null.
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    mHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    // The creation is virtual, so a derived view can supply another engine. EndRun uses the same
    // call when it needs a replacement.
    mEngine = CreateTestEngine();
    if (mEngine == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create AudioQualityTestEngine");

    mConfigurationTabs = KZ_FIND_REQUIRED_CHILD (LTabControl, *this, "tabControl");
    const RCPtr<LNotificationDistributor> tabs (mConfigurationTabs.Get());
    KZ_ADD_VIEW_HANDLER (mHandler, &LTestView::OnTabSelected, tabs, "NID_TAB_SELECTED");
    KZ_ADD_VIEW_HANDLER (mHandler, &LTestView::OnTabButtonClicked, tabs, "NID_TAB_BUTTON_CLICKED");
    KZ_ADD_VIEW_HANDLER (mHandler, &LTestView::OnTabButtonsFocusChanged,
                         RCPtr<LNotificationDistributor> (mConfigurationTabs->FindChild ("buttonHolder").Get()),
                         "NID_CONTAINS_FOCUS_CONDITION_CHANGE");

    // Page i must belong to configuration i: the same number serves as tab index, as index into
    // mConfigurationViews and as the engine's configuration index. A page that is missing or of
    // another type therefore throws instead of being skipped, which would shift the later ones.
    const int configurations = LConfigurationView::GetConfigurationProvider().GetConfigurationCount();
    for (int i = 0; i < configurations; ++i)
    {
        RCPtr<LConfigurationView> page (
            dynamic_cast<LConfigurationView*> (mConfigurationTabs->GetPage (static_cast<std::uint32_t> (i)).Get()));
        if (page == nullptr)
            KZ_THROW_NULL_POINTER ("Cannot find configuration view");
        mConfigurationViews.Add (page);
    }

    mHardwareSetup = KZ_FIND_REQUIRED_CHILD (LHardwareSetupView, *this, "hardwareSetup");
    mHardwareSetupButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "hardwareSetupButton");
    KZ_ADD_VIEW_HANDLER (mHandler, &LTestView::OnHardwareSetupButtonClicked,
                         RCPtr<LNotificationDistributor> (mHardwareSetupButton.Get()), "NID_LEFT_CLICK");
    mStartButton = KZ_FIND_REQUIRED_CHILD (LButton, *this, "startTestButton");
    KZ_ADD_VIEW_HANDLER (mHandler, &LTestView::OnStartTestButtonClicked,
                         RCPtr<LNotificationDistributor> (mStartButton.Get()), "NID_LEFT_CLICK");
    // Hidden until ActivateSelectedConfiguration finds the page usable and shows it.
    mStartButton->SetVisible (false);

    // The engine's notices are taken from the application's center and not from the engine object.
    // EndRun can so replace the engine without registering again, but notices of the old run still
    // arrive here and have to be told apart by run number.
    const RCPtr<LNotificationDistributor> center (GetApplicationNotificationCenter().Get());
    KZ_ADD_VIEW_HANDLER (mHandler, &LTestView::OnAQT2TestStarted, center, kTestStartedNotification);
    KZ_ADD_VIEW_HANDLER (mHandler, &LTestView::OnAQT2TestCompleted, center, kTestCompletedNotification);
    KZ_ADD_VIEW_HANDLER (mHandler, &LTestView::OnAQT2SubtestStarted, center, kSubtestStartedNotification);
    KZ_ADD_VIEW_HANDLER (mHandler, &LTestView::OnAQT2SubtestCompleted, center, kSubtestCompletedNotification);

    ShowHardwareSetup (0, StringT());
    return result;
}

NotificationHandlerResultCode LTestView::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                         const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTabControlTestModuleView> (*this, mHandler, sender, notification);
}

KZRESULT LTestView::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTabControlTestModuleView> (*this, mHandler, sender, name);
}

RCPtr<LTestEngine> LTestView::CreateTestEngine() { return LTestEngine::Create(); }

RCPtr<LConfigurationView> LTestView::ConfigurationViewAt (int index) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index. With three views,
    // 2 gives the last one, while 3 and -1 give an empty pointer.
    if (index < 0 || static_cast<std::uint32_t> (index) >= mConfigurationViews.GetCount())
        return RCPtr<LConfigurationView>();
    return mConfigurationViews.GetAtConst (static_cast<std::uint32_t> (index));
}

KZ::RCPtr<IAudioQualityTestConfiguration2> LTestView::GetAudioQualityTestConfiguration2 (std::int32_t index)
{
    const RCPtr<LConfigurationView> view = ConfigurationViewAt (index);
    if (view == nullptr)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    return KZ::RCPtr<IAudioQualityTestConfiguration2> (view.Get());
}

ITestModule::TestResult LTestView::GetTestResult() { return LTabControlTestModuleView::GetTestResult(); }

//==============================================================================
// Activation

void LTestView::ActivateSelectedConfiguration()
{
    // Holds a reference to the view for the length of the call, so it is not destroyed midway if a
    // control or engine call below drops the last other reference. The other methods with such a
    // local do it for the same reason.
    RCPtr<LControl> keep (this);
    if (mConfigurationTabs == nullptr || mEngine == nullptr)
        return;
    const int selected = mConfigurationTabs->GetSelectedTabIndex();
    // The tab buttons are result buttons: the selected one shows its page's
    // result as selected, as the tab view marks it.
    UpdateTabButtonLooks();
    // Coming back to the page during a run takes back the release that leaving it had asked for.
    // OnTestCompleted then shows the start button instead of closing the device.
    mReleasePending = false;
    // A run still going on keeps the device it was prepared with; a run a
    // Reset ended keeps it until its thread returns (ProcessIdle prepares).
    if (! mEngine->IsRunning() && mEndingEngine == nullptr)
        mEngine->Prepare (selected);
    // The button appears even where Prepare was skipped, because StartTest prepares by itself, or
    // notes the start as pending while an ended run still has the card.
    if (mStartButton != nullptr)
    {
        mStartButton->SetVisible (true);
        mStartButton->SetFocus (true);
    }
}

void LTestView::DeactivateConfiguration()
{
    RCPtr<LControl> keep (this);
    // A page that goes takes back the start it was waiting to make.
    mStartPending = false;
    if (mEngine != nullptr)
    {
        // During a run the release is just noted, and OnTestCompleted carries it out. If a reset
        // comes first, EndRun clears the note and either releases the audio itself or leaves that
        // to ProcessIdle.
        if (mEngine->IsRunning())
            mReleasePending = true;
        else
            mEngine->ReleaseAudio();
    }
    // A page being hidden or disabled holds no focus: giving it to one of
    // its buttons would take it from where the operator's move put it.
    if (mHardwareSetupButton != nullptr && IsShowing (true) && IsEnabled (true))
        mHardwareSetupButton->SetFocus (true);
    if (mStartButton != nullptr)
        mStartButton->SetVisible (false);
}

void LTestView::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    if (param == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // The page is usable when it is both showing and enabled, so the arrival of either condition
    // counts if the other already holds. The else chain activates once when both arrive together.
    // Losing either one deactivates, so a page that is first hidden and then disabled runs
    // DeactivateConfiguration twice.
    if (Became (*param, kEnabled) && IsShowing (true))
        ActivateSelectedConfiguration();
    else if (Became (*param, LConditionsParam::kShowing) && IsEnabled (true))
        ActivateSelectedConfiguration();
    else if (Cleared (*param, kEnabled) || Cleared (*param, LConditionsParam::kShowing))
        DeactivateConfiguration();
}

KZRESULT LTestView::OnAttachedToWindow()
{
    const KZRESULT result = LTabControlTestModuleView::OnAttachedToWindow();
    // A page that is already showing when it is attached is activated here, without waiting for a
    // condition change.
    if (IsShowing (true))
        ActivateSelectedConfiguration();
    return result;
}

//==============================================================================
// Starting

KZRESULT LTestView::StartSelectedTest()
{
    // No selection is carried as -1. Cast to unsigned it becomes the largest value, 4294967295 for
    // 32 bits, so the range check in StartTest turns it down with kNoSuchConfiguration.
    const int selected = mConfigurationTabs != nullptr ? mConfigurationTabs->GetSelectedTabIndex() : -1;
    return StartTest (static_cast<unsigned> (selected));
}

KZRESULT LTestView::StartTest (unsigned configurationIndex)
{
    RCPtr<LControl> keep (this);
    HideHardwareSetup();
    mHints.RemoveAll();
    // Checked before the engine is looked at, so a wrong index is reported even during a run.
    if (configurationIndex >= mConfigurationViews.GetCount())
    {
        KZ_ASSERT (false);
        return kNoSuchConfiguration;
    }
    // A run in progress keeps its rows and its device: resetting them or
    // preparing again under the engine's thread would lose its results.
    if (mEngine == nullptr || mEngine->IsRunning())
        return 0;
    if (mEndingEngine != nullptr)
    {
        // The card cannot be opened twice: the run a Reset ended lets go of
        // it within its current computing, and the start follows then.
        mStartPending = true;
        // One start can wait at a time: a second request overwrites the index, and the latest one
        // is made.
        mPendingConfiguration = configurationIndex;
        gDebugTracer.LogLine (-1, "Audio quality start of configuration %u waits for the ended run to release the card",
                              configurationIndex);
        // StartTest hid the panel above; it is shown again to carry the waiting text. The text
        // comes from the start button's strings with an English fallback, and is empty without a
        // button.
        ShowHardwareSetup (configurationIndex,
                           mStartButton != nullptr ? GetStringOr (*mStartButton, "WAITING_FOR_ENDED_RUN",
                                                                  "Waiting for the ended run to release the sound card...")
                                                   : StringT());
        return 0;
    }
    // An advance left over from an earlier run must not be decided by the values of this one.
    mStartPending = false;
    mAdvancePending = false;
    // The old results go before the engine starts, so that values of two runs do not mix on the
    // page.
    mConfigurationViews.GetAt (configurationIndex)->ResetTestResult();
    // Prepared again although activation may have done so: a tab change does not prepare the
    // engine, so it may still be set up for another configuration.
    mEngine->Prepare (static_cast<int> (configurationIndex));
    if (! mEngine->Start())
        return 0;
    // Read after Start, when the number belongs to the new run. The notices are queued to this
    // same thread, so none is handled before the number is stored.
    mCurrentRun = mEngine->GetRunNumber();
    return 1;
}

//==============================================================================
// Engine notifications

void LTestView::OnTestStarted (const TestStartedNotificationPayload&)
{
    // The focus moves away first, so that it does not rest on the start button when that is
    // hidden.
    if (mHardwareSetupButton != nullptr)
        mHardwareSetupButton->SetFocus (true);
    if (mStartButton != nullptr)
        mStartButton->SetVisible (false);
}

void LTestView::WriteSubtestValue (int configuration, int subtest, const Variant& value)
{
    // The indices come from a notice, so both are checked against the page's present
    // configuration, and a value without a row is dropped.
    const RCPtr<LConfigurationView> view = ConfigurationViewAt (configuration);
    if (view == nullptr || subtest < 0
        || static_cast<std::size_t> (subtest) >= view->GetConfigurationData().subtests.size())
        return;
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // The subtests of a page share one parameter id and are told apart by the qualifier. With a
    // first parameter ID of 100, subtest 4 is written to id 101 with qualifier 4.
    ParamDescriptor descriptor;
    descriptor.id = static_cast<std::uint32_t> (view->GetFirstParamID()) + 1u;
    descriptor.qualifier = Variant (static_cast<std::uint32_t> (subtest));
    main->OnValueChangedInternal (descriptor, value, 2);
}

void LTestView::OnSubtestStarted (const SubtestStartedNotificationPayload& payload)
{
    // The 0.0 is a filler: nothing has been measured yet, and the Testing state is what matters.
    WriteSubtestValue (payload.configurationIndex, payload.subtestIndex, MakeSubtestValue (Testing, 0.0));
}

void LTestView::OnSubtestCompleted (const SubtestCompletedNotificationPayload& payload)
{
    // The value is written before the hint is worked out, so the early returns below cost a hint
    // but not a result.
    WriteSubtestValue (payload.configurationIndex, payload.subtestIndex,
                       MakeSubtestValue (payload.passed ? Passed : Failed, payload.value));
    if (payload.passed || payload.configurationIndex < 0 || payload.subtestIndex < 0)
        return;
    Configuration configuration;
    if (! LConfigurationView::GetConfigurationProvider().GetConfiguration (
            static_cast<unsigned> (payload.configurationIndex), configuration)
        || static_cast<std::size_t> (payload.subtestIndex) >= configuration.subtests.size())
        return;
    const SubtestDescription& description = configuration.subtests[static_cast<std::size_t> (payload.subtestIndex)];
    // Bit 0 of the flags decides whether a failure of this subtest gives a hint at all.
    if ((description.flags & 0x1u) == 0)
        return;
    StringT hint;
    // The limits themselves count as inside. With limits 10 and 20, a value of 8 takes
    // textBelowMinimum and 23 takes textAboveMaximum, while 10 and 20 take neither.
    if (payload.value < description.minimum)
        hint = description.textBelowMinimum;
    else if (payload.value > description.maximum)
        hint = description.textAboveMaximum;
    // Several subtests can fail with the same advice. Each text is kept once, in the order of its
    // first failure.
    for (std::uint32_t i = 0; i < mHints.GetCount(); ++i)
        if (mHints.GetAt (i) == hint)
            return;
    mHints.Add (hint);
}

void LTestView::OnTestCompleted (const TestCompletedNotificationPayload& payload)
{
    RCPtr<LControl> keep (this);
    const RCPtr<LConfigurationView> view = ConfigurationViewAt (payload.configurationIndex);
    if (view != nullptr)
    {
        // This arms the advance without making it. The page's result may still lack values on
        // their way through the parameter tree, so the decision falls either further down or in
        // OnChildTestResult, whichever first sees a final result.
        mAdvancePending = true;
        mAdvanceConfiguration = payload.configurationIndex;
    }
    else
        KZ_ASSERT (false);
    if (mReleasePending)
    {
        // The page was left during the run: the device goes now, and the
        // page stays as leaving it made it.
        mReleasePending = false;
        // The run has completed, so the device can be closed now without taking it from a
        // measurement.
        if (mEngine != nullptr)
            mEngine->ReleaseAudio();
    }
    else if (mStartButton != nullptr)
    {
        mStartButton->SetVisible (true);
        mStartButton->SetFocus (true);
    }
    if (payload.result < 0)
    {
        if (gFrameworkApp != nullptr)
            gFrameworkApp->MessageBox (StringT ("Failed to perform audio test"), StringT ("Error"), kErrorBoxFlags);
        else
            KZ_ASSERT (false);
        // The station may have ended while the box showed, taking the page
        // out of its window: nothing is left to reset then.
        if (FindMainControl (*this) == nullptr)
            return;
        // A run that failed as a whole leaves no partial results on its page. The return then
        // skips both the advance and the hints.
        if (view != nullptr)
            view->ResetTestResult();
        else
            KZ_ASSERT (false);
        return;
    }
    // The page's last value may have been reported before this completion:
    // then its result is final already and no later report would advance.
    if (mAdvancePending && view->GetTestResult() == Passed)
    {
        // Cleared before the move, so that a page report arriving during AdvanceFrom cannot
        // advance a second time.
        mAdvancePending = false;
        AdvanceFrom (*view);
    }
    if (mHints.GetCount() == 0)
        return;
    // Joins the hints one to a line: "A" and "B" become "A\nB\n". The panel is set to the
    // configuration that ran, which need not be the tab selected by now.
    StringT message;
    for (std::uint32_t i = 0; i < mHints.GetCount(); ++i)
        message += mHints.GetAt (i) + StringT ("\n");
    ShowHardwareSetup (static_cast<unsigned> (payload.configurationIndex), message);
}

void LTestView::OnChildTestResult (const RCPtr<ITestModule>& child)
{
    RCPtr<LControl> keep (this);
    // The base handles the report first, so it is not lost by the early returns below, which
    // concern the advance alone.
    LTabControlTestModuleView::OnChildTestResult (child);
    if (! mAdvancePending)
        return;
    LConfigurationView* page = dynamic_cast<LConfigurationView*> (child.Get());
    if (page == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // Only the run's page with its final result decides: the run's values
    // reach the tree one by one, and the page reports Untested on the way.
    const TestResult result = page->GetTestResult();
    if (page->GetInstanceIndex() != mAdvanceConfiguration || (result != Passed && result != Failed))
        return;
    // A failed result also settles the matter: the flag goes and the page stays selected, so a
    // later change of its result does not move the operator on.
    mAdvancePending = false;
    if (result == Passed)
        AdvanceFrom (*page);
}

void LTestView::AdvanceFrom (LConfigurationView& page)
{
    // Looks forward from the page and does not wrap round. If page 0 has just passed and page 1
    // had passed before, tab 2 is selected; after page 2 the loop has no turn and the selection
    // stays.
    for (unsigned j = static_cast<unsigned> (page.GetInstanceIndex()) + 1u; j < kConfigurationModules; ++j)
    {
        const RCPtr<LConfigurationView> next = ConfigurationViewAt (static_cast<int> (j));
        if (next == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        if (next->GetTestResult() == Passed)
            continue;
        // The tab is selected first, because the button looks depend on the selection.
        // OnTabSelected refreshes the setup panel just when it is showing, and StartTest hid it,
        // so the explicit call below is what opens it.
        if (mConfigurationTabs != nullptr)
            mConfigurationTabs->SelectTab (j);
        UpdateTabButtonLooks();
        ShowHardwareSetup (j, StringT());
        return;
    }
}

// Leaves the page with an engine that is not running. An idle engine is kept, with its audio
// released if that was due; a running one is moved to mEndingEngine and replaced.
void LTestView::EndRun()
{
    // From here on nothing the run posts shows, whenever it was posted.
    mCurrentRun = 0;
    mAdvancePending = false;
    mStartPending = false;
    mHints.RemoveAll();
    if (mEngine == nullptr)
        return;
    if (! mEngine->IsRunning())
    {
        // A run that ended by itself while the page was left: its
        // completion, which would release the card, is dropped now.
        if (mReleasePending)
            mEngine->ReleaseAudio();
        mReleasePending = false;
        return;
    }
    gDebugTracer.LogLine (-1, "Audio quality run %llu ended by a reset", static_cast<unsigned long long> (mEngine->GetRunNumber()));
    // Asked, never waited for: its thread returns on its own, and ProcessIdle
    // releases its card then. (A start waits for an earlier ended engine, so
    // none is winding down while one runs.)
    mEngine->RequestStop();
    // The old object has to stay referenced, since its thread may still be computing. If it had
    // run 7, run 7 goes on winding down in mEndingEngine while mEngine is a fresh object for the
    // next start.
    mEndingEngine = mEngine;
    mEngine = CreateTestEngine();
    KZ_ASSERT (mEngine != nullptr);
    // The release now belongs to the ended engine and is the task of ProcessIdle, so the new
    // engine must not inherit the request.
    mReleasePending = false;
    mIdle.Set (*this, true);
}

void LTestView::ProcessIdle()
{
    LTabControlTestModuleView::ProcessIdle();
    // The idle registration stays on here, so the question is asked again at the next tick instead
    // of blocking the message thread.
    if (mEndingEngine != nullptr && mEndingEngine->IsRunning())
        return;
    RCPtr<LControl> keep (this);
    mIdle.Set (*this, false);
    if (mEndingEngine == nullptr)
        return;
    // Moved to a local so that mEndingEngine is already empty when StartTest runs below. Otherwise
    // StartTest would see a card still in use and put the start off again.
    const RCPtr<LTestEngine> ended = mEndingEngine;
    mEndingEngine = nullptr;
    ended->ReleaseAudio();
    gDebugTracer.LogLine (-1, "Audio quality run %llu has released the card",
                          static_cast<unsigned long long> (ended->GetRunNumber()));
    // A waiting start goes to the configuration it was asked for, even if another tab is selected
    // by now. Without one, a usable page gets the Prepare that ActivateSelectedConfiguration had
    // to leave out.
    if (mStartPending)
    {
        mStartPending = false;
        StartTest (mPendingConfiguration);
    }
    else if (mEngine != nullptr && IsShowing (true) && IsEnabled (true) && mConfigurationTabs != nullptr)
        mEngine->Prepare (mConfigurationTabs->GetSelectedTabIndex());
}

void LTestView::ResetTestResult()
{
    RCPtr<LControl> keep (this);
    // Has to be read before EndRun, which swaps in a new engine that is not running.
    const bool ended = mEngine != nullptr && mEngine->IsRunning();
    EndRun();
    // Calls the reset of LTestModuleView by name and not that of the direct base; the tab is
    // selected in the lines that follow.
    LTestModuleView::ResetTestResult();
    if (mConfigurationTabs != nullptr)
    {
        // As a tap on its tab: the page shown is the selected one and its
        // button marks it, with the results the reset left.
        mConfigurationTabs->SelectTab (0);
        // Undoes what OnTabButtonsFocusChanged does, which disables the holder of the selected
        // page when the tab buttons gain the focus.
        if (const RCPtr<LControl> page = mConfigurationTabs->GetPage (0))
            if (page->GetParent() != nullptr)
                page->GetParent()->SetEnabled (true);
    }
    // Comes after both the reset and the selection, since the looks show the results as well as
    // which tab is selected.
    UpdateTabButtonLooks();
    ShowHardwareSetup (0, StringT());
    // The ended run's start button comes back, as after its completion.
    if (ended && IsShowing (true) && IsEnabled (true))
        ActivateSelectedConfiguration();
}

//==============================================================================
// Hardware setup panel

void LTestView::ShowHardwareSetup (unsigned configurationIndex, const StringT& message)
{
    if (mHardwareSetup == nullptr)
        return;
    // Configuration and message are set before the panel is made visible, so it does not appear
    // with its former contents.
    mHardwareSetup->SetConfiguration (configurationIndex);
    mHardwareSetup->SetMessage (message);
    mHardwareSetup->SetVisible (true);
    // The caption names what the next click will do, so it changes together with the panel's
    // visibility here and in HideHardwareSetup.
    if (mHardwareSetupButton != nullptr)
        mHardwareSetupButton->SetText (mHardwareSetupButton->GetString ("LABEL_HIDE_HW_SETUP"));
}

void LTestView::HideHardwareSetup()
{
    if (mHardwareSetup != nullptr)
        mHardwareSetup->SetVisible (false);
    if (mHardwareSetupButton != nullptr)
        mHardwareSetupButton->SetText (mHardwareSetupButton->GetString ("LABEL_SHOW_HW_SETUP"));
}

void LTestView::ShowHardwareSetupForSelectedConfiguration()
{
    // Without a tab control or a selection the setup of configuration 0 is shown, so a negative
    // index never reaches the unsigned parameter.
    const int selected = mConfigurationTabs != nullptr ? mConfigurationTabs->GetSelectedTabIndex() : 0;
    ShowHardwareSetup (static_cast<unsigned> (selected < 0 ? 0 : selected), StringT());
}

//==============================================================================
// Handlers

template <class Payload>
NotificationHandlerResultCode LTestView::TakeOfCurrentRun (const ConstRCPtr<LNotification>& notification,
                                                           void (LTestView::*take) (const Payload&))
{
    // A payload of the wrong type is a programming error and asserts; a notice of another run is
    // expected after a reset and is dropped quietly. Both still return 1. The call through the
    // member pointer is virtual, so an override in a derived view is reached.
    const auto* payload = PayloadOf<Payload> (notification);
    if (payload == nullptr)
        KZ_ASSERT (false);
    else if (IsOfCurrentRun (payload->run))
        (this->*take) (*payload);
    return 1;
}

NotificationHandlerResultCode LTestView::OnTabSelected (const RCPtr<LNotificationDistributor>&,
                                                        const ConstRCPtr<LNotification>&)
{
    // A hidden panel is left alone, so changing tabs does not open it; its contents are set when
    // it is next shown.
    if (mHardwareSetup != nullptr && mHardwareSetup->IsShowing (true))
        ShowHardwareSetupForSelectedConfiguration();
    return 0;
}

NotificationHandlerResultCode LTestView::OnTabButtonClicked (const RCPtr<LNotificationDistributor>&,
                                                             const ConstRCPtr<LNotification>&)
{
    // After a click on a tab the focus goes to the start button, so the chosen test can be started
    // next.
    if (mStartButton != nullptr)
        mStartButton->SetFocus (true);
    return 0;
}

NotificationHandlerResultCode LTestView::OnTabButtonsFocusChanged (const RCPtr<LNotificationDistributor>&,
                                                                   const ConstRCPtr<LNotification>& notification)
{
    const LConditionsParam* conditions
        = notification != nullptr ? dynamic_cast<const LConditionsParam*> (notification->GetPayload().Get()) : nullptr;
    if (conditions == nullptr)
    {
        KZ_ASSERT (false);
        return 0;
    }
    // Acts when the focus enters the button holder and not when it leaves. The parent of the page
    // is disabled, not the page itself, and nothing here enables it again.
    if (conditions->GainedContainsFocus() && mConfigurationTabs != nullptr)
        if (const RCPtr<LControl> page = mConfigurationTabs->GetSelectedPage())
            if (page->GetParent() != nullptr)
                page->GetParent()->SetEnabled (false);
    return 0;
}

NotificationHandlerResultCode LTestView::OnHardwareSetupButtonClicked (const RCPtr<LNotificationDistributor>&,
                                                                       const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    // The panel's actual state decides, not the button's caption, so the click also toggles
    // correctly after the panel was opened by an advance or a hint.
    if (mHardwareSetup != nullptr && mHardwareSetup->IsShowing (true))
        HideHardwareSetup();
    else
        ShowHardwareSetupForSelectedConfiguration();
    return 1;
}

NotificationHandlerResultCode LTestView::OnStartTestButtonClicked (const RCPtr<LNotificationDistributor>&,
                                                                   const ConstRCPtr<LNotification>&)
{
    // The result is not needed here: a start that has to wait has already put its message on the
    // setup panel.
    StartSelectedTest();
    return 1;
}

NotificationHandlerResultCode LTestView::OnAQT2TestStarted (const RCPtr<LNotificationDistributor>&,
                                                            const ConstRCPtr<LNotification>& notification)
{
    // The payload type is deduced from the method passed in, so each of these four handlers checks
    // for exactly the type that its method takes.
    return TakeOfCurrentRun (notification, &LTestView::OnTestStarted);
}

NotificationHandlerResultCode LTestView::OnAQT2TestCompleted (const RCPtr<LNotificationDistributor>&,
                                                              const ConstRCPtr<LNotification>& notification)
{
    return TakeOfCurrentRun (notification, &LTestView::OnTestCompleted);
}

NotificationHandlerResultCode LTestView::OnAQT2SubtestStarted (const RCPtr<LNotificationDistributor>&,
                                                               const ConstRCPtr<LNotification>& notification)
{
    return TakeOfCurrentRun (notification, &LTestView::OnSubtestStarted);
}

NotificationHandlerResultCode LTestView::OnAQT2SubtestCompleted (const RCPtr<LNotificationDistributor>&,
                                                                 const ConstRCPtr<LNotification>& notification)
{
    return TakeOfCurrentRun (notification, &LTestView::OnSubtestCompleted);
}

} // namespace AQT2
} // namespace KZ
