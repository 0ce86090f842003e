#pragma once

#include "MidiAndAudio/Midi/MidiFilter.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/Midi/MidiClient.h"
#include "TestAppCommon/MidiCommunicatingTestModuleMultiLookLabel.h"
#include "TestAppCommon/TestModuleView.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringArray.h"

namespace KZ
{

class LMidiMonitorPanel;

// Binds one hardware control of the page to its MIDI messages.
struct MidiInputTestBinding
{
    // Names from the view down to the control's label, one level each.
    StringArrayT controlPath;
    // Per step, in order: the messages accepted at that step.
    Array<Array<MidiMessage>> midiIn;
    // Message beginnings the label ignores.
    Array<MidiMessage> ignorePrefixes;
    // What the label sends for its output states 1 and 0.
    Array<MidiMessage> midiOut1;
    Array<MidiMessage> midiOut0;
};

// A switch: kind 0 Note On (0x90), kind 1 Control Change (0xB0); pressed
// {status, number, 7F}, released {status, number, 00}; polarity 0 expects
// the press first, 1 the release first. Other kinds and polarities are
// reported and taken as 0.
MidiInputTestBinding MakeSwitchBinding (const StringArrayT& controlPath, int kind, int polarity, int number);
// A pot: one step of {B0 | channel, number} for each channel; Note On and
// Note Off ignored.
MidiInputTestBinding MakePotBinding (const StringArrayT& controlPath, int number, std::initializer_list<int> channels);

//==============================================================================
// The page of the hardware controls that report over MIDI: every control is
// a MIDI-judged label bound to its messages by the instance's table. While
// the page is in use (it has or contains the focus) the labels listen
// through the page's filter, the board gets each control's output messages
// for its state and the page's MIDI monitor listens; when it is left all of
// that stops. The page's result is that of its labels.
//
// T is the module interface: ISwitchesTest, IPotsTest or IEncodersTest.
// Message thread, except the client callback, which does nothing.
template <class T>
class LMidiTestSequenceView : public LTestModuleView, public LMidiClientCallbackReceiver, public T
{
public:
    LMidiTestSequenceView (const RCPtr<LControl>& parent, const StringT& name);
    ~LMidiTestSequenceView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& conditions) override;
    KZRESULT ProcessKey (const RCPtr<LKeyParam>& key) override;
    KZRESULT RemoveContainedReferences() override;
    KZRESULT Initialize() override;
    void GetChildTestModules (RCPtrArray<ITestModule>& out) override;
    void OnChildTestResult (const RCPtr<ITestModule>& child) override;

    // The label at index as the tree's module; empty beyond the labels.
    RCPtr<IMidiCommunicatingTestModule> GetMidiTestModule (std::uint32_t index);
    // The module interfaces' accessors: by index (switches, pots) and the
    // first (encoders).
    RCPtr<IMidiCommunicatingTestModule> GetMidiCommunicatingTestModule (std::int32_t index);
    RCPtr<IMidiCommunicatingTestModule> GetMidiCommunicatingTestModule();
    // The child "midiMonitor"; empty, reported, when it is missing or no monitor.
    RCPtr<IMidiMonitor> GetMidiMonitor();

    // The instance's table, made fresh on every call.
    static Array<MidiInputTestBinding> GetMidiInputTestBindings();
    // The number of controls the table is expected to bind.
    static std::uint32_t GetExpectedModuleCount();
    // Rebuilds the filter's prefixes from every label's accepted messages.
    void UpdateMidiInputFilter();

    // Captured data never arrives: the page's client does not capture.
    void OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs) override;

    const RCPtrArray<LMidiCommunicatingTestModuleMultiLookLabel>& GetLabels() const { return mLabels; }
    const RCPtr<LMidiClient>& GetMidiClient() const { return mMidiClient; }
    const RCPtr<LIMidiFilterByIncludePrefixList>& GetMidiFilter() const { return mMidiFilter; }

private:
    // The board's state for every label: state 1 for a passed control, 0
    // for an untested one, nothing for the others.
    void SendStateOfLabels();
    void SetListening (bool listening);

    RCPtrArray<LMidiCommunicatingTestModuleMultiLookLabel> mLabels;
    RCPtr<LMidiClient> mMidiClient;
    RCPtr<LIMidiFilterByIncludePrefixList> mMidiFilter;
    // The client was made with this page as its receiver and holds it.
    bool mClientHoldsPage = false;
};

template <>
KZRESULT LMidiTestSequenceView<ISwitchesTest>::ProcessKey (const RCPtr<LKeyParam>& key);
template <>
Array<MidiInputTestBinding> LMidiTestSequenceView<ISwitchesTest>::GetMidiInputTestBindings();
template <>
Array<MidiInputTestBinding> LMidiTestSequenceView<IPotsTest>::GetMidiInputTestBindings();
template <>
Array<MidiInputTestBinding> LMidiTestSequenceView<IEncodersTest>::GetMidiInputTestBindings();
template <>
std::uint32_t LMidiTestSequenceView<ISwitchesTest>::GetExpectedModuleCount();
template <>
std::uint32_t LMidiTestSequenceView<IPotsTest>::GetExpectedModuleCount();
template <>
std::uint32_t LMidiTestSequenceView<IEncodersTest>::GetExpectedModuleCount();
template <>
void LMidiTestSequenceView<IPotsTest>::UpdateMidiInputFilter();

typedef LMidiTestSequenceView<ISwitchesTest> LSwitchesTestView;
typedef LMidiTestSequenceView<IPotsTest> LPotsTestView;
typedef LMidiTestSequenceView<IEncodersTest> LEncodersTestView;

extern template class LMidiTestSequenceView<ISwitchesTest>;
extern template class LMidiTestSequenceView<IPotsTest>;
extern template class LMidiTestSequenceView<IEncodersTest>;

} // namespace KZ
