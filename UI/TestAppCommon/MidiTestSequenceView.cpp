/*
 * Runs test pages on which labels wait for set MIDI messages from a control board. Bindings tie a
 * control path to the messages of its test steps; GetChildTestModules finds the labels, loads them
 * from the bindings and has the input filter rebuilt. Gaining focus sends out the label states,
 * applies the filter and turns input and the monitor on, while losing focus turns them off again.
 * The order of mLabels is the binding order, and the index getters rely on it. Specializations
 * supply what differs between switches, pots and encoders.
 */
#include "TestAppCommon/MidiTestSequenceView.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "System/KeyUtils.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/MidiMonitorPanel.h"
#include "TestAppCommon/UIUtils.h"

namespace KZ
{

namespace
{
constexpr std::int32_t kControlBoardPortKind = 1;
constexpr int kNoteOn = 0x90;
constexpr int kControlChange = 0xB0;

// Bytes are stored as signed char, so 0x90 is held as -112; compare against bytes converted the
// same way.
MidiMessage MessageOf (std::initializer_list<int> bytes)
{
    MidiMessage message;
    for (int byte : bytes)
        message.Add (static_cast<signed char> (byte));
    return message;
}

// The message without its last byte: a prefix that passes every value of it.
MidiMessage WithoutLastByte (const MidiMessage& message)
{
    // Writing i + 1 < count instead of i < count - 1 keeps an empty message from wrapping the
    // unsigned count round; it gives an empty prefix.
    MidiMessage prefix;
    for (std::uint32_t i = 0; i + 1 < message.GetCount(); ++i)
        prefix.Add (message.GetAtConst (i));
    return prefix;
}

StringArrayT PathOf (std::initializer_list<const char*> names)
{
    StringArrayT path;
    for (const char* name : names)
        path.Add (name);
    return path;
}

// Wraps a message as a test step, because a binding holds a list of messages for each step.
Array<MidiMessage> One (const MidiMessage& message)
{
    Array<MidiMessage> list;
    list.Add (message);
    return list;
}
} // namespace

// Makes a two-step binding in which polarity sets the order. Kind 0, polarity 0 and number 14 give
// 90 0E 7F for step 0 and 90 0E 00 for step 1; polarity 1 swaps them. An unknown kind is asserted
// and goes on as a note, an unknown polarity as 0.
MidiInputTestBinding MakeSwitchBinding (const StringArrayT& controlPath, int kind, int polarity, int number)
{
    int status = kNoteOn;
    if (kind == 1)
        status = kControlChange;
    else if (kind != 0)
        KZ_ASSERT (false);
    if (polarity != 0 && polarity != 1)
    {
        KZ_ASSERT (false);
        polarity = 0;
    }
    const MidiMessage pressed = MessageOf ({ status, number, 0x7F });
    const MidiMessage released = MessageOf ({ status, number, 0x00 });
    MidiInputTestBinding binding;
    binding.controlPath = controlPath;
    binding.midiIn.Add (One (polarity == 0 ? pressed : released));
    binding.midiIn.Add (One (polarity == 0 ? released : pressed));
    return binding;
}

// Makes a single step with one message per channel. The messages have no value byte, so number
// 0x11 on channel 0 is B0 11 and stands for every position of the pot. A channel must lie in 0 to
// 15, since it is or-ed into the low four bits of the status byte.
MidiInputTestBinding MakePotBinding (const StringArrayT& controlPath, int number, std::initializer_list<int> channels)
{
    MidiInputTestBinding binding;
    binding.controlPath = controlPath;
    Array<MidiMessage> step;
    for (int channel : channels)
        step.Add (MessageOf ({ kControlChange | channel, number }));
    binding.midiIn.Add (step);
    // Note-on and note-off on channel 0 are handed to the label as prefixes to ignore.
    binding.ignorePrefixes.Add (MessageOf ({ 0x90 }));
    binding.ignorePrefixes.Add (MessageOf ({ 0x80 }));
    return binding;
}

// The push encoder has note 14 and the foot switches have notes 0 to 11 in array order. Adding or
// removing an entry also means changing the loop bound and the expected module count.
template <>
Array<MidiInputTestBinding> LMidiTestSequenceView<ISwitchesTest>::GetMidiInputTestBindings()
{
    static const char* const kFootSwitches[] = { "footSwitch01", "footSwitch02", "footSwitch03", "footSwitch04",
                                                 "footSwitch05", "footSwitch06", "footSwitch07", "footSwitch08",
                                                 "footSwitch09", "footSwitch10", "footSwitch11", "footSwitch12" };
    Array<MidiInputTestBinding> bindings;
    bindings.Add (MakeSwitchBinding (PathOf ({ "pushEncoder" }), 0, 0, 14));
    for (int i = 0; i < 12; ++i)
        bindings.Add (MakeSwitchBinding (PathOf ({ "footSwitchGroup", kFootSwitches[i] }), 0, 0, i));
    return bindings;
}

template <>
Array<MidiInputTestBinding> LMidiTestSequenceView<IPotsTest>::GetMidiInputTestBindings()
{
    Array<MidiInputTestBinding> bindings;
    bindings.Add (MakePotBinding (PathOf ({ "potExpressionPedal" }), 0x11, { 0 }));
    bindings.Add (MakePotBinding (PathOf ({ "potMaster" }), 0x12, { 0 }));
    bindings.Add (MakePotBinding (PathOf ({ "potPhones" }), 0x13, { 0 }));
    return bindings;
}

// The message is controller 3 without a value byte, and its single step has no counterpart for a
// release.
template <>
Array<MidiInputTestBinding> LMidiTestSequenceView<IEncodersTest>::GetMidiInputTestBindings()
{
    MidiInputTestBinding encoder;
    encoder.controlPath = PathOf ({ "encoder1" });
    encoder.midiIn.Add (One (MessageOf ({ kControlChange, 0x03 })));
    Array<MidiInputTestBinding> bindings;
    bindings.Add (encoder);
    return bindings;
}

// These counts must match the bindings above, here 1 push encoder and 12 foot switches.
// GetChildTestModules asserts on a difference, which also shows up a control missing from the
// layout.
template <>
std::uint32_t LMidiTestSequenceView<ISwitchesTest>::GetExpectedModuleCount() { return 13; }
template <>
std::uint32_t LMidiTestSequenceView<IPotsTest>::GetExpectedModuleCount() { return 3; }
template <>
std::uint32_t LMidiTestSequenceView<IEncodersTest>::GetExpectedModuleCount() { return 1; }

// The filter object is made once and kept; UpdateMidiInputFilter replaces its prefixes and not the
// object, so it must exist before GetChildTestModules runs.
template <class T>
LMidiTestSequenceView<T>::LMidiTestSequenceView (const RCPtr<LControl>& parent, const StringT& name)
    : LTestModuleView (parent, name), mMidiFilter (LMidiFilterByIncludePrefixList::Create().Get())
{
}

template <class T>
LMidiTestSequenceView<T>::~LMidiTestSequenceView()
{
    mMidiFilter = nullptr;
    mMidiClient = nullptr;
    mLabels.RemoveAll();
}

// Opens the board's ports with this view as the receiver. The result is the base class's alone:
// without a client the page still comes up.
template <class T>
KZRESULT LMidiTestSequenceView<T>::Initialize()
{
    const KZRESULT result = LTestModuleView::Initialize();
    if (result < 0)
        return result;
    const MidiPortBinding binding = MidiPortBindingTable::GetInstance().Find (kControlBoardPortKind, 0);
    mMidiClient = LMidiClient::Create (binding.capturePortName, binding.renderPortName,
                                       RCPtr<LMidiClientCallbackReceiver> (this));
    if (mMidiClient != nullptr)
    {
        // The client refers back to this page, so that counts as a contained reference. The flag
        // remembers that RemoveContainedReferences has to give it back.
        AdjustContainedRefCount (1);
        mClientHoldsPage = true;
        mMidiClient->Open();
    }
    // Labels start deaf to MIDI; OnConditionsChanged turns their input on when the page gains
    // focus.
    for (std::uint32_t i = 0; i < mLabels.GetCount(); ++i)
        mLabels.GetAt (i)->SetEnableMidiInput (false);
    return result;
}

// Fills out and mLabels afresh from the bindings, in the same order. A path that leads to no label
// of the right class is asserted and skipped, so later modules move up one index.
template <class T>
void LMidiTestSequenceView<T>::GetChildTestModules (RCPtrArray<ITestModule>& out)
{
    out.RemoveAll();
    mLabels.RemoveAll();
    const Array<MidiInputTestBinding> bindings = GetMidiInputTestBindings();
    for (std::uint32_t b = 0; b < bindings.GetCount(); ++b)
    {
        const MidiInputTestBinding& binding = bindings.GetAtConst (b);
        const RCPtr<LControl> control = FindControlByPath (RCPtr<LControl> (this), binding.controlPath);
        const RCPtr<LMidiCommunicatingTestModuleMultiLookLabel> label (
            dynamic_cast<LMidiCommunicatingTestModuleMultiLookLabel*> (control.Get()));
        if (label == nullptr)
        {
            KZ_ASSERT (false);
            continue;
        }
        out.Add (RCPtr<ITestModule> (label.Get()));
        mLabels.Add (label);
        // The outer index of midiIn is the test step, and a step may hold several messages, as
        // with a pot on more than one channel.
        for (std::uint32_t step = 0; step < binding.midiIn.GetCount(); ++step)
            for (std::uint32_t m = 0; m < binding.midiIn.GetAtConst (step).GetCount(); ++m)
                label->AddMidiInMessage (step, binding.midiIn.GetAtConst (step).GetAtConst (m));
        for (std::uint32_t m = 0; m < binding.ignorePrefixes.GetCount(); ++m)
            label->AddIgnorePrefix (binding.ignorePrefixes.GetAtConst (m));
        // Set 0 is sent for an untested label and set 1 for a passed one. The bindings made in
        // this file leave both empty.
        for (std::uint32_t m = 0; m < binding.midiOut0.GetCount(); ++m)
            label->AddMidiOutMessage (0, binding.midiOut0.GetAtConst (m));
        for (std::uint32_t m = 0; m < binding.midiOut1.GetCount(); ++m)
            label->AddMidiOutMessage (1, binding.midiOut1.GetAtConst (m));
    }
    // Has to follow the loop, because the prefixes are read back from the messages the labels were
    // just given.
    UpdateMidiInputFilter();
    if (out.GetCount() != GetExpectedModuleCount())
        KZ_ASSERT (false);
}

// Cuts the value byte off each expected message, so the press 90 0E 7F and the release 90 0E 00
// both yield the prefix 90 0E and any value of that note passes.
template <class T>
void LMidiTestSequenceView<T>::UpdateMidiInputFilter()
{
    Array<MidiMessage> prefixes;
    for (std::uint32_t i = 0; i < mLabels.GetCount(); ++i)
    {
        const RCPtr<LMidiCommunicatingTestModuleMultiLookLabel>& label = mLabels.GetAt (i);
        for (std::uint32_t step = 0; step < label->GetMidiInCount(); ++step)
        {
            Array<MidiMessage> messages;
            label->GetMidiInMessages (step, messages);
            for (std::uint32_t m = 0; m < messages.GetCount(); ++m)
                prefixes.Add (WithoutLastByte (messages.GetAtConst (m)));
        }
    }
    mMidiFilter->SetPrefixes (prefixes);
}

// Pot messages already lack their value byte, so they serve as prefixes whole. Cutting B0 11 once
// more would leave B0 and let every controller on channel 0 through. The labels also receive the
// filter here, without waiting for focus.
template <>
void LMidiTestSequenceView<IPotsTest>::UpdateMidiInputFilter()
{
    Array<MidiMessage> prefixes;
    for (std::uint32_t i = 0; i < mLabels.GetCount(); ++i)
    {
        const RCPtr<LMidiCommunicatingTestModuleMultiLookLabel>& label = mLabels.GetAt (i);
        for (std::uint32_t step = 0; step < label->GetMidiInCount(); ++step)
        {
            Array<MidiMessage> messages;
            label->GetMidiInMessages (step, messages);
            for (std::uint32_t m = 0; m < messages.GetCount(); ++m)
                prefixes.Add (messages.GetAtConst (m));
        }
    }
    mMidiFilter->SetPrefixes (prefixes);
    for (std::uint32_t i = 0; i < mLabels.GetCount(); ++i)
        mLabels.GetAt (i)->SetMessageFilter (mMidiFilter);
}

// Brings the board in line with the results so far. A label that is neither passed nor untested
// gets no message.
template <class T>
void LMidiTestSequenceView<T>::SendStateOfLabels()
{
    for (std::uint32_t i = 0; i < mLabels.GetCount(); ++i)
    {
        const RCPtr<LMidiCommunicatingTestModuleMultiLookLabel>& label = mLabels.GetAt (i);
        const ITestModule::TestResult result = label->GetTestResult();
        if (result == ITestModule::Passed)
            label->SendMidiOutMessages (1);
        else if (result == ITestModule::Untested)
            label->SendMidiOutMessages (0);
    }
}

// Reaches the monitor through the interface and needs the concrete panel, as the cast shows; a
// monitor of another class is left alone.
template <class T>
void LMidiTestSequenceView<T>::SetListening (bool listening)
{
    const RCPtr<IMidiMonitor> monitor = GetMidiMonitor();
    if (LMidiMonitorPanel* panel = dynamic_cast<LMidiMonitorPanel*> (monitor.Get()))
        panel->SetListening (listening);
}

template <class T>
void LMidiTestSequenceView<T>::OnConditionsChanged (const RCPtr<LConditionsParam>& conditions)
{
    // Holds a reference to the view for the whole call, so that nothing done below can destroy it
    // before the base class has been called.
    RCPtr<LControl> keep (this);
    if (conditions != nullptr)
    {
        // If one change reports both a gain and a loss, the gain wins. The filter is set before
        // input is enabled, so a label does not start taking messages unfiltered.
        if (conditions->GainedFocus() || conditions->GainedContainsFocus())
        {
            SendStateOfLabels();
            if (mMidiClient != nullptr)
                mMidiClient->SetMessageFilter (mMidiFilter);
            for (std::uint32_t i = 0; i < mLabels.GetCount(); ++i)
            {
                mLabels.GetAt (i)->SetMessageFilter (mMidiFilter);
                mLabels.GetAt (i)->SetEnableMidiInput (true);
            }
            SetListening (true);
        }
        else if (conditions->LostFocus() || conditions->LostContainsFocus())
        {
            // Sends set 0 whatever the result, so a passed label's state is not left on the board;
            // SendStateOfLabels restores it on the next gain of focus.
            for (std::uint32_t i = 0; i < mLabels.GetCount(); ++i)
            {
                mLabels.GetAt (i)->SendMidiOutMessages (0);
                mLabels.GetAt (i)->SetEnableMidiInput (false);
            }
            SetListening (false);
        }
    }
    LTestModuleView::OnConditionsChanged (conditions);
}

// Sends the changed label's new state to the board, but only while the page is showing; otherwise
// the next gain of focus sends it. The base class is told of the result in either case, also for a
// child not in mLabels.
template <class T>
void LMidiTestSequenceView<T>::OnChildTestResult (const RCPtr<ITestModule>& child)
{
    for (std::uint32_t i = 0; i < mLabels.GetCount(); ++i)
    {
        const RCPtr<LMidiCommunicatingTestModuleMultiLookLabel>& label = mLabels.GetAt (i);
        // Both sides are compared as ITestModule pointers, since the address of that base can
        // differ from the label's own.
        if (static_cast<ITestModule*> (label.Get()) != child.Get())
            continue;
        if (IsShowing (false))
        {
            const ITestModule::TestResult result = label->GetTestResult();
            if (result == ITestModule::Passed)
                label->SendMidiOutMessages (1);
            else if (result == ITestModule::Untested)
                label->SendMidiOutMessages (0);
        }
        break;
    }
    LTestModuleView::OnChildTestResult (child);
}

// Goes straight to LPanel and passes over LTestModuleView.
template <class T>
KZRESULT LMidiTestSequenceView<T>::ProcessKey (const RCPtr<LKeyParam>& key)
{
    return LPanel::ProcessKey (key);
}

// Ends Ctrl+Tab and Enter here by returning KZ_OK, and turns a plain Tab into Ctrl+Tab for LPanel.
// The Ctrl+Tab test comes before that change, so the converted key is passed on and not swallowed.
template <>
KZRESULT LMidiTestSequenceView<ISwitchesTest>::ProcessKey (const RCPtr<LKeyParam>& key)
{
    static const KeyCode kCtrlTab = KeyCode::VirtualKey (VKEY_TAB, KeyCode::kFlagCtrl);
    static const KeyCode kEnter = KeyCode::VirtualKey (VKEY_RETURN);
    static const KeyCode kTab = KeyCode::VirtualKey (VKEY_TAB);
    if (key == nullptr)
        return LPanel::ProcessKey (key);
    // The foot switches type Enter and Tab on the board's keyboard side: they
    // must not leave the page while it is being tested.
    if (key->key.code == kCtrlTab.code)
    {
        gDebugTracer.LogLine (-1, "LMidiTestSequenceView<ISwitchesTest>::ProcessKey handled Ctrl+Tab");
        return KZ_OK;
    }
    if (key->key.code == kEnter.code)
    {
        gDebugTracer.LogLine (-1, "LMidiTestSequenceView<ISwitchesTest>::ProcessKey handled Enter");
        return KZ_OK;
    }
    if (key->key.code == kTab.code)
    {
        // Resets the whole key before setting the code, so nothing of the original Tab remains.
        // The caller's parameter object is changed, not a copy.
        key->key = KeyCode();
        key->key.code = kCtrlTab.code;
        gDebugTracer.LogLine (-1, "LMidiTestSequenceView<ISwitchesTest>::ProcessKey handled Tab");
    }
    return LPanel::ProcessKey (key);
}

// Stops the callbacks and returns the reference taken in Initialize. Clearing the flag keeps a
// second call from subtracting twice; the client pointer itself is kept until the destructor.
template <class T>
KZRESULT LMidiTestSequenceView<T>::RemoveContainedReferences()
{
    // Only a client that was made with this page holds it.
    if (mMidiClient != nullptr && mClientHoldsPage)
    {
        mMidiClient->SetCallbackReceiver (RCPtr<LMidiClientCallbackReceiver>());
        AdjustContainedRefCount (-1);
        mClientHoldsPage = false;
    }
    return LTestModuleView::RemoveContainedReferences();
}

// The index follows the binding order, so on the switches page 0 is the push encoder and 1 is
// footSwitch01 when all were found. An index past the end gives null.
template <class T>
RCPtr<IMidiCommunicatingTestModule> LMidiTestSequenceView<T>::GetMidiTestModule (std::uint32_t index)
{
    if (index >= mLabels.GetCount())
        return nullptr;
    return RCPtr<IMidiCommunicatingTestModule> (mLabels.GetAt (index).Get());
}

// A negative index gives null before the cast could turn it into a large unsigned number.
template <class T>
RCPtr<IMidiCommunicatingTestModule> LMidiTestSequenceView<T>::GetMidiCommunicatingTestModule (std::int32_t index)
{
    return index < 0 ? nullptr : GetMidiTestModule (static_cast<std::uint32_t> (index));
}

template <class T>
RCPtr<IMidiCommunicatingTestModule> LMidiTestSequenceView<T>::GetMidiCommunicatingTestModule()
{
    return GetMidiTestModule (0);
}

template <class T>
RCPtr<IMidiMonitor> LMidiTestSequenceView<T>::GetMidiMonitor()
{
    return FindMidiMonitor (*this, "midiMonitor");
}

// The view is the client's receiver but does nothing itself with a message that reaches it here.
template <class T>
void LMidiTestSequenceView<T>::OnMidiMessage (const MidiMessage&, std::uint32_t)
{
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here. A further test type needs its own line, and its own bindings and
// expected count.
template class LMidiTestSequenceView<ISwitchesTest>;
template class LMidiTestSequenceView<IPotsTest>;
template class LMidiTestSequenceView<IEncodersTest>;

} // namespace KZ
