// Input events and captured MIDI messages in one order: a listening change
// made while an input event is handled counts from the event's arrival, and
// a message waits for the input that came before it to be handled.

#include "MidiAndAudio/Midi/MidiCommInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace KZ;

namespace input_arrival_test
{

typedef RCPtr<LMidiCaptureNotificationData> Record;

Record Message()
{
    return Record (new LMidiCaptureNotificationData (1, StringT ("board")));
}

// The clock moves past that moment, so what is stamped next is later.
void After (std::uint64_t timeUs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (InputArrival::NowUs() <= timeUs && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_GT (InputArrival::NowUs(), timeUs);
}

// An input event stamped now, the clock moved on past it.
std::uint64_t Stamp()
{
    const std::uint64_t at = InputArrival::NowUs();
    After (at);
    return at;
}

// The probe a test sets: input waits while the flag is set.
std::atomic<bool> gInputWaits { false };
std::atomic<int> gLooks { 0 };
bool InputWaits()
{
    ++gLooks;
    return gInputWaits.load();
}

struct Probe
{
    explicit Probe (bool waits)
    {
        gInputWaits = waits;
        gLooks = 0;
        InputArrival::SetWaitingProbe (&InputWaits);
    }
    ~Probe() { InputArrival::SetWaitingProbe (nullptr); }
};

bool NeverStopped (const void*) { return false; }
bool AlwaysStopped (const void*) { return true; }

TEST (InputArrivalPlace, AMomentComesBeforeTheMessagesStampedAfterIt)
{
    const Record first = Message();
    After (first->arrivalUs);
    const std::uint64_t between = Stamp();
    const Record second = Message();
    After (second->arrivalUs);
    const std::uint64_t now = InputArrival::NowUs();

    const struct
    {
        const char* what;
        std::uint64_t at;
        std::uint64_t place;
    } cases[] = {
        { "the first message's own moment: it came after", first->arrivalUs, first->arrival },
        { "between the two", between, second->arrival },
        { "after both", now, second->arrival + 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.place, InputArrival::CountAt (c.at)) << c.what;
    EXPECT_EQ (LMidiCaptureNotificationData::GetArrivalCount(), InputArrival::SwitchPoint()) << "no input in hand";
}

TEST (InputArrivalPlace, AMomentOlderThanTheKeptTimesGetsTheOldestKept)
{
    const std::uint64_t long_ago = Stamp();
    std::vector<Record> records;
    for (std::size_t i = 0; i < InputArrival::kKeptTimes + 3; ++i)
        records.push_back (Message());
    const std::uint64_t count = LMidiCaptureNotificationData::GetArrivalCount();
    EXPECT_EQ (count - InputArrival::kKeptTimes, InputArrival::CountAt (long_ago));
}

// The page a tap left and the page it opened, the tap handled only after
// messages that came on either side of it: each counts on the page that
// listened when it came.
TEST (InputArrivalPlace, WhatATapDoesCountsFromTheTapHoweverLateItIsHandled)
{
    MidiArrivalWindow left (true), opened (false);
    const Record before = Message();
    After (before->arrivalUs);
    const std::uint64_t tap = Stamp();
    const Record after = Message();

    InputArrival::BeginHandling (tap);
    // A nested event (the release of the same tap) keeps the outer place.
    InputArrival::BeginHandling (InputArrival::NowUs());
    left.Switch (false);
    opened.Switch (true);
    EXPECT_EQ (after->arrival, InputArrival::SwitchPoint());
    InputArrival::EndHandling();
    InputArrival::EndHandling();
    EXPECT_EQ (LMidiCaptureNotificationData::GetArrivalCount(), InputArrival::SwitchPoint()) << "handled";
    const Record later = Message();

    const struct
    {
        const char* what;
        const Record& message;
        bool onLeft;
    } cases[] = {
        { "came before the tap", before, true },
        { "came after the tap, before it was handled", after, false },
        { "came after it was handled", later, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.onLeft, left.Contains (c.message->arrival)) << c.what;
        EXPECT_EQ (! c.onLeft, opened.Contains (c.message->arrival)) << c.what;
    }
}

TEST (InputArrivalPlace, AChangeNeverGoesBeforeOneAlreadyRecorded)
{
    const std::uint64_t tap = Stamp();
    const Record early = Message();
    MidiArrivalWindow window (false);
    // Opened at the count, after the message; then a tap that came before
    // it is handled: the close cannot reach back before the open.
    const std::uint64_t opened = window.Switch (true);
    InputArrival::BeginHandling (tap);
    EXPECT_EQ (opened, window.Switch (false));
    InputArrival::EndHandling();
    EXPECT_FALSE (window.Contains (early->arrival));
}

TEST (InputArrivalGate, AMessageGoesOnceTheInputBeforeItIsHandled)
{
    const std::chrono::milliseconds bound (20);
    const std::uint64_t future = InputArrival::NowUs() + 3600u * 1000000u;
    {
        InputArrival::SetWaitingProbe (nullptr);
        EXPECT_TRUE (InputArrival::WaitForInputBefore (future, bound, &NeverStopped, nullptr)) << "no probe";
    }
    {
        Probe probe (false);
        EXPECT_TRUE (InputArrival::WaitForInputBefore (future, bound, &NeverStopped, nullptr)) << "nothing waits";
    }
    {
        Probe probe (true);
        EXPECT_TRUE (InputArrival::WaitForInputBefore (future, bound, &AlwaysStopped, nullptr)) << "stopped";
        EXPECT_FALSE (InputArrival::WaitForInputBefore (future, bound, &NeverStopped, nullptr))
            << "input waits and none handled came after: gives up at the bound";
        {
            bool elsewhere = true;
            std::thread other ([&] {
                const InputArrival::InputThreadWaits waits;
                elsewhere = InputArrival::WaitForInputBefore (future, bound, &NeverStopped, nullptr);
            });
            other.join();
            EXPECT_FALSE (elsewhere) << "another thread's wait holds nothing back";
            const InputArrival::InputThreadWaits waits;
            EXPECT_TRUE (InputArrival::WaitForInputBefore (future, bound, &NeverStopped, nullptr))
                << "the input thread waits for a reply: the input waits for it";
        }
        const std::uint64_t message = Stamp();
        InputArrival::BeginHandling (InputArrival::NowUs());
        InputArrival::EndHandling();
        EXPECT_TRUE (InputArrival::WaitForInputBefore (message, bound, &NeverStopped, nullptr))
            << "an input that came after the message was handled: every one before it was";
    }
}

// The delivery thread holds a message that came after an unhandled tap until
// the message thread has handled the tap; then it counts on the page the tap
// opened.
TEST (InputArrivalGate, ADeliveryWaitsForTheTapBeforeItsMessage)
{
    Probe probe (true);
    std::mutex pages;
    MidiArrivalWindow left (true), opened (false);
    const std::uint64_t tap = Stamp();
    const Record message = Message();

    std::atomic<bool> delivered { false };
    bool onOpened = false, onLeft = false;
    std::thread delivery ([&] {
        InputArrival::WaitForInputBefore (message->arrivalUs, std::chrono::seconds (60), &NeverStopped, nullptr);
        std::lock_guard<std::mutex> lock (pages);
        onLeft = left.Admit (message->arrival);
        onOpened = opened.Admit (message->arrival);
        delivered = true;
    });
    // The delivery has looked at the input twice, so it waits (or it has
    // gone already, the fault this test is for).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (gLooks.load() < 2 && ! delivered.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_FALSE (delivered.load()) << "delivered before the tap before it was handled";

    InputArrival::BeginHandling (tap);
    {
        std::lock_guard<std::mutex> lock (pages);
        left.Switch (false);
        opened.Switch (true);
    }
    InputArrival::EndHandling();
    gInputWaits = false;
    delivery.join();
    EXPECT_TRUE (onOpened);
    EXPECT_FALSE (onLeft);
}

// An inquiry's reply that a loaded message thread holds behind a tap for
// longer than the reply's timeout still answers the inquiry: a wait that
// timed out while messages were held goes on while they are. With none
// held, it ends at its timeout.
TEST (InputArrivalGate, AReplyHeldBehindATapStillAnswersItsWait)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool replied = false;
    std::atomic<int> calls { 0 };
    const auto waited = [&] (unsigned ms) {
        ++calls;
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (ms), [&] { return replied; });
    };
    {
        Probe probe (false);
        EXPECT_FALSE (InputArrival::WaitForReply (waited, 1)) << "nothing held, nothing came";
        EXPECT_EQ (1, calls.load()) << "nothing held: the wait ends at its timeout";
    }

    Probe probe (true);
    calls = 0;
    const std::uint64_t tap = Stamp();
    const Record reply = Message();
    std::thread delivery ([&] {
        InputArrival::WaitForInputBefore (reply->arrivalUs, std::chrono::seconds (60), &NeverStopped, nullptr);
        std::lock_guard<std::mutex> lock (mutex);
        replied = true;
        changed.notify_all();
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (InputArrival::GetHeldCount() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_EQ (1, InputArrival::GetHeldCount()) << "the delivery holds the reply";

    bool answered = false;
    std::thread inquirer ([&] { answered = InputArrival::WaitForReply (waited, 1); });
    // Its own timeout has passed: it waits on for the held reply.
    while (calls.load() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_GE (calls.load(), 2);
    InputArrival::BeginHandling (tap);
    InputArrival::EndHandling();
    gInputWaits = false;
    delivery.join();
    inquirer.join();
    EXPECT_TRUE (answered) << "the reply held behind the tap counts";
    EXPECT_EQ (0, InputArrival::GetHeldCount());
}

// Taps, messages, the message thread and the delivery thread all at once:
// every message counts on exactly one of two pages, the one the last tap
// before it opened, however the threads run.
TEST (InputArrivalStress, EveryMessageCountsOnThePageTheTapsBeforeItLeft)
{
    constexpr int kTaps = 1000;
    std::atomic<int> pendingTaps { 0 };
    static std::atomic<int>* gPending = nullptr;
    gPending = &pendingTaps;
    InputArrival::SetWaitingProbe ([] { return gPending->load() > 0; });

    std::mutex pages;
    MidiArrivalWindow a (true), b (false);
    bool onA = true;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::uint64_t> taps;        // stamped, not yet handled
    std::vector<std::uint64_t> tapTimes;   // every tap's stamp
    std::deque<Record> sent;               // made, not yet delivered
    bool tapsDone = false, messagesDone = false;

    std::thread input ([&] {
        for (int i = 0; i < kTaps; ++i)
        {
            // Waiting before it is stamped, as a device has it before it
            // can be read.
            ++pendingTaps;
            const std::uint64_t at = InputArrival::NowUs();
            std::lock_guard<std::mutex> guard (lock);
            taps.push_back (at);
            tapTimes.push_back (at);
            changed.notify_all();
        }
        std::lock_guard<std::mutex> guard (lock);
        tapsDone = true;
        changed.notify_all();
    });
    std::thread midi ([&] {
        for (;;)
        {
            {
                // A few on their way at most (the places of the taps stay
                // among the kept times), and one more whenever the tap the
                // message thread handles next has none after it yet: the
                // delivery may be holding an older one for that very tap.
                std::unique_lock<std::mutex> guard (lock);
                ASSERT_TRUE (changed.wait_for (guard, std::chrono::seconds (60), [&] {
                    return sent.size() < 8 || (tapsDone && taps.empty())
                           || (! taps.empty()
                               && LMidiCaptureNotificationData::GetArrivalCount() <= InputArrival::CountAt (taps.front()));
                }));
                if (tapsDone && taps.empty())
                    break;
                sent.push_back (Message());
            }
            changed.notify_all();
        }
        std::lock_guard<std::mutex> guard (lock);
        messagesDone = true;
        changed.notify_all();
    });

    std::thread message ([&] {
        for (int handled = 0; handled < kTaps; ++handled)
        {
            std::uint64_t at = 0;
            {
                std::unique_lock<std::mutex> guard (lock);
                // Late on purpose: a message after the tap is made first.
                ASSERT_TRUE (changed.wait_for (guard, std::chrono::seconds (60), [&] {
                    return ! taps.empty() && LMidiCaptureNotificationData::GetArrivalCount() > InputArrival::CountAt (taps.front());
                }));
                at = taps.front();
                taps.pop_front();
            }
            InputArrival::BeginHandling (at);
            {
                std::lock_guard<std::mutex> guard (pages);
                onA = ! onA;
                a.Switch (onA);
                b.Switch (! onA);
            }
            --pendingTaps;
            InputArrival::EndHandling();
            changed.notify_all();
        }
    });

    struct Judged
    {
        std::uint64_t timeUs;
        bool onA, onB;
    };
    std::vector<Judged> judged;
    std::thread delivery ([&] {
        for (;;)
        {
            Record record;
            {
                std::unique_lock<std::mutex> guard (lock);
                ASSERT_TRUE (changed.wait_for (guard, std::chrono::seconds (60), [&] { return ! sent.empty() || messagesDone; }));
                if (sent.empty())
                    return;
                record = sent.front();
                sent.pop_front();
            }
            changed.notify_all();
            const bool inTime = InputArrival::WaitForInputBefore (record->arrivalUs, std::chrono::seconds (60), &NeverStopped, nullptr);
            EXPECT_TRUE (inTime);
            std::lock_guard<std::mutex> guard (pages);
            judged.push_back ({ record->arrivalUs, a.Admit (record->arrival), b.Admit (record->arrival) });
        }
    });
    input.join();
    midi.join();
    message.join();
    delivery.join();
    InputArrival::SetWaitingProbe (nullptr);

    ASSERT_EQ (static_cast<std::size_t> (kTaps), tapTimes.size());
    ASSERT_FALSE (judged.empty());
    int wrong = 0;
    for (const Judged& j : judged)
    {
        // A tap stamped at or before the message came before it.
        std::size_t before = 0;
        while (before < tapTimes.size() && tapTimes[before] <= j.timeUs)
            ++before;
        const bool expectA = before % 2 == 0;
        if (j.onA == j.onB || j.onA != expectA)
            ++wrong;
    }
    EXPECT_EQ (0, wrong) << "of " << judged.size() << " messages";
}

} // namespace input_arrival_test
