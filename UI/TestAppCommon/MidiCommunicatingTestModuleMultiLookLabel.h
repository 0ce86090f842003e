#pragma once

#include "TestAppCommon/Midi/MidiClient.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"
#include "MidiAndAudio/Midi/MidiFilter.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationHandler.h"
#include "RootModuleInterface.h"
#include "TestAppCommon/MessageThreadQueue.h"
#include "TestAppCommon/MultiLookLabel.h"
#include "TestAppCommon/TestModule.h"

#include <atomic>
#include <cstdint>
#include <map>

namespace KZ
{

class LStringTable;

// Decodes pairs of hexadecimal digits ("B0107F") and appends the bytes to
// bytes. An empty text appends nothing and gives 0; a text that is not
// valid hexadecimal appends nothing and gives the decoder's failure.
KZRESULT HexStringToBytes (IArray<signed char>& bytes, const StringT& text);

//==============================================================================
// The on-screen counterpart of one physical control of the product: a
// status label whose look follows the control's result, a test module whose
// one parameter of the device parameter tree is that result, and a MIDI
// client of the control board that judges what the board sends.
//
// The expected messages come from the string table ("MIDIIN_", "MIDIOUT_",
// "AUTO_MIDIOUT_", the two ignore groups) and from the hosting sequence
// view. The result is written through the main control and shown when the
// tree reports it back (OnParamValueChanged).
//
// Threads: the MIDI delivery thread only queues what the board sent while
// the input was on and asks the message thread to judge it (OnMidiMessage):
// a message is judged by whether the label listened as it reached the port
// layer, whatever the page does before the delivery thread or the message
// thread gets to it. The page turns its labels off one by one while the
// delivery thread hands each of them the same message: by its arrival
// number every label takes it, or none. The judging, with the
// ignore lists, and the result it writes through the main control run on
// the message thread: finding the main control climbs the view tree, and a
// reference to the tree taken on the delivery thread could be the last one
// while a quit drops the tree. The tables and lists are filled on the
// message thread before the host turns the input on.
//
// The test goes by the result this label last wrote (or its reset), not by
// the tree's copy: the device reports each write back later, and a report of
// an earlier write read in between would make a passed control look as if
// it were still under test, so that another control's message failed it.
class LMidiCommunicatingTestModuleMultiLookLabel : public LTestStatusMultiLookLabel,
                                                   public ITestModule,
                                                   public IMidiCommunicatingTestModule,
                                                   public LMidiClientCallbackReceiver
{
public:
    typedef LNotificationHandler<LMidiCommunicatingTestModuleMultiLookLabel> LabelHandler;
    typedef std::map<std::uint32_t, Array<MidiMessage>> MessageTable;

    static constexpr std::uint32_t kEnabledFlag = 0x400;
    static constexpr std::uint32_t kShowingFlag = 0x800;
    // GetTestResult without an engine: none of the results.
    static constexpr int kNoEngineResult = 5;
    // Posted into the application centre by RequestStateShown; every label
    // handles it and shows its state when it has a request pending.
    static constexpr const char* kShowStateNotification = "NID_MIDI_LABEL_SHOW_STATE";
    // Posted into the application centre when a label's queue of received
    // messages fills; every label judges what its own queue holds.
    static constexpr const char* kJudgeNotification = "NID_MIDI_LABEL_JUDGE";

    LMidiCommunicatingTestModuleMultiLookLabel (const RCPtr<LControl>& parent, const StringT& name);
    ~LMidiCommunicatingTestModuleMultiLookLabel() override;

    // LControl
    KZRESULT Initialize() override;
    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;
    KZRESULT OnAttachedToWindow() override;
    KZRESULT RemoveContainedReferences() override;
    NotificationHandlerResultCode OnNotification (const RCPtr<LNotificationDistributor>& sender,
                                                  const ConstRCPtr<LNotification>& notification) override;
    KZRESULT UnregisterNotification (const RCPtr<LNotificationDistributor>& sender, const char* name) override;

    // 0, 1, 2, 3, 3 for the five results; another value is reported and gives 0.
    int GetLookForState (ITestModule::TestResult state) override;

    virtual void SetEnableMidiInput (bool enable);
    bool IsMidiInputEnabled() const { return mMidiInputEnabled.load(); }
    // The tree delivers the label's result: its look, then the published result; 0.
    virtual std::int32_t OnParamValueChanged (const ParamDescriptor& descriptor, const Variant& value);
    // The result parameter read through the engine; 5 (reported) without one.
    TestResult GetTestResult() override;
    // Drops the messages not judged yet, writes Untested, goes back to step 0
    // and reconnects when showing.
    void ResetTestResult() override;

    virtual KZRESULT GetMidiOutMessages (std::uint32_t index, Array<MidiMessage>& out) const;
    virtual void AddMidiOutMessage (std::uint32_t index, const IArray<signed char>& bytes);
    virtual std::uint32_t GetMidiOutCount() const;
    virtual bool MatchesMidiInMessage (std::uint32_t step, const MidiMessage& message) const;
    virtual KZRESULT GetMidiInMessages (std::uint32_t step, Array<MidiMessage>& out) const;
    virtual void AddMidiInMessage (std::uint32_t step, const IArray<signed char>& bytes);
    virtual std::uint32_t GetMidiInCount() const;
    virtual void AddIgnorePrefix (const IArray<signed char>& bytes);
    virtual KZRESULT ConnectMidiClient();
    virtual void DisconnectMidiClient();
    virtual int GetAllLedOnLook() const { return mAllLedOnLook; }
    virtual int GetAllLedOffLook() const { return mAllLedOffLook; }
    virtual int GetCycledLedStartLook() const { return mCycledLedStartLook; }
    virtual int GetCycledLedEndLook() const { return mCycledLedEndLook; }
    virtual int GetCycledLedLookCount() const;
    // Connects and sends the auto-out messages; runs when the label becomes
    // both showing and enabled.
    virtual void Activate();
    virtual void Deactivate() {}
    // MIDI delivery thread: queues the message for the message thread when
    // it came while the input was on (by its arrival number); drops it
    // otherwise. OnMidiMessage takes it as arriving now.
    void OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs) override;
    void OnMidiMessageArrived (const MidiMessage& message, std::uint32_t timeMs, std::uint64_t arrival) override;
    // Message thread: the test logic of one message that came while the
    // input was on and passed the ignore lists.
    virtual KZRESULT ProcessMidiMessage (const MidiMessage& message);
    // Writes the result through the main control above; while the tree takes
    // writes, the test goes by it from now on (GetJudgedResult).
    virtual void SetTestResult (ITestModule::TestResult result);
    virtual StringT GetCapturePortName() const;
    virtual StringT GetRenderPortName() const;
    virtual std::uint32_t GetCurrentStep() const { return mCurrentStep.load(); }
    virtual void SetCurrentStep (std::uint32_t step) { mCurrentStep.store (step); }

    // IMidiCommunicatingTestModule: the tree's delivery is OnParamValueChanged.
    std::int32_t SetParamValue (const ParamDescriptor& descriptor, const Variant& value, bool fromDevice) override;

    void SetMessageFilter (const RCPtr<LIMidiFilterByIncludePrefixList>& filter);
    // 0x80000008 for a missing or empty list, else the last send's result.
    KZRESULT SendMidiOutMessages (std::uint32_t index);
    bool IsIgnoredMessage (const MidiMessage& message) const;

    const RCPtr<LMidiClient>& GetMidiClient() const { return mClient; }
    const Array<MidiMessage>& GetAutoOutMessages() const { return mAutoOut; }
    const Array<MidiMessage>& GetIgnoreSpecificMessages() const { return mIgnoreSpecific; }
    const Array<MidiMessage>& GetIgnorePrefixes() const { return mIgnorePrefix; }

protected:
    ParamDescriptor ResultDescriptor() const;
    // The result the test logic goes by: the one this label last wrote or
    // reset to, else (nothing written yet, or the tree refused) the tree's.
    TestResult GetJudgedResult();
    // Logs the message that fails the test and why, then writes Failed.
    void FailTest (const StringT& reason, const MidiMessage& message);
    // Any thread: ShowState runs on the message thread at the application
    // centre's next delivery. Requests made before it runs share one run.
    void RequestStateShown();
    // Message thread: brings the children up to date with the test state.
    // Runs at any time after a change, so it shows the current state only.
    virtual void ShowState() {}
    // The bytes cut to, or padded with zeros to, the length of prefix, equal it.
    static bool MatchesAsPrefix (const MidiMessage& message, const MidiMessage& prefix);

private:
    void ReadCreateParams();
    void ReadStringTable (const LStringTable& table);
    NotificationHandlerResultCode OnShowStatePosted (const RCPtr<LNotificationDistributor>& sender,
                                                     const ConstRCPtr<LNotification>& notification);
    NotificationHandlerResultCode OnJudgePosted (const RCPtr<LNotificationDistributor>& sender,
                                                 const ConstRCPtr<LNotification>& notification);

    RCPtr<LabelHandler> mLabelHandler;
    RCPtr<LMidiClient> mClient;
    // Set in Initialize and kept to the end: RequestStateShown posts to it.
    RCPtr<LNotificationCenter> mCenter;
    std::atomic<bool> mStateShowPending { false };
    // What the board sent, in order, until the message thread judges it.
    MessageThreadQueue<MidiMessage> mReceived { kJudgeNotification };
    MessageTable mMidiIn;
    MessageTable mMidiOut;
    Array<MidiMessage> mIgnoreSpecific;
    Array<MidiMessage> mIgnorePrefix;
    Array<MidiMessage> mAutoOut;
    RCPtr<LIMidiFilterByIncludePrefixList> mPrefixFilter;
    std::atomic<std::uint32_t> mCurrentStep { 0 };
    // The last result written or reset to; kNoJudgedResult before either.
    static constexpr int kNoJudgedResult = -1;
    std::atomic<int> mJudgedResult { kNoJudgedResult };
    int mAllLedOnLook = 5;
    int mAllLedOffLook = 4;
    int mCycledLedStartLook = 5;
    int mCycledLedEndLook = 5;
    std::atomic<bool> mMidiInputEnabled { false };
    bool mCountsContainedReference = false;
};

} // namespace KZ
