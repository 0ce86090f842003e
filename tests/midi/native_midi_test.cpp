// JUCE's MidiInput/MidiOutput over the project's sequencer layer, on the
// simulated bus: device names, opening, sending, receiving, joined system-
// exclusive messages and the connection check across unplug and replug.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_devices/native/juce_linux_MidiConnection.h>

#include "Midi/SimMidiBus.h"
#include "WaitableLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using KZ::Sim::MidiBytes;
using KZ::Sim::SimMidiBus;

namespace
{

class Collector : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const auto* data = message.getRawData();
        messages.Add (MidiBytes (data, data + message.getRawDataSize()));
    }

    bool WaitFor (std::size_t count, int ms = 3000) { return messages.WaitFor (count, ms); }

    std::vector<MidiBytes> Get() { return messages.Get(); }

private:
    MidiTest::WaitableLog<MidiBytes> messages;
};

int IndexOf (const juce::StringArray& names, const juce::String& name)
{
    return names.indexOf (name);
}

class NativeMidi : public ::testing::Test
{
protected:
    void SetUp() override { bus.AddDefaultBoard(); }
    SimMidiBus bus;
};

juce::MidiMessage Message (const MidiBytes& bytes)
{
    return juce::MidiMessage (bytes.data(), (int) bytes.size(), 0.0);
}

} // namespace

TEST_F (NativeMidi, DevicesAreNamedAfterTheirClientWithDuplicatesNumbered)
{
    const juce::StringArray inputs = juce::MidiInput::getDevices();
    const juce::StringArray outputs = juce::MidiOutput::getDevices();
    const juce::StringArray expected { "Midi Through", "VestrelBoard (1)", "VestrelBoard (2)" };
    EXPECT_EQ (inputs, expected);
    EXPECT_EQ (outputs, expected);

    // Case-insensitive duplicates are numbered too.
    bus.AddDevice ("midi through", { nullptr });
    EXPECT_EQ (juce::MidiInput::getDevices(),
               (juce::StringArray { "Midi Through (1)", "VestrelBoard (1)", "VestrelBoard (2)", "midi through (2)" }));
}

TEST (NativeMidiNoSequencer, NoSequencerListsNothingAndOpensNothing)
{
    SimMidiBus bus;
    bus.AddDefaultBoard();
    bus.SetSequencerPresent (false);
    Collector collector;
    EXPECT_TRUE (juce::MidiInput::getDevices().isEmpty());
    EXPECT_EQ (juce::MidiInput::openDevice (0, &collector), nullptr);
    EXPECT_EQ (juce::MidiOutput::openDevice (0), nullptr);
}

TEST_F (NativeMidi, OutputSendsToTheBoardAndSysexArrivesWhole)
{
    auto output = juce::MidiOutput::openDevice (IndexOf (juce::MidiOutput::getDevices(), "VestrelBoard (1)"));
    ASSERT_NE (output, nullptr);
    EXPECT_TRUE (juce::isMidiOutputConnected (*output));

    const MidiBytes note { 0x90, 0x3c, 0x40 };
    MidiBytes sysex { 0xf0, 0x00, 0x20, 0x7f };
    for (int i = 0; i < 100; ++i)
        sysex.push_back ((std::uint8_t) (i & 0x7f));
    sysex.push_back (0xf7);

    output->sendMessageNow (Message (note));
    output->sendMessageNow (Message (sysex));
    const auto received = bus.GetReceived ("VestrelBoard", 0);
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (received[0], note);
    EXPECT_EQ (received[1], sysex);
    EXPECT_TRUE (bus.GetReceived ("VestrelBoard", 1).empty());
}

// A station run for hours sends the board LED messages without end: the
// bus keeps the newest of what a port received, and counts it all.
TEST_F (NativeMidi, TheBoardKeepsTheNewestMessagesOfALongRunAndCountsThemAll)
{
    auto output = juce::MidiOutput::openDevice (IndexOf (juce::MidiOutput::getDevices(), "VestrelBoard (1)"));
    ASSERT_NE (output, nullptr);
    const auto message = [] (std::size_t i) {
        return MidiBytes { 0xb0, (std::uint8_t) ((i >> 7) & 0x7f), (std::uint8_t) (i & 0x7f) };
    };
    constexpr std::size_t kMessages = 3 * SimMidiBus::kKeptReceived + 10;
    for (std::size_t i = 0; i < kMessages; ++i)
        output->sendMessageNow (Message (message (i)));

    EXPECT_TRUE (bus.WaitForReceived ("VestrelBoard", 0, kMessages, 10000));
    EXPECT_EQ (bus.GetReceivedCount ("VestrelBoard", 0), kMessages);
    const auto received = bus.GetReceived ("VestrelBoard", 0);
    ASSERT_EQ (received.size(), SimMidiBus::kKeptReceived) << "the record grows with the run";
    EXPECT_EQ (received.front(), message (kMessages - SimMidiBus::kKeptReceived)) << "oldest kept first";
    EXPECT_EQ (received.back(), message (kMessages - 1)) << "the newest is kept";

    bus.ClearReceived();
    EXPECT_EQ (bus.GetReceivedCount ("VestrelBoard", 0), 0u);
    EXPECT_TRUE (bus.GetReceived ("VestrelBoard", 0).empty());
}

TEST_F (NativeMidi, InputJoinsSysexSplitOverEvents)
{
    // Split sizes that cut the message in many places, and one that does not cut it.
    for (const std::size_t split : { std::size_t (1), std::size_t (3), std::size_t (7), std::size_t (1000) })
    {
        SCOPED_TRACE (split);
        bus.SetSysexSplitSize (split);
        Collector collector;
        auto input = juce::MidiInput::openDevice (IndexOf (juce::MidiInput::getDevices(), "VestrelBoard (1)"), &collector);
        ASSERT_NE (input, nullptr);
        input->start();

        MidiBytes sysex { 0xf0, 0x7e, 0x00, 0x06, 0x02 };
        for (int i = 0; i < 40; ++i)
            sysex.push_back ((std::uint8_t) i);
        sysex.push_back (0xf7);
        const MidiBytes cc { 0xb0, 0x03, 0x7f };

        ASSERT_TRUE (bus.Send ("VestrelBoard", 0, cc));
        ASSERT_TRUE (bus.Send ("VestrelBoard", 0, sysex));
        ASSERT_TRUE (bus.Send ("VestrelBoard", 0, cc));
        ASSERT_TRUE (collector.WaitFor (3));
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const auto got = collector.Get();
        ASSERT_EQ (got.size(), 3u);
        EXPECT_EQ (got[0], cc);
        EXPECT_EQ (got[1], sysex);
        EXPECT_EQ (got[2], cc);
    }
}

TEST_F (NativeMidi, LoopbackPortEchoesToTheInputOfThatPortOnly)
{
    Collector board, loop;
    const auto names = juce::MidiInput::getDevices();
    auto boardIn = juce::MidiInput::openDevice (IndexOf (names, "VestrelBoard (1)"), &board);
    auto loopIn = juce::MidiInput::openDevice (IndexOf (names, "VestrelBoard (2)"), &loop);
    auto loopOut = juce::MidiOutput::openDevice (IndexOf (juce::MidiOutput::getDevices(), "VestrelBoard (2)"));
    ASSERT_TRUE (boardIn != nullptr && loopIn != nullptr && loopOut != nullptr);
    boardIn->start();
    loopIn->start();

    const MidiBytes message { 0x80, 0x24, 0x00 };
    loopOut->sendMessageNow (Message (message));
    ASSERT_TRUE (loop.WaitFor (1));
    EXPECT_EQ (loop.Get()[0], message);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (board.Get().empty());
}

TEST_F (NativeMidi, ConnectionCheckFollowsUnplugAndReplug)
{
    Collector collector;
    auto input = juce::MidiInput::openDevice (IndexOf (juce::MidiInput::getDevices(), "VestrelBoard (2)"), &collector);
    auto output = juce::MidiOutput::openDevice (IndexOf (juce::MidiOutput::getDevices(), "VestrelBoard (2)"));
    ASSERT_TRUE (input != nullptr && output != nullptr);
    input->start();
    EXPECT_TRUE (juce::isMidiInputConnected (*input));
    EXPECT_TRUE (juce::isMidiOutputConnected (*output));

    const int before = bus.GetClientNumber ("VestrelBoard");
    ASSERT_TRUE (bus.Unplug ("VestrelBoard"));
    EXPECT_FALSE (juce::isMidiInputConnected (*input));
    EXPECT_FALSE (juce::isMidiOutputConnected (*output));
    EXPECT_EQ (juce::MidiInput::getDevices(), juce::StringArray { "Midi Through" });

    // Back under another client number: the old devices stay disconnected,
    // new ones opened by name work.
    ASSERT_TRUE (bus.Replug ("VestrelBoard"));
    EXPECT_NE (bus.GetClientNumber ("VestrelBoard"), before);
    EXPECT_FALSE (juce::isMidiInputConnected (*input));
    input.reset();
    output.reset();

    input = juce::MidiInput::openDevice (IndexOf (juce::MidiInput::getDevices(), "VestrelBoard (2)"), &collector);
    output = juce::MidiOutput::openDevice (IndexOf (juce::MidiOutput::getDevices(), "VestrelBoard (2)"));
    ASSERT_TRUE (input != nullptr && output != nullptr);
    input->start();
    EXPECT_TRUE (juce::isMidiInputConnected (*input));
    output->sendMessageNow (Message ({ 0xb0, 0x01, 0x02 }));
    ASSERT_TRUE (collector.WaitFor (1));
    EXPECT_EQ (collector.Get()[0], (MidiBytes { 0xb0, 0x01, 0x02 }));
}

TEST_F (NativeMidi, EventsQueuedForAClosedPortNeverReachThePortThatTakesItsNumber)
{
    // No input is started, so the input thread is not reading: what the loop
    // port sends stays queued for the first input's port.
    Collector stale, fresh;
    auto loopIn = juce::MidiInput::openDevice (IndexOf (juce::MidiInput::getDevices(), "VestrelBoard (2)"), &stale);
    ASSERT_NE (loopIn, nullptr);
    ASSERT_TRUE (bus.Send ("VestrelBoard", 1, { 0x90, 0x01, 0x01 }));
    ASSERT_TRUE (bus.Send ("VestrelBoard", 1, { 0x90, 0x01, 0x02 }));
    loopIn.reset();

    // The next port of this program takes the freed number; once it starts,
    // the thread reads the queued events first.
    auto boardIn = juce::MidiInput::openDevice (IndexOf (juce::MidiInput::getDevices(), "VestrelBoard (1)"), &fresh);
    ASSERT_NE (boardIn, nullptr);
    boardIn->start();
    const MidiBytes own { 0xb0, 0x02, 0x03 };
    ASSERT_TRUE (bus.Send ("VestrelBoard", 0, own));
    ASSERT_TRUE (fresh.WaitFor (1));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (fresh.Get(), std::vector<MidiBytes> { own });
    EXPECT_TRUE (stale.Get().empty());
}

namespace
{

// One input on each board port, started.
struct BoardInputs
{
    BoardInputs()
    {
        const auto names = juce::MidiInput::getDevices();
        first = juce::MidiInput::openDevice (IndexOf (names, "VestrelBoard (1)"), &one);
        second = juce::MidiInput::openDevice (IndexOf (names, "VestrelBoard (2)"), &two);
        if (first != nullptr && second != nullptr)
        {
            first->start();
            second->start();
        }
    }

    bool Open() const { return first != nullptr && second != nullptr; }

    Collector one, two;
    std::unique_ptr<juce::MidiInput> first, second;
};

MidiBytes Note (int n) { return { 0x90, (std::uint8_t) (n & 0x7f), 0x40 }; }

} // namespace

TEST_F (NativeMidi, AnUnfinishedSysexOnOnePortTakesNothingFromAnother)
{
    BoardInputs inputs;
    ASSERT_TRUE (inputs.Open());

    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, { 0xf0, 0x00, 0x21, 0x3f }));
    std::vector<MidiBytes> notes;
    for (int i = 0; i < 100; ++i)
    {
        notes.push_back (Note (i));
        ASSERT_TRUE (bus.Send ("VestrelBoard", 1, notes.back()));
    }
    ASSERT_TRUE (inputs.two.WaitFor (100));
    EXPECT_EQ (inputs.two.Get(), notes);

    // A complete message on the first port ends its unfinished one and
    // arrives alone, unchanged.
    const MidiBytes sysex { 0xf0, 0x7e, 0x00, 0x06, 0x02, 0x01, 0x02, 0xf7 };
    ASSERT_TRUE (bus.Send ("VestrelBoard", 0, sysex));
    ASSERT_TRUE (inputs.one.WaitFor (1));
    EXPECT_EQ (inputs.one.Get(), std::vector<MidiBytes> { sysex });
}

TEST_F (NativeMidi, SysexPiecesAroundOtherEvents)
{
    BoardInputs inputs;
    ASSERT_TRUE (inputs.Open());
    const MidiBytes clock { 0xf8 }, note { 0x90, 0x3c, 0x40 }, cc { 0xb0, 0x03, 0x01 };

    // A clock byte on the same port and a note on the other one between two
    // pieces: the clock comes alone, the message whole.
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, { 0xf0, 0x00, 0x21, 0x3f, 0x01 }));
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, clock));
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 1, note));
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, { 0x02, 0x03, 0xf7 }));

    // Another message on the same port ends an unfinished one, which is
    // dropped; so is the rest that comes after.
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, { 0xf0, 0x00, 0x21 }));
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, cc));
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, { 0x3f, 0xf7 }));

    // A message longer than the limit is dropped whole.
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, { 0xf0, 0x7d }));
    const MidiBytes piece (1000, 0x11);
    for (std::size_t sent = 0; sent <= 64 * 1024; sent += piece.size())
        ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, piece));
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, { 0xf7 }));
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, cc));

    ASSERT_TRUE (inputs.one.WaitFor (4));
    ASSERT_TRUE (inputs.two.WaitFor (1));
    EXPECT_EQ (inputs.one.Get(), (std::vector<MidiBytes> { clock, { 0xf0, 0x00, 0x21, 0x3f, 0x01, 0x02, 0x03, 0xf7 }, cc, cc }));
    EXPECT_EQ (inputs.two.Get(), std::vector<MidiBytes> { note });
}

TEST_F (NativeMidi, AnUnfinishedSysexGoesWithItsPort)
{
    BoardInputs inputs;
    ASSERT_TRUE (inputs.Open());
    const MidiBytes clock { 0xf8 }, cc { 0xb0, 0x03, 0x01 };
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, { 0xf0, 0x00, 0x21, 0x3f }));
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, clock));
    ASSERT_TRUE (inputs.one.WaitFor (1)); // the start has been read too

    // A new input on the same device port: the rest of the old message is
    // no message of its own.
    inputs.first.reset();
    Collector fresh;
    auto input = juce::MidiInput::openDevice (IndexOf (juce::MidiInput::getDevices(), "VestrelBoard (1)"), &fresh);
    ASSERT_NE (input, nullptr);
    input->start();
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, { 0x01, 0xf7 }));
    ASSERT_TRUE (bus.SendEvent ("VestrelBoard", 0, cc));
    ASSERT_TRUE (fresh.WaitFor (1));
    EXPECT_EQ (fresh.Get(), std::vector<MidiBytes> { cc });
}

TEST_F (NativeMidi, AnInputOpensPromptlyWhileTheBoardFloods)
{
    Collector flooded, next;
    auto input = juce::MidiInput::openDevice (IndexOf (juce::MidiInput::getDevices(), "VestrelBoard (1)"), &flooded);
    ASSERT_NE (input, nullptr);
    input->start();

    std::atomic<bool> stop { false };
    std::vector<std::thread> board;
    for (int i = 0; i < 3; ++i)
        board.emplace_back ([&] {
            while (! stop)
                bus.Send ("VestrelBoard", 0, { 0xb0, 0x03, 0x01 });
        });
    const bool flowing = flooded.WaitFor (100);

    // Closing the last input asks the input thread to stop; starting the
    // next one waits until it has, while the flood goes on into the new port.
    const auto started = std::chrono::steady_clock::now();
    input.reset();
    input = juce::MidiInput::openDevice (IndexOf (juce::MidiInput::getDevices(), "VestrelBoard (1)"), &next);
    if (input != nullptr)
        input->start();
    const auto took = std::chrono::steady_clock::now() - started;
    const bool flowingAgain = input != nullptr && next.WaitFor (1);
    stop = true;
    for (auto& t : board)
        t.join();

    EXPECT_TRUE (flowing);
    EXPECT_TRUE (flowingAgain);
    // Far below the 3 s after which the thread would be killed.
    EXPECT_LT (took, std::chrono::milliseconds (1500));
}
