// Input events and captured MIDI messages in one order, kept on the message
// thread: a listening change made while an input event is handled counts
// from the event's arrival; the pages' listening gets a message once the
// input that came before it has been handled, and none that came while a
// box showed; every other client gets each message as it comes.

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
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
bool InputWaits() { return gInputWaits.load(); }

struct Probe
{
    explicit Probe (bool waits)
    {
        gInputWaits = waits;
        InputArrival::SetWaitingProbe (&InputWaits);
    }
    ~Probe() { InputArrival::SetWaitingProbe (nullptr); }
};

// A port layer without ports: the records are handed to it as its delivery
// thread would.
class Layer : public LMidiCommInterface
{
public:
    KZRESULT OpenCapturePort (const StringT&, RCPtr<LRefCountedObject>&) override { return KZ_E_FAIL; }
    KZRESULT OpenRenderPort (const StringT&, RCPtr<LRefCountedObject>&) override { return KZ_E_FAIL; }
    KZRESULT Render (const RCPtr<LRefCountedObject>&, const MidiMessage&) override { return KZ_E_FAIL; }
    KZRESULT Render (const RCPtr<LRefCountedObject>&, const IBuffer&) override { return KZ_E_FAIL; }
    void Forget() { ForgetInInputOrder(); }
};

// Every arrival number it is handed, and on which thread.
class Recorder : public LNotificationClient
{
public:
    NotificationHandlerResultCode ReceiveNotification (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification) override
    {
        const auto* record = dynamic_cast<const LMidiCaptureNotificationData*> (notification->GetPayload().Get());
        if (record == nullptr)
            return 1;
        std::lock_guard<std::mutex> lock (mutex);
        arrivals.push_back (record->arrival);
        return 1;
    }

    std::vector<std::uint64_t> Arrivals()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return arrivals;
    }

    std::mutex mutex;
    std::vector<std::uint64_t> arrivals;
};

struct Listeners
{
    Listeners()
    {
        asItComes->RegisterForNotification (RCPtr<LNotificationDistributor> (layer.Get()), kNidMidiDataCaptured);
        inInputOrder->RegisterForNotification (RCPtr<LNotificationDistributor> (layer.Get()),
                                               kNidMidiDataCapturedInInputOrder);
    }
    ~Listeners()
    {
        layer->Forget();
        layer->UnregisterAllClients();
    }

    RCPtr<Layer> layer { new Layer() };
    RCPtr<Recorder> asItComes { new Recorder() };
    RCPtr<Recorder> inInputOrder { new Recorder() };
};

// What the queue holds from earlier cases of the same process goes first.
void Drained()
{
    const Probe none (false);
    LMidiCommInterface::DeliverInInputOrder();
    ASSERT_EQ (0u, LMidiCommInterface::GetInInputOrderCount());
}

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

// The message thread asks, before it hands a message to the pages, whether
// the input before it has been handled.
TEST (InputArrivalOrder, AMessageIsForThePagesOnceTheInputBeforeItIsHandled)
{
    const std::uint64_t tap = Stamp();
    const Record after = Message();
    After (after->arrivalUs);
    const std::uint64_t later = Stamp();
    const Record last = Message();

    {
        const Probe none (false);
        EXPECT_TRUE (InputArrival::InputBeforeHandled (last->arrival)) << "nothing waits";
    }
    const Probe waits (true);
    EXPECT_FALSE (InputArrival::InputBeforeHandled (after->arrival)) << "input waits, none handled since";
    InputArrival::BeginHandling (tap);
    EXPECT_FALSE (InputArrival::InputBeforeHandled (after->arrival)) << "the tap before it is in hand";
    InputArrival::EndHandling();
    InputArrival::BeginHandling (later);
    EXPECT_TRUE (InputArrival::InputBeforeHandled (after->arrival)) << "an event after it is in hand";
    EXPECT_FALSE (InputArrival::InputBeforeHandled (last->arrival)) << "the event in hand came before it";
    InputArrival::EndHandling();
    EXPECT_TRUE (InputArrival::InputBeforeHandled (after->arrival)) << "input after it was handled";
    EXPECT_FALSE (InputArrival::InputBeforeHandled (last->arrival)) << "more input waits";
}

// A stamp of another clock, far ahead: the event happened now at the latest,
// and input that waits after it still comes before the messages after it.
TEST (InputArrivalOrder, AStampAheadOfTheClockIsTakenAsNow)
{
    const Probe waits (true);
    InputArrival::BeginHandling (InputArrival::NowUs() + 3600u * 1000000u);
    const std::uint64_t place = InputArrival::SwitchPoint();
    InputArrival::EndHandling();
    EXPECT_EQ (LMidiCaptureNotificationData::GetArrivalCount(), place);
    const Record next = Message();
    EXPECT_FALSE (InputArrival::InputBeforeHandled (next->arrival))
        << "a message after the event waits for the input after the event";
}

// A box a tap opens runs inside the tap's handling: what comes while it
// shows counts on no page; its own input has places of its own.
TEST (InputArrivalOrder, WhatComesWhileABoxShowsCountsOnNoPage)
{
    const Record before = Message();
    After (before->arrivalUs);
    const std::uint64_t tap = Stamp();
    InputArrival::BeginHandling (tap);
    Record during, pressed;
    {
        const InputArrival::BoxShows box;
        during = Message();
        After (during->arrivalUs);
        EXPECT_TRUE (InputArrival::CameWhileABoxShowed (during->arrival));
        EXPECT_TRUE (InputArrival::InputBeforeHandled (before->arrival)) << "the tap that opened the box came after it";
        const std::uint64_t button = Stamp();
        pressed = Message();
        InputArrival::BeginHandling (button);
        EXPECT_EQ (pressed->arrival, InputArrival::SwitchPoint()) << "the box's button has its own place";
        InputArrival::EndHandling();
    }
    EXPECT_EQ (before->arrival + 1, InputArrival::SwitchPoint()) << "back in the tap's handling";
    InputArrival::EndHandling();
    const Record after = Message();

    const struct
    {
        const char* what;
        const Record& message;
        bool onNoPage;
    } cases[] = {
        { "before the tap", before, false },
        { "while the box showed", during, true },
        { "after the box's button", pressed, true },
        { "after the box", after, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.onNoPage, InputArrival::CameWhileABoxShowed (c.message->arrival)) << c.what;
}

// The port layer hands a message at once to its ordinary clients, and to
// the pages' listening on the message thread once the input before it is
// handled; one that came while a box showed to none of the pages.
TEST (InputArrivalOrder, OnlyThePagesWaitForTheInputBeforeAMessage)
{
    Drained();
    Listeners listeners;
    const std::uint64_t tap = Stamp();
    Record record = Message();
    const std::uint64_t arrival = record->arrival;
    {
        const Probe waits (true);
        listeners.layer->DeliverCapturedData (record);
        EXPECT_EQ (std::vector<std::uint64_t> { arrival }, listeners.asItComes->Arrivals()) << "a test's own message";
        EXPECT_EQ (0u, LMidiCommInterface::DeliverInInputOrder());
        EXPECT_TRUE (listeners.inInputOrder->Arrivals().empty()) << "the tap before it is not handled";
        InputArrival::BeginHandling (tap);
        InputArrival::EndHandling();
    }
    const Probe none (false);
    EXPECT_EQ (1u, LMidiCommInterface::DeliverInInputOrder());
    EXPECT_EQ (std::vector<std::uint64_t> { arrival }, listeners.inInputOrder->Arrivals());

    Record inBox;
    {
        const InputArrival::BoxShows box;
        inBox = Message();
        listeners.layer->DeliverCapturedData (inBox);
        EXPECT_EQ (1u, LMidiCommInterface::DeliverInInputOrder());
    }
    EXPECT_EQ (2u, listeners.asItComes->Arrivals().size());
    EXPECT_EQ (std::vector<std::uint64_t> { arrival }, listeners.inInputOrder->Arrivals()) << "none of the box's";
}

// A layer that stops with messages still queued for the pages: they go
// nowhere, and the queue lets go of them.
TEST (InputArrivalOrder, AStoppedLayerHandsNothingOn)
{
    Drained();
    Listeners listeners;
    {
        const Probe waits (true);
        for (int i = 0; i < 3; ++i)
        {
            Record record = Message();
            listeners.layer->DeliverCapturedData (record);
        }
    }
    EXPECT_EQ (3u, LMidiCommInterface::GetInInputOrderCount());
    listeners.layer->Forget();
    EXPECT_EQ (0u, LMidiCommInterface::GetInInputOrderCount());
    const Probe none (false);
    LMidiCommInterface::DeliverInInputOrder();
    EXPECT_TRUE (listeners.inInputOrder->Arrivals().empty());
}

// Taps on one thread, the board's messages and their delivery on another,
// the message thread handling the taps and handing messages to two pages
// in any interleaving: every message reaches its ordinary client at once,
// and counts on exactly one page, the one the last tap before it opened.
TEST (InputArrivalStress, EveryMessageCountsOnThePageTheTapsBeforeItLeft)
{
    Drained();
    constexpr int kTaps = 1000;
    constexpr std::size_t kOnTheirWay = 8;
    static std::atomic<int> pendingTaps { 0 };
    InputArrival::SetWaitingProbe ([] { return pendingTaps.load() > 0; });

    Listeners listeners;
    // The two pages, as a tap switches them, listening before the first
    // message: used on the message thread only, once made.
    MidiArrivalWindow a (true), b (false);
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::uint64_t> taps;        // stamped, not yet handled
    std::vector<std::uint64_t> tapTimes;   // every tap's stamp
    bool tapsDone = false, messagesDone = false;
    std::map<std::uint64_t, std::uint64_t> sentTimes;  // arrival number: time

    std::thread input ([&] {
        std::mt19937 random (7);
        for (int i = 0; i < kTaps; ++i)
        {
            // Waiting before it is stamped, as a device has it before it
            // can be read.
            ++pendingTaps;
            std::unique_lock<std::mutex> guard (lock);
            const std::uint64_t at = InputArrival::NowUs();
            taps.push_back (at);
            tapTimes.push_back (at);
            changed.notify_all();
            // Mostly a message after each tap before the next, sometimes a
            // few taps in a row.
            if (random() % 4 != 0)
                ASSERT_TRUE (changed.wait_for (guard, std::chrono::seconds (60), [&] {
                    return LMidiCaptureNotificationData::GetArrivalCount() > InputArrival::CountAt (at);
                }));
        }
        std::lock_guard<std::mutex> guard (lock);
        tapsDone = true;
        changed.notify_all();
    });

    int delivered = 0;
    std::thread midi ([&] {
        for (;;)
        {
            {
                // A few on their way to the pages at most, so the places of
                // the taps stay among the kept times.
                std::unique_lock<std::mutex> guard (lock);
                ASSERT_TRUE (changed.wait_for (guard, std::chrono::seconds (60), [&] {
                    return LMidiCommInterface::GetInInputOrderCount() < kOnTheirWay || (tapsDone && taps.empty());
                }));
                if (tapsDone && taps.empty())
                    break;
            }
            Record record = Message();
            sentTimes[record->arrival] = record->arrivalUs;
            const std::size_t before = listeners.asItComes->Arrivals().size();
            listeners.layer->DeliverCapturedData (record);
            EXPECT_EQ (before + 1, listeners.asItComes->Arrivals().size()) << "handed on at once";
            ++delivered;
            changed.notify_all();
        }
        std::lock_guard<std::mutex> guard (lock);
        messagesDone = true;
        changed.notify_all();
    });

    struct Judged
    {
        std::uint64_t arrival;
        bool onA, onB;
    };
    std::vector<Judged> judged;
    std::thread message ([&] {
        bool onA = true;
        std::size_t seen = 0;
        std::mt19937 random (11);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        for (;;)
        {
            ASSERT_LT (std::chrono::steady_clock::now(), end) << "the message thread never got through";
            std::uint64_t at = 0;
            bool tap = false, done = false;
            {
                std::lock_guard<std::mutex> guard (lock);
                tap = ! taps.empty() && random() % 2 == 0;
                if (tap)
                {
                    at = taps.front();
                    taps.pop_front();
                }
                done = messagesDone && taps.empty() && LMidiCommInterface::GetInInputOrderCount() == 0;
            }
            if (tap)
            {
                InputArrival::BeginHandling (at);
                onA = ! onA;
                a.Switch (onA);
                b.Switch (! onA);
                --pendingTaps;
                InputArrival::EndHandling();
            }
            LMidiCommInterface::DeliverInInputOrder();
            const std::vector<std::uint64_t> arrivals = listeners.inInputOrder->Arrivals();
            for (; seen < arrivals.size(); ++seen)
                judged.push_back ({ arrivals[seen], a.Admit (arrivals[seen]), b.Admit (arrivals[seen]) });
            changed.notify_all();
            if (done)
                break;
            std::this_thread::yield();
        }
    });
    input.join();
    midi.join();
    message.join();
    InputArrival::SetWaitingProbe (nullptr);

    ASSERT_EQ (static_cast<std::size_t> (kTaps), tapTimes.size());
    ASSERT_EQ (static_cast<std::size_t> (delivered), judged.size()) << "every message reached the pages";
    EXPECT_EQ (static_cast<std::size_t> (delivered), listeners.asItComes->Arrivals().size());
    int wrong = 0;
    for (const Judged& j : judged)
    {
        // A tap stamped at or before the message came before it.
        ASSERT_EQ (1u, sentTimes.count (j.arrival));
        const std::uint64_t timeUs = sentTimes[j.arrival];
        std::size_t before = 0;
        while (before < tapTimes.size() && tapTimes[before] <= timeUs)
            ++before;
        const bool expectA = before % 2 == 0;
        if (j.onA == j.onB || j.onA != expectA)
            ++wrong;
    }
    EXPECT_EQ (0, wrong) << "of " << judged.size() << " messages";
}

} // namespace input_arrival_test
