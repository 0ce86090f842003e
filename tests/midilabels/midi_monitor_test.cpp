// The MIDI monitor: messages from the board kept in its parameter at the
// idle tick, the list box following the tree, listening with visibility,
// connection reports and the status label.

#include "MidiLabelsFixture.h"

#include "MidiAndAudio/Midi/MidiDeviceStatusChecker.h"
#include "Notification/NotificationCenter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

// Single digits on purpose: 9, 5 and 7 must come out as "09::05::07", so the expected row texts
// also check the zero padding.
MidiMonitorTime FixedTime()
{
    MidiMonitorTime time;
    time.hour = 9;
    time.minute = 5;
    time.second = 7;
    return time;
}

// Installs the fixed clock for a test.
struct FixedClock
{
    // The clock is set through a static call and so outlives any one monitor. The destructor
    // passes null so that no later test in the process is left with FixedTime.
    FixedClock() { LMidiMonitorPanel::SetClock (&FixedTime); }
    ~FixedClock() { LMidiMonitorPanel::SetClock (nullptr); }
};

// Parameter text is plain string data, so tests append further CreateParam results to this one.
// Without it a monitor has no device name and therefore no MIDI client.
const std::string kListen = CreateParam ("MIDI_INPUT_DEVICE_NAME_LINUX", "VestrelBoard (1)");
const std::string kMonitorStrings
    = Strings (StringTableOf (kMonitorClass, "midiStatusLabel", { { "LABEL_MIDI_CONNECTED", "MIDI connected" },
                                                                  { "LABEL_MIDI_DISCONNECTED", "MIDI disconnected" } }));

// A monitor on the encoders page, 10 rows of 20 pixels.
RCPtr<LTestMonitor> LoadMonitor (MidiLabelsFixture& f, const std::string& params, const std::string& strings = kMonitorStrings)
{
    // Only the encoders page gets a monitor. The page must be loaded before the lookup by path;
    // callers check the result for null, as the lookup or the cast to LTestMonitor may fail.
    PageContents pages;
    pages.encoders = MonitorOf (kMonitorClass, 10, 10, 200, params);
    f.Load (pages, strings);
    return f.ControlAs<LTestMonitor> ("encoders/midiMonitor");
}

// The board sends the messages; waits until the monitor holds them, then
// runs one idle tick and delivers the tree's report.
bool SendAndTick (MidiLabelsFixture& f, LTestMonitor& monitor, const std::vector<MidiBytes>& messages)
{
    // If the messages do not reach the monitor, no tick is run and the caller's ASSERT_TRUE stops
    // the test, so a lost message is not mistaken for a wrong row.
    if (! f.Feed (monitor, messages))
        return false;
    // The order matters: ProcessIdle moves the pending messages into the monitor's parameter, and
    // Pump then delivers the change that the list box follows. Rows read before Pump could still
    // be the old ones.
    monitor.ProcessIdle();
    f.Pump();
    return true;
}

// Each message carries its number in two data bytes of seven bits, since MIDI data bytes stay
// below 0x80. Number 250 gives 250 / 128 = 1 and 250 % 128 = 122, so the bytes are B0 01 7A.
// Numbers stay distinct up to 16383.
std::vector<MidiBytes> Numbered (int first, int count)
{
    std::vector<MidiBytes> out;
    for (int i = first; i < first + count; ++i)
        out.push_back ({ 0xB0, static_cast<std::uint8_t> (i / 128), static_cast<std::uint8_t> (i % 128) });
    return out;
}

// The row expected for message i of Numbered, valid only while a FixedClock is in place. For 250
// it is "09::05::07  : B0017A", 20 characters and the terminator, which fits the buffer. The split
// by 128 must stay the same as in Numbered.
std::string RowText (int i)
{
    char text[32];
    std::snprintf (text, sizeof (text), "09::05::07  : B0%02X%02X", i / 128, i % 128);
    return text;
}

} // namespace

TEST (MidiMonitor, AMessageReadsAsItsTimeAndBytes)
{
    FixedClock clock;
    MidiLabelsFixture f;
    const RCPtr<LTestMonitor> monitor = LoadMonitor (f, kListen);
    ASSERT_NE (nullptr, monitor.Get());
    // SetListening returns 0 when it starts or stops listening. It returns 1 when the monitor
    // already listens or has no client to open.
    ASSERT_EQ (0, monitor->SetListening (true));
    ASSERT_TRUE (SendAndTick (f, *monitor, { { 0xB0, 0x03, 0x01 } }));
    // The tree's first value of a monitor is a list of one empty text, kept
    // like any element and shown as an empty row.
    const RCPtr<LListBox> list = monitor->GetListBox();
    ASSERT_EQ (2, list->GetItemCount());
    EXPECT_EQ ("", std::string (list->GetItemText (0).GetCString()));
    EXPECT_EQ ("09::05::07  : B00301", std::string (list->GetItemText (1).GetCString()));

    // The parameter holds [[9, 5, 7], [B0, 03, 01]] as the tree's value.
    const Variant value = f.Value (kEncodersMonitorId);
    // The parameter is checked apart from the list box because the rows are only a view of it: a
    // right text could still come from a value packed with the wrong types.
    ASSERT_EQ (static_cast<std::uint32_t> (kVariantPackedList), value.GetType());
    ASSERT_EQ (2u, value.GetPackedCount());
    Variant element, time, bytes, part;
    // Item 0 is the empty first element, so the message is item 1. Each element is a pair, with
    // the time at 0 and the bytes at 1.
    value.GetPackedItem (1, element);
    element.GetPackedItem (0, time);
    element.GetPackedItem (1, bytes);
    ASSERT_EQ (3u, time.GetPackedCount());
    time.GetPackedItem (1, part);
    // The parts of the time are 32-bit integers while the MIDI bytes are unsigned 8-bit values.
    // Anything that packs or reads these elements has to keep the two types apart.
    EXPECT_EQ (static_cast<std::uint32_t> (kVariantInt32), part.GetType());
    EXPECT_EQ (5, part.GetInt32());
    ASSERT_EQ (3u, bytes.GetPackedCount());
    bytes.GetPackedItem (0, part);
    EXPECT_EQ (static_cast<std::uint32_t> (kVariantUInt8), part.GetType());
    EXPECT_EQ (0xB0u, part.GetUInt32());

    // Elements that are not [time, bytes] read as nothing.
    EXPECT_EQ ("", std::string (LMidiMonitorItemData::FormatElement (Variant (7)).GetCString()));
}

TEST (MidiMonitor, AMessageLongerThanARowShowsItsFirstBytesAndAnEllipsis)
{
    FixedClock clock;
    MidiLabelsFixture f;
    const RCPtr<LTestMonitor> monitor = LoadMonitor (f, kListen);
    ASSERT_NE (nullptr, monitor.Get());
    ASSERT_EQ (0, monitor->SetListening (true));
    // Six bytes fit a row; seven and the identity reply of the control board
    // do not.
    const std::pair<MidiBytes, const char*> cases[] = {
        { { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 }, "09::05::07  : F07E000601F7" },
        { { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0x02, 0xF7 }, "09::05::07  : F07E000601..." },
        { { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x21, 0x3F, 0x17, 0x00, 0x1A, 0x01, 0x02, 0xF7 },
          "09::05::07  : F07E000602..." },
    };
    std::vector<MidiBytes> messages;
    for (const auto& [bytes, text] : cases)
        messages.push_back (bytes);
    ASSERT_TRUE (SendAndTick (f, *monitor, messages));
    const RCPtr<LListBox> list = monitor->GetListBox();
    // One more row than messages, because the empty first row is still there: three messages are
    // far from the maximum that would push it out. Message i is therefore found at row i + 1.
    ASSERT_EQ (static_cast<std::int32_t> (std::size (cases)) + 1, list->GetItemCount());
    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (cases[i].second, std::string (list->GetItemText (static_cast<std::int32_t> (i) + 1).GetCString())) << i;
    }
}

TEST (MidiMonitor, TheOldestGoFirstAndTheLastRowIsScrolledIntoView)
{
    FixedClock clock;
    MidiLabelsFixture f;
    const RCPtr<LTestMonitor> monitor = LoadMonitor (f, kListen);
    ASSERT_NE (nullptr, monitor.Get());
    ASSERT_EQ (0, monitor->SetListening (true));
    const RCPtr<LListBox> list = monitor->GetListBox();

    // No maximum is given, so the default of 250 applies. The empty first element and 250 messages
    // make 251, one too many, and the empty one goes as the oldest. That is why message 0 is at
    // row 0 here, without the offset of one.
    ASSERT_TRUE (SendAndTick (f, *monitor, Numbered (0, 250)));
    ASSERT_EQ (250, list->GetItemCount());
    EXPECT_EQ (RowText (0), std::string (list->GetItemText (0).GetCString()));
    // One more message drops number 0: rows 0 to 249 now hold the messages 1 to 250.
    ASSERT_TRUE (SendAndTick (f, *monitor, Numbered (250, 1)));
    ASSERT_EQ (250, list->GetItemCount());
    EXPECT_EQ (RowText (1), std::string (list->GetItemText (0).GetCString())) << "the oldest dropped";
    EXPECT_EQ (RowText (250), std::string (list->GetItemText (249).GetCString()));
    // The list box shows ten rows of 20 pixels in its 200. With row 249 scrolled into view, row 0
    // is far outside and has no row control.
    EXPECT_NE (nullptr, list->GetShownRowControl (249).Get()) << "the newest is shown";
    EXPECT_EQ (nullptr, list->GetShownRowControl (0).Get());
    // The item count stays at 250 while every text moves up by one. A list box that refreshed its
    // row controls only on a change of count would still show the old text here.
    const RCPtr<LListBoxItem> lastRow = list->GetShownRowControl (249);
    EXPECT_EQ (RowText (250), std::string (lastRow->GetText().GetCString())) << "the visible rows are refreshed";
    EXPECT_EQ (0u, monitor->GetPendingCount());
}

TEST (MidiMonitor, ABurstLargerThanTheMaximumKeepsItsNewest)
{
    struct Case
    {
        std::string params;
        int sent, kept;
    };
    // The kept messages are the last ones sent: of 300, numbers 50 to 299; of 30 with a maximum of
    // 20, numbers 10 to 29. A maximum of zero, a text that is no number and a negative number all
    // keep nothing, not even the empty first element.
    const Case cases[] = {
        { kListen, 300, 250 },
        { kListen + CreateParam ("MAX_NUM_OF_MESSAGES", "20"), 30, 20 },
        { kListen + CreateParam ("MAX_NUM_OF_MESSAGES", "0"), 5, 0 },
        { kListen + CreateParam ("MAX_NUM_OF_MESSAGES", "x"), 5, 0 },
        { kListen + CreateParam ("MAX_NUM_OF_MESSAGES", "-4"), 5, 0 },
    };
    for (const Case& c : cases)
    {
        // Clock, fixture and monitor are built anew for each case, so no messages or parameter
        // values carry over from the case before.
        FixedClock clock;
        MidiLabelsFixture f;
        const RCPtr<LTestMonitor> monitor = LoadMonitor (f, c.params);
        ASSERT_NE (nullptr, monitor.Get()) << c.params;
        ASSERT_EQ (0, monitor->SetListening (true));
        ASSERT_TRUE (SendAndTick (f, *monitor, Numbered (0, c.sent))) << c.params;
        const RCPtr<LListBox> list = monitor->GetListBox();
        EXPECT_EQ (c.kept, list->GetItemCount()) << c.params;
        // The parameter itself has to be cut to the maximum, not just the rows shown from it.
        EXPECT_EQ (static_cast<std::uint32_t> (c.kept), f.Value (kEncodersMonitorId).GetPackedCount()) << c.params;
        // With nothing kept there is no first or last row to read; the last index would be -1.
        if (c.kept > 0)
        {
            EXPECT_EQ (RowText (c.sent - c.kept), std::string (list->GetItemText (0).GetCString())) << c.params;
            EXPECT_EQ (RowText (c.sent - 1), std::string (list->GetItemText (c.kept - 1).GetCString())) << c.params;
        }
    }
}

TEST (MidiMonitor, AutoListeningFollowsVisibilityButNotWhileExiting)
{
    MidiLabelsFixture f;
    const RCPtr<LTestMonitor> monitor
        = LoadMonitor (f, kListen + CreateParam ("AUTO_SET_LISTENING_ON_VISIBILITY_CHANGE", "TRUE"));
    ASSERT_NE (nullptr, monitor.Get());
    EXPECT_TRUE (monitor->GetAutoListening());
    EXPECT_TRUE (monitor->IsListening()) << "showing from the start";
    EXPECT_TRUE (monitor->GetMidiClient()->IsCapturePortOpen());
    const RCPtr<LLabel> status = monitor->GetStatusLabel();
    ASSERT_NE (nullptr, status.Get());
    EXPECT_EQ ("MIDI connected", std::string (status->GetText().GetCString()));

    // Hiding ends listening but leaves the capture port open, because messages that arrived before
    // the change may not have been delivered yet. The status label follows the connection, not the
    // listening, so it keeps its text.
    monitor->SetVisible (false);
    EXPECT_FALSE (monitor->IsListening());
    EXPECT_TRUE (monitor->GetMidiClient()->IsCapturePortOpen()) << "what came while listening may still come";
    EXPECT_EQ ("MIDI connected", std::string (status->GetText().GetCString()));

    monitor->SetVisible (true);
    EXPECT_TRUE (monitor->IsListening());
    EXPECT_TRUE (monitor->GetMidiClient()->IsCapturePortOpen());
    EXPECT_EQ ("MIDI connected", std::string (status->GetText().GetCString()));

    // With exiting set, hiding the monitor must not change anything: it goes on listening, unlike
    // in the same step above.
    monitor->exiting = true;
    monitor->SetVisible (false);
    EXPECT_TRUE (monitor->IsListening());
    EXPECT_TRUE (monitor->GetMidiClient()->IsCapturePortOpen()) << "the port stays open while exiting";
    EXPECT_EQ ("MIDI connected", std::string (status->GetText().GetCString()));
}

TEST (MidiMonitor, WithoutAutoListeningVisibilityChangesNothing)
{
    // A missing parameter and the value "no" both leave automatic listening off.
    const std::string params[] = { kListen, kListen + CreateParam ("AUTO_SET_LISTENING_ON_VISIBILITY_CHANGE", "no") };
    for (const std::string& p : params)
    {
        MidiLabelsFixture f;
        const RCPtr<LTestMonitor> monitor = LoadMonitor (f, p);
        ASSERT_NE (nullptr, monitor.Get());
        EXPECT_FALSE (monitor->GetAutoListening());
        EXPECT_FALSE (monitor->IsListening());
        // The client exists as soon as a device is named, but it is opened only by the first
        // SetListening (true).
        EXPECT_FALSE (monitor->GetMidiClient()->IsOpen());
        monitor->SetVisible (false);
        monitor->SetVisible (true);
        EXPECT_FALSE (monitor->GetMidiClient()->IsOpen());
        EXPECT_EQ (0, monitor->SetListening (true));
        EXPECT_EQ (1, monitor->SetListening (true)) << "already listening";
        EXPECT_TRUE (monitor->GetMidiClient()->IsCapturePortOpen());
        EXPECT_EQ (0, monitor->SetListening (false));
        EXPECT_FALSE (monitor->IsListening());
        EXPECT_TRUE (monitor->GetMidiClient()->IsOpen()) << "what came while listening may still come";
    }
}

TEST (MidiMonitor, ConnectionReportsOfItsOwnPortOnlyOpenAndCloseIt)
{
    MidiLabelsFixture f;
    const RCPtr<LTestMonitor> monitor = LoadMonitor (f, kListen);
    ASSERT_NE (nullptr, monitor.Get());
    ASSERT_EQ (0, monitor->SetListening (true));
    const RCPtr<LLabel> status = monitor->GetStatusLabel();
    const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    // Posts the report through the application's notification center as a status checker would,
    // then pumps, so that the monitor has handled it when the lambda returns. The test passes 1
    // for a port that has gone and 0 for one that is back.
    auto report = [&] (const char* name, int state) {
        RCPtr<LMidiDeviceConnectionStatusChangedNotification> payload (
            new LMidiDeviceConnectionStatusChangedNotification (name, state));
        LNotificationClient::PostNewToCenter ("NID_MIDI_INPUT_DEVICE_CONNECTION_STATUS_CHANGED", payload.Get(), center);
        f.Pump();
    };

    // The state says gone, but the name is not the monitor's own, so its open port must stay as it
    // is.
    report ("Midi Through", 1);
    EXPECT_TRUE (monitor->IsClientOpen()) << "another device leaves the monitor alone";
    EXPECT_TRUE (monitor->GetMidiClient()->IsCapturePortOpen());

    // The bus is changed before the report is sent, so the port's real state already agrees with
    // the report when the monitor handles it.
    f.bus.Unplug (MidiLabelsFixture::kBoard);
    report ("VestrelBoard (1)", 1);
    EXPECT_FALSE (monitor->IsClientOpen());
    EXPECT_EQ ("MIDI disconnected", std::string (status->GetText().GetCString()));
    // The wish to listen outlives the lost connection. This is what lets the report after the
    // replug open the client again without another SetListening call.
    EXPECT_TRUE (monitor->IsListening()) << "still wants to listen";

    f.bus.Replug (MidiLabelsFixture::kBoard);
    report ("VestrelBoard (1)", 0);
    EXPECT_TRUE (monitor->IsClientOpen());
    EXPECT_EQ ("MIDI connected", std::string (status->GetText().GetCString()));
}

TEST (MidiMonitor, SettingTheInputDeviceKeepsListening)
{
    MidiLabelsFixture f;
    const RCPtr<LTestMonitor> monitor = LoadMonitor (f, "");
    ASSERT_NE (nullptr, monitor.Get());
    EXPECT_EQ (nullptr, monitor->GetMidiClient().Get());
    // The call returns 1 as there is no client, yet the wish is remembered: naming a device below
    // opens its port at once.
    EXPECT_EQ (1, monitor->SetListening (true)) << "nothing to open";
    EXPECT_EQ ("", std::string (monitor->GetStatusLabel()->GetText().GetCString())) << "never written without a client";

    monitor->SetInputDeviceName ("VestrelBoard (1)");
    ASSERT_NE (nullptr, monitor->GetMidiClient().Get());
    EXPECT_TRUE (monitor->GetMidiClient()->IsCapturePortOpen()) << "listening carries over";
    // This reference keeps the first client alive after the monitor replaces it. Its closed state
    // can then be read, and a new client cannot get the same address and spoil the pointer
    // comparisons.
    const RCPtr<LMidiClient> first = monitor->GetMidiClient();
    monitor->SetInputDeviceName ("VestrelBoard (1)");
    EXPECT_EQ (first.Get(), monitor->GetMidiClient().Get()) << "same name: same client";
    // A new name brings a new client: the old one is closed and the new one opened, as the monitor
    // is still listening.
    monitor->SetInputDeviceName ("VestrelBoard (2)");
    EXPECT_NE (first.Get(), monitor->GetMidiClient().Get());
    EXPECT_FALSE (first->IsOpen());
    EXPECT_TRUE (monitor->GetMidiClient()->IsCapturePortOpen());
}

TEST (MidiMonitor, FindMidiMonitorReportsMissingAndForeignChildren)
{
    MidiLabelsFixture f;
    PageContents pages;
    // The label named "encoder" is a child that exists but is no MIDI monitor, which sets it apart
    // from the name "nothing" that finds no child.
    pages.encoders = MonitorOf (kMonitorClass, 10, 10, 100, "") + LabelOf (kEncoderClass, "encoder", 250, 10);
    f.Load (pages);
    const RCPtr<LControl> page = f.Control ("viewDevice/uiTests/encoders");
    EXPECT_NE (nullptr, FindMidiMonitor (*page, "midiMonitor").Get());
    // Both failures give null and an assertion on stderr. The log is captured to check for the
    // assertion and passed on as the failure message.
    std::string log = CapturedStderrOf ([&] { EXPECT_EQ (nullptr, FindMidiMonitor (*page, "nothing").Get()); });
    EXPECT_NE (std::string::npos, log.find ("Assertion")) << log;
    log = CapturedStderrOf ([&] { EXPECT_EQ (nullptr, FindMidiMonitor (*page, "encoder").Get()); });
    EXPECT_NE (std::string::npos, log.find ("Assertion")) << log;
}

namespace midi_monitor_test
{

// The rows of a monitor's list box after an idle tick, the tree's empty
// first row left out.
std::vector<std::string> Rows (MidiLabelsFixture& f, LTestMonitor& monitor)
{
    monitor.ProcessIdle();
    f.Pump();
    std::vector<std::string> rows;
    const RCPtr<LListBox> list = monitor.GetListBox();
    for (std::int32_t i = 0; i < list->GetItemCount(); ++i)
    {
        const std::string text = list->GetItemText (i).GetCString();
        if (! text.empty())
            rows.push_back (text);
    }
    return rows;
}

// Nothing here sets the arrival time, so the test relies on the record taking it when it is made.
// The order of the Came calls is thus the order of arrival; value is the last byte and tells the
// rows apart.
RCPtr<LMidiCaptureNotificationData> Came (std::uint8_t value)
{
    RCPtr<LMidiCaptureNotificationData> record (new LMidiCaptureNotificationData (1, StringT ("VestrelBoard (1)")));
    record->data = KZTest::Message ({ 0xB0, 0x03, value });
    return record;
}

// A tap moves from the encoders page to the pots page while the messages on
// either side of it are still on their way: each monitor lists what came
// while it listened, nothing twice, however late the delivery and the
// message thread get to them.
TEST (MidiMonitorArrival, EachMonitorListsWhatCameWhileItListened)
{
    FixedClock clock;
    MidiLabelsFixture f;
    PageContents pages;
    pages.encoders = MonitorOf (kMonitorClass, 10, 10, 200, kListen);
    pages.pots = MonitorOf (kMonitorClass, 10, 10, 200, kListen);
    f.Load (pages, kMonitorStrings);
    const RCPtr<LTestMonitor> encoders = f.ControlAs<LTestMonitor> ("encoders/midiMonitor");
    const RCPtr<LTestMonitor> pots = f.ControlAs<LTestMonitor> ("pots/midiMonitor");
    ASSERT_NE (nullptr, encoders.Get());
    ASSERT_NE (nullptr, pots.Get());
    ASSERT_EQ (0, encoders->SetListening (true));

    const auto before = Came (1);
    const std::uint64_t tap = InputArrival::NowUs();
    // Waits until the clock has moved past the tap, so that the second message arrives strictly
    // later. Without the wait both could bear the same microsecond and the message would belong to
    // neither side clearly.
    while (InputArrival::NowUs() <= tap)
        std::this_thread::yield();
    const auto after = Came (2);
    // The message thread gets to the tap only now.
    InputArrival::BeginHandling (tap);
    EXPECT_EQ (0, encoders->SetListening (false));
    EXPECT_EQ (0, pots->SetListening (true));
    InputArrival::EndHandling();
    const auto later = Came (3);

    // The delivery gets to every message only now, each to both monitors.
    for (const auto& record : { before, after, later })
        for (LTestMonitor* monitor : { encoders.Get(), pots.Get() })
            monitor->OnMidiMessageArrived (record->data, 0, record->arrival);
    EXPECT_EQ (std::vector<std::string> ({ "09::05::07  : B00301" }), Rows (f, *encoders));
    EXPECT_EQ (std::vector<std::string> ({ "09::05::07  : B00302", "09::05::07  : B00303" }), Rows (f, *pots));
}

} // namespace midi_monitor_test
