// The board streams pot, platter and monitored messages on its delivery
// thread while the message thread resets the labels, switches their input
// and drains the monitor, or reads the labels' direction arrows: the shared
// state of the labels and the monitor under ThreadSanitizer.

#include "MidiLabelsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace KZ;
using namespace KZTest;

TEST (MidiLabelsStress, StreamingWhileTheMessageThreadResetsAndDrains)
{
    MidiLabelsFixture f;
    PageContents pages;
    pages.pots = LabelOf (kAbsoluteClass, "pot0", 10, 10, "", ArrowChild())
                 + LabelOf (kAbsoluteClass, "pot1", 80, 10, CreateParam ("IS_CIRCULAR", "TRUE"), ArrowChild())
                 + LabelOf (kButtonClass, "pot2", 150, 10) + MonitorOf (kMonitorClass, 10, 60, 200,
                                                                        CreateParam ("MIDI_INPUT_DEVICE_NAME_LINUX",
                                                                                     "VestrelBoard (1)")
                                                                            + CreateParam ("MAX_NUM_OF_MESSAGES", "50"));
    const std::string pots = LTestPotsView::kClassName;
    f.Load (pages, Strings (StringTableOf (pots, "pot0", { { "MIDIIN_0", "B007" } })
                            + StringTableOf (pots, "pot1", { { "MIDIIN_0", "B008" }, { "MIDIIN_1", "B028" } })
                            + StringTableOf (pots, "pot2", { { "MIDIIN_0", "903C7F" }, { "MIDIIN_1", "803C00" } })
                            + StringTableOf (kMonitorClass, "midiStatusLabel",
                                             { { "LABEL_MIDI_CONNECTED", "on" }, { "LABEL_MIDI_DISCONNECTED", "off" } })));
    const RCPtr<LCountedAbsolute> pot = Armed (f.ControlAs<LCountedAbsolute> ("pots/pot0"));
    const RCPtr<LCountedAbsolute> platter = Armed (f.ControlAs<LCountedAbsolute> ("pots/pot1"));
    const RCPtr<LCountedButton> button = Armed (f.ControlAs<LCountedButton> ("pots/pot2"));
    const RCPtr<LTestMonitor> monitor = f.ControlAs<LTestMonitor> ("pots/midiMonitor");
    ASSERT_NE (nullptr, pot.Get());
    ASSERT_NE (nullptr, platter.Get());
    ASSERT_NE (nullptr, button.Get());
    ASSERT_NE (nullptr, monitor.Get());
    ASSERT_EQ (0, monitor->SetListening (true));

    constexpr int kRounds = 400;
    // Every this many rounds the board waits for a turn of the message
    // thread: resets and drains come while it streams, however fast the
    // board runs.
    constexpr int kStopEvery = 40;
    std::atomic<bool> done { false };
    std::atomic<int> sent { 0 };
    std::atomic<int> turns { 0 };
    std::atomic<int> stopsMissed { 0 };
    std::thread board ([&] {
        for (int round = 0; round < kRounds; ++round)
        {
            if (round % kStopEvery == kStopEvery / 2)
            {
                const int seen = turns.load();
                if (! WaitUntil ([&] { return turns.load() > seen; }, 60000))
                    stopsMissed.fetch_add (1);
            }
            const int value = 127 - round % 128;
            const int position = (round * 37) % 16384;
            const MidiBytes messages[] = { { 0xB0, 0x07, static_cast<std::uint8_t> (value) },
                                           { 0xB0, 0x08, static_cast<std::uint8_t> (position / 128) },
                                           { 0xB0, 0x28, static_cast<std::uint8_t> (position % 128) },
                                           { 0x90, 0x3C, 0x7F },
                                           { 0x80, 0x3C, 0x00 } };
            for (const MidiBytes& message : messages)
                if (f.bus.Send (MidiLabelsFixture::kBoard, 0, message))
                    sent.fetch_add (1);
        }
        done = true;
    });

    int resets = 0;
    while (! done.load() || monitor->handled.load() < sent.load())
    {
        const int turn = resets++ % 3;
        if (turn == 0)
            pot->ResetTestResult();
        else if (turn == 1)
            platter->ResetTestResult();
        else
        {
            button->SetEnableMidiInput (false);
            button->ResetTestResult();
            button->SetEnableMidiInput (true);
        }
        monitor->ProcessIdle();
        f.Pump();
        (void) pot->GetPositions();
        (void) platter->IsBackwardPhase();
        turns.fetch_add (1);
        std::this_thread::yield();
    }
    board.join();
    EXPECT_EQ (0, stopsMissed.load()) << "the message thread took no turn in 60 s";
    // A reset reopens a label's ports, so the labels may miss messages; the
    // monitor, never reset, sees every one.
    ASSERT_TRUE (WaitUntil ([&] { return monitor->handled.load() == sent.load(); }))
        << monitor->handled.load() << " handled of " << sent.load() << " sent";
    for (const int handled : { pot->handled.load(), platter->handled.load(), button->handled.load() })
        EXPECT_LE (handled, sent.load());
    monitor->ProcessIdle();
    f.Pump();

    EXPECT_EQ (kRounds * 5, sent.load());
    EXPECT_EQ (0u, monitor->GetPendingCount());
    EXPECT_EQ (50, monitor->GetListBox()->GetItemCount()) << "the newest 50 are kept";
    for (std::uint32_t id : { kPotId0, kPotId0 + 1, kPotId0 + 2 })
    {
        const int result = f.Result (id);
        EXPECT_TRUE (result >= ITestModule::Untested && result <= ITestModule::Testing) << id << " " << result;
    }
    EXPECT_GE (resets, kRounds / kStopEvery) << "a turn at every stop";
}

// The hand-off to the message thread: one delivery thread pushes messages
// in arrival order while the message thread switches listening on and off
// and takes what is queued. Every message is taken exactly when it came
// while listening, by the switches' own arrival counts, however the two
// threads interleave.
TEST (MidiLabelsStress, TheHandOffTakesExactlyWhatCameWhileListening)
{
    MessageThreadQueue<std::uint64_t> queue ("NID_TEST_HAND_OFF");
    constexpr int kMessages = 20000;
    // At these points the delivery thread waits until the message thread
    // has answered every push so far and listens as the stop wants (on at
    // the first, off at the next, ...): switches come between pushes, and
    // messages come both while listening and while not, whichever thread
    // the machine runs faster.
    constexpr int kStops = 10;
    constexpr int kStopEvery = kMessages / kStops;
    std::vector<std::uint64_t> arrivals (kMessages);
    std::vector<char> pushed (kMessages, 0);
    std::atomic<int> done { 0 };
    std::atomic<int> answered { 0 }; // pushes the message thread has answered with a switch
    std::atomic<int> switchCount { 0 };
    std::atomic<bool> stopped { false };
    std::atomic<bool> wanted { false };
    std::atomic<int> stopsMissed { 0 };
    std::thread delivery ([&] {
        for (int i = 0; i < kMessages; ++i)
        {
            if (i % kStopEvery == kStopEvery / 2)
            {
                wanted.store ((i / kStopEvery) % 2 == 0);
                stopped.store (true);
                if (! WaitUntil ([&] { return answered.load() == i && (switchCount.load() % 2 == 1) == wanted.load(); },
                                 60000))
                    stopsMissed.fetch_add (1);
                stopped.store (false);
            }
            const RCPtr<LMidiCaptureNotificationData> record (new LMidiCaptureNotificationData (0, StringT()));
            arrivals[static_cast<std::size_t> (i)] = record->arrival;
            pushed[static_cast<std::size_t> (i)] = queue.Push (record->arrival, record->arrival) ? 1 : 0;
            done.store (i + 1);
        }
    });

    // The arrival counts at which listening went on and off, in turn.
    std::vector<std::uint64_t> switches;
    std::vector<std::uint64_t> taken;
    bool listening = false;
    int seen = 0;
    while (done.load() < kMessages)
    {
        // A switch per message pushed at most (a message on its way meets a
        // few switches, far fewer than a window keeps), and at a stop those
        // that make listening what the stop wants.
        const int now = done.load();
        if (now == seen && ! (stopped.load() && listening != wanted.load()))
        {
            std::this_thread::yield();
            continue;
        }
        seen = now;
        listening = ! listening;
        switches.push_back (queue.SetListening (listening));
        for (const std::uint64_t arrival : queue.Take())
            taken.push_back (arrival);
        switchCount.store (static_cast<int> (switches.size()));
        answered.store (seen);
        std::this_thread::yield();
    }
    delivery.join();
    for (const std::uint64_t arrival : queue.Take())
        taken.push_back (arrival);

    const auto cameWhileListening = [&] (std::uint64_t arrival) {
        // Switches alternate on, off, on...: the last at or before arrival.
        const auto after = std::upper_bound (switches.begin(), switches.end(), arrival);
        return after != switches.begin() && (after - switches.begin()) % 2 == 1;
    };
    std::vector<std::uint64_t> expected;
    int mismatched = 0;
    for (int i = 0; i < kMessages; ++i)
    {
        const std::uint64_t arrival = arrivals[static_cast<std::size_t> (i)];
        const bool came = cameWhileListening (arrival);
        if (came)
            expected.push_back (arrival);
        mismatched += came != (pushed[static_cast<std::size_t> (i)] != 0) ? 1 : 0;
    }
    EXPECT_EQ (0, stopsMissed.load()) << "the message thread did not answer a stop in 60 s";
    EXPECT_EQ (0, mismatched) << "Push told whether the message came while listening";
    EXPECT_EQ (expected, taken) << "in arrival order, none missing, none that came while not listening";
    EXPECT_GE (switches.size(), static_cast<std::size_t> (kStops));
    // The first message after each stop came as that stop wanted.
    for (int stop = 0; stop < kStops; ++stop)
    {
        const int first = stop * kStopEvery + kStopEvery / 2;
        EXPECT_EQ (stop % 2 == 0, pushed[static_cast<std::size_t> (first)] != 0) << "stop " << stop;
    }
    EXPECT_EQ (static_cast<std::uint64_t> (kMessages - static_cast<int> (expected.size())), queue.GetRefusedCount());
    LNotificationCenterManager::GetInstance() = nullptr;
}

namespace
{

// The look the arrow shows for the label's state, or -1 when the verdict hides it.
int ExpectedEncoderArrow (MidiLabelsFixture& f, LCountedEncoder& encoder)
{
    const int result = f.Result (kEncoderId);
    if (result == ITestModule::Passed || result == ITestModule::Failed)
        return -1;
    return encoder.GetArrowLookForState();
}

int ExpectedAbsoluteArrow (MidiLabelsFixture& f, LCountedAbsolute& label, std::uint32_t id)
{
    const int result = f.Result (id);
    if (result == ITestModule::Passed || result == ITestModule::Failed)
        return -1;
    if (label.IsCircular())
        return label.IsBackwardPhase() ? 1 : 0;
    return label.GetPositions().GetCount() > 0 ? 1 : 0;
}

int ShownArrow (LMultiLookLabel& arrow) { return arrow.IsVisible() ? arrow.GetActiveLookIndex() : -1; }

} // namespace

// The encoder completes its forward clicks and the pot and platter reach
// their turning points on the delivery thread while the message thread
// reads the arrows, delivers and resets finished labels: the arrows are
// the message thread's alone, and end up showing the labels' states.
TEST (MidiLabelsStress, ArrowsFollowTheStreamOnTheMessageThread)
{
    MidiLabelsFixture f;
    PageContents pages;
    const std::string clicks = CreateParam ("NUMBER_OF_ENCODER_CLICKS_REQUIRED_TO_PASS_EACH_DIRECTION", "2");
    pages.encoders = LabelOf (kEncoderClass, "encoder", 10, 10, clicks, ArrowChild());
    pages.pots = LabelOf (kAbsoluteClass, "pot0", 10, 10, "", ArrowChild())
                 + LabelOf (kAbsoluteClass, "pot1", 80, 10, CreateParam ("IS_CIRCULAR", "TRUE"), ArrowChild());
    const std::string pots = LTestPotsView::kClassName;
    f.Load (pages, Strings (StringTableOf (LTestEncodersView::kClassName, "encoder", { { "MIDIIN_0", "B003" } })
                            + StringTableOf (pots, "pot0", { { "MIDIIN_0", "B007" } })
                            + StringTableOf (pots, "pot1", { { "MIDIIN_0", "B008" }, { "MIDIIN_1", "B028" } })));
    const RCPtr<LCountedEncoder> encoder = Armed (f.ControlAs<LCountedEncoder> ("encoders/encoder"));
    const RCPtr<LCountedAbsolute> pot = Armed (f.ControlAs<LCountedAbsolute> ("pots/pot0"));
    const RCPtr<LCountedAbsolute> platter = Armed (f.ControlAs<LCountedAbsolute> ("pots/pot1"));
    ASSERT_NE (nullptr, encoder.Get());
    ASSERT_NE (nullptr, pot.Get());
    ASSERT_NE (nullptr, platter.Get());
    const RCPtr<LMultiLookLabel> arrows[] = { encoder->GetDirectionArrow(), pot->GetDirectionArrow(),
                                              platter->GetDirectionArrow() };
    for (const RCPtr<LMultiLookLabel>& arrow : arrows)
        ASSERT_NE (nullptr, arrow.Get());

    constexpr int kRounds = 200;
    // At these rounds the board waits until a label has finished and started
    // over since the last such stop: the arrows turn back and forth while it
    // streams, however late the deliveries come.
    constexpr int kStopEvery = 50;
    std::atomic<bool> done { false };
    std::atomic<int> turns { 0 };
    std::atomic<int> resets { 0 };
    std::atomic<int> waitsMissed { 0 };
    std::thread board ([&] {
        std::vector<MidiBytes> round;
        // A start click, two forward (the arrow turns), two back.
        for (const int value : { 0x01, 0x01, 0x01, 0x7F, 0x7F })
            round.push_back ({ 0xB0, 0x03, static_cast<std::uint8_t> (value) });
        // The pot at its top end (the arrow turns), then at the bottom.
        round.push_back ({ 0xB0, 0x07, 127 });
        round.push_back ({ 0xB0, 0x07, 0 });
        // The platter a forward turn on (the arrow turns) and a step back.
        for (const int position : { 100, 1000, 2000, 3000, 3800, 3790 })
        {
            round.push_back ({ 0xB0, 0x08, static_cast<std::uint8_t> (position / 128) });
            round.push_back ({ 0xB0, 0x28, static_cast<std::uint8_t> (position % 128) });
        }
        int resetsAtStop = 0;
        for (int i = 0; i < kRounds; ++i)
        {
            if (i % kStopEvery == kStopEvery - 1)
            {
                if (! WaitUntil ([&] { return resets.load() > resetsAtStop; }, 60000))
                    waitsMissed.fetch_add (1);
                resetsAtStop = resets.load();
            }
            const int seen = turns.load();
            for (const MidiBytes& message : round)
                f.bus.Send (MidiLabelsFixture::kBoard, 0, message);
            // Each round meets a turn of the message thread.
            if (! WaitUntil ([&] { return turns.load() != seen; }, 60000))
                waitsMissed.fetch_add (1);
        }
        done = true;
    });

    int strayLooks = 0;
    while (! done.load())
    {
        turns.fetch_add (1);
        for (const RCPtr<LMultiLookLabel>& arrow : arrows)
        {
            const int shown = ShownArrow (*arrow);
            strayLooks += shown < -1 || shown > 1 ? 1 : 0;
        }
        f.Pump();
        // A finished label starts over, so its arrow keeps turning.
        if (ExpectedEncoderArrow (f, *encoder) < 0)
        {
            encoder->ResetTestResult();
            ++resets;
        }
        for (const auto& [label, id] : { std::make_pair (pot, kPotId0), std::make_pair (platter, kPotId0 + 1) })
            if (ExpectedAbsoluteArrow (f, *label, id) < 0)
            {
                label->ResetTestResult();
                ++resets;
            }
        std::this_thread::yield();
    }
    board.join();
    EXPECT_EQ (0, waitsMissed.load()) << "the message thread took no turn, or finished no label, in 60 s";

    // Once the last deliveries are shown, each arrow shows its label's state.
    const bool settled = WaitUntil ([&] {
        f.Pump();
        return ShownArrow (*arrows[0]) == ExpectedEncoderArrow (f, *encoder)
               && ShownArrow (*arrows[1]) == ExpectedAbsoluteArrow (f, *pot, kPotId0)
               && ShownArrow (*arrows[2]) == ExpectedAbsoluteArrow (f, *platter, kPotId0 + 1);
    });
    EXPECT_TRUE (settled) << ShownArrow (*arrows[0]) << " " << ShownArrow (*arrows[1]) << " "
                          << ShownArrow (*arrows[2]);
    EXPECT_EQ (0, strayLooks) << "an arrow shows forward (1) or back (0) only";
    EXPECT_GE (resets.load(), kRounds / kStopEvery) << "a label finished before every stop";
    // As a closing window does: the clients close, waiting for a delivery
    // still running, before the tree is taken down.
    encoder->DisconnectMidiClient();
    pot->DisconnectMidiClient();
    platter->DisconnectMidiClient();
}
