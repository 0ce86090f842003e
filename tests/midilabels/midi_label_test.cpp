// The MIDI-judged button and LED labels: tables from the string table, the
// step logic over the board's messages, ignore lists, MIDI-out, activation.

#include "MidiLabelsFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

const std::string kSwitches = LTestSwitchesView::kClassName;

// Entries given here belong to one label, found by the page's class name and the label's own name.
// A different name in either place leaves the label without messages.
std::string SwitchTable (const std::string& name, std::initializer_list<std::pair<std::string, std::string>> entries)
{
    return StringTableOf (kSwitches, name, entries);
}

// The single label is called control0, the name the tests use both in the string table and in the
// control path, and its result is read under kSwitchId0.
PageContents OneSwitch (const std::string& params = "", const std::string& className = kButtonClass)
{
    PageContents pages;
    pages.switches = LabelOf (className, "control0", 10, 10, params);
    return pages;
}

// Turns the messages into plain bytes in their stored order, so that one comparison checks
// content, count and order together.
std::vector<MidiBytes> Steps (const IArray<MidiMessage>& messages)
{
    std::vector<MidiBytes> out;
    for (std::uint32_t i = 0; i < messages.GetCount(); ++i)
        out.push_back (BytesOf (messages.GetAtConst (i)));
    return out;
}

// A main control that records whether a result was written through it on
// any thread but the one that made it.
class LThreadRecordingMain : public LMainControl
{
public:
    static constexpr const char* kClassName = "Test.ThreadRecordingMain";
    using LMainControl::LMainControl;
    void OnValueChangedInternal (const ParamDescriptor& descriptor, const Variant& value, std::uint32_t flags) override
    {
        // mMade holds the thread that constructed the control, which in these tests is the message
        // thread. A write from another thread sets the flag for good, so a single wrong write
        // among many correct ones is still seen.
        if (std::this_thread::get_id() != mMade)
            writtenElsewhere = true;
        // The base class must still get the change, so that the control behaves as an ordinary
        // main control apart from the recording.
        LMainControl::OnValueChangedInternal (descriptor, value, flags);
    }
    // Static, so a test can read it without reaching for the instance, and atomic, because the
    // write it has to catch comes from another thread. It outlives each tree and must be cleared
    // before each use.
    static inline std::atomic<bool> writtenElsewhere { false };

private:
    const std::thread::id mMade = std::this_thread::get_id();
};

} // namespace

// What the board sends is judged on the message thread, so the verdict is
// written there, and a quit that drops the tree while a press still waits
// for the message thread hands it to nobody.
TEST (MidiLabel, TheBoardsMessagesAreJudgedOnTheMessageThreadAndAQuitBeforeTheyAreHandedOnDropsThem)
{
    const auto registerClasses = [] (LControlFactory& factory) {
        factory.RegisterClass (LThreadRecordingMain::kClassName, &ControlCreator<LThreadRecordingMain>);
    };
    const std::string strings = Strings (SwitchTable ("control0", { { "MIDIIN_1", "903C7F" } }));
    LThreadRecordingMain::writtenElsewhere = false;
    {
        MidiLabelsFixture f;
        // The recording class has to be registered with the factory for the page to create it by
        // name as its main control.
        f.Load (OneSwitch(), strings, LThreadRecordingMain::kClassName, registerClasses);
        const RCPtr<LCountedButton> label = Armed (f.ControlAs<LCountedButton> ("switches/control0"));
        ASSERT_NE (nullptr, label.Get()) << f.written;
        ASSERT_TRUE (f.Feed (*label, { { 0x90, 0x3C, 0x7F } }));
        EXPECT_EQ (ITestModule::Passed, f.Result (kSwitchId0));
        EXPECT_FALSE (LThreadRecordingMain::writtenElsewhere.load()) << "the verdict is written on the message thread";
    }

    LThreadRecordingMain::writtenElsewhere = false;
    {
        MidiLabelsFixture f;
        f.Load (OneSwitch(), strings, LThreadRecordingMain::kClassName, registerClasses);
        RCPtr<LCountedButton> label = Armed (f.ControlAs<LCountedButton> ("switches/control0"));
        ASSERT_NE (nullptr, label.Get()) << f.written;
        // Sent straight to the bus and not through Feed, because the press must stay undelivered
        // here.
        ASSERT_TRUE (f.bus.Send (MidiLabelsFixture::kBoard, 0, { 0x90, 0x3C, 0x7F }));
        // Without this wait the tree could be gone before the press arrives, and the test would
        // not cover a press that is pending during the quit.
        ASSERT_TRUE (WaitUntil ([] { return LMidiCommInterface::GetInInputOrderCount() > 0; }));
        // The quit before the message thread hands the press on: the tree
        // goes there, and the press reaches nobody.
        const std::string written = CapturedStderrOf ([&] {
            f.root->SetRootControl (nullptr);
            // The test's own pointer has to go as well, otherwise the label would live on after
            // the tree and could still receive the press.
            label = nullptr;
            // The press is handed on now, when no label is left. Neither an assertion nor a result
            // may come of it.
            LMidiCommInterface::DeliverInInputOrder();
        });
        EXPECT_EQ (0, CountAssertions (written)) << written;
        f.Pump();
        EXPECT_FALSE (LThreadRecordingMain::writtenElsewhere.load());
        EXPECT_EQ (ITestModule::Untested, f.Result (kSwitchId0)) << "a label gone judges nothing";
    }
}

// Keys are sorted as text, so MIDIIN_10 comes before MIDIIN_2 and the steps are 3C, 3D, 3E. The
// number in a key gives its place in the order and is not the step index: MIDIIN_1 is step 0.
TEST (MidiLabel, StringTableGroupsFollowTheSortedKeysAndTheirExactPrefixes)
{
    MidiLabelsFixture f;
    f.Load (OneSwitch(), Strings (SwitchTable ("control0", { { "MIDIIN_1", "903C7F" },
                                                             { "MIDIIN_10", "903D7F" },
                                                             { "MIDIIN_2", "903E7F" },
                                                             { "MIDIOUT_0", "B00101" },
                                                             { "MIDIOUTX", "B00202" },
                                                             { "AUTO_MIDIOUT_1", "B00303" },
                                                             { "MIDI_TEST_MESSAGE_IGNORE_SPECIFIC", "F8" },
                                                             { "MIDI_TEST_MESSAGE_IGNORE_PREFIX", "B07B" } })));
    const RCPtr<LCountedButton> label = f.ControlAs<LCountedButton> ("switches/control0");
    ASSERT_NE (nullptr, label.Get());
    EXPECT_EQ (3u, label->GetMidiInCount());
    const MidiBytes expected[] = { { 0x90, 0x3C, 0x7F }, { 0x90, 0x3D, 0x7F }, { 0x90, 0x3E, 0x7F } };
    for (std::uint32_t step = 0; step < 3; ++step)
    {
        Array<MidiMessage> messages;
        ASSERT_EQ (0, label->GetMidiInMessages (step, messages)) << step;
        EXPECT_EQ (std::vector<MidiBytes> { expected[step] }, Steps (messages)) << step;
    }
    Array<MidiMessage> out;
    // The underscore belongs to the prefix, so MIDIOUTX is not taken for an output entry.
    // AUTO_MIDIOUT_1 goes to a list of its own and does not raise this count either.
    EXPECT_EQ (1u, label->GetMidiOutCount()) << "MIDIOUTX is not read";
    ASSERT_EQ (0, label->GetMidiOutMessages (0, out));
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xB0, 0x01, 0x01 } }), Steps (out));
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xB0, 0x03, 0x03 } }), Steps (label->GetAutoOutMessages()));
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xF8 } }), Steps (label->GetIgnoreSpecificMessages()));
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xB0, 0x7B } }), Steps (label->GetIgnorePrefixes()));
    // Valid steps are 0 to 2. Asking for step 3 returns an error code, so callers have to check
    // the result before using the array.
    EXPECT_EQ (static_cast<KZRESULT> (0x80000008u), label->GetMidiInMessages (3, out));
    EXPECT_EQ ("VestrelBoard (1)", std::string (label->GetCapturePortName().GetCString()));
    EXPECT_EQ ("VestrelBoard (1)", std::string (label->GetRenderPortName().GetCString()));
}

// Two kinds of bad text are tried: 90XY7F has characters that are no hex digits, and B0010 has an
// odd number of digits. A rejected entry takes up no index, so MIDIOUT_1 ends up at index 0.
TEST (MidiLabel, ANonHexadecimalEntryAddsNoMessageAndIsLoggedWithItsKey)
{
    MidiLabelsFixture f;
    f.Load (OneSwitch(), Strings (SwitchTable ("control0", { { "MIDIIN_1", "903C7F" },
                                                             { "MIDIIN_2", "90XY7F" },
                                                             { "MIDIOUT_0", "B0010" },
                                                             { "MIDIOUT_1", "B00101" } })));
    const RCPtr<LCountedButton> label = f.ControlAs<LCountedButton> ("switches/control0");
    ASSERT_NE (nullptr, label.Get());
    EXPECT_EQ (1u, label->GetMidiInCount());
    Array<MidiMessage> out;
    ASSERT_EQ (0, label->GetMidiOutMessages (0, out)) << "the good entry takes the first index";
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xB0, 0x01, 0x01 } }), Steps (out));
    EXPECT_EQ (1u, label->GetMidiOutCount());
    EXPECT_NE (std::string::npos, f.written.find ("MIDIIN_2")) << f.written;
    EXPECT_NE (std::string::npos, f.written.find ("MIDIOUT_0")) << f.written;
}

// The function appends and does not clear, so the array still holds three bytes after the empty
// text. A bad text is refused as a whole: B01 adds no B0 although its first pair is valid. Callers
// can therefore go on using the array after an error.
TEST (MidiLabel, HexStringToBytesAppendsThePairsOrNothing)
{
    Array<signed char> bytes;
    EXPECT_EQ (0, HexStringToBytes (bytes, "B0107f"));
    EXPECT_EQ ((MidiBytes { 0xB0, 0x10, 0x7F }), BytesOf (MidiMessage (bytes)));
    EXPECT_EQ (0, HexStringToBytes (bytes, ""));
    EXPECT_EQ (3u, bytes.GetCount());
    for (const char* bad : { "B01", "G0", "B0 10" })
    {
        // A negative return marks the failure. The output is captured here so that the expected
        // complaint does not clutter the test run.
        std::string log = CapturedStderrOf ([&] { EXPECT_GT (0, HexStringToBytes (bytes, bad)) << bad; });
        EXPECT_EQ (3u, bytes.GetCount()) << bad;
    }
}

// A press that came while the page listened counts, whatever the page does
// before the delivery thread or the message thread gets to it: here the
// page turns its labels off (a tap elsewhere) while the press is still being
// handed from label to label. Both labels take it, by when it came.
TEST (MidiLabel, APressThatCameWhileThePageListenedCountsOnEveryLabelThoughTheInputWentOff)
{
    MidiLabelsFixture f;
    PageContents pages;
    // Both labels wait for the same note, so one press has to reach and pass the two of them.
    pages.switches = LabelOf (kButtonClass, "control0", 10, 10) + LabelOf (kButtonClass, "control1", 80, 10);
    f.Load (pages,
            Strings (SwitchTable ("control0", { { "MIDIIN_1", "903C7F" } }) + SwitchTable ("control1", { { "MIDIIN_1", "903C7F" } })),
            "TestApp.MainControl");
    const RCPtr<LCountedButton> first = Armed (f.ControlAs<LCountedButton> ("switches/control0"));
    const RCPtr<LCountedButton> other = Armed (f.ControlAs<LCountedButton> ("switches/control1"));
    ASSERT_NE (nullptr, first.Get()) << f.written;
    ASSERT_NE (nullptr, other.Get()) << f.written;

    // The press waits for the message thread; the input goes off meanwhile.
    ASSERT_TRUE (f.bus.Send (MidiLabelsFixture::kBoard, 0, { 0x90, 0x3C, 0x7F }));
    // The press must already be queued when the input goes off. Without the wait it could arrive
    // after the switch and would then rightly not count.
    ASSERT_TRUE (WaitUntil ([] { return LMidiCommInterface::GetInInputOrderCount() > 0; }));
    first->SetEnableMidiInput (false);
    other->SetEnableMidiInput (false);
    // Delivery is repeated until both labels have handled the press. Handling only queues it for
    // judging, and the pump that follows produces the results.
    ASSERT_TRUE (WaitUntil ([&] {
        LMidiCommInterface::DeliverInInputOrder();
        return first->handled.load() == 1 && other->handled.load() == 1;
    }));
    f.Pump();
    EXPECT_EQ (ITestModule::Passed, f.Result (kSwitchId0)) << "came while the page listened";
    EXPECT_EQ (ITestModule::Passed, f.Result (kSwitchId0 + 1));

    // What comes once the input is off counts nowhere.
    f.Pump();
    // Both verdicts are cleared first, since a label that has already passed would ignore the new
    // press and the check for Untested would mean nothing.
    first->ResetTestResult();
    other->ResetTestResult();
    f.Pump();
    ASSERT_TRUE (f.Feed (*other, { { 0x90, 0x3C, 0x7F } }));
    EXPECT_EQ (ITestModule::Untested, f.Result (kSwitchId0));
    EXPECT_EQ (ITestModule::Untested, f.Result (kSwitchId0 + 1));
}

// Each write of a result comes back from the device later. A passed switch
// whose earlier report (Testing) is read in the tree while another switch
// is pressed stays Passed: a switch's result changes only by its own press
// and release, or a reset.
TEST (MidiLabel, ALateReportOfAnEarlierResultLeavesAPassedSwitchToItsOwnMessages)
{
    MidiLabelsFixture f (true);
    ASSERT_NE (nullptr, f.device.get());
    ASSERT_TRUE (f.device->IsOpen());
    PageContents pages;
    pages.switches = LabelOf (kButtonClass, "control0", 10, 10) + LabelOf (kButtonClass, "control1", 80, 10);
    f.Load (pages, Strings (SwitchTable ("control0", { { "MIDIIN_0", "903C7F" }, { "MIDIIN_1", "903C00" } })
                            + SwitchTable ("control1", { { "MIDIIN_0", "903D7F" }, { "MIDIIN_1", "903D00" } })));
    const RCPtr<LCountedButton> first = Armed (f.ControlAs<LCountedButton> ("switches/control0"));
    const RCPtr<LCountedButton> second = Armed (f.ControlAs<LCountedButton> ("switches/control1"));
    ASSERT_NE (nullptr, first.Get()) << f.written;
    ASSERT_NE (nullptr, second.Get()) << f.written;
    ASSERT_EQ (1, f.device->IsConnected());
    // The tree's copy of a result, once the device's reports have come in.
    const auto reaches = [&] (std::uint32_t id, int result) {
        // The reports come back in their own time, so the tree is pumped and read again until the
        // value is there. A single read after one pump could be too early.
        return WaitUntil ([&] {
            f.Pump();
            return f.Result (id) == result;
        });
    };

    // Each label sees every switch's messages, as on the page.
    ASSERT_TRUE (f.Feed (*first, { { 0x90, 0x3C, 0x7F }, { 0x90, 0x3C, 0x00 } }));
    // Both messages must be through the second label before it is used itself, otherwise its later
    // count and state would depend on timing.
    ASSERT_TRUE (WaitUntil ([&] { return second->handled.load() == 2; }));
    ASSERT_TRUE (reaches (kSwitchId0, ITestModule::Passed));
    // The device reports in order: once a change made after the writes is in
    // the tree, so are the reports of the writes.
    constexpr std::uint32_t kUnrelated = 30;
    // This change serves as a marker. Reports arrive in order, so once value 1 for the unrelated
    // id is in the tree, the earlier reports have been read as well and cannot overwrite what is
    // set next.
    ASSERT_EQ (0, f.device->DeviceChange (kUnrelated, Int8 (1)));
    ASSERT_TRUE (reaches (kUnrelated, 1));
    ASSERT_EQ (ITestModule::Passed, f.Result (kSwitchId0));

    // The report of the first switch's Testing, read after its Passed.
    ASSERT_EQ (0, f.device->DeviceChange (kSwitchId0, Int8 (ITestModule::Testing)));
    ASSERT_TRUE (reaches (kSwitchId0, ITestModule::Testing));
    const std::string written = CapturedStderrOf ([&] {
        ASSERT_TRUE (f.Feed (*second, { { 0x90, 0x3D, 0x7F } }));
        // The first label's third message is the second switch's press. Waiting for it makes sure
        // the first label has been offered the message that could wrongly fail it.
        ASSERT_TRUE (WaitUntil ([&] { return first->handled.load() == 3; }));
        f.Pump();
        ASSERT_TRUE (reaches (kSwitchId0 + 1, ITestModule::Testing));
    });
    // Each label judged the press on this thread, in the pumps above.
    EXPECT_EQ (Int8 (ITestModule::Testing), f.device->DeviceValue (kSwitchId0))
        << "the passed switch wrote nothing: " << written;
    EXPECT_EQ (std::string::npos, written.find ("control0 Failed")) << written;

    // The report of its Passed comes; the second switch is let go.
    ASSERT_EQ (0, f.device->DeviceChange (kSwitchId0, Int8 (ITestModule::Passed)));
    ASSERT_TRUE (f.Feed (*second, { { 0x90, 0x3D, 0x00 } }));
    EXPECT_TRUE (reaches (kSwitchId0, ITestModule::Passed));
    EXPECT_TRUE (reaches (kSwitchId0 + 1, ITestModule::Passed));
    first->DisconnectMidiClient();
    second->DisconnectMidiClient();
}

// With a single step there is no Testing in between: the first match leads straight from Untested
// to Passed, so the recorder at the label must hold exactly one result. Another note before that
// is ignored, because an untested label fails on nothing.
TEST (MidiLabel, OneStepPassesOnTheFirstMatchShowsLookTwoAndPublishes)
{
    MidiLabelsFixture f;
    f.Load (OneSwitch(), Strings (SwitchTable ("control0", { { "MIDIIN_1", "903C7F" } })));
    const RCPtr<LCountedButton> label = Armed (f.ControlAs<LCountedButton> ("switches/control0"));
    ASSERT_NE (nullptr, label.Get());
    const RCPtr<LResultRecorder> atLabel = LResultRecorder::On (RCPtr<LControl> (label.Get()));
    const RCPtr<LResultRecorder> atPage = LResultRecorder::On (f.Control ("viewDevice/uiTests/switches"));
    EXPECT_EQ (0, label->GetActiveLookIndex());

    ASSERT_TRUE (f.Feed (*label, { { 0x90, 0x3B, 0x7F } }));
    EXPECT_EQ (ITestModule::Untested, f.Result (kSwitchId0)) << "no match while untested: ignored";
    ASSERT_TRUE (f.Feed (*label, { { 0x90, 0x3C, 0x7F } }));
    EXPECT_EQ (ITestModule::Passed, f.Result (kSwitchId0));
    EXPECT_EQ (ITestModule::Passed, label->GetTestResult());
    // Look 2 is the passed look. The label, the result in the tree and the published result are
    // checked separately, as each could lag behind the others.
    EXPECT_EQ (2, label->GetActiveLookIndex());
    ASSERT_FALSE (atLabel->results.empty());
    EXPECT_EQ ((std::vector<int> { ITestModule::Passed }), atLabel->results) << "no Testing phase";
    EXPECT_FALSE (atPage->results.empty());
    atLabel->UnregisterFromAllDistributors();
    atPage->UnregisterFromAllDistributors();
}

// An untested label reacts only to step 0. After that, each message has to match the current step
// or the label fails, and a verdict stays until a reset. The looks are 0 for Untested, 3 for
// Testing, 2 for Passed and 1 for Failed.
TEST (MidiLabel, TwoStepsStartWithStepZeroAndAStrayMessageFails)
{
    struct Case
    {
        const char* what;
        std::vector<MidiBytes> messages;
        int result;
        int look;
    };
    const MidiBytes step0 { 0x90, 0x3C, 0x7F }, step1 { 0x80, 0x3C, 0x00 }, stray { 0x90, 0x3D, 0x7F };
    const Case cases[] = {
        { "step 1 while untested", { step1 }, ITestModule::Untested, 0 },
        { "step 0", { step0 }, ITestModule::Testing, 3 },
        { "both steps", { step1, step0, step1 }, ITestModule::Passed, 2 },
        { "stray after step 0", { step0, stray }, ITestModule::Failed, 1 },
        { "nothing after the verdict", { step0, stray, step1 }, ITestModule::Failed, 1 },
        { "passed stays", { step0, step1, stray }, ITestModule::Passed, 2 },
    };
    for (const Case& c : cases)
    {
        MidiLabelsFixture f;
        f.Load (OneSwitch(), Strings (SwitchTable ("control0", { { "MIDIIN_0", "903C7F" }, { "MIDIIN_1", "803C00" } })));
        const RCPtr<LCountedButton> label = Armed (f.ControlAs<LCountedButton> ("switches/control0"));
        ASSERT_NE (nullptr, label.Get());
        const std::string written = CapturedStderrOf ([&] { ASSERT_TRUE (f.Feed (*label, c.messages)) << c.what; });
        EXPECT_EQ (c.result, f.Result (kSwitchId0)) << c.what;
        EXPECT_EQ (c.look, label->GetActiveLookIndex()) << c.what;
        // Why it failed, once.
        const std::string failed = "LMidiCommunicatingTestModuleMultiLookLabel control0 Failed: 903D7F matches no message of step 1";
        EXPECT_EQ (c.result == ITestModule::Failed ? 1 : 0, CountOccurrences (written, failed)) << c.what << written;
    }
}

// A note-off and a note-on with velocity 0 mean the same if channel and note agree, whatever
// velocity the note-off carries. Two note-offs are not covered by this and must be equal byte for
// byte, so 80 3C 00 does not match an expected 80 3C 40.
TEST (MidiLabel, NoteOffAndZeroVelocityNoteOnStandForEachOther)
{
    struct Case
    {
        MidiBytes expected, received;
        bool matches;
    };
    const Case cases[] = {
        { { 0x80, 0x3C, 0x40 }, { 0x90, 0x3C, 0x00 }, true },  { { 0x80, 0x3C, 0x40 }, { 0x80, 0x3C, 0x00 }, false },
        { { 0x80, 0x3C, 0x40 }, { 0x91, 0x3C, 0x00 }, false }, { { 0x80, 0x3C, 0x40 }, { 0x90, 0x3C, 0x01 }, false },
        { { 0x80, 0x3C, 0x40 }, { 0x80, 0x3C, 0x40 }, true },  { { 0x90, 0x3C, 0x00 }, { 0x80, 0x3C, 0x00 }, true },
        { { 0x90, 0x3C, 0x00 }, { 0x80, 0x3C, 0x7F }, true },  { { 0x90, 0x3C, 0x00 }, { 0x80, 0x3D, 0x7F }, false },
    };
    MidiLabelsFixture f;
    f.Load (OneSwitch());
    const RCPtr<LCountedButton> label = f.ControlAs<LCountedButton> ("switches/control0");
    ASSERT_NE (nullptr, label.Get());
    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        // Each pair gets a step index of its own, so the expected message of one case cannot match
        // what another case receives.
        label->AddMidiInMessage (static_cast<std::uint32_t> (i), Message (cases[i].expected));
        EXPECT_EQ (cases[i].matches, label->MatchesMidiInMessage (static_cast<std::uint32_t> (i), Message (cases[i].received)))
            << i;
        // Ties the two functions together: a step matches either by equal bytes or by the note-off
        // rule, and by nothing else in these cases.
        EXPECT_EQ (cases[i].matches, IsNoteOffEquivalent (Message (cases[i].expected), Message (cases[i].received))
                                         || cases[i].expected == cases[i].received)
            << i;
    }
}

TEST (MidiLabel, AZeroVelocityNoteOnFromTheBoardPassesANoteOffStep)
{
    MidiLabelsFixture g;
    g.Load (OneSwitch(), Strings (SwitchTable ("control0", { { "MIDIIN_1", "803C40" } })));
    const RCPtr<LCountedButton> offLabel = Armed (g.ControlAs<LCountedButton> ("switches/control0"));
    // The three messages miss by channel, by a velocity of 1 and by the velocity of a real
    // note-off. They are sent while the label is untested, so they are ignored and the label can
    // still pass afterwards.
    ASSERT_TRUE (g.Feed (*offLabel, { { 0x91, 0x3C, 0x00 }, { 0x90, 0x3C, 0x01 }, { 0x80, 0x3C, 0x00 } }));
    EXPECT_EQ (ITestModule::Untested, g.Result (kSwitchId0));
    ASSERT_TRUE (g.Feed (*offLabel, { { 0x90, 0x3C, 0x00 } }));
    EXPECT_EQ (ITestModule::Passed, g.Result (kSwitchId0));
}

TEST (MidiLabel, IgnoreListsDropMessagesBeforeTheTestSeesThem)
{
    MidiLabelsFixture f;
    f.Load (OneSwitch(), Strings (SwitchTable ("control0", { { "MIDIIN_0", "903C7F" },
                                                             { "MIDIIN_1", "903D7F" },
                                                             { "MIDI_TEST_MESSAGE_IGNORE_PREFIX1", "B07B" },
                                                             { "MIDI_TEST_MESSAGE_IGNORE_PREFIX2", "C000" },
                                                             { "MIDI_TEST_MESSAGE_IGNORE_SPECIFIC", "F8" } })));
    const RCPtr<LCountedButton> label = Armed (f.ControlAs<LCountedButton> ("switches/control0"));
    ASSERT_NE (nullptr, label.Get());
    struct Case
    {
        MidiBytes message;
        bool ignored;
    };
    // A specific entry needs the whole message to be equal, so F8 00 is not ignored. A prefix lets
    // further bytes follow. For a message shorter than the prefix, the absent byte compares like
    // 00: a lone C0 fits C000, but a lone B0 does not fit B07B.
    const Case cases[] = { { { 0xB0, 0x7B, 0x00 }, true }, { { 0xB0 }, false }, { { 0xC0 }, true },
                           { { 0xC0, 0x00 }, true },       { { 0xC0, 0x01 }, false }, { { 0xF8 }, true },
                           { { 0xF8, 0x00 }, false } };
    for (const Case& c : cases)
        EXPECT_EQ (c.ignored, label->IsIgnoredMessage (Message (c.message))) << int (c.message.size());

    // While testing, an ignored message does not fail the test; another one does.
    ASSERT_TRUE (f.Feed (*label, { { 0x90, 0x3C, 0x7F }, { 0xB0, 0x7B, 0x00 }, { 0xC0, 0x00 } }));
    EXPECT_EQ (ITestModule::Testing, f.Result (kSwitchId0));
    ASSERT_TRUE (f.Feed (*label, { { 0xB0, 0x7C, 0x00 } }));
    EXPECT_EQ (ITestModule::Failed, f.Result (kSwitchId0));
}

TEST (MidiLabel, InputOffChangesNothingAndAResetStartsAgain)
{
    MidiLabelsFixture f;
    f.Load (OneSwitch(), Strings (SwitchTable ("control0", { { "MIDIIN_1", "903C7F" } })));
    const RCPtr<LCountedButton> label = f.ControlAs<LCountedButton> ("switches/control0");
    ASSERT_NE (nullptr, label.Get());
    label->SetEnableMidiInput (true);
    label->SetEnableMidiInput (false);
    EXPECT_FALSE (label->IsMidiInputEnabled());
    // With the input off the client keeps capturing, but nothing reaches the test.
    label->GetMidiClient()->EnableCapture (true);
    ASSERT_TRUE (f.Feed (*label, { { 0x90, 0x3C, 0x7F } }));
    EXPECT_EQ (ITestModule::Untested, f.Result (kSwitchId0));

    label->SetEnableMidiInput (true);
    ASSERT_TRUE (f.Feed (*label, { { 0x90, 0x3C, 0x7F } }));
    EXPECT_EQ (ITestModule::Passed, f.Result (kSwitchId0));
    // The step index moves past the matched step, so after a pass it equals the number of steps,
    // here 1. The reset has to bring it back to 0, or the next run would start behind the last
    // step.
    EXPECT_EQ (1u, label->GetCurrentStep());

    label->ResetTestResult();
    f.Pump();
    EXPECT_EQ (ITestModule::Untested, f.Result (kSwitchId0));
    EXPECT_EQ (0u, label->GetCurrentStep());
    EXPECT_EQ (0, label->GetActiveLookIndex());
    EXPECT_TRUE (label->GetMidiClient()->IsOpen()) << "a shown label reconnects";
}

TEST (MidiLabel, MidiOutIsSentByIndexAndAMissingIndexSendsNothing)
{
    MidiLabelsFixture f;
    f.Load (OneSwitch(), Strings (SwitchTable ("control0", { { "MIDIOUT_0", "B00101" } })));
    const RCPtr<LCountedButton> label = f.ControlAs<LCountedButton> ("switches/control0");
    ASSERT_NE (nullptr, label.Get());
    // The host adds to the string table's list of index 0.
    label->AddMidiOutMessage (0, Message ({ 0xB0, 0x01, 0x02 }));
    EXPECT_EQ (1u, label->GetMidiOutCount());
    f.bus.ClearReceived();
    // The missing index is tried first. If it sent anything, that message would stand at the front
    // of what the board received and the comparison below would fail.
    EXPECT_EQ (static_cast<KZRESULT> (0x80000008u), label->SendMidiOutMessages (1));
    EXPECT_EQ (0, label->SendMidiOutMessages (0));
    ASSERT_TRUE (f.bus.WaitForReceived (MidiLabelsFixture::kBoard, 0, 2, 5000));
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xB0, 0x01, 0x01 }, { 0xB0, 0x01, 0x02 } }), f.Received())
        << "index 0 in order, index 1 nothing";

    label->DisconnectMidiClient();
    // Index 0 still exists, so this error code comes from the closed port and differs from the one
    // for a missing index.
    EXPECT_EQ (static_cast<KZRESULT> (0x80000004u), label->SendMidiOutMessages (0)) << "render port closed";
}

TEST (MidiLabel, AShownDisabledLabelOpensNoClientUntilEnabled)
{
    MidiLabelsFixture f;
    f.Load (OneSwitch ("", kButtonClass), Strings (SwitchTable ("control0", { { "AUTO_MIDIOUT_1", "B00A01" },
                                                                             { "AUTO_MIDIOUT_2", "B00A02" } })));
    const RCPtr<LCountedButton> label = f.ControlAs<LCountedButton> ("switches/control0");
    ASSERT_NE (nullptr, label.Get());
    // The automatic messages go out when the client opens, without a call from the test, and in
    // the order of their keys.
    ASSERT_TRUE (f.bus.WaitForReceived (MidiLabelsFixture::kBoard, 0, 2, 5000)) << "shown and enabled at attachment";
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xB0, 0x0A, 0x01 }, { 0xB0, 0x0A, 0x02 } }), f.Received());

    label->SetEnabled (false);
    label->SetVisible (false);
    // The client opened at attachment has to be closed by hand and the board's list cleared, so
    // that an open client or a message seen later can only come from the calls that follow.
    label->DisconnectMidiClient();
    f.bus.ClearReceived();
    label->SetVisible (true);
    EXPECT_FALSE (label->GetMidiClient()->IsOpen()) << "shown but disabled";
    EXPECT_TRUE (f.Received().empty());

    // The label is already visible, so enabling it is the last condition missing. The client opens
    // now and sends both automatic messages again.
    label->SetEnabled (true);
    EXPECT_TRUE (label->GetMidiClient()->IsOpen());
    ASSERT_TRUE (f.bus.WaitForReceived (MidiLabelsFixture::kBoard, 0, 2, 5000));
    EXPECT_EQ ((std::vector<MidiBytes> { { 0xB0, 0x0A, 0x01 }, { 0xB0, 0x0A, 0x02 } }), f.Received());
}

TEST (MidiLabel, LedLooksComeFromTheCreateParameters)
{
    struct Case
    {
        std::string params;
        int on, off, start, end, count;
    };
    // The off look defaults to the on look minus one, so 7 gives 6, but an on look of 0 gives the
    // usual 4 and not -1. The cycle starts and ends at the on look unless both ends are given, and
    // its count is end - start + 1: 5 to 8 is 4. An off look of -1 makes the count -1.
    const Case cases[] = {
        { "", 5, 4, 5, 5, 1 },
        { CreateParam ("ALL_LED_ON_LOOK", "7"), 7, 6, 7, 7, 1 },
        { CreateParam ("ALL_LED_ON_LOOK", "0"), 0, 4, 0, 0, 1 },
        { CreateParam ("ALL_LED_ON_LOOK", "7") + CreateParam ("ALL_LED_OFF_LOOK", "2"), 7, 2, 7, 7, 1 },
        { CreateParam ("CYCLED_LED_START_LOOK", "5") + CreateParam ("CYCLED_LED_END_LOOK", "8"), 5, 4, 5, 8, 4 },
        { CreateParam ("CYCLED_LED_START_LOOK", "6"), 5, 4, 5, 5, 1 },
        { CreateParam ("ALL_LED_OFF_LOOK", "-1"), 5, -1, 5, 5, -1 },
    };
    for (const Case& c : cases)
    {
        MidiLabelsFixture f;
        f.Load (OneSwitch (c.params, "TestApp.HardwareControl.LED.RGB"));
        const RCPtr<LMidiCommunicatingTestModuleMultiLookLabel> label
            = f.ControlAs<LMidiCommunicatingTestModuleMultiLookLabel> ("switches/control0");
        ASSERT_NE (nullptr, label.Get()) << c.params;
        EXPECT_EQ (c.on, label->GetAllLedOnLook()) << c.params;
        EXPECT_EQ (c.off, label->GetAllLedOffLook()) << c.params;
        EXPECT_EQ (c.start, label->GetCycledLedStartLook()) << c.params;
        EXPECT_EQ (c.end, label->GetCycledLedEndLook()) << c.params;
        EXPECT_EQ (c.count, label->GetCycledLedLookCount()) << c.params;
    }
}

TEST (MidiLabel, ResultsLookupWithoutEngineOrMainControlAreReported)
{
    MidiLabelsFixture f;
    f.Load (OneSwitch());
    const RCPtr<LCountedButton> label = f.ControlAs<LCountedButton> ("switches/control0");
    ASSERT_NE (nullptr, label.Get());
    EXPECT_EQ (0, label->GetLookForState (ITestModule::Untested));
    // Inconclusive has no look of its own and shows look 3, the one used while testing.
    EXPECT_EQ (3, label->GetLookForState (ITestModule::Inconclusive));
    // 9 is no value the label knows. It reports an assertion and falls back to look 0, so a caller
    // still gets a usable index.
    std::string log = CapturedStderrOf ([&] { EXPECT_EQ (0, label->GetLookForState (static_cast<ITestModule::TestResult> (9))); });
    EXPECT_NE (std::string::npos, log.find ("Assertion")) << log;
    // The result is read through the application's engine. Without one there is nothing to read
    // from, so the call reports an assertion and returns 5 instead of a stored result.
    SetApplicationRootModuleEngine (nullptr);
    log = CapturedStderrOf ([&] { EXPECT_EQ (5, static_cast<int> (label->GetTestResult())); });
    EXPECT_NE (std::string::npos, log.find ("Assertion")) << log;
}

TEST (MidiLabel, TheApplicationRegistersEveryLabelName)
{
    const char* buttons[] = { "TestApp.HardwareControl.Button.SingleColorLED",
                              "TestApp.HardwareControl.Button.SingleColorLEDButton",
                              "TestApp.HardwareControl.Button.RGBButton",
                              "TestApp.HardwareControl.Button.Button",
                              "TestApp.HardwareControl.Button.BiColorLEDButton",
                              "TestApp.HardwareControl.LED.SingleColor",
                              "TestApp.HardwareControl.Touch",
                              "TestApp.HardwareControl.LED.Single",
                              "TestApp.HardwareControl.LED.RGB",
                              "TestApp.HardwareControl.ButtonNoLED",
                              "TestApp.LED.AudioChannelMeter" };
    PageContents pages;
    int i = 0;
    for (const char* name : buttons)
    {
        // Lays the labels out six to a row: index 7 stands at 10 + 60 * 1 = 70 across and 10 + 40
        // * 1 = 50 down.
        pages.switches += LabelOf (name, "control" + std::to_string (i), 10 + 60 * (i % 6), 10 + 40 * (i / 6));
        ++i;
    }
    pages.encoders = LabelOf ("TestApp.HardwareControl.Encoder", "encoder", 10, 10);
    pages.pots = LabelOf ("TestApp.HardwareControl.Platter", "pot0", 10, 10)
                 + LabelOf ("TestApp.HardwareControl.Pot", "pot1", 80, 10)
                 + LabelOf ("TestApp.HardwareControl.Slider", "pot2", 150, 10)
                 + MonitorOf ("TestApp.MidiMonitor", 10, 60, 100, "");
    MidiLabelsFixture f;
    f.Load (pages);
    for (int k = 0; k < i; ++k)
    {
        const auto label = f.ControlAs<LMidiCommunicatingTestModuleMultiLookLabel> ("switches/control" + std::to_string (k));
        ASSERT_NE (nullptr, label.Get()) << buttons[k];
        // Finding the common base class is not enough, since the encoder and absolute labels may
        // share it. The two casts must give null, which shows that the name was not registered
        // with one of the special classes.
        EXPECT_EQ (nullptr, As<LAbsoluteControllerTestMultiLookLabel> (RCPtr<LControl> (label.Get())).Get());
        EXPECT_EQ (nullptr, As<LEncoderTestMultiLookLabel> (RCPtr<LControl> (label.Get())).Get());
    }
    EXPECT_NE (nullptr, f.ControlAs<LEncoderTestMultiLookLabel> ("encoders/encoder").Get());
    // Platter, pot and slider are three names for the same absolute-controller class. What sets
    // them apart is their parameters and step tables and not their type.
    for (int k = 0; k < 3; ++k)
        EXPECT_NE (nullptr, f.ControlAs<LAbsoluteControllerTestMultiLookLabel> ("pots/pot" + std::to_string (k)).Get());
    const RCPtr<LControl> pots = f.Control ("viewDevice/uiTests/pots");
    EXPECT_NE (nullptr, FindMidiMonitor (*pots, "midiMonitor").Get());
    // The tree reaches every label by its id.
    const RCPtr<LMainControl> main = As<LMainControl> (f.root->GetRootControl());
    // Both pointers are brought to the same base type before they are compared. The label's index
    // 4 is also its id, so the lookup has to return the very control found by its path.
    EXPECT_EQ (static_cast<LParameterizedModule*> (f.ControlAs<LMidiCommunicatingTestModuleMultiLookLabel> ("switches/control4").Get()),
               main->FindModule (4).Get());
    EXPECT_EQ (static_cast<LParameterizedModule*> (f.ControlAs<LEncoderTestMultiLookLabel> ("encoders/encoder").Get()),
               main->FindModule (kEncoderId).Get());
}
