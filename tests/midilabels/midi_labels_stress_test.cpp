// The board streams pot, platter and monitored messages on its delivery
// thread while the message thread resets the labels, switches their input
// and drains the monitor: the shared state of the labels and the monitor
// under ThreadSanitizer.

#include "MidiLabelsFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
    std::atomic<bool> done { false };
    std::atomic<int> sent { 0 };
    std::thread board ([&] {
        for (int round = 0; round < kRounds; ++round)
        {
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
        std::this_thread::yield();
    }
    board.join();
    // A reset reopens a label's ports, so the labels may miss messages; the
    // monitor, never reset, sees every one.
    ASSERT_TRUE (WaitUntil ([&] { return monitor->handled.load() == sent.load(); }));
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
    EXPECT_GT (resets, 0);
}
