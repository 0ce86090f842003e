/*
 * Runs the tests of one page in stages and keeps their labels, result parameters and log in step.
 * A click on the start button resets the page and starts the executer; started, waiting and
 * completed notices then arrive through the application's notification centre and are dropped
 * unless they match a test and the current run. Accepted results go to the main control as
 * parameters: the page's first id holds the combined result, first id plus index that of one test.
 * SetParamValue takes such values in, redraws the label and publishes. mKnownStatuses keeps a
 * status per test for combining.
 */
#include "TestAppCommon/TestSequenceView.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "DebugTracer/DebugTracer.h"
#include "DriverCommon/MainControl.h"
#include "Notification/NotificationCenter.h"
#include "TestAppCommon/FixedTestStatusMultiLookLabel.h"
#include "TestAppCommon/LabelValueFormat.h"
#include "TestAppCommon/ListRowText.h"
#include "TestAppCommon/RootModuleEngine.h"
#include "TestAppCommon/ViewHandlerTable.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <vector>

namespace KZ
{

namespace
{
constexpr const char* kDefaultLogInstructions = "Tap on test status label to see the test log";

// The stage tables: which tests each page runs together, the label that shows
// each, and the offset of its result parameter.
const TestBinding kIOStage1[] = { { 1, "TID_MIDI_LOOPBACK", "midiTestStatusLabel", "" },
                                  { 2, "TID_IO_USBB", "usbBTestStatusLabel", "" } };
// The number in each stage must equal the length of its array. A test's index is its parameter
// offset, so it must be unique within the page and not 0: offset 0 is the combined result.
const TestStage kIOStages[] = { { kIOStage1, 2 } };

// Index and order are independent: the tests with offsets 2 and 3 form the first stage and the one
// with offset 1 the second.
const TestBinding kMediaStage1[] = { { 2, "TID_MEDIA_USB_BACK_1", "backUSBPort1TestStatusLabel", "" },
                                     { 3, "TID_MEDIA_USB_BACK_2", "backUSBPort2TestStatusLabel", "" } };
const TestBinding kMediaStage2[] = { { 1, "TID_MEDIA_EXTERNAL_SD", "externalSDDriveTestStatusLabel", "" } };
const TestStage kMediaStages[] = { { kMediaStage1, 2 }, { kMediaStage2, 1 } };

const TestBinding kMemoryStage1[] = { { 1, "TID_RAM", "ramMultiTestLabel", "" } };
const TestBinding kMemoryStage2[] = { { 2, "TID_MEDIA_EMMC", "eMMCMultiTestLabel", "" } };
const TestStage kMemoryStages[] = { { kMemoryStage1, 1 }, { kMemoryStage2, 1 } };

ParamDescriptor DescriptorOf (std::uint32_t id)
{
    ParamDescriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

// The value of a result parameter; Untested when it was never set.
ITestModule::TestResult ReadResult (LRootModuleEngine& engine, std::uint32_t id)
{
    Variant value;
    if (engine.GetParamValue (DescriptorOf (id), value) < 0 || value.IsEmpty())
        return ITestModule::Untested;
    return static_cast<ITestModule::TestResult> (value.GetInt8());
}

// Any Failed gives Failed; all Passed gives Passed; anything else Untested.
ITestModule::TestResult Combine (const std::vector<ITestModule::TestResult>& results)
{
    // Starts false for an empty list, which therefore gives Untested. Passed with Testing also
    // gives Untested, while Testing with Failed gives Failed.
    bool allPassed = ! results.empty();
    for (ITestModule::TestResult result : results)
    {
        if (result == ITestModule::Failed)
            return ITestModule::Failed;
        allPassed = allPassed && result == ITestModule::Passed;
    }
    return allPassed ? ITestModule::Passed : ITestModule::Untested;
}

// Packs the status as int8, the type ReadResult and SetParamValue read back with GetInt8.
Variant ResultValue (int status) { return Variant (static_cast<std::int8_t> (status)); }

} // namespace

// Returns 1 when found and 0 otherwise, leaving entry as it was. The search is by index since the
// position differs: the media page adds its entries in the order 2, 3, 1.
int FindTestEntryByIndex (const TestEntryArrayT<TestEntry>& entries, int index, TestEntry& entry)
{
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
        if (entries.GetAtConst (i).index == index)
        {
            entry = entries.GetAtConst (i);
            return 1;
        }
    return 0;
}

template <>
const TestStageTable& LTestSequenceView<IIOTests>::GetStageTable()
{
    // The table points at arrays that live as long as the program, so the reference stays valid.
    // The number is the count of stages and must follow kIOStages.
    static const TestStageTable table { kIOStages, 1 };
    return table;
}

template <>
const TestStageTable& LTestSequenceView<IMediaTests>::GetStageTable()
{
    static const TestStageTable table { kMediaStages, 2 };
    return table;
}

template <>
const TestStageTable& LTestSequenceView<IMemoryTest>::GetStageTable()
{
    static const TestStageTable table { kMemoryStages, 2 };
    return table;
}

template <class T>
LTestSequenceView<T>::LTestSequenceView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name)
{
}

template <class T>
LTestSequenceView<T>::~LTestSequenceView()
{
    mStartTestButton = nullptr;
    mLogListBox = nullptr;
    mSelectedStatusLabel = nullptr;
    mTestEntries.RemoveAll();
    mSequenceExecuter = nullptr;
    mNotificationHandler = nullptr;
}

template <class T>
KZRESULT LTestSequenceView<T>::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    mNotificationHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mSequenceExecuter = LTestSequenceExecuter::Create();
    if (mSequenceExecuter == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to create test sequence executer");
    // The stages are loaded before the loop below, which asks the executer for the engine of each
    // test.
    KZ_THROW_IF_FAILED (mSequenceExecuter->LoadStages (GetStageTable()));

    const TestStageTable& table = GetStageTable();
    for (std::uint32_t s = 0; s < table.count; ++s)
        for (std::uint32_t r = 0; r < table.stages[s].count; ++r)
        {
            const TestBinding& binding = table.stages[s].bindings[r];
            TestEntry entry;
            entry.index = binding.index;
            entry.statusLabel = FindChildAs<LTestStatusMultiLookLabel> (*this, binding.labelName);
            if (entry.statusLabel == nullptr)
                KZ_THROW_NULL_POINTER ("Failed to find test status label");
            entry.button = FindChildAs<LButton> (*this, binding.buttonName);
            // The button is optional, the label is not. A test without a button is selected by a
            // click on its label; OnTestSelected tells the two apart by the sender's type.
            const RCPtr<LNotificationDistributor> sender (entry.button != nullptr
                                                              ? static_cast<LControl*> (entry.button.Get())
                                                              : static_cast<LControl*> (entry.statusLabel.Get()));
            KZ_ADD_VIEW_HANDLER (mNotificationHandler, &LTestSequenceView::OnTestSelected, sender, "NID_LEFT_CLICK");
            // The result is not checked here: a test without an engine keeps its label, shows an
            // empty log and matches no notice.
            entry.engine = mSequenceExecuter->FindEngine (binding.testId);
            mTestEntries.Add (entry);
            // NoteStatus ignores an index without a row, so the row must be made here. Not marked
            // as written, it lets a value received through SetParamValue replace it.
            mKnownStatuses[entry.index] = KnownStatus { ITestModule::Untested, false };
            UpdateStatusLabel (entry, ITestModule::Untested);
        }

    mStartTestButton = FindChildAs<LButton> (*this, "startTestButton");
    if (mStartTestButton == nullptr)
        KZ_THROW_NULL_POINTER ("cannot find child startTestButton");
    KZ_ADD_VIEW_HANDLER (mNotificationHandler, &LTestSequenceView::OnStartTestButtonClicked,
                         RCPtr<LNotificationDistributor> (mStartTestButton.Get()), "NID_LEFT_CLICK");
    mLogListBox = FindChildAs<LListBox> (*this, "logListBox");
    if (mLogListBox == nullptr)
        KZ_THROW_NULL_POINTER ("Failed to find logListBox");

    // The centre serves the whole application, so notices of other pages' tests can arrive here
    // too and each handler filters them.
    const RCPtr<LNotificationDistributor> center (GetApplicationNotificationCenter().Get());
    KZ_ADD_VIEW_HANDLER (mNotificationHandler, &LTestSequenceView::OnTestStarted, center, kTestStartedNotification);
    KZ_ADD_VIEW_HANDLER (mNotificationHandler, &LTestSequenceView::OnTestCompleted, center, kTestCompletedNotification);
    KZ_ADD_VIEW_HANDLER (mNotificationHandler, &LTestSequenceView::OnTestWaiting, center, kTestWaitingNotification);

    StringT instructions = kDefaultLogInstructions;
    const RCPtr<LStringTable> own = mLogListBox->GetStringTable();
    const RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    const RCPtr<LStringTable> application = factory != nullptr ? factory->GetApplicationStringTable() : nullptr;
    // The list box's own strings win over the application's. The default is assigned again because
    // both lookups were given the variable to write to.
    if (! (own != nullptr && own->GetString ("SHOW_TEST_LOG_INSTRUCTIONS_LABEL", instructions))
        && ! (application != nullptr && application->GetString ("SHOW_TEST_LOG_INSTRUCTIONS_LABEL", instructions)))
        instructions = kDefaultLogInstructions;
    mLogListBox->AddItem (instructions);
    return 0;
}

template <class T>
KZRESULT LTestSequenceView<T>::RemoveContainedReferences()
{
    mSelectedStatusLabel = nullptr;
    return LTestModuleView::RemoveContainedReferences();
}

template <class T>
NotificationHandlerResultCode LTestSequenceView<T>::OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                    const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestModuleView> (*this, mNotificationHandler, sender, notification);
}

template <class T>
KZRESULT LTestSequenceView<T>::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name)
{
    return UnregisterAtLevel<LTestModuleView> (*this, mNotificationHandler, sender, name);
}

// Idle time is used only to refresh the log, so the view asks for it when it gains the focus,
// itself or through a child, and gives it up on the loss. Gaining is tested first: a change that
// reports both, as when the focus moves between the view and a child, keeps the registration.
template <class T>
void LTestSequenceView<T>::OnConditionsChanged (const RCPtr<LConditionsParam>& conditions)
{
    if (conditions == nullptr)
        return;
    if (conditions->GainedFocus() || conditions->GainedContainsFocus())
        RegisterForIdle();
    else if (conditions->LostFocus() || conditions->LostContainsFocus())
        UnregisterForIdle();
}

// Unlike the base class, reads the stored combined parameter, which SetTestStatus and
// ResetTestResult write, instead of asking child modules. Without an engine it returns 5, a value
// GetTestStatusText would show as INVALID STATUS.
template <class T>
ITestModule::TestResult LTestSequenceView<T>::GetTestResult()
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        KZ_ASSERT (false);
        return static_cast<ITestModule::TestResult> (5);
    }
    return ReadResult (*engine, GetFirstParamId());
}

template <class T>
void LTestSequenceView<T>::ResetTestResult()
{
    // The run ends here: its tests are asked to stop and nothing waits for
    // them; whatever they posted, before or after, is dropped on arrival.
    if (mSequenceExecuter != nullptr)
        mSequenceExecuter->Stop();
    // From here FindCurrentRunEntry refuses notices and IsRunning is false, even if the main
    // control is missing and no result can be written.
    mRunStarted = false;
    mWaitingFor.clear();
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    main->OnValueChangedInternal (DescriptorOf (GetFirstParamId()), ResultValue (ITestModule::Untested), 2);
    for (std::uint32_t i = 0; i < mTestEntries.GetCount(); ++i)
    {
        const int index = mTestEntries.GetAtConst (i).index;
        // Marked as written, so that a value of the ended run that comes in late through
        // SetParamValue cannot bring the old status back into the combination.
        NoteStatus (index, ITestModule::Untested, true);
        main->OnValueChangedInternal (DescriptorOf (GetFirstParamId() + static_cast<std::uint32_t> (index)),
                                      ResultValue (ITestModule::Untested), 2);
    }
}

template <class T>
std::int32_t LTestSequenceView<T>::SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool)
{
    RCPtr<LControl> keep (this);
    TestEntry entry;
    // With a first id of 100, id 102 gives offset 2 and so the test with index 2. The combined
    // parameter gives 0 and an id just below the first a negative offset; neither matches an
    // entry, and the view only publishes.
    const int offset = static_cast<int> (descriptor.id - GetFirstParamId());
    if (FindTestEntryByIndex (mTestEntries, offset, entry))
    {
        NoteStatus (entry.index, value.GetInt8(), false);
        UpdateStatusLabel (entry, value.GetInt8());
    }
    ITestModule::NotifyTestResult (Variant());
    return 0;
}

template <class T>
void LTestSequenceView<T>::SetTestStatus (const TestEntry& entry, int status)
{
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    main->OnValueChangedInternal (DescriptorOf (GetFirstParamId() + static_cast<std::uint32_t> (entry.index)),
                                  ResultValue (status), 2);
    NoteStatus (entry.index, status, true);
    if (mKnownStatuses.empty())
    {
        KZ_ASSERT (false);
        return;
    }
    // Combined from what the view last wrote or received for each test, so
    // that the value just written counts even before the tree holds it.
    std::vector<ITestModule::TestResult> results;
    for (const auto& known : mKnownStatuses)
        results.push_back (static_cast<ITestModule::TestResult> (known.second.status));
    // On a page of two tests, Passed and Testing write Untested here; the notice that turns
    // Testing into Passed then makes it Passed.
    main->OnValueChangedInternal (DescriptorOf (GetFirstParamId()), ResultValue (Combine (results)), 2);
}

// Written values outrank received ones. After the view has written Passed, a delayed Testing that
// comes in through SetParamValue is ignored. Nothing clears the written mark after Initialize, so
// from the first write on only the view's own writes count for that test.
template <class T>
void LTestSequenceView<T>::NoteStatus (int index, int status, bool written)
{
    const auto known = mKnownStatuses.find (index);
    if (known == mKnownStatuses.end() || (known->second.written && ! written))
        return;
    known->second = KnownStatus { status, written };
}

template <class T>
StringT LTestSequenceView<T>::GetTestStatusText (int status)
{
    // The position in the table is the status value, so its order must match the values of
    // TestResult: 3 is testing, 4 inconclusive.
    static const char* const kIds[] = { "TEST_UNTESTED_LABEL", "TEST_FAILED_LABEL", "TEST_PASSED_LABEL",
                                        "TEST_TESTING_LABEL", "TEST_INCONCLUSIVE_LABEL" };
    if (status < 0 || status > 4)
        return "INVALID STATUS";
    return GetString (kIds[status]);
}

template <class T>
void LTestSequenceView<T>::UpdateStatusLabel (const TestEntry& entry, int status)
{
    StringT state = GetTestStatusText (status);
    const auto waiting = mWaitingFor.find (entry.index);
    // Two texts are nested: a holder named Card gives, with the fallback text, "waiting for Card",
    // and that goes into the label's own pattern. For a status other than Testing a waiting entry
    // has no effect.
    if (status == ITestModule::Testing && waiting != mWaitingFor.end())
        state = FormatLabelText (GetStringOr (*this, "TEST_WAITING_LABEL", "waiting for %s"), { waiting->second });
    const StringT text = FormatLabelText (entry.statusLabel->GetString ("LABEL"), { state });
    entry.statusLabel->ShowLookForState (status);
    entry.statusLabel->SetText (text);
}

template <class T>
void LTestSequenceView<T>::ShowTestLog()
{
    TestEntry entry;
    if (! FindTestEntryByStatusLabel (mSelectedStatusLabel, entry) || mLogListBox == nullptr)
        return;
    const StringArrayT log = entry.engine != nullptr ? entry.engine->GetLog() : StringArrayT();
    mLogListBox->ReplaceItems (log);
    FitItemsToRows (*mLogListBox);
    // The count is read after the fitting, so it is that of the rows now in the list; with none
    // there is no last row to scroll to.
    if (mLogListBox->GetItemCount() > 0)
        mLogListBox->ScrollIntoView (mLogListBox->GetItemCount() - 1);
}

template <class T>
void LTestSequenceView<T>::ProcessIdle()
{
    TestEntry entry;
    if (! FindTestEntryByStatusLabel (mSelectedStatusLabel, entry))
        return;
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // ShowTestLog scrolls to the end, so it is called here only while the selected test runs;
    // afterwards the list keeps its position. The last lines come from the call in
    // OnTestCompleted.
    if (ReadResult (*engine, GetFirstParamId() + static_cast<std::uint32_t> (entry.index)) == ITestModule::Testing)
        ShowTestLog();
}

template <class T>
bool LTestSequenceView<T>::IsRunning() const
{
    if (! mRunStarted || mSequenceExecuter == nullptr)
        return false;
    // The stages decide, because mRunStarted stays true after the last one has completed, until
    // the next reset.
    for (std::uint32_t s = 0; s < mSequenceExecuter->GetStageCount(); ++s)
        if (! mSequenceExecuter->IsStageCompleted (s))
            return true;
    return false;
}

template <class T>
NotificationHandlerResultCode LTestSequenceView<T>::OnStartTestButtonClicked (const RCPtr<LNotificationDistributor>&,
                                                                              const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    // A second start would reset results that tests still running are about
    // to report, and restart engines under them.
    if (IsRunning())
    {
        gDebugTracer.LogLine (-1, "LTestSequenceView::OnStartTestButtonClicked: %s is running, start ignored",
                              GetName().GetCString());
        return 1;
    }
    ResetTestResult();
    // Only KZ_OK counts as a start. While the flag is false, FindCurrentRunEntry drops the notices
    // that arrive.
    mRunStarted = mSequenceExecuter->Start() == KZ_OK;
    return 1;
}

template <class T>
NotificationHandlerResultCode LTestSequenceView<T>::OnTestSelected (const RCPtr<LNotificationDistributor>& sender,
                                                                    const ConstRCPtr<LNotification>&)
{
    RCPtr<LControl> keep (this);
    if (LButton* button = dynamic_cast<LButton*> (sender.Get()))
    {
        TestEntry entry;
        if (! FindTestEntryByButton (RCPtr<LButton> (button), entry))
        {
            KZ_ASSERT (false);
            return 1;
        }
        mSelectedStatusLabel = entry.statusLabel;
    }
    else
        mSelectedStatusLabel = RCPtr<LTestStatusMultiLookLabel> (dynamic_cast<LTestStatusMultiLookLabel*> (sender.Get()));
    ShowTestLog();
    return 1;
}

template <class T>
NotificationHandlerResultCode LTestSequenceView<T>::OnTestStarted (const RCPtr<LNotificationDistributor>&,
                                                                   const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    const auto* payload = dynamic_cast<const LWrapper<TestStartedPayload>*> (notification->GetPayload().Get());
    if (payload == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    TestEntry entry;
    if (FindCurrentRunEntry (payload->testId, payload->run, entry))
    {
        // Erased before the status is written, so a label redrawn during the write no longer says
        // that the test waits.
        mWaitingFor.erase (entry.index);
        SetTestStatus (entry, ITestModule::Testing);
    }
    return 1;
}

// Changes the label only; the result parameter and mKnownStatuses stay untouched. An empty holder
// ends the wait, and the label goes back to the plain testing text.
template <class T>
NotificationHandlerResultCode LTestSequenceView<T>::OnTestWaiting (const RCPtr<LNotificationDistributor>&,
                                                                   const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    const auto* payload = dynamic_cast<const LWrapper<TestWaitingPayload>*> (notification->GetPayload().Get());
    if (payload == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    TestEntry entry;
    if (! FindCurrentRunEntry (payload->testId, payload->run, entry))
        return 1;
    if (payload->holder.IsEmpty())
        mWaitingFor.erase (entry.index);
    else
        mWaitingFor[entry.index] = payload->holder;
    UpdateStatusLabel (entry, ITestModule::Testing);
    return 1;
}

template <class T>
NotificationHandlerResultCode LTestSequenceView<T>::OnTestCompleted (const RCPtr<LNotificationDistributor>&,
                                                                     const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LControl> keep (this);
    const auto* payload = dynamic_cast<const LWrapper<TestCompletedPayload>*> (notification->GetPayload().Get());
    if (payload == nullptr)
    {
        KZ_ASSERT (false);
        return 1;
    }
    TestEntry entry;
    if (FindCurrentRunEntry (payload->testId, payload->run, entry))
    {
        mWaitingFor.erase (entry.index);
        // The status goes out first and the log second. ShowTestLog shows the selected test, which
        // need not be the one that completed.
        SetTestStatus (entry, TestResultToStatus (payload->result));
        ShowTestLog();
    }
    return 1;
}

// Entries without an engine are skipped, so an entry found here has one; FindCurrentRunEntry
// relies on that when it calls the engine.
template <class T>
bool LTestSequenceView<T>::FindTestEntryByTestName (const StringT& testId, TestEntry& entry) const
{
    for (std::uint32_t i = 0; i < mTestEntries.GetCount(); ++i)
    {
        const TestEntry& candidate = mTestEntries.GetAtConst (i);
        if (candidate.engine != nullptr && candidate.engine->GetName() == testId)
        {
            entry = candidate;
            return true;
        }
    }
    return false;
}

// The lookup must stay ahead of the run check, since it fills in the entry whose engine is asked.
// On false the entry may hold a test all the same and must not be used.
template <class T>
bool LTestSequenceView<T>::FindCurrentRunEntry (const StringT& testId, std::uint64_t run, TestEntry& entry) const
{
    // A notice of a run that ended (a Reset, a new Start, the quit) is no
    // news, however late it comes.
    return mRunStarted && FindTestEntryByTestName (testId, entry) && entry.engine->IsCurrentRun (run);
}

template <class T>
bool LTestSequenceView<T>::FindTestEntryByStatusLabel (const RCPtr<LTestStatusMultiLookLabel>& label,
                                                       TestEntry& entry) const
{
    if (label == nullptr)
        return false;
    for (std::uint32_t i = 0; i < mTestEntries.GetCount(); ++i)
        if (mTestEntries.GetAtConst (i).statusLabel == label)
        {
            entry = mTestEntries.GetAtConst (i);
            return true;
        }
    return false;
}

template <class T>
bool LTestSequenceView<T>::FindTestEntryByButton (const RCPtr<LButton>& button, TestEntry& entry) const
{
    // Entries without a button hold a null one, so a null argument would match the first of them.
    if (button == nullptr)
        return false;
    for (std::uint32_t i = 0; i < mTestEntries.GetCount(); ++i)
        if (mTestEntries.GetAtConst (i).button == button)
        {
            entry = mTestEntries.GetAtConst (i);
            return true;
        }
    return false;
}

// The member bodies are in this source file, so other code can use only the types instantiated
// here. A new test interface needs a stage table, a GetStageTable specialisation and a line here.
template class LTestSequenceView<IIOTests>;
template class LTestSequenceView<IMediaTests>;
template class LTestSequenceView<IMemoryTest>;

} // namespace KZ
