// The protocols against the simulated control board and loop-back port:
// identity inquiry, serial number programming, version readers, the MIDI
// loop-back test and RGB LED calibration.
#include "Midi/SimControlBoard.h"
#include "TestAppCommon/Midi/LEDTestConfiguration.h"
#include "TestAppCommon/Midi/MidiClient.h"
#include "TestAppCommon/Midi/MidiInquiry.h"
#include "TestAppCommon/Midi/MidiLoopbackTest.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"
#include "TestAppCommon/Midi/RGBLEDCalibration.h"
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

namespace midi_board_test
{

using namespace KZ;
using namespace MidiTest;
using KZ::Sim::SimControlBoard;
using KZ::Sim::SimMidiBus;
using KZ::Sim::SimMidiLoopback;

namespace
{

// A board that answers does so whenever the host lets it run: a test that
// expects its answer waits this long, not the product's one second. A board
// that never answers still fails the test, only later.
constexpr unsigned kAnsweringBoardMs = 30000;

// Keeps the lines a running test reports so that they can be searched afterwards. The mutex guards
// the list because the test under way may still be adding lines while the test body reads them.
class TestLog : public LIThreadedTestCallbacks
{
public:
    void OnTestStarted() override {}
    void OnTestCompleted() override {}
    void OnMessage (const StringT& text) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        lines.push_back (text.GetData());
    }
    // Matches a whole line exactly, so an expected count such as "Captured message count: 255"
    // cannot be met by a longer line that merely contains it.
    bool Has (const std::string& line)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return std::find (lines.begin(), lines.end(), line) != lines.end();
    }
    int CountStartingWith (const std::string& head)
    {
        std::lock_guard<std::mutex> lock (mutex);
        int n = 0;
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test that does not search the rest of the text.
        for (const auto& l : lines)
            n += l.rfind (head, 0) == 0 ? 1 : 0;
        return n;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Gives each test a fresh bus with one board and its loop-back port, plus an application-wide
// manager. The bus counts ports from 0 while port names count from 1: GetReceived ("VestrelBoard",
// 1) is the traffic sent to "VestrelBoard (2)", the loop-back port.
class MidiBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        board = std::make_shared<SimControlBoard>();
        loop = std::make_shared<SimMidiLoopback>();
        // The board and its loop-back go on the bus before the manager is created and the binding
        // looked up, so both steps already find the ports in place.
        bus.AddDefaultBoard (board, loop);
        manager = LMidiManager::Create();
        SetApplicationMidiManager (manager);
        binding = MidiPortBindingTable::GetInstance().Find (1, 0);
    }

    void TearDown() override
    {
        // The application's reference goes first, then the fixture's own. TearDown runs before the
        // members are destroyed, so both are given up while the bus still exists.
        SetApplicationMidiManager (nullptr);
        manager = nullptr;
    }

    int RunLoopbackTest (TestLog& log)
    {
        // The temporary pointer from CreateDefault lives until the end of this full expression,
        // which keeps the test object alive until RunToItsEnd has returned.
        return RunToItsEnd (*LMidiLoopbackTest::CreateDefault(), log);
    }

    // Starts test under log and waits for its result.
    static int RunToItsEnd (LThreadedTest& test, TestLog& log)
    {
        test.SetCallbacks (&log);
        EXPECT_TRUE (test.Start());
        // The test runs on its own after Start, so its result is polled every 20 ms until it is no
        // longer InProgress.
        while (test.GetResult() == LThreadedTest::InProgress)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const int result = test.GetResult();
        // The log belongs to the caller and may be destroyed before the test object, as in the
        // tests that declare the log after the test. Detaching it here leaves no pointer to it
        // behind.
        test.SetCallbacks (nullptr);
        return result;
    }

    SimMidiBus bus;
    std::shared_ptr<SimControlBoard> board;
    std::shared_ptr<SimMidiLoopback> loop;
    RCPtr<LMidiManager> manager;
    MidiPortBinding binding;
};

MidiBytes8 Text (const char* s)
{
    // The range stops before the terminating zero, so the bytes compare equal to a decoded serial
    // number of the same length.
    return MidiBytes8 (s, s + std::strlen (s));
}

} // namespace

TEST_F (MidiBoardTest, InquiryReadsTheBoardsIdentity)
{
    RCPtr<LMidiInquirer> inquirer = LMidiInquirer::Create();
    inquirer->SetPortBinding (binding);
    // Before a reply has been received the text getters return "N/A" instead of failing.
    EXPECT_EQ (inquirer->GetHardwareRevisionText(), StringT ("N/A"));
    ASSERT_EQ (inquirer->Inquire (MidiDeviceDescriptor().inquiryDeviceId, 1, kAnsweringBoardMs), KZ_OK);
    EXPECT_EQ (inquirer->GetHardwareRevisionText(), StringT ("4"));
    // The four firmware bytes 1, 2, 0, 3 are written as digits with a point after the second,
    // which gives "12.03".
    EXPECT_EQ (inquirer->GetFWVersionText(), StringT ("12.03"));
    // The text has two hex digits per byte: 32 digits for 16 bytes of manufacturing data.
    EXPECT_EQ (inquirer->GetMfgDataHexText(), StringT ("53494D30303030303030303030303000"));

    MidiDeviceDescriptor descriptor;
    // The descriptor is both input and output. Clearing the manufacturer id and setting
    // hasLedIndex beforehand shows which fields GetDeviceDescriptor fills from the reply and which
    // it leaves as they were.
    descriptor.manufacturerId.clear();
    descriptor.hasLedIndex = true;
    ASSERT_EQ (inquirer->GetDeviceDescriptor (descriptor), KZ_OK);
    EXPECT_EQ (descriptor.manufacturerId, (MidiBytes8 { 0x00, 0x21, 0x3F }));
    EXPECT_EQ (descriptor.productId, 0x17);
    EXPECT_EQ (descriptor.deviceId, 0x05);
    EXPECT_TRUE (descriptor.hasLedIndex) << "the rest is kept";

    // Nothing stays open between inquiries.
    RCPtr<LMidiInquirer> none = LMidiInquirer::Create();
    none->SetPortBinding (binding);
    // The second argument is the number of attempts. With 0 the port is opened but no request goes
    // out, so success here does not mean that a reply exists.
    EXPECT_EQ (none->Inquire (0, 0, 1000), KZ_OK) << "no attempt: the result of opening";
    MidiInquiryReply reply;
    EXPECT_EQ (none->GetReply (reply), KZ_E_UNEXPECTED);
    // The single message is the request of the first inquirer; the inquiry with no attempts has
    // added nothing.
    EXPECT_TRUE (bus.GetReceived ("VestrelBoard", 0).size() == 1u);
}

// Covers both ways an inquiry can fail: a port that opens but never answers, and a port that is
// gone.
TEST_F (MidiBoardTest, ASilentBoardGivesTheFailure)
{
    board->SetSilent (true);
    RCPtr<LMidiInquirer> inquirer = LMidiInquirer::Create();
    inquirer->SetPortBinding (binding);
    // Two attempts of 200 ms each. The short wait is enough because no answer is expected, unlike
    // the tests that use kAnsweringBoardMs.
    EXPECT_EQ (inquirer->Inquire (0, 2, 200), KZ_E_FAIL);
    MidiInquiryReply reply;
    EXPECT_EQ (inquirer->GetReply (reply), KZ_E_UNEXPECTED);
    MidiDeviceDescriptor descriptor;
    EXPECT_EQ (inquirer->GetDeviceDescriptor (descriptor), KZ_E_UNEXPECTED);
    EXPECT_EQ (inquirer->GetFWVersionText(), StringT ("N/A"));
    EXPECT_EQ (inquirer->GetHardwareRevisionText(), StringT ("N/A"));
    EXPECT_EQ (bus.GetReceived ("VestrelBoard", 0).size(), 2u) << "one request per attempt";

    bus.Unplug ("VestrelBoard");
    // Error codes are negative, so this accepts any failure to open without fixing which code it
    // is.
    EXPECT_LT (inquirer->Inquire (0, 1, 200), 0) << "no port";
}

TEST_F (MidiBoardTest, TheSerialNumberWrittenIsReadBack)
{
    MidiManufacturingDataProgrammer programmer;
    programmer.SetPortBinding (binding);
    const MidiBytes8 serial = Text ("KD31-2026-00042");
    // The 15 characters become 16 bytes of manufacturing data. DecodeMfgData below has to give
    // back exactly the 15 characters.
    const MidiBytes8 data = programmer.EncodeMfgData (serial);
    ASSERT_EQ (data.size(), 16u);
    EXPECT_EQ (programmer.Program (data), KZ_OK);

    RCPtr<LMidiInquirer> inquirer = LMidiInquirer::Create();
    inquirer->SetPortBinding (binding);
    // The comparison uses a new inquiry rather than the programmer's own buffer, so it proves that
    // the number reached the board and comes back in its identity reply.
    ASSERT_EQ (inquirer->Inquire (0, 1, kAnsweringBoardMs), KZ_OK);
    MidiInquiryReply reply;
    ASSERT_EQ (inquirer->GetReply (reply), KZ_OK);
    EXPECT_EQ (programmer.DecodeMfgData (reply.mfgData), serial);

    // A serial number that does not fit the frame never reaches the board.
    MidiBytes8 bad = serial;
    // 0xE9 has its top bit set and so cannot travel as a MIDI data byte, which is limited to 0x00
    // to 0x7F.
    bad[4] = static_cast<std::int8_t> (0xE9);
    EXPECT_TRUE (programmer.EncodeMfgData (bad).empty());
    // EncodeMfgData reports a bad serial number by returning no bytes, and Program rejects empty
    // data. The two calls can therefore be chained without a check between them.
    EXPECT_EQ (programmer.Program (programmer.EncodeMfgData (bad)), KZ_E_INVALIDARG);
    const MidiBytes stored = board->GetManufacturingData();
    // The board still holds the earlier number. The copy turns the board's bytes into the signed
    // element type of serial, and the 16th byte is left out.
    EXPECT_EQ (MidiBytes8 (stored.begin(), stored.begin() + 15), serial);
}

TEST_F (MidiBoardTest, VersionReaders)
{
    // The board's reply carries its hardware revision as additional data.
    RCPtr<LMidiInquiryVersion> inquiry = LMidiInquiryVersion::Create();
    EXPECT_EQ (inquiry->GetVersion ("VestrelBoard (1)", "VestrelBoard (1)", 1, kAnsweringBoardMs), StringT ("12.03"));

    RCPtr<LMidiMatchVersion> match = LMidiMatchVersion::Create();
    // Starts with a value that is not expected back, to show that Match replaces the contents of
    // tail instead of adding to them.
    MidiBytes8 tail { 9 };
    // Through the loop-back port the request itself comes back as the reply.
    EXPECT_EQ (match->Match ("VestrelBoard (2)", "VestrelBoard (2)", M ({ 0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x01, 0x02, 0x03, 0xF7 }),
                             { static_cast<std::int8_t> (0xF0), 0x7E, 0x7F, 0x06, 0x02 }, tail),
               1);
    // The tail is what lies between the prefix and the closing F7: 9 bytes in the message, less 5
    // of prefix and 1 of F7, leaves 01 02 03.
    EXPECT_EQ (tail, (MidiBytes8 { 1, 2, 3 }));
    EXPECT_EQ (match->Match ("VestrelBoard (2)", "VestrelBoard (2)", M ({ 0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7 }),
                             { static_cast<std::int8_t> (0xF0), 0x7E, 0x7F, 0x06, 0x02 }, tail),
               1);
    EXPECT_TRUE (tail.empty()) << "P + 1 bytes: empty tail";
}

// Encoder messages keep arriving on the capture port while 20 readers are created, opened and
// matched in turn. A single early delivery to a half-prepared reader would give a wrong result or
// tail, hence the repetition.
TEST_F (MidiBoardTest, AFreshVersionReaderMatchesWhileEncoderStepsFlow)
{
    std::atomic<bool> stop { false };
    std::thread steps ([&] {
        while (! stop)
        {
            SimControlBoard::StepEncoder (bus, 3, 1);
            // Paces the board like a turning knob, so its input queue keeps up.
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });
    const MidiMessage request = M ({ 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 });
    // The prefix is that of an identity reply (06 02) from device 00, followed by the manufacturer
    // id 00 21 3F and the product id 17. An encoder message starts with another status byte and
    // cannot match it.
    const MidiBytes8 prefix { static_cast<std::int8_t> (0xF0), 0x7E, 0x00, 0x06, 0x02, 0x00, 0x21, 0x3F, 0x17 };
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        // Every step that arrives before the prefix is set would match an
        // empty prefix of a fresh reader.
        RCPtr<LMidiMatchVersion> reader = LMidiMatchVersion::Create();
        MidiBytes8 tail;
        EXPECT_EQ (reader->Match (binding.capturePortName, binding.renderPortName, request, prefix, tail), 1);
        // Length 00 1A, firmware 01 02 00 03, ... hardware revision 04.
        ASSERT_EQ (tail.size(), 28u);
        // The first two bytes are a length: 00 1A is 26, the number of bytes that follow it, and 2
        // + 26 gives the 28 checked above.
        EXPECT_EQ (MidiBytes8 (tail.begin(), tail.begin() + 6), (MidiBytes8 { 0x00, 0x1A, 1, 2, 0, 3 }));
        EXPECT_EQ (tail.back(), 4);
    }
    // The thread uses bus and stop by reference, so it has to be stopped and joined before either
    // goes out of scope.
    stop = true;
    steps.join();
}

TEST_F (MidiBoardTest, LoopbackTestPassesOnAnEchoingPort)
{
    TestLog log;
    EXPECT_EQ (RunLoopbackTest (log), LThreadedTest::Succeeded);
    EXPECT_TRUE (log.Has ("Sending out MIDI data: 256 messages"));
    EXPECT_TRUE (log.Has ("Rendered message count: 256"));
    EXPECT_TRUE (log.Has ("Captured message count: 256"));
    const auto sent = bus.GetReceived ("VestrelBoard", 1);
    ASSERT_EQ (sent.size(), 256u);
    // The two messages checked fit a pair per note, on then off: index 10 = 2 × 5 is the note-on
    // of note 5, and index 255 = 2 × 127 + 1 is the note-off of note 127. 128 notes make 256
    // messages.
    EXPECT_EQ (sent[10], (MidiBytes { 0x90, 0x05, 0x40 }));
    EXPECT_EQ (sent[255], (MidiBytes { 0x80, 0x7F, 0x40 }));
}

// Every wait of the loop-back (the pause after each message, the window for
// the last ones to come back) ends on its stop: a run whose stop has come
// sends one message, waits for nothing and gives no verdict.
TEST_F (MidiBoardTest, LoopbackTestEndsAtItsFirstWaitOnceStopped)
{
    RCPtr<LMidiLoopbackTest> test = LMidiLoopbackTest::CreateDefault();
    TestLog log;
    // The stop is requested before Start, so this also requires that starting a test does not
    // clear a request already made.
    test->RequestStop();
    EXPECT_EQ (RunToItsEnd (*test, log), LThreadedTest::Aborted);
    EXPECT_TRUE (log.Has ("Sending out MIDI data: 256 messages"));
    // The count of rendered messages is logged only by a run that gets through its sending, so its
    // absence shows that the run broke off there.
    EXPECT_FALSE (log.Has ("Rendered message count: 256"));
    EXPECT_EQ (bus.GetReceived ("VestrelBoard", 1).size(), 1u);
}

TEST_F (MidiBoardTest, LoopbackTestIsMadeByItsTestId)
{
    // A factory knows the loop-back test only once RegisterMidiLoopbackTest has added it;
    // CreateTest then finds it by its id string.
    RCPtr<LTestFactory> factory = LTestFactory::Create();
    EXPECT_EQ (RegisterMidiLoopbackTest (*factory), KZ_OK);
    RCPtr<LThreadedTest> test = factory->CreateTest ("TID_MIDI_LOOPBACK");
    ASSERT_NE (test, nullptr);
    // The factory returns the base type, so the cast checks that the id leads to the loop-back
    // test and not to another one.
    EXPECT_NE (dynamic_cast<LMidiLoopbackTest*> (test.Get()), nullptr);
    TestLog log;
    EXPECT_EQ (RunToItsEnd (*test, log), LThreadedTest::Succeeded);
    EXPECT_TRUE (log.Has ("Acquiring MIDI capture port reference: VestrelBoard (2)"));
}

// The blocks share one loop-back port and depend on their order. Faults persist, so each block
// that sets a new one calls Reset first, and the unplugging comes late because the board is not
// put back; the last block has no loops and needs no port.
TEST_F (MidiBoardTest, LoopbackTestFailures)
{
    {
        SCOPED_TRACE ("one byte altered");
        // Message 10 is sent as 90 05 40. Replacing its byte 2 with 41 makes it come back as 90 05
        // 41, which the two logged hex texts show.
        loop->AlterAt (10, 2, 0x41);
        TestLog log;
        EXPECT_EQ (RunLoopbackTest (log), LThreadedTest::Failed);
        EXPECT_TRUE (log.Has ("Message data verification failed: ix=10"));
        EXPECT_TRUE (log.Has ("Rendered: 900540"));
        EXPECT_TRUE (log.Has ("Captured: 900541"));
        EXPECT_EQ (log.CountStartingWith ("Message data verification failed"), 1);
    }
    {
        SCOPED_TRACE ("two messages swapped");
        loop->Reset();
        // Messages 20 and 21 change places. Nothing is lost, but each index now holds the other's
        // data, so both are reported.
        loop->SwapAt (20);
        TestLog log;
        EXPECT_EQ (RunLoopbackTest (log), LThreadedTest::Failed);
        EXPECT_TRUE (log.Has ("Message data verification failed: ix=20"));
        EXPECT_TRUE (log.Has ("Message data verification failed: ix=21"));
    }
    {
        SCOPED_TRACE ("one message dropped");
        loop->Reset();
        loop->DropAt (3);
        TestLog log;
        EXPECT_EQ (RunLoopbackTest (log), LThreadedTest::Failed);
        EXPECT_TRUE (log.Has ("Captured message count: 255"));
        // With 255 captured out of 256 the test fails on the count and reports no single message.
        // A comparison by index would otherwise list mismatches from message 3 onwards, since
        // everything after the gap has moved up by one.
        EXPECT_EQ (log.CountStartingWith ("Message data verification failed"), 0);
    }
    {
        SCOPED_TRACE ("nothing connected");
        loop->Reset();
        bus.Unplug ("VestrelBoard");
        TestLog log;
        EXPECT_EQ (RunLoopbackTest (log), LThreadedTest::Failed);
        EXPECT_FALSE (log.Has ("Sending out MIDI data: 256 messages")) << "ends before sending";
    }
    {
        SCOPED_TRACE ("no loops");
        // With an empty list of loops there is nothing to send or compare, and the run counts as a
        // success rather than an error.
        RCPtr<LMidiLoopbackTest> test = LMidiLoopbackTest::Create (Array<LMidiLoopbackTest::MidiLoop>());
        ASSERT_TRUE (test->Start());
        while (test->GetResult() == LThreadedTest::InProgress)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        EXPECT_EQ (test->GetResult(), LThreadedTest::Succeeded);
    }
}

// A fault holds for every run of the loop-back (each opening of its port
// for sending numbers the messages afresh) until Reset.
TEST_F (MidiBoardTest, LoopbackFaultsHoldInEveryRunUntilReset)
{
    loop->DropAt (7);
    // The same text stands twice on purpose: the loop makes two runs, and the second must lose a
    // message just as the first did.
    for (const char* captured : { "Captured message count: 255", "Captured message count: 255" })
    {
        TestLog log;
        EXPECT_EQ (RunLoopbackTest (log), LThreadedTest::Failed);
        EXPECT_TRUE (log.Has (captured));
    }
    loop->Reset();
    TestLog log;
    EXPECT_EQ (RunLoopbackTest (log), LThreadedTest::Succeeded);
    EXPECT_TRUE (log.Has ("Captured message count: 256"));
}

namespace
{

// Collects what a client delivers and lets the test body wait for a given number of messages. The
// mutex covers the list, which the delivery and the waiting test share.
class ReplyCatcher : public LMidiClientCallbackReceiver
{
public:
    void OnMidiMessage (const MidiMessage& message, std::uint32_t) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        replies.push_back (message);
        changed.notify_all();
    }
    bool WaitFor (std::size_t n)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate is checked before waiting as well as after each wake-up, so messages that
        // arrived earlier count too. If fewer than n have come after 3 seconds, the result is
        // false.
        return changed.wait_for (lock, std::chrono::seconds (3), [&] { return replies.size() >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<MidiMessage> replies;
};

} // namespace

// Plays one visit to the calibration page from opening to closing: request data, start, change,
// send, store, then switch the LEDs off.
TEST_F (MidiBoardTest, CalibrationRoundTripAndAllLedsOff)
{
    const MidiDeviceDescriptor descriptor;
    // The test keeps its own reference to read the replies while the client gets a second one made
    // from the raw pointer. That works only because the reference count lives in the object
    // itself.
    RCPtr<ReplyCatcher> catcher (new ReplyCatcher());
    RCPtr<LMidiClient> client = LMidiClient::Create (binding.capturePortName, binding.renderPortName,
                                                     RCPtr<LMidiClientCallbackReceiver> (catcher.Get()));
    RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
    // Lets only messages that begin with F0 through, so replies[0] is a system exclusive message
    // and not an encoder or switch event. The filter is set before Open so that nothing is
    // delivered unfiltered.
    filter->AddPrefix (MakeMidiMessage (0xF0));
    client->SetMessageFilter (RCPtr<LIMidiFilterByIncludePrefixList> (filter.Get()));
    ASSERT_EQ (client->Open(), KZ_OK);

    // The page opens: it asks for the board's data.
    ASSERT_EQ (client->RenderMessage (MakeRequestRGBLEDCalibrationDataMessage (descriptor)), KZ_OK);
    ASSERT_TRUE (catcher->WaitFor (1));
    std::vector<RGBLEDCalibrationEntry> entries;
    ASSERT_EQ (ParseRGBLEDCalibrationData (descriptor, catcher->replies[0], entries), KZ_OK);
    ASSERT_EQ (entries.size(), 12u);
    EXPECT_EQ (entries[3].ledNumber, 3);
    EXPECT_EQ (entries[3].color.GetComponent (0), 103);

    // Calibration at 75 %, one LED changed, sent and stored.
    ASSERT_EQ (client->RenderMessage (MakeStartRGBLEDCalibrationMessage (descriptor, 0.75)), KZ_OK);
    // Components are counted from 0, so this changes the third one. The stored entry below shows
    // it as 97, while the first is still the 103 read from the board.
    entries[3].color.AdjustBalance (2, 20);
    ASSERT_EQ (client->RenderMessage (MakeSetRGBLEDCalibrationDataMessage (descriptor, entries)), KZ_OK);
    ASSERT_EQ (client->RenderMessage (MakeStoreRGBLEDCalibrationDataMessage (descriptor)), KZ_OK);
    // The level is given as a fraction and arrives as a percentage: 0.75 becomes 75.
    EXPECT_EQ (board->GetCalibrationLevel(), 75);
    EXPECT_EQ (board->GetStoreCount(), 1);
    const auto stored = board->GetStoredCalibration();
    EXPECT_EQ (stored[3], (SimControlBoard::LedColour { 103, 90, 97 }));

    // The page closes: twelve off messages of 14 bytes.
    for (int i = 0; i < 12; ++i)
        board->SetCalibration (i, { 1, 1, 1 });
    const Array<MidiMessage> off = RGBLEDCalibrationConfiguration::GetInstance().GetMessageList();
    EXPECT_EQ (client->RenderMessages (off), KZ_OK);
    const auto received = bus.GetReceived ("VestrelBoard", 0);
    // The port has also received the request, start, set and store messages, so only the last 12
    // are looked at. This check has to stop the test on failure, because size() - 12 would wrap
    // round for a shorter list.
    ASSERT_GE (received.size(), 12u);
    for (std::size_t i = received.size() - 12; i < received.size(); ++i)
        EXPECT_EQ (received[i].size(), 14u);
    // Only messages that set an LED colour are counted here; the calibration messages sent earlier
    // on the same port do not add to the 12.
    EXPECT_EQ (board->GetRgbSetCount(), 12);
    for (const auto& led : board->GetLeds())
        EXPECT_EQ (led, (SimControlBoard::LedColour { 0, 0, 0 }));
    client->Close();
}

TEST_F (MidiBoardTest, AStuckLedKeepsItsColourUntilFreed)
{
    const MidiDeviceDescriptor descriptor;
    // An empty capture name and no receiver make a client that only sends.
    RCPtr<LMidiClient> client = LMidiClient::Create (StringT(), binding.renderPortName, nullptr);
    ASSERT_EQ (client->Open(), KZ_OK);
    // ASSERT_EQ needs a function returning void, which this lambda is. A failure in it ends the
    // lambda, not the whole test.
    auto set = [&] (int led, std::uint32_t colour) {
        ASSERT_EQ (client->RenderMessage (MakeSetRGBLEDMessage (descriptor, (std::int8_t) led, colour, 0)), KZ_OK);
    };
    set (4, 0xFFFFFFu);
    EXPECT_TRUE (board->SetLedStuck (4, true));
    // LEDs are numbered 0 to 11, so 12 and -1 are the nearest values outside the range on either
    // side.
    EXPECT_FALSE (board->SetLedStuck (12, true));
    EXPECT_FALSE (board->SetLedStuck (-1, true));
    set (4, 0xFF0000u);
    set (5, 0xFF0000u);
    auto leds = board->GetLeds();
    // LED 4 keeps the white it had when it became stuck, and LED 5 shows that the same red message
    // works elsewhere. A colour is 0xRRGGBB, and each 8-bit part is reduced to the 7 bits of a
    // MIDI data byte, so FF arrives as 7F.
    EXPECT_EQ (leds[4], (SimControlBoard::LedColour { 0x7F, 0x7F, 0x7F }));
    EXPECT_EQ (leds[5], (SimControlBoard::LedColour { 0x7F, 0, 0 }));
    const auto stuck = board->GetStuckLeds();
    for (std::size_t i = 0; i < stuck.size(); ++i)
        EXPECT_EQ (stuck[i], i == 4) << i;
    // Every message still counts as heard.
    EXPECT_EQ (board->GetRgbSetCount(), 3);

    EXPECT_TRUE (board->SetLedStuck (4, false));
    // Blue differs from both the white that was held and the red that was ignored, so the result
    // can only come from this new message.
    set (4, 0x0000FFu);
    EXPECT_EQ (board->GetLeds()[4], (SimControlBoard::LedColour { 0, 0, 0x7F }));
    client->Close();
}

TEST_F (MidiBoardTest, BoardControlsSendOnCommand)
{
    // Writes the callbacks into one string, so the check covers their order as well as their
    // number.
    class Steps : public LEncoderMidiClientCallbackReceiver
    {
    public:
        void OnEncoderValueDecreased() override { calls += "-"; }
        void OnEncoderValueIncreased() override { calls += "+"; }
        std::string calls;
    };
    RCPtr<Steps> steps (new Steps());
    // Everything the board's controls send, seen by a client of its own.
    // Opened first, so each message reaches the encoder before it.
    RCPtr<ReplyCatcher> all (new ReplyCatcher());
    RCPtr<LMidiClient> monitor = LMidiClient::Create (binding.capturePortName, StringT(), RCPtr<LMidiClientCallbackReceiver> (all.Get()));
    ASSERT_EQ (monitor->Open(), KZ_OK);

    const LEDTestConfiguration& led = LEDTestConfiguration::GetInstance();
    // The encoder client is given the two messages it should recognise and turns a match into a
    // decrease or increase callback.
    RCPtr<LEncoderMidiClient> encoder = LEncoderMidiClient::Create (
        binding.capturePortName, RCPtr<LEncoderMidiClientCallbackReceiver> (steps.Get()), led.GetDecreaseMessage(),
        led.GetIncreaseMessage());
    ASSERT_EQ (encoder->Open(), KZ_OK);

    // Out of bounds: nothing goes out (the list below would show it first).
    EXPECT_FALSE (SimControlBoard::StepEncoder (bus, 3, INT_MIN));
    EXPECT_FALSE (SimControlBoard::StepEncoder (bus, 3, SimControlBoard::kMaxEncoderSteps + 1));
    // Control, switch and pot numbers, like pot values, travel as 7-bit data. 128 is the first
    // value that does not fit.
    EXPECT_FALSE (SimControlBoard::StepEncoder (bus, 128, 1));
    EXPECT_FALSE (SimControlBoard::PressSwitch (bus, 128, true));
    EXPECT_FALSE (SimControlBoard::PressSwitch (bus, -1, true));
    EXPECT_FALSE (SimControlBoard::TurnPot (bus, 20, 128));
    EXPECT_FALSE (SimControlBoard::TurnPot (bus, 300, 64));
    EXPECT_TRUE (SimControlBoard::StepEncoder (bus, 3, 2));
    EXPECT_TRUE (SimControlBoard::StepEncoder (bus, 3, -1));
    EXPECT_TRUE (SimControlBoard::PressSwitch (bus, 36, true));
    EXPECT_TRUE (SimControlBoard::PressSwitch (bus, 36, false));
    EXPECT_TRUE (SimControlBoard::TurnPot (bus, 20, 64));
    // The accepted calls send 2 + 1 + 1 + 1 + 1 = 6 messages, as a turn of two steps is sent as
    // two separate messages.
    ASSERT_TRUE (all->WaitFor (6));
    std::vector<std::string> texts;
    {
        // Not held across Close: a delivery takes the filter lock, then this.
        std::lock_guard<std::mutex> lock (all->mutex);
        for (const auto& m : all->replies)
            texts.push_back (MidiMessageToHexString (m).GetData());
    }
    // Steps on encoder 3 are control changes with value 01 for up and 7F for down. Switch 36 is 24
    // in hex and sends 7F when pressed and 00 when released; pot 20 at 64 gives 14 and 40.
    EXPECT_EQ (texts, (std::vector<std::string> { "B00301", "B00301", "B0037F", "90247F", "902400", "B01440" }));
    EXPECT_EQ (steps->calls, "++-");
    monitor->Close();
    encoder->Close();
}

// Uses a board of its own configuration, so it does the fixture's set-up by hand. The two readers
// treat the same reply differently: the version reader is strict about the device byte, the
// inquirer accepts the reply and passes the byte on.
TEST (MidiBoardIdentity, AReplyOnAnotherDeviceByteIsNoVersionButStillAnIdentity)
{
    SimControlBoard::Config config;
    config.identityChannel = 0x7F;
    config.fwVersion = { 2, 1, 0, 7 };
    SimMidiBus bus;
    bus.AddDefaultBoard (std::make_shared<SimControlBoard> (config));
    const RCPtr<LMidiManager> manager = LMidiManager::Create();
    SetApplicationMidiManager (manager);

    RCPtr<LMidiInquiryVersion> version = LMidiInquiryVersion::Create();
    // The reply comes from device byte 7F and is not accepted as a match, so the one attempt runs
    // out after 300 ms and the version is an empty text.
    EXPECT_EQ (version->GetVersion ("VestrelBoard (1)", "VestrelBoard (1)", 1, 300), StringT (""));

    RCPtr<LMidiInquirer> inquirer = LMidiInquirer::Create();
    inquirer->SetPortBinding (MidiPortBindingTable::GetInstance().Find (1, 0));
    ASSERT_EQ (inquirer->Inquire (0, 1, kAnsweringBoardMs), KZ_OK);
    // The digits 2, 1, 0, 7 from the configuration give "21.07", which ties the text to this board
    // and not to the default one.
    EXPECT_EQ (inquirer->GetFWVersionText(), StringT ("21.07"));
    MidiInquiryReply reply;
    ASSERT_EQ (inquirer->GetReply (reply), KZ_OK);
    EXPECT_EQ (reply.sysExChannel, 0x7F);
    // Clears the application's reference while the manager and the bus, both local, still exist.
    SetApplicationMidiManager (nullptr);
}

// Hands frames straight to the board, so no manager or client is involved and nothing on the way
// can alter or reject them.
TEST (MidiBoardFrames, FramesHoldingNonDataBytesAreIgnored)
{
    SimMidiBus bus;
    SimControlBoard board;
    // LED 5 set to 7F 00 00; then the same frame with one byte >= 0x80 in
    // each field that can hold it.
    const MidiBytes good { 0xF0, 0x00, 0x21, 0x3F, 0x00, 0x17, 0x03, 0x00, 0x04, 0x05, 0x7F, 0x00, 0x00, 0xF7 };
    for (const std::size_t at : { std::size_t (4), std::size_t (9), std::size_t (10), std::size_t (12) })
    {
        // Each round starts from a fresh copy of the good frame, so exactly one byte is wrong.
        // 0x80 is the smallest value with the top bit set, just past the data range.
        MidiBytes bad = good;
        bad[at] = 0x80;
        board.Receive (bus, "VestrelBoard", 0, bad);
    }
    EXPECT_EQ (board.GetRgbSetCount(), 0);
    // The unaltered frame is accepted by the same board, which shows that the earlier ones were
    // ignored because of the changed byte and not for some other fault in the frame.
    board.Receive (bus, "VestrelBoard", 0, good);
    EXPECT_EQ (board.GetRgbSetCount(), 1);
    EXPECT_EQ (board.GetLeds()[5], (SimControlBoard::LedColour { 0x7F, 0, 0 }));
}

} // namespace midi_board_test
