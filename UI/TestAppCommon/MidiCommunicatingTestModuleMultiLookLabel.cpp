/*
 * Runs a step-by-step MIDI test behind a status label. Initialize loads looks and message lists,
 * then creates the client, whose callbacks only push into mReceived; OnJudgePosted later takes the
 * queue, drops ignored messages and passes the rest to ProcessMidiMessage. That method compares
 * each message with the list of the current step and moves the result from Untested through
 * Testing to Passed or Failed. SetTestResult writes the result to the parameter tree and remembers
 * it in mJudgedResult, while the look changes only when the tree calls back through SetParamValue.
 * Activate opens the connection and sends the automatic messages whenever the label becomes usable
 * on screen.
 */
#include "TestAppCommon/MidiCommunicatingTestModuleMultiLookLabel.h"

#include "ControlBase/ControlEventParams.h"
#include "ControlBase/StringTable.h"
#include "DebugTracer/DebugTracer.h"
#include "DriverCommon/MainControl.h"
#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"
#include "RootModuleEngine.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/ViewHandlerTable.h"
#include "Utilities/Storage/Buffer.h"

namespace KZ
{

// Everything is decoded and checked before the first byte is appended, so a failure leaves bytes
// as it was. "B0107F" appends the three bytes B0, 10 and 7F.
KZRESULT HexStringToBytes (IArray<signed char>& bytes, const StringT& text)
{
    if (text.IsEmpty())
        return KZ_OK;
    RCPtr<LIBuffer> buffer;
    const KZRESULT result = StringT::DecodeBinaryData (text, StringT::kHexadecimal, buffer, 0);
    // An odd number of digits is refused even if the decoder accepts it: "B01" has length 3, and 3
    // & 1 is 1, so the result is KZ_E_FAIL.
    if (result < 0 || (text.GetLength() & 1) != 0)
        return result < 0 ? result : KZ_E_FAIL;
    if (buffer == nullptr)
        return KZ_E_FAIL;
    const signed char* data = static_cast<const signed char*> (buffer->GetData());
    for (std::uint32_t i = 0; i < buffer->GetSize(); ++i)
        bytes.Add (data[i]);
    return KZ_OK;
}

namespace
{
// The list of the index into out; out is left as it was when there is none.
KZRESULT CopyList (const LMidiCommunicatingTestModuleMultiLookLabel::MessageTable& table, std::uint32_t index,
                   Array<MidiMessage>& out)
{
    // A lookup with find keeps the table unchanged; an index without a list must not come into
    // being here, because the size of the table is used as the number of steps.
    const auto found = table.find (index);
    if (found == table.end())
        return KZ_E_FAIL;
    out = found->second;
    return KZ_OK;
}
} // namespace

LMidiCommunicatingTestModuleMultiLookLabel::LMidiCommunicatingTestModuleMultiLookLabel (const RCPtr<LControl>& parent,
                                                                                        const StringT& name)
    : LTestStatusMultiLookLabel (parent, name)
{
}

LMidiCommunicatingTestModuleMultiLookLabel::~LMidiCommunicatingTestModuleMultiLookLabel()
{
    if (mClient != nullptr)
    {
        // The receiver is detached before Close, so the client no longer points at this label
        // while it shuts down and the label is being destroyed.
        mClient->SetCallbackReceiver (nullptr);
        mClient->Close();
    }
    mLabelHandler = nullptr;
}

KZRESULT LMidiCommunicatingTestModuleMultiLookLabel::Initialize()
{
    const KZRESULT result = LTestStatusMultiLookLabel::Initialize();
    if (result < 0)
    {
        KZ_ASSERT (false);
        return result;
    }
    mLabelHandler = KZ_CREATE_VIEW_HANDLER_TABLE (this);
    mCenter = GetApplicationNotificationCenter();
    if (mCenter != nullptr)
    {
        KZ_ADD_VIEW_HANDLER (mLabelHandler, &LMidiCommunicatingTestModuleMultiLookLabel::OnShowStatePosted,
                             RCPtr<LNotificationDistributor> (mCenter), kShowStateNotification);
        KZ_ADD_VIEW_HANDLER (mLabelHandler, &LMidiCommunicatingTestModuleMultiLookLabel::OnJudgePosted,
                             RCPtr<LNotificationDistributor> (mCenter), kJudgeNotification);
    }
    ReadCreateParams();
    // The lists are filled before the client exists, so no message can arrive ahead of what it is
    // to be compared with.
    if (const RCPtr<LStringTable> table = GetStringTable())
        ReadStringTable (*table);
    mClient = LMidiClient::Create (GetCapturePortName(), GetRenderPortName(),
                                   RCPtr<LMidiClientCallbackReceiver> (this));
    if (mClient == nullptr)
        ThrowNullPointerAt ("Failed to create MIDI client : ", __FILE__, __LINE__);
    // The label counts what came while its page listened: in input order.
    mClient->ListenInInputOrder();
    // The client's receiver points back here; RemoveContainedReferences undoes it.
    AdjustContainedRefCount (1);
    // Remembers that the count was raised, so RemoveContainedReferences lowers it once even if it
    // is called again, and not at all if Initialize ended early.
    mCountsContainedReference = true;
    return result;
}

// Looks that are not given are derived from the all-on look. With ALL_LED_ON_LOOK 9 and nothing
// else, the off look becomes 8 and the cycle runs from 9 to 9. With an all-on look of 0 there is
// no look before it, so the off look keeps its default of 4.
void LMidiCommunicatingTestModuleMultiLookLabel::ReadCreateParams()
{
    StringT text;
    if (GetCreateParam ("ALL_LED_ON_LOOK", text))
        mAllLedOnLook = text.ToInt();
    if (GetCreateParam ("ALL_LED_OFF_LOOK", text))
        mAllLedOffLook = text.ToInt();
    else if (mAllLedOnLook != 0)
        mAllLedOffLook = mAllLedOnLook - 1;
    StringT start, end;
    // The cycle needs both ends; if just one is given it is disregarded and the cycle shrinks to
    // the all-on look.
    if (GetCreateParam ("CYCLED_LED_START_LOOK", start) && GetCreateParam ("CYCLED_LED_END_LOOK", end))
    {
        mCycledLedStartLook = start.ToInt();
        mCycledLedEndLook = end.ToInt();
    }
    else
    {
        mCycledLedStartLook = mAllLedOnLook;
        mCycledLedEndLook = mAllLedOnLook;
    }
}

void LMidiCommunicatingTestModuleMultiLookLabel::ReadStringTable (const LStringTable& table)
{
    enum Group
    {
        midiOut,
        midiIn,
        autoOut,
        ignoreSpecific,
        ignorePrefix
    };
    const std::pair<const char*, Group> groups[] = {
        { "MIDIOUT_", midiOut },
        { "MIDIIN_", midiIn },
        { "AUTO_MIDIOUT_", autoOut },
        { "MIDI_TEST_MESSAGE_IGNORE_SPECIFIC", ignoreSpecific },
        { "MIDI_TEST_MESSAGE_IGNORE_PREFIX", ignorePrefix },
    };
    // The index restarts at 0 for each prefix and counts accepted entries in the order the table
    // returns them, not the number in their names. If the second of three "MIDIIN_" entries is
    // broken, the first and third become steps 0 and 1, leaving no gap in the sequence.
    for (const auto& [prefix, group] : groups)
    {
        StringPairArray entries;
        table.GetEntriesWithPrefix (prefix, entries);
        std::uint32_t index = 0;
        for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
        {
            const Pair<StringT, StringT>& entry = entries.GetAtConst (i);
            MidiMessage bytes;
            if (HexStringToBytes (bytes, entry.second) < 0)
            {
                // A broken entry would otherwise become a message nobody sends or expects.
                gDebugTracer.LogLine (1, "LMidiCommunicatingTestModuleMultiLookLabel %s: %s is no hexadecimal MIDI message",
                                      GetName().GetCString(), entry.first.GetCString());
                continue;
            }
            switch (group)
            {
                case midiOut: AddMidiOutMessage (index, bytes); break;
                case midiIn: AddMidiInMessage (index, bytes); break;
                case autoOut: mAutoOut.Add (bytes); break;
                case ignoreSpecific: mIgnoreSpecific.Add (bytes); break;
                case ignorePrefix: AddIgnorePrefix (bytes); break;
            }
            ++index;
        }
    }
}

KZRESULT LMidiCommunicatingTestModuleMultiLookLabel::RemoveContainedReferences()
{
    // The client lets go of the label first, which is the reference that the count below stands
    // for.
    if (mClient != nullptr)
        mClient->SetCallbackReceiver (nullptr);
    if (mCountsContainedReference)
    {
        mCountsContainedReference = false;
        AdjustContainedRefCount (-1);
    }
    return LTestStatusMultiLookLabel::RemoveContainedReferences();
}

NotificationHandlerResultCode LMidiCommunicatingTestModuleMultiLookLabel::OnNotification (
    const RCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification)
{
    return DispatchAtLevel<LTestStatusMultiLookLabel> (*this, mLabelHandler, sender, notification);
}

KZRESULT LMidiCommunicatingTestModuleMultiLookLabel::UnregisterNotification (const RCPtr<LNotificationDistributor>& sender,
                                                                             const char* name)
{
    return UnregisterAtLevel<LTestStatusMultiLookLabel> (*this, mLabelHandler, sender, name);
}

void LMidiCommunicatingTestModuleMultiLookLabel::RequestStateShown()
{
    // The flag is set after the state changed and cleared before it is read,
    // so a change is either seen by the pending run or posts a new one.
    if (mStateShowPending.exchange (true))
        return;
    // If nothing could be posted, no run will come to clear the flag, so it is cleared here;
    // otherwise every later request would return early.
    if (mCenter == nullptr || mCenter->Post (LNotification::Create (kShowStateNotification)) < 0)
        mStateShowPending.store (false);
}

NotificationHandlerResultCode LMidiCommunicatingTestModuleMultiLookLabel::OnShowStatePosted (
    const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&)
{
    if (mStateShowPending.exchange (false))
        ShowState();
    // The other labels handle the same name.
    return 0;
}

NotificationHandlerResultCode LMidiCommunicatingTestModuleMultiLookLabel::OnJudgePosted (
    const RCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&)
{
    // Holds the label for the whole loop, because judging writes results through the main control
    // and the code that reacts to them could release it.
    RCPtr<LControl> keep (this);
    // Each came while the input was on: the page may have turned it off since.
    for (const MidiMessage& message : mReceived.Take())
        if (! IsIgnoredMessage (message))
            ProcessMidiMessage (message);
    // The other labels handle the same name.
    return 0;
}

// Acts on flags that change, not on their level. From 0x400 to 0xC00 only the showing flag is new,
// so the label activates if it is also enabled. When both turn on together, the first branch that
// applies activates once and the else-if keeps the second from sending the automatic messages
// again.
void LMidiCommunicatingTestModuleMultiLookLabel::OnConditionsChanged (const RCPtr<LConditionsParam>& param)
{
    LTestStatusMultiLookLabel::OnConditionsChanged (param);
    if (param == nullptr)
        return;
    const std::uint32_t before = param->oldConditions;
    const std::uint32_t after = param->newConditions;
    const bool enabledSet = (after & kEnabledFlag) != 0 && (before & kEnabledFlag) == 0;
    const bool showingSet = (after & kShowingFlag) != 0 && (before & kShowingFlag) == 0;
    const bool enabledCleared = (after & kEnabledFlag) == 0 && (before & kEnabledFlag) != 0;
    const bool showingCleared = (after & kShowingFlag) == 0 && (before & kShowingFlag) != 0;
    if (enabledSet && IsShowing (true))
        Activate();
    else if (showingSet && IsEnabled (true))
        Activate();
    else if (enabledCleared || showingCleared)
        Deactivate();
}

KZRESULT LMidiCommunicatingTestModuleMultiLookLabel::OnAttachedToWindow()
{
    // OnConditionsChanged reacts only to a flag turning on, so a label that is attached with both
    // already set is activated here.
    if (IsShowing (true) && IsEnabled (true))
        Activate();
    return LTestStatusMultiLookLabel::OnAttachedToWindow();
}

int LMidiCommunicatingTestModuleMultiLookLabel::GetLookForState (ITestModule::TestResult state)
{
    switch (state)
    {
        case Untested: return 0;
        case Failed: return 1;
        case Passed: return 2;
        case Testing:
        case Inconclusive: return 3;
    }
    KZ_ASSERT (false);
    return 0;
}

void LMidiCommunicatingTestModuleMultiLookLabel::SetEnableMidiInput (bool enable)
{
    mMidiInputEnabled.store (enable);
    // The queue's listening state changes before the client's capture. When turning on, the window
    // is open before the first captured message can come; when turning off, messages that arrive
    // afterwards are refused while those already queued are still judged.
    mReceived.SetListening (enable);
    gDebugTracer.LogLine (-1, "LMidiCommunicatingTestModuleMultiLookLabel %s SetEnableMidiInput(%s)",
                          GetName().GetCString(), enable ? "true" : "false");
    if (mClient != nullptr)
        mClient->EnableCapture (enable);
}

ParamDescriptor LMidiCommunicatingTestModuleMultiLookLabel::ResultDescriptor() const
{
    ParamDescriptor descriptor;
    descriptor.id = static_cast<std::uint32_t> (GetFirstParamID());
    return descriptor;
}

std::int32_t LMidiCommunicatingTestModuleMultiLookLabel::SetParamValue (const ParamDescriptor& descriptor,
                                                                        const Variant& value, bool)
{
    return OnParamValueChanged (descriptor, value);
}

std::int32_t LMidiCommunicatingTestModuleMultiLookLabel::OnParamValueChanged (const ParamDescriptor& descriptor,
                                                                              const Variant& value)
{
    // Another parameter's ID leaves the look alone, but the notification below goes out in either
    // case. It carries an empty value, so listeners fetch the result through GetTestResult.
    if (descriptor.id == static_cast<std::uint32_t> (GetFirstParamID()))
        SelectLook (GetLookForState (static_cast<TestResult> (value.GetInt8())));
    NotifyTestResult (Variant());
    return 0;
}

ITestModule::TestResult LMidiCommunicatingTestModuleMultiLookLabel::GetTestResult()
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    if (engine == nullptr)
    {
        KZ_ASSERT (false);
        return static_cast<TestResult> (kNoEngineResult);
    }
    Variant value;
    engine->GetParamValue (ResultDescriptor(), value);
    return static_cast<TestResult> (value.GetInt8());
}

// Without a main control nothing is written and mJudgedResult keeps its earlier value, so the test
// does not move on to a result that the tree never received.
void LMidiCommunicatingTestModuleMultiLookLabel::SetTestResult (ITestModule::TestResult result)
{
    const RCPtr<LMainControl> main = FindMainControl (*this);
    if (main == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    main->OnValueChangedInternal (ResultDescriptor(), Variant (static_cast<std::int8_t> (result)), 2);
    // A tree without its device refuses the write: the test then keeps going
    // by what the tree holds.
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    const bool taken = engine != nullptr && engine->GetConnectionState() == LRootModuleEngine::kConnected;
    // Storing kNoJudgedResult makes GetJudgedResult ask the tree again. While connected, the
    // written result counts at once, so the next message in the same batch is judged by it before
    // the device has reported back.
    mJudgedResult.store (taken ? static_cast<int> (result) : kNoJudgedResult);
}

ITestModule::TestResult LMidiCommunicatingTestModuleMultiLookLabel::GetJudgedResult()
{
    const int judged = mJudgedResult.load();
    return judged == kNoJudgedResult ? GetTestResult() : static_cast<TestResult> (judged);
}

void LMidiCommunicatingTestModuleMultiLookLabel::FailTest (const StringT& reason, const MidiMessage& message)
{
    gDebugTracer.LogLine (1, "LMidiCommunicatingTestModuleMultiLookLabel %s Failed: %s %s", GetName().GetCString(),
                          MidiMessageToHexString (message).GetCString(), reason.GetCString());
    // The virtual SetTestResult is used, so a derived class that overrides it also sees failures.
    SetTestResult (Failed);
}

void LMidiCommunicatingTestModuleMultiLookLabel::ResetTestResult()
{
    // The queue is emptied first, so messages from the previous run are not compared with step 0
    // of the new one.
    mReceived.Clear();
    SetTestResult (Untested);
    SetCurrentStep (0);
    if (IsShowing (true))
        ConnectMidiClient();
}

KZRESULT LMidiCommunicatingTestModuleMultiLookLabel::GetMidiOutMessages (std::uint32_t index, Array<MidiMessage>& out) const
{
    return CopyList (mMidiOut, index, out);
}

void LMidiCommunicatingTestModuleMultiLookLabel::AddMidiOutMessage (std::uint32_t index, const IArray<signed char>& bytes)
{
    // The index operator creates the list on first use. Several messages may share an index, and
    // SendMidiOutMessages sends them together in the order they were added.
    mMidiOut[index].Add (MidiMessage (bytes));
}

std::uint32_t LMidiCommunicatingTestModuleMultiLookLabel::GetMidiOutCount() const
{
    return static_cast<std::uint32_t> (mMidiOut.size());
}

KZRESULT LMidiCommunicatingTestModuleMultiLookLabel::GetMidiInMessages (std::uint32_t step, Array<MidiMessage>& out) const
{
    return CopyList (mMidiIn, step, out);
}

// Messages added to the same step are alternatives: one match is enough to complete the step. To
// demand messages one after another, give them successive steps.
void LMidiCommunicatingTestModuleMultiLookLabel::AddMidiInMessage (std::uint32_t step, const IArray<signed char>& bytes)
{
    mMidiIn[step].Add (MidiMessage (bytes));
}

// Counts steps, not messages, and ProcessMidiMessage takes it as the step after the last. Steps
// must therefore run from 0 without gaps: with lists for 0 and 2 only, the test reaches step 1,
// finds no list there and fails on the next message that is not ignored.
std::uint32_t LMidiCommunicatingTestModuleMultiLookLabel::GetMidiInCount() const
{
    return static_cast<std::uint32_t> (mMidiIn.size());
}

void LMidiCommunicatingTestModuleMultiLookLabel::AddIgnorePrefix (const IArray<signed char>& bytes)
{
    mIgnorePrefix.Add (MidiMessage (bytes));
}

bool LMidiCommunicatingTestModuleMultiLookLabel::MatchesMidiInMessage (std::uint32_t step, const MidiMessage& message) const
{
    const auto found = mMidiIn.find (step);
    if (found == mMidiIn.end())
        return false;
    const Array<MidiMessage>& expected = found->second;
    for (std::uint32_t i = 0; i < expected.GetCount(); ++i)
    {
        const MidiMessage& e = expected.GetAtConst (i);
        // Besides equal bytes, a message that IsNoteOffEquivalent accepts as the expected one
        // counts as a match.
        if (message.IsEqual (e) || IsNoteOffEquivalent (message, e))
            return true;
    }
    return false;
}

bool LMidiCommunicatingTestModuleMultiLookLabel::MatchesAsPrefix (const MidiMessage& message, const MidiMessage& prefix)
{
    // Works on a copy because SetCount changes the length. With prefix B0 10, the message B0 10 7F
    // is cut to B0 10 and matches. With prefix B0 00, the single byte B0 is padded to B0 00 and
    // matches too.
    MidiMessage copy (message);
    copy.SetCount (prefix.GetCount()); // cut, or extended with zero bytes
    return copy.IsEqual (prefix);
}

// Specific entries must equal the whole message, while prefixes compare only its beginning. A
// message found here never reaches ProcessMidiMessage, so it can neither complete a step nor fail
// a running test.
bool LMidiCommunicatingTestModuleMultiLookLabel::IsIgnoredMessage (const MidiMessage& message) const
{
    for (std::uint32_t i = 0; i < mIgnoreSpecific.GetCount(); ++i)
        if (mIgnoreSpecific.GetAtConst (i).IsEqual (message))
            return true;
    for (std::uint32_t i = 0; i < mIgnorePrefix.GetCount(); ++i)
        if (MatchesAsPrefix (message, mIgnorePrefix.GetAtConst (i)))
            return true;
    return false;
}

KZRESULT LMidiCommunicatingTestModuleMultiLookLabel::ConnectMidiClient()
{
    if (mClient == nullptr)
        return KZ_E_FAIL;
    // Filter and capture state are set before Open, so they already apply when the first message
    // comes in. Capture follows whether the label is showing, not mMidiInputEnabled; whether a
    // message is kept is decided separately by mReceived.
    mClient->SetMessageFilter (mPrefixFilter);
    mClient->EnableCapture (IsShowing (true));
    return mClient->Open();
}

void LMidiCommunicatingTestModuleMultiLookLabel::DisconnectMidiClient()
{
    if (mClient != nullptr)
        mClient->Close();
}

// Both ends belong to the cycle, hence the + 1: looks 3 to 6 give 4, and equal ends give 1. A
// result of -1 means there is no usable cycle, either because the off look is negative or because
// the ends are reversed.
int LMidiCommunicatingTestModuleMultiLookLabel::GetCycledLedLookCount() const
{
    if (mAllLedOffLook < 0)
        return -1;
    if (mCycledLedEndLook < mCycledLedStartLook)
    {
        KZ_ASSERT (false);
        return -1;
    }
    return mCycledLedEndLook - mCycledLedStartLook + 1;
}

void LMidiCommunicatingTestModuleMultiLookLabel::Activate()
{
    // Connecting comes first, because the automatic messages below go out through the same client.
    // They are sent again at each activation, not just the first.
    ConnectMidiClient();
    if (mClient == nullptr)
        return;
    for (std::uint32_t i = 0; i < mAutoOut.GetCount(); ++i)
        mClient->RenderMessage (mAutoOut.GetAtConst (i));
}

void LMidiCommunicatingTestModuleMultiLookLabel::OnMidiMessage (const MidiMessage& message, std::uint32_t)
{
    mReceived.Push (message);
}

void LMidiCommunicatingTestModuleMultiLookLabel::OnMidiMessageArrived (const MidiMessage& message, std::uint32_t,
                                                                       std::uint64_t arrival)
{
    mReceived.Push (message, arrival);
}

// With two steps, a match of step 0 turns Untested into Testing and moves to step 1; a match there
// moves to step 2, which equals the list count, and gives Passed. A message that does not match is
// ignored while the test is Untested and fails it once it is Testing. After Passed or Failed,
// further messages change nothing until a reset.
KZRESULT LMidiCommunicatingTestModuleMultiLookLabel::ProcessMidiMessage (const MidiMessage& message)
{
    const TestResult result = GetJudgedResult();
    if (result == Failed || result == Passed || mMidiIn.empty())
        return KZ_OK;
    const std::uint32_t step = GetCurrentStep();
    if (MatchesMidiInMessage (step, message))
    {
        if (result == Untested)
            SetTestResult (mMidiIn.size() == 1 ? Passed : Testing);
        SetCurrentStep (step + 1);
        // The result is read again because the write above may have just changed it; the value
        // read at the start would still be Untested after the first match.
        if (GetJudgedResult() == Testing && GetCurrentStep() == mMidiIn.size())
            SetTestResult (Passed);
    }
    else if (result == Testing)
        FailTest (StringT::Format ("matches no message of step %u", static_cast<unsigned> (step)), message);
    return KZ_OK;
}

// Initialize calls this and GetRenderPortName when it creates the client, so an override must be
// able to answer by then.
StringT LMidiCommunicatingTestModuleMultiLookLabel::GetCapturePortName() const
{
    return MidiPortBindingTable::GetInstance().Find (0, -1).capturePortName;
}

StringT LMidiCommunicatingTestModuleMultiLookLabel::GetRenderPortName() const
{
    return MidiPortBindingTable::GetInstance().Find (0, -1).renderPortName;
}

void LMidiCommunicatingTestModuleMultiLookLabel::SetMessageFilter (const RCPtr<LIMidiFilterByIncludePrefixList>& filter)
{
    // The filter is kept so that ConnectMidiClient can set it again at each connection. A call
    // before Initialize only stores it, since there is no client yet.
    mPrefixFilter = RCPtr<LIMidiFilterByIncludePrefixList> (dynamic_cast<LMidiFilterByIncludePrefixList*> (filter.Get()));
    if (mClient != nullptr)
        mClient->SetMessageFilter (filter);
}

KZRESULT LMidiCommunicatingTestModuleMultiLookLabel::SendMidiOutMessages (std::uint32_t index)
{
    const auto found = mMidiOut.find (index);
    // A missing list, an empty one and a missing client give the same failure, before anything is
    // sent.
    if (found == mMidiOut.end() || found->second.GetCount() == 0 || mClient == nullptr)
        return KZ_E_FAIL;
    KZRESULT result = KZ_OK;
    for (std::uint32_t i = 0; i < found->second.GetCount(); ++i)
    {
        result = mClient->RenderMessage (found->second.GetAtConst (i));
        // Sending stops at the first failure, and its code is returned. The messages before it
        // have already gone out, so calling again repeats them.
        if (result < 0)
            break;
    }
    return result;
}

} // namespace KZ
