// Input events and captured MIDI messages in one order, kept on the message
// thread: a listening change made while an input event is handled counts
// from the event's arrival; the pages' listening gets a message once the
// input that came before it has been handled, and none that came while a
// box showed; every other client gets each message as it comes.

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"

#include <gtest/gtest.h>

#include <iostream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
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

// The message thread handles a tap stamped at that moment that takes the
// operator from one page to the other; no input waits once it is read.
void HandleTap (std::uint64_t at, MidiArrivalWindow& left, MidiArrivalWindow& opened)
{
    InputArrival::BeginHandling (at);
    left.Switch (false);
    opened.Switch (true);
    gInputWaits = false;
    InputArrival::EndHandling();
}

std::size_t Count (const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find (part); at != std::string::npos; at = text.find (part, at + 1))
        ++n;
    return n;
}

const char* const kFirstDrop = "MIDI messages for the pages dropped unread: the message thread has not taken them";

// The two pages of the stress cases, as taps switch between them, the first
// listening before the first message: used on the message thread only,
// once made.
struct TwoPages
{
    // A tap stamped at that moment handled: the other page listens. pending:
    // the taps the probe says wait, this one among them.
    void Tap (std::uint64_t at, std::atomic<int>& pending)
    {
        InputArrival::BeginHandling (at);
        onA = ! onA;
        a.Switch (onA);
        b.Switch (! onA);
        --pending;
        InputArrival::EndHandling();
    }

    // Where the pages count what was handed on since the last call.
    void Judge (Recorder& inInputOrder)
    {
        const std::vector<std::uint64_t> arrivals = inInputOrder.Arrivals();
        for (std::size_t i = judged.size(); i < arrivals.size(); ++i)
            judged.push_back ({ arrivals[i], a.Admit (arrivals[i]), b.Admit (arrivals[i]) });
    }

    // The messages counted on no page, on both, or on another than the one
    // the taps stamped before it (at or before its time) left.
    int Wrong (const std::vector<std::uint64_t>& tapTimes, const std::map<std::uint64_t, std::uint64_t>& sentTimes) const
    {
        int wrong = 0;
        for (const Judged& j : judged)
        {
            const auto sent = sentTimes.find (j.arrival);
            std::size_t before = 0;
            while (sent != sentTimes.end() && before < tapTimes.size() && tapTimes[before] <= sent->second)
                ++before;
            if (sent == sentTimes.end() || j.onA == j.onB || j.onA != (before % 2 == 0))
                ++wrong;
        }
        return wrong;
    }

    struct Judged
    {
        std::uint64_t arrival;
        bool onA, onB;
    };

    MidiArrivalWindow a { true }, b { false };
    bool onA = true;
    std::vector<Judged> judged;
};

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

// A tap handled only after thousands of messages came after it, as many as
// the pages' queue keeps: every one counts on the page the tap opened, none
// on the page it left.
TEST (InputArrivalPlace, ATapHandledAfterAsManyMessagesAsTheQueueKeepsCountsFromItsPlace)
{
    for (const std::size_t after : { std::size_t (2000), LMidiCommInterface::kMaxInInputOrder })
    {
        SCOPED_TRACE (after);
        Drained();
        Listeners listeners;
        MidiArrivalWindow left (true), opened (false);
        const Record before = Message();
        After (before->arrivalUs);
        const std::uint64_t tap = Stamp();
        const Probe waits (true);
        for (std::size_t i = 0; i < after; ++i)
        {
            Record record = Message();
            listeners.layer->DeliverCapturedData (record);
        }
        ASSERT_EQ (after, LMidiCommInterface::GetInInputOrderCount());
        HandleTap (tap, left, opened);
        const std::vector<std::uint64_t> arrivals = listeners.inInputOrder->Arrivals();
        ASSERT_EQ (after, arrivals.size()) << "all handed on once the tap was handled";
        EXPECT_TRUE (left.Contains (before->arrival)) << "the one before the tap";
        std::size_t onLeft = 0, onOpened = 0;
        for (const std::uint64_t arrival : arrivals)
        {
            onLeft += left.Admit (arrival) ? 1 : 0;
            onOpened += opened.Admit (arrival) ? 1 : 0;
        }
        EXPECT_EQ (0u, onLeft);
        EXPECT_EQ (after, onOpened);
    }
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

// Past the queue's bound the oldest records go. The log says so once, at
// the first drop, and gives how many went once the message thread takes
// the queue's records again; what it hands on still counts from the tap.
TEST (InputArrivalOrder, PastTheBoundTheOldestGoAndTheLogGivesHowManyOnceTheyAreTakenAgain)
{
    constexpr std::size_t kOver = 100;
    Drained();
    Listeners listeners;
    MidiArrivalWindow left (true), opened (false);
    const std::uint64_t tap = Stamp();
    testing::internal::CaptureStderr();
    std::string whileHeld;
    {
        const Probe waits (true);
        for (std::size_t i = 0; i < LMidiCommInterface::kMaxInInputOrder + kOver; ++i)
        {
            Record record = Message();
            listeners.layer->DeliverCapturedData (record);
        }
        EXPECT_EQ (LMidiCommInterface::kMaxInInputOrder, LMidiCommInterface::GetInInputOrderCount());
        EXPECT_EQ (0u, LMidiCommInterface::DeliverInInputOrder()) << "the tap waits";
        std::cerr << "-- the tap --" << std::endl;
        HandleTap (tap, left, opened);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string held = log.substr (0, log.find ("-- the tap --"));
    EXPECT_EQ (1u, Count (held, kFirstDrop)) << log;
    EXPECT_EQ (0u, Count (held, " in all")) << "no total while it still drops\n" << log;
    EXPECT_EQ (1u, Count (log, "MIDI messages for the pages dropped unread: " + std::to_string (kOver)
                                   + " in all, before the message thread took them again"))
        << log;
    const std::vector<std::uint64_t> arrivals = listeners.inInputOrder->Arrivals();
    ASSERT_EQ (LMidiCommInterface::kMaxInInputOrder, arrivals.size());
    EXPECT_EQ (LMidiCaptureNotificationData::GetArrivalCount() - LMidiCommInterface::kMaxInInputOrder, arrivals.front())
        << "the newest kept";
    std::size_t onLeft = 0;
    for (const std::uint64_t arrival : arrivals)
        onLeft += left.Admit (arrival) || ! opened.Admit (arrival) ? 1 : 0;
    EXPECT_EQ (0u, onLeft);

    // The next run of drops is told afresh.
    testing::internal::CaptureStderr();
    {
        const Probe waits (true);
        for (std::size_t i = 0; i < LMidiCommInterface::kMaxInInputOrder + 1; ++i)
        {
            Record record = Message();
            listeners.layer->DeliverCapturedData (record);
        }
    }
    const Probe none (false);
    LMidiCommInterface::DeliverInInputOrder();
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ (1u, Count (again, kFirstDrop)) << again;
    EXPECT_EQ (1u, Count (again, "dropped unread: 1 in all")) << again;
}

// The pages get a message as soon as the input before it has been handled:
// the event's end hands on what waited for it, and a message that comes to
// an empty queue wakes the message thread (once: the ones behind it go with
// it), neither waiting for an idle tick.
TEST (InputArrivalOrder, WhatWaitedIsHandedOnOnceTheInputIsHandledAndAFirstMessageWakesTheMessageThread)
{
    static std::atomic<int> wakes { 0 };
    Drained();
    Listeners listeners;
    LMidiCommInterface::SetInInputOrderWake ([] { ++wakes; });
    MidiArrivalWindow left (true), opened (false);
    const std::uint64_t tap = Stamp();
    std::vector<std::uint64_t> sent;
    {
        const Probe waits (true);
        for (int i = 0; i < 3; ++i)
        {
            Record record = Message();
            sent.push_back (record->arrival);
            listeners.layer->DeliverCapturedData (record);
        }
        EXPECT_EQ (1, wakes.load()) << "the first came to an empty queue";
        EXPECT_TRUE (listeners.inInputOrder->Arrivals().empty());
        HandleTap (tap, left, opened);
        EXPECT_EQ (sent, listeners.inInputOrder->Arrivals()) << "handed on as the tap's handling ended";
        Record next = Message();
        sent.push_back (next->arrival);
        listeners.layer->DeliverCapturedData (next);
        EXPECT_EQ (2, wakes.load()) << "the queue was empty again";
    }
    LMidiCommInterface::SetInInputOrderWake (nullptr);
    const Probe none (false);
    EXPECT_EQ (1u, LMidiCommInterface::DeliverInInputOrder());
    EXPECT_EQ (sent, listeners.inInputOrder->Arrivals());
    Record unwoken = Message();
    listeners.layer->DeliverCapturedData (unwoken);
    EXPECT_EQ (2, wakes.load()) << "no wake once none is set";
    LMidiCommInterface::DeliverInInputOrder();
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
    TwoPages pages;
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

    std::thread message ([&] {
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
                pages.Tap (at, pendingTaps);
            LMidiCommInterface::DeliverInInputOrder();
            pages.Judge (*listeners.inInputOrder);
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
    ASSERT_EQ (static_cast<std::size_t> (delivered), pages.judged.size()) << "every message reached the pages";
    EXPECT_EQ (static_cast<std::size_t> (delivered), listeners.asItComes->Arrivals().size());
    EXPECT_EQ (0, pages.Wrong (tapTimes, sentTimes)) << "of " << pages.judged.size() << " messages";
}

// The board sends thousands of messages while the message thread is held
// (it hands on only what no input waits before) and taps come between
// them, each with more messages after it than the old bound kept times of;
// then the message thread handles the taps. Every message counts on exactly
// one page, the one the taps before it left.
TEST (InputArrivalStress, AfterAStallOfThousandsOfMessagesEachCountsOnThePageTheTapsBeforeItLeft)
{
    Drained();
    constexpr int kMessages = 3000;
    constexpr int kTaps = 6;
    static std::atomic<int> pendingTaps { 0 };
    InputArrival::SetWaitingProbe ([] { return pendingTaps.load() > 0; });

    Listeners listeners;
    TwoPages pages;
    std::mutex lock;
    std::vector<std::uint64_t> tapTimes;
    std::map<std::uint64_t, std::uint64_t> sentTimes;
    std::atomic<int> sent { 0 };
    std::atomic<bool> boardDone { false };

    // The tap points: after this many messages the board waits until the
    // next tap has been stamped, so thousands come after the first ones.
    const auto tapPoint = [] (int t) { return (t + 1) * kMessages / (kTaps + 1); };
    const auto tapsStamped = [&] {
        std::lock_guard<std::mutex> guard (lock);
        return tapTimes.size();
    };
    std::thread board ([&] {
        for (int i = 0, t = 0; i < kMessages; ++i)
        {
            for (; t < kTaps && i == tapPoint (t); ++t)
            {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
                while (tapsStamped() <= static_cast<std::size_t> (t) && std::chrono::steady_clock::now() < end)
                    std::this_thread::yield();
            }
            Record record = Message();
            {
                std::lock_guard<std::mutex> guard (lock);
                sentTimes[record->arrival] = record->arrivalUs;
            }
            listeners.layer->DeliverCapturedData (record);
            ++sent;
        }
        boardDone = true;
    });
    std::thread input ([&] {
        for (int t = 0; t < kTaps; ++t)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
            while (sent.load() < tapPoint (t) && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
            // Waiting before it is stamped, as a device has it before it
            // can be read.
            ++pendingTaps;
            std::lock_guard<std::mutex> guard (lock);
            tapTimes.push_back (InputArrival::NowUs());
        }
    });

    // The message thread, held: it hands on only what came before any tap.
    while (! boardDone.load())
    {
        LMidiCommInterface::DeliverInInputOrder();
        pages.Judge (*listeners.inInputOrder);
        std::this_thread::yield();
    }
    board.join();
    input.join();
    ASSERT_EQ (static_cast<std::size_t> (kTaps), tapTimes.size());
    EXPECT_LE (pages.judged.size(), static_cast<std::size_t> (tapPoint (0))) << "held at the first tap";
    for (const std::uint64_t tap : tapTimes)
    {
        pages.Tap (tap, pendingTaps);
        pages.Judge (*listeners.inInputOrder);
    }
    InputArrival::SetWaitingProbe (nullptr);
    LMidiCommInterface::DeliverInInputOrder();
    pages.Judge (*listeners.inInputOrder);

    ASSERT_EQ (static_cast<std::size_t> (kMessages), pages.judged.size()) << "every message reached the pages";
    EXPECT_EQ (0, pages.Wrong (tapTimes, sentTimes)) << "of " << pages.judged.size() << " messages";
}

} // namespace input_arrival_test
