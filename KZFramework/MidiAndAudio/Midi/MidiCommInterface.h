#pragma once

#include "Defs/KZResult.h"
#include "MidiAndAudio/Midi/MidiFilter.h"
#include "Notification/NotificationDistributor.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/ReuseAllocator.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Mutex.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace KZ
{

// Posted by the port layer for every captured message; payload
// LMidiCaptureNotificationData.
constexpr const char* kNidMidiDataCaptured = "NID_MIDI_DATA_CAPTURED";
// The same records for the pages' listening: delivered on the message thread,
// in arrival order, each once the input that came before it has been handled
// (InputArrival); one that came while a box showed is delivered to none.
constexpr const char* kNidMidiDataCapturedInInputOrder = "NID_MIDI_DATA_CAPTURED_IN_INPUT_ORDER";

//==============================================================================
// One captured message. Made on the MIDI input thread, read-only afterwards.
// Its memory is recycled, so a steady stream of messages costs no heap
// allocation once enough records exist.
//
// Every record gets the next arrival number of the process as it is made:
// the messages in the order they reached the port layer, so that a receiver
// can tell, however late the delivery thread hands a message over, whether
// it came before or after a change made on another thread meanwhile
// (MidiArrivalWindow).
class LMidiCaptureNotificationData : public virtual LRefCountedObject
{
public:
    LMidiCaptureNotificationData (std::uintptr_t port, const StringT& name)
        : portId (port), portName (name), timeMs (0), arrival (TakeArrivalNumber (arrivalUs))
    {
    }

    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

    typedef ReuseAllocator<LMidiCaptureNotificationData, 4> Allocator;
    static Allocator& GetAllocator();

    // Any thread: the number the next message will get; every message that
    // came before has a smaller one.
    static std::uint64_t GetArrivalCount() noexcept;

    std::uintptr_t portId;  // GetPortId of the capture port; not a reference to it
    MidiMessage data;       // the complete message, status byte first
    StringT portName;       // the name the port was opened with
    std::uint32_t timeMs;   // arrival time (ms)
    std::uint64_t arrivalUs = 0; // when it got its arrival number (InputArrival::NowUs)
    std::uint64_t arrival;  // arrival number, see above

private:
    static std::uint64_t TakeArrivalNumber (std::uint64_t& timeUs) noexcept;
};

//==============================================================================
// Input (touch, keys, pointer) and captured MIDI messages in the order they
// came, kept on the message thread, which handles input and shows pages. An
// input event is placed in the messages' arrival order by the time its
// device stamped it: it came before every message numbered after that time.
// While the message thread handles an input event, the listening changes it
// makes count from the event's place (SwitchPoint), however late the thread
// gets to it. The pages' listening gets its messages on the message thread
// too (LMidiCommInterface, kNidMidiDataCapturedInInputOrder), each once the
// input that came before it has been handled (InputBeforeHandled). Nothing
// else waits for input: a test's own messages (its handlers, replies,
// calibration reads) go to it on the delivery thread as they come.
class InputArrival
{
public:
    // Microseconds of the monotonic clock, the one input devices stamp with.
    static std::uint64_t NowUs() noexcept;

    // The arrival count as it was at that moment: the number of the first
    // message that came after it. The times of the last kKeptTimes messages
    // are kept; an older moment gets the oldest kept number. The pages'
    // queue keeps no message older than that (kMaxInInputOrder), so the
    // order holds for every message it hands on.
    static std::uint64_t CountAt (std::uint64_t timeUs) noexcept;
    static constexpr std::size_t kKeptTimes = 8192;

    // The message thread, around one input event stamped timeUs: the event
    // is handled when End returns, and the pages' messages that waited for
    // it are handed on then (LMidiCommInterface::DeliverInInputOrder). A
    // stamp ahead of the clock (another clock, a device's bad stamp) is
    // taken as now, and logged once. Nested handling keeps the outer event's
    // place, except inside a box (BoxShows), whose input has places of its
    // own.
    static void BeginHandling (std::uint64_t timeUs);
    static void EndHandling();

    // The arrival a listening change made now on this thread is recorded at:
    // the place of the input event it handles, else the arrival count.
    static std::uint64_t SwitchPoint() noexcept;

    // Whether input waits that the message thread has not handled (unread,
    // or read and not yet handled). With none set, none ever waits. Set and
    // asked on the message thread.
    typedef bool (*WaitingProbe)();
    static void SetWaitingProbe (WaitingProbe probe) noexcept;

    // Message thread: whether every input event that came before the message
    // with that arrival number has been handled, so that what the pages
    // listen to is as the operator left it when the message came.
    static bool InputBeforeHandled (std::uint64_t arrival) noexcept;

    // Around a box's modal loop on the message thread (a box a tap opens
    // runs inside that tap's handling). A board message that comes while a
    // box shows counts on no page: not on the page under the box, nor on
    // the page the tap that opened it goes on to show once it closes.
    class BoxShows
    {
    public:
        BoxShows();
        ~BoxShows();
        BoxShows (const BoxShows&) = delete;
        BoxShows& operator= (const BoxShows&) = delete;

    private:
        int mSavedDepth;
        std::uint64_t mSavedAt;
    };

    // Message thread: whether the message with that arrival number came
    // while a box showed (one showing now, or one of the last kKeptBoxes).
    static bool CameWhileABoxShowed (std::uint64_t arrival) noexcept;
    static constexpr std::size_t kKeptBoxes = 16;
};

//==============================================================================
// When something listened, in arrival numbers: each change is recorded at
// the arrival count of its moment, so a message counts by whether it came
// while listening, not by the state when it is delivered. Keeps the span
// under way and the closed ones a message still on its way may fall in (a
// span that closes and opens again with no message in between stays one
// span). Not locked: its owner guards it.
class MidiArrivalWindow
{
public:
    explicit MidiArrivalWindow (bool listening = false);

    // The change at this moment (InputArrival::SwitchPoint, never before an
    // earlier change), and the arrival count it was recorded at; no change,
    // nothing recorded.
    std::uint64_t Switch (bool listening);
    void SwitchAt (bool listening, std::uint64_t arrivalCount);
    bool IsListening() const noexcept { return mListening; }
    // Whether the message with that arrival number came while listening.
    bool Contains (std::uint64_t arrival) const noexcept;
    // Contains, for a caller that is handed the messages in arrival order
    // (a delivery thread): the closed spans before this message are let go.
    bool Admit (std::uint64_t arrival);

    // Closed spans kept at most: a message still undelivered after this
    // many listening changes since it came no longer counts.
    static constexpr std::size_t kMaxClosedSpans = 64;

private:
    struct Span
    {
        std::uint64_t from = 0;
        std::uint64_t until = 0; // the first arrival after the span
    };

    bool mListening;
    std::uint64_t mOpenFrom = 0;
    std::uint64_t mLastSwitch = 0;
    std::deque<Span> mClosed; // oldest first
};

//==============================================================================
// The MIDI port layer. Ports are handed out as handles (RCPtr to the port);
// the last handle closes the port. As a distributor it sends
// "NID_MIDI_DATA_CAPTURED" to its registered clients on its delivery thread,
// and kNidMidiDataCapturedInInputOrder to its clients of that id on the
// message thread (DeliverInInputOrder), each client seeing only what its
// prefix filter accepts.
class LMidiCommInterface : public LNotificationDistributor
{
public:
    struct MidiFilterEntry
    {
        RCPtr<LNotificationClient> client;
        RCPtr<LIMidiFilterByIncludePrefixList> filter; // a private copy
    };

    // A new port layer over JUCE's MIDI devices (defined with it).
    static RCPtr<LMidiCommInterface> Create();

    LMidiCommInterface();
    ~LMidiCommInterface() override;

    virtual KZRESULT OpenCapturePort (const StringT& name, RCPtr<LRefCountedObject>& handle) = 0;
    virtual KZRESULT OpenRenderPort (const StringT& name, RCPtr<LRefCountedObject>& handle) = 0;
    virtual KZRESULT Render (const RCPtr<LRefCountedObject>& handle, const MidiMessage& message) = 0;
    virtual KZRESULT Render (const RCPtr<LRefCountedObject>& handle, const IBuffer& bytes) = 0;

    // A pointer-sized id of the handle's port, the portId of its capture
    // records; 0 for an empty handle. Here the object's address; a layer
    // whose ports can be released while their records are queued gives ids
    // that are never reused.
    virtual std::uintptr_t GetPortId (const RCPtr<LRefCountedObject>& handle) const;

    virtual RCPtr<LIMidiFilterByIncludePrefixList> GetMessageFilter (const RCPtr<LNotificationClient>& client);
    // Keeps a copy; an empty filter removes the client's entry. Returns 0.
    virtual KZRESULT SetMessageFilter (const RCPtr<LNotificationClient>& client,
                                       const RCPtr<LIMidiFilterByIncludePrefixList>& filter);

    // For good: closes every port's device and stops the delivery thread,
    // joined after the delivery in progress; queued messages are dropped and
    // later opens fail. Port handles, registrations and filters stay valid.
    // The owner calls it before letting go, from any thread but the delivery
    // thread. KZ_OK; KZ_S_FALSE when already stopped or nothing to stop.
    virtual KZRESULT Shutdown() { return KZ_S_FALSE; }

    // Delivers one record to every registered client whose filter accepts
    // it, last registered first, and queues it for the clients that listen
    // in input order. 1 when nobody ever registered, else 0.
    virtual KZRESULT DeliverCapturedData (RCPtr<LMidiCaptureNotificationData>& record);

    // Message thread: hands the queued records to the clients that listen
    // in input order, in arrival order, as far as the input before them has
    // been handled; the rest wait for the next call. Called once an input
    // event has been handled (InputArrival::EndHandling), when a record
    // comes to an empty queue (through the wake, below) and at every idle
    // tick. Returns how many records were handed on or dropped.
    static std::size_t DeliverInInputOrder();
    // Records queued for the clients that listen in input order. Only the
    // records of the last kMaxInInputOrder messages wait, the ones whose
    // place among the input is known (InputArrival::kKeptTimes): an older
    // one is dropped. The log says so at the first drop, and gives how many
    // were dropped once the message thread takes the queue's records again
    // (or the last layer goes first).
    static std::size_t GetInInputOrderCount();
    static constexpr std::size_t kMaxInInputOrder = InputArrival::kKeptTimes;

    // Called, from the thread that delivers, when a record comes to an
    // empty queue: it has the message thread call DeliverInInputOrder soon,
    // not at the next idle tick. Called under the queue's lock, so once
    // another wake (or none) is set no call of the old one is under way; it
    // must only post. None by default.
    typedef void (*InInputOrderWake)();
    static void SetInInputOrderWake (InInputOrderWake wake);

    // Drops every filter entry (and with it the entries' client references).
    KZRESULT RemoveContainedReferences() override;

protected:
    // The delivery with self as the sender (self is this distributor).
    KZRESULT DeliverCapturedDataAs (const RCPtr<LNotificationDistributor>& self,
                                    RCPtr<LMidiCaptureNotificationData>& record);

    // No record of this layer is queued or handed on in input order after
    // it returns; one being handed on holds its own reference. Called once
    // the layer stops delivering, before its last reference goes.
    void ForgetInInputOrder() noexcept;

    // Held for a whole delivery; recursive, so handlers may set filters.
    Mutex mFilterLock;
    Array<MidiFilterEntry> mFilters;

private:
    int FindFilterEntry (const LNotificationClient* client) const;
    KZRESULT DeliverTo (const char* id, const RCPtr<LNotificationDistributor>& self,
                        const RCPtr<LMidiCaptureNotificationData>& record);
};

} // namespace KZ
