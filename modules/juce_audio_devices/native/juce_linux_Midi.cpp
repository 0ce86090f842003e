/*
    MIDI inputs and outputs over the ALSA sequencer.

    Differences from a plain port listing: a device is named after its
    sequencer client (the board's USB MIDI function appears as one client
    with several ports), and names that occur more than once, compared
    without case, get " (1)", " (2)" ... on every occurrence. An open device
    can be asked whether the sequencer connection made at open time still
    exists (juce_linux_MidiConnection.h). A system-exclusive message that the
    sequencer splits over several events is joined, per source port, and
    delivered once.

    Every kernel-facing sequencer call goes through alsamidi::getPlatform().
*/

#include "juce_linux_MidiPlatform.h"
#include "juce_linux_MidiConnection.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

namespace juce
{
namespace alsamidi
{

// Fills the table with the ALSA library's own functions. The code below reaches the kernel through
// these pointers, while helpers that work on memory alone, such as the MIDI encoder and the info
// structs, are called directly.
Platform makeDevicePlatform() noexcept
{
    Platform p {};
    p.snd_seq_open                   = ::snd_seq_open;
    p.snd_seq_close                  = ::snd_seq_close;
    p.snd_seq_nonblock               = ::snd_seq_nonblock;
    p.snd_seq_set_client_name        = ::snd_seq_set_client_name;
    p.snd_seq_client_id              = ::snd_seq_client_id;
    p.snd_seq_create_simple_port     = ::snd_seq_create_simple_port;
    p.snd_seq_delete_simple_port     = ::snd_seq_delete_simple_port;
    p.snd_seq_connect_from           = ::snd_seq_connect_from;
    p.snd_seq_connect_to             = ::snd_seq_connect_to;
    p.snd_seq_poll_descriptors_count = ::snd_seq_poll_descriptors_count;
    p.snd_seq_poll_descriptors       = ::snd_seq_poll_descriptors;
    p.snd_seq_event_input            = ::snd_seq_event_input;
    p.snd_seq_event_input_pending    = ::snd_seq_event_input_pending;
    p.snd_seq_free_event             = ::snd_seq_free_event;
    p.snd_seq_event_output_direct    = ::snd_seq_event_output_direct;
    p.snd_seq_query_next_client      = ::snd_seq_query_next_client;
    p.snd_seq_query_next_port        = ::snd_seq_query_next_port;
    p.snd_seq_get_port_subscription  = ::snd_seq_get_port_subscription;
    return p;
}

// The table is built on the first call and handed out by non-const reference, so an entry replaced
// by a caller takes effect for the sequencer calls made after that.
Platform& getPlatform() noexcept
{
    static Platform platform = makeDevicePlatform();
    return platform;
}

} // namespace alsamidi

#if JUCE_ALSA

//==============================================================================
/*  The process's one sequencer client. Made on first use and kept until
    resetSequencerClient (or process exit): device listing, opening and the
    input thread all share it. Its input thread runs while at least one
    input is started.
*/
class AlsaClient
{
public:
    // A failed open leaves a usable object with a null handle. Ports created from it then stay
    // invalid and device listings come back empty, so callers need no separate error path.
    AlsaClient()
    {
        auto& p = alsamidi::getPlatform();

        if (p.snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
            handle = nullptr;

        if (handle != nullptr)
        {
            // Non-blocking mode lets the input thread read after poll() without getting stuck in
            // the read, so it keeps returning to its exit check.
            p.snd_seq_nonblock (handle, SND_SEQ_NONBLOCK);
            p.snd_seq_set_client_name (handle, getAlsaMidiName().toRawUTF8());
            // The id is kept because iterateMidiClient uses it to leave this program's own ports
            // out of the device list, and isConnected needs it to name our end of a connection.
            clientId = p.snd_seq_client_id (handle);
        }
    }

    // The input thread polls and reads through the handle, so it has to stop before the handle is
    // closed.
    ~AlsaClient()
    {
        if (inputThread != nullptr)
            inputThread->stopThread (3000);

        if (handle != nullptr)
            alsamidi::getPlatform().snd_seq_close (handle);
    }

    static String getAlsaMidiName()
    {
       #ifdef JUCE_ALSA_MIDI_NAME
        return JUCE_ALSA_MIDI_NAME;
       #else
        if (auto* app = JUCEApplicationBase::getInstance())
            return app->getApplicationName();

        return "JUCE";
       #endif
    }

    //==============================================================================
    // One port of this program, connected to one device port.
    struct Port
    {
        // Construction makes no sequencer port. portId stays -1, and isValid() false, until
        // createPort succeeds.
        Port (AlsaClient& c, bool forInput) noexcept : client (c), isInput (forInput) {}

        // Runs under the client's callback lock (deletePort), so no delivery
        // to this port is in progress or can start.
        ~Port()
        {
            // A port that never got a number has nothing registered with the sequencer and no
            // encoder, so there is nothing to undo.
            if (isValid())
            {
                // An input that is still started counts in the client's activeCallbacks. Switching
                // it off here keeps that count right, so the input thread can be told to stop
                // after the last input.
                if (isInput)
                    enableCallback (false);
                else if (midiParser != nullptr)
                    snd_midi_event_free (midiParser);

                alsamidi::getPlatform().snd_seq_delete_simple_port (client.get(), portId);
            }
        }

        // Subscribes our port to the device port, or the device port to ours, depending on
        // direction. On failure the port keeps the stored address, and iterateMidiClient deletes
        // it.
        bool connectWith (int sourceClient, int sourcePort) noexcept
        {
            auto& p = alsamidi::getPlatform();
            // Set before connecting: the input thread checks every event
            // against them from the first one on.
            deviceClient = sourceClient;
            devicePort = sourcePort;
            const auto result = isInput ? p.snd_seq_connect_from (client.get(), portId, sourceClient, sourcePort)
                                        : p.snd_seq_connect_to   (client.get(), portId, sourceClient, sourcePort);
            return result >= 0;
        }

        // Needs both an open sequencer and a port number. Port number 0 is valid, which is why -1
        // marks a missing one.
        bool isValid() const noexcept { return client.get() != nullptr && portId >= 0; }

        // The connection made at open time still exists.
        bool isConnected() const noexcept
        {
            // A port made by createNewDevice was never given a device address. Its deviceClient is
            // still -1, so it reports false even when other programs have connected to it.
            if (! isValid() || deviceClient < 0)
                return false;

            snd_seq_port_subscribe_t* subscription = nullptr;
            // The struct lives on this function's stack, so it needs no free and must not be kept
            // after the return.
            snd_seq_port_subscribe_alloca (&subscription);

            snd_seq_addr_t device { (unsigned char) deviceClient.load(), (unsigned char) devicePort.load() };
            snd_seq_addr_t own    { (unsigned char) client.getId(), (unsigned char) portId };

            // A subscription is looked up by its sender and destination together. For an input the
            // device sends and we receive; for an output the roles swap. With the two reversed,
            // the query would not find the connection.
            snd_seq_port_subscribe_set_sender (subscription, isInput ? &device : &own);
            snd_seq_port_subscribe_set_dest   (subscription, isInput ? &own : &device);

            return alsamidi::getPlatform().snd_seq_get_port_subscription (client.get(), subscription) == 0;
        }

        // Must run before enableCallback (true), because delivery uses both pointers without a
        // null check. The open functions call it before they hand the MidiInput to the caller.
        void setupInput (MidiInput* input, MidiInputCallback* cb)
        {
            jassert (cb != nullptr && input != nullptr);
            callback = cb;
            midiInput = input;
        }

        // Creates the encoder that sendMessageNow needs; without it, every send is refused. The
        // first encoder has room for maxEventSize, 4096 bytes.
        void setupOutput()
        {
            jassert (! isInput);
            snd_midi_event_new ((size_t) maxEventSize, &midiParser);
        }

        void enableCallback (bool enable)
        {
            // The exchange makes repeated calls harmless, since only a real change reaches the
            // client's count. With start, start, stop, the first start registers, the second
            // changes nothing and the stop unregisters once.
            if (callbackEnabled.exchange (enable) != enable)
            {
                if (enable)
                    client.registerCallback();
                else
                    client.unregisterCallback();
            }
        }

        // Sends in two passes over the same bytes: encodesCompletely tries the encoding without
        // sending, then the loop encodes again and outputs each finished event. An empty message
        // yields no event and returns incomplete.
        MidiSendResult sendMessageNow (const MidiMessage& message)
        {
            // The encoder keeps state between calls, so two threads sending at once would mix
            // their bytes. The lock covers the trial, the real pass and the replacement of the
            // encoder.
            const ScopedLock sl (sendLock);

            if (midiParser == nullptr)
                return MidiSendResult::refused;

            // The encoder collects a system-exclusive message in its buffer and would split one
            // that does not fit. A 5000-byte dump exceeds the initial 4096, so a 5000-byte encoder
            // replaces the old one and stays for later messages.
            if (message.getRawDataSize() > maxEventSize)
            {
                maxEventSize = message.getRawDataSize();
                snd_midi_event_free (midiParser);
                // Cleared so that a failed allocation leaves a null encoder, which later calls
                // refuse, and not a pointer to freed memory.
                midiParser = nullptr;

                if (snd_midi_event_new ((size_t) maxEventSize, &midiParser) < 0)
                    return MidiSendResult::refused;
            }

            // Bytes that leave a message unfinished would be sent in part, or
            // not at all: they are refused whole, before anything goes out.
            if (! encodesCompletely (message))
                return MidiSendResult::incomplete;

            snd_seq_event_t event;
            snd_seq_ev_clear (&event);

            auto numBytes = (long) message.getRawDataSize();
            auto* data = message.getRawData();
            auto result = MidiSendResult::sent;

            while (numBytes > 0)
            {
                // Returns how many bytes it used, which may be fewer than offered because it stops
                // after one finished event. The loop goes on from there, so a message holding
                // several events is sent as several.
                const auto numSent = snd_midi_event_encode (midiParser, data, numBytes, &event);

                if (numSent <= 0)
                {
                    result = MidiSendResult::incomplete;
                    break;
                }

                numBytes -= numSent;
                data += numSent;

                // An event completes only at the end of a message.
                if (event.type == SND_SEQ_EVENT_NONE)
                    continue;

                // Addresses the event from our port to whoever is subscribed to it, and marks it
                // direct so that it bypasses the sequencer's queues and goes out at once.
                snd_seq_ev_set_source (&event, (unsigned char) portId);
                snd_seq_ev_set_subs (&event);
                snd_seq_ev_set_direct (&event);

                if (alsamidi::getPlatform().snd_seq_event_output_direct (client.get(), &event) < 0)
                {
                    // Events of this message that were output before the failure have already
                    // gone; the rest is abandoned.
                    result = MidiSendResult::refused;
                    break;
                }

                // Clears the fields set for the event just sent, so the next one does not inherit
                // its source, destination or flags.
                snd_seq_ev_clear (&event);
            }

            // Drops any bytes left in the encoder after an early exit. Otherwise they would be
            // joined to the start of the next message.
            snd_midi_event_reset_encode (midiParser);
            return result;
        }

        // Under the send lock: whether the bytes encode to at least one event
        // and end with a complete one.
        bool encodesCompletely (const MidiMessage& message)
        {
            snd_seq_event_t event;
            auto numBytes = (long) message.getRawDataSize();
            auto* data = message.getRawData();
            // Both flags are needed: anyEvent rejects input that gives no event at all, complete
            // rejects a tail left open. 90 3C 64 passes as one note-on. 90 3C is used up without
            // an event and fails, and so does 90 3C 64 80, whose last byte starts a message that
            // never ends.
            bool anyEvent = false, complete = false;

            // The trial must start from an empty encoder to give the same result as the real pass,
            // and the reset at the end gives that pass the same start.
            snd_midi_event_reset_encode (midiParser);

            while (numBytes > 0)
            {
                snd_seq_ev_clear (&event);
                const auto used = snd_midi_event_encode (midiParser, data, numBytes, &event);

                if (used <= 0)
                    break;

                numBytes -= used;
                data += used;
                // Overwritten on every round, so after the loop it tells whether the last bytes
                // finished an event.
                complete = event.type != SND_SEQ_EVENT_NONE;
                anyEvent = anyEvent || complete;
            }

            snd_midi_event_reset_encode (midiParser);
            return numBytes == 0 && anyEvent && complete;
        }

        // Leaves portId negative when there is no sequencer or the call fails;
        // AlsaClient::createPort checks isValid() afterwards.
        void createPort (const String& name, bool enableSubscription)
        {
            if (auto seqHandle = client.get())
            {
                // Capabilities are seen from the other side: others write to our input and read
                // from our output. The SUBS flags let other clients make connections themselves,
                // which createNewDevice wants. A port opened for one device goes without them.
                const unsigned int caps =
                    isInput ? (SND_SEQ_PORT_CAP_WRITE | (enableSubscription ? SND_SEQ_PORT_CAP_SUBS_WRITE : 0))
                            : (SND_SEQ_PORT_CAP_READ  | (enableSubscription ? SND_SEQ_PORT_CAP_SUBS_READ : 0));

                portName = name;
                portId = alsamidi::getPlatform().snd_seq_create_simple_port (seqHandle, portName.toUTF8(), caps,
                                                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC
                                                                               | SND_SEQ_PORT_TYPE_APPLICATION);
            }
        }

        // Under the client's callback lock. A port opened for a device takes
        // only that device's events: the sequencer keeps events already queued
        // for a deleted port, and a port created later may get its number.
        void handleIncomingMidiMessage (const snd_seq_event_t& event, const MidiMessage& message) const
        {
            const auto fromClient = deviceClient.load();

            // A negative deviceClient means a port from createNewDevice, which accepts events from
            // any sender. Otherwise both client and port must match: a port opened for 20:1
            // ignores an event from 20:0.
            if (fromClient >= 0 && (event.source.client != fromClient || event.source.port != devicePort.load()))
                return;

            // Events can arrive between connecting and start(), or after stop(); they are
            // discarded here.
            if (callbackEnabled)
                callback->handleIncomingMidiMessage (midiInput, message);
        }

        uint32 serial = 0; // set under the client's callback lock
        int getPortId() const               { return portId; }
        const String& getPortName() const   { return portName; }

    private:
        AlsaClient& client;
        MidiInputCallback* callback = nullptr;
        snd_midi_event_t* midiParser = nullptr;
        MidiInput* midiInput = nullptr;
        String portName;
        CriticalSection sendLock;
        // maxEventSize is the current encoder's capacity and only grows. portId is -1 until the
        // sequencer assigns a number.
        int maxEventSize = 4096, portId = -1;
        // Atomic because connectWith writes them when the port is already in the client's map,
        // where the input thread can look it up and read them.
        std::atomic<int> deviceClient { -1 }, devicePort { -1 };
        std::atomic<bool> callbackEnabled { false };
        bool isInput = false;
    };

    //==============================================================================
    static std::mutex& getInstanceLock()
    {
        static std::mutex lock;
        return lock;
    }

    static AlsaClient*& instancePointer()
    {
        // Reachable until reset: never destroyed behind a running input thread.
        static AlsaClient* instance = nullptr;
        return instance;
    }

    // Creation happens under the lock, so two threads asking at the same moment get the same
    // client.
    static AlsaClient& getInstance()
    {
        const std::lock_guard<std::mutex> lock (getInstanceLock());
        auto*& instance = instancePointer();

        if (instance == nullptr)
            instance = new AlsaClient();

        return *instance;
    }

    // Deletes the client unless a port still exists, in which case it returns false and changes
    // nothing. Open devices hold raw pointers into the client's ports, so deleting it under them
    // would leave those dangling. With no client yet, there is nothing to do and it returns true.
    static bool reset()
    {
        const std::lock_guard<std::mutex> lock (getInstanceLock());
        auto*& instance = instancePointer();

        if (instance == nullptr)
            return true;

        {
            // The inner scope releases callbackLock before the delete, because the lock is a
            // member of the object being deleted.
            const ScopedLock sl (instance->callbackLock);

            if (! instance->ports.empty())
                return false;
        }

        delete instance;
        instance = nullptr;
        return true;
    }

    void registerCallback()
    {
        const ScopedLock sl (threadLock);

        // Only the step from 0 to 1 starts the thread; further inputs share the running one.
        if (++activeCallbacks == 1)
        {
            if (inputThread == nullptr)
                inputThread.reset (new MidiInputThread (*this));

            // A thread told to stop may still be in its last poll.
            inputThread->stopThread (3000);
            // Started after the earlier run has ended, because starting a Thread that is still
            // running has no effect and its pending exit request would then leave no reader.
            inputThread->startThread();
        }
    }

    void unregisterCallback()
    {
        const ScopedLock sl (threadLock);
        jassert (activeCallbacks > 0);

        // Signals without waiting. The caller may be deletePort, which holds callbackLock, and the
        // input thread may need that lock to finish a delivery.
        if (--activeCallbacks == 0 && inputThread != nullptr)
            inputThread->signalThreadShouldExit();
    }

    void handleIncomingMidiMessage (const snd_seq_event_t& event, const MidiMessage& message)
    {
        // Held during the user's callback as well. deletePort takes the same lock, so it waits for
        // a running delivery, and once it returns no callback for that port can follow.
        const ScopedLock sl (callbackLock);
        const auto found = ports.find (event.dest.port);

        // Events still queued for a deleted port find no entry and are ignored.
        if (found != ports.end())
            found->second->handleIncomingMidiMessage (event, message);
    }

    snd_seq_t* get() const noexcept     { return handle; }
    int getId() const noexcept          { return clientId; }

    // Returns a pointer owned by the ports map, valid until deletePort, or null when the sequencer
    // gave no port. A null result leaves the map unchanged.
    Port* createPort (const String& name, bool forInput, bool enableSubscription)
    {
        const ScopedLock sl (callbackLock);
        auto port = std::make_unique<Port> (*this, forInput);
        port->createPort (name, enableSubscription);

        if (! port->isValid())
            return nullptr;

        auto* raw = port.get();
        // Incremented before use, so the first port gets serial 1 and 0 is free to mean "no port"
        // in getPortSerial.
        raw->serial = ++lastPortSerial;
        ports[port->getPortId()] = std::move (port);
        return raw;
    }

    // Removes the device lookups before the port itself, so findPort and isDeviceConnected cannot
    // return a destroyed port. The pointer is dead after this call.
    void deletePort (Port* port)
    {
        const ScopedLock sl (callbackLock);

        for (auto it = openDevices.begin(); it != openDevices.end();)
            it = it->second == port ? openDevices.erase (it) : std::next (it);

        // Erasing the map entry runs ~Port, which unregisters the callback and deletes the
        // sequencer port while the lock is held.
        ports.erase (port->getPortId());
        // Counted after the erase, so an input thread that sees the new value also finds the port
        // gone from the map.
        ++portDeletions;
    }

    // Which port of ours has a number now (0: none); a port created later
    // under the same number has another serial.
    uint32 getPortSerial (int portNumber)
    {
        const ScopedLock sl (callbackLock);
        const auto found = ports.find (portNumber);
        return found != ports.end() ? found->second->serial : 0;
    }

    uint32 getPortDeletions() const noexcept    { return portDeletions.load(); }

    // Which port an open device object uses (for the connection check).
    void registerDevice (const void* device, Port* port)
    {
        const ScopedLock sl (callbackLock);
        openDevices[device] = port;
    }

    Port* findPort (const void* device)
    {
        const ScopedLock sl (callbackLock);
        const auto found = openDevices.find (device);
        return found != openDevices.end() ? found->second : nullptr;
    }

    // The lock stays held during the sequencer query, so the port cannot be deleted in the middle
    // of it. An unregistered device, such as an input from createNewDevice, gives false.
    bool isDeviceConnected (const void* device)
    {
        const ScopedLock sl (callbackLock);
        const auto found = openDevices.find (device);
        return found != openDevices.end() && found->second->isConnected();
    }

private:
    snd_seq_t* handle = nullptr;
    int clientId = 0;
    std::map<int, std::unique_ptr<Port>> ports;
    // Keyed by the address of the MidiInput or MidiOutput. The pointers do not own their ports;
    // deletePort removes entries along with the port.
    std::map<const void*, Port*> openDevices;
    uint32 lastPortSerial = 0;
    // Atomic so that the input thread can check on each event, without taking callbackLock,
    // whether any port has gone.
    std::atomic<uint32> portDeletions { 0 };
    int activeCallbacks = 0;
    // callbackLock guards ports, openDevices and delivery. threadLock guards activeCallbacks and
    // the starting and stopping of the input thread.
    CriticalSection callbackLock, threadLock;

    //==============================================================================
    class MidiInputThread : public Thread
    {
    public:
        explicit MidiInputThread (AlsaClient& c) : Thread ("JUCE MIDI Input"), client (c) {}

        // Waits for events, decodes each one to MIDI bytes and passes them to push, which joins
        // split messages and delivers. It owns its decoder, so it shares no encoder state with the
        // sending side.
        void run() override
        {
            auto& p = alsamidi::getPlatform();
            auto seqHandle = client.get();

            if (seqHandle == nullptr)
                return;

            constexpr int maxEventSize = 16 * 1024;
            snd_midi_event_t* midiParser = nullptr;

            if (snd_midi_event_new (maxEventSize, &midiParser) < 0)
                return;

            const auto numPfds = p.snd_seq_poll_descriptors_count (seqHandle, POLLIN);
            HeapBlock<pollfd> pfd (numPfds);
            p.snd_seq_poll_descriptors (seqHandle, pfd, (unsigned int) numPfds, POLLIN);

            HeapBlock<uint8> buffer (maxEventSize);

            while (! threadShouldExit())
            {
                // The 100 ms timeout bounds how long an exit request goes unnoticed while no MIDI
                // arrives. Timeouts and errors both go back to the loop condition.
                if (poll (pfd, (nfds_t) numPfds, 100) <= 0)
                    continue;

                if (threadShouldExit())
                    break;

                // One read can fetch several events into the library's buffer, and poll() sees
                // only what is still in the kernel. The inner loop empties that buffer first;
                // otherwise those events would wait until new ones arrived.
                do
                {
                    snd_seq_event_t* inputEvent = nullptr;
                    const auto got = p.snd_seq_event_input (seqHandle, &inputEvent);

                    if (got == -ENOSPC)
                    {
                        // The sequencer dropped events: no unfinished message
                        // can be trusted to continue where it stopped.
                        dropAll ("input overflow");
                    }
                    else if (got >= 0 && inputEvent != nullptr)
                    {
                        // Events that have no MIDI form, such as connection notices, give a
                        // negative result and are skipped by the size check.
                        const auto numBytes = snd_midi_event_decode (midiParser, buffer, maxEventSize, inputEvent);
                        // Resets the decoder's running status. Without this, a second note-on
                        // could be decoded without its status byte, and push relies on that byte
                        // to tell a new message from a continuation.
                        snd_midi_event_reset_decode (midiParser);

                        if (numBytes > 0)
                            push (*inputEvent, buffer, (size_t) numBytes);

                        p.snd_seq_free_event (inputEvent);
                    }
                }
                while (p.snd_seq_event_input_pending (seqHandle, 0) > 0);
            }

            snd_midi_event_free (midiParser);
            // The thread object is started again for later inputs, so an unfinished message must
            // not survive into the next run.
            sysex.clear();
        }

        // The most an unfinished system-exclusive message may grow to.
        static constexpr size_t maxSysexSize = 64 * 1024;

    private:
        // One unfinished system-exclusive message per source port: its start
        // and every following event's bytes until one ends with 0xF7. A
        // real-time byte (clock, active sensing...) may come in between and is
        // delivered on its own; any other status byte ends the message.
        struct Accumulation
        {
            // destPort and portSerial record the port the message began for. The number alone is
            // not enough, since a later port may reuse it.
            std::vector<uint8> bytes;
            int destPort = -1;
            uint32 portSerial = 0;
        };

        // Packs the address into one int, with the port in the low eight bits. Client 20, port 1
        // gives 20 * 256 + 1 = 5121, and drop unpacks it again for the log.
        static int sourceKey (const snd_seq_event_t& event) noexcept
        {
            return (event.source.client << 8) | event.source.port;
        }

        // Takes the bytes of one event. Real-time bytes pass straight through, a continuation is
        // added to its source's unfinished message, an open start is stored, and anything else is
        // delivered as it is. Size must be at least 1, which the caller checks.
        void push (const snd_seq_event_t& event, const uint8* data, size_t size)
        {
            // Comes first, so that the new bytes are not appended to a message begun for a port
            // that has since been closed.
            dropClosed();

            if (size == 1 && data[0] >= 0xf8)
            {
                deliver (event, data, size);
                return;
            }

            const auto key = sourceKey (event);
            const auto found = sysex.find (key);

            if (found != sysex.end())
            {
                auto& pending = found->second.bytes;

                // A status byte other than 0xF7 means the old message will not be completed. With
                // F0 01 02 pending, an arriving 90 3C 64 discards the three old bytes, then
                // carries on below and is delivered as a note-on.
                if (data[0] >= 0x80 && data[0] != 0xf7)
                {
                    drop (found, "another message began before its end");
                }
                else if (pending.size() + size > maxSysexSize)
                {
                    // After this drop the rest of the long message finds no entry, and the
                    // data-byte check below discards it. With 65500 bytes pending, 100 more would
                    // make 65600, over the limit of 65536.
                    drop (found, "longer than the limit");
                    return;
                }
                else
                {
                    pending.insert (pending.end(), data, data + size);

                    if (pending.back() == 0xf7)
                    {
                        // The bytes are moved out first because erasing the entry destroys its
                        // vector. Erasing before delivery also leaves the source ready for a new
                        // message.
                        const auto complete = std::move (pending);
                        sysex.erase (found);
                        deliver (event, complete.data(), complete.size());
                    }

                    return;
                }
            }

            // Decoded events start with their status byte; only the rest of a
            // system-exclusive message whose start was dropped does not.
            if (data[0] < 0x80 || data[0] == 0xf7)
                return;

            // Starts with F0 but lacks the closing F7, so more events must follow. F0 01 02 F7 in
            // a single event skips this branch and is delivered directly.
            if (data[0] == 0xf0 && data[size - 1] != 0xf7)
            {
                // Not for a port that is already gone.
                const auto serial = client.getPortSerial (event.dest.port);

                if (size <= maxSysexSize && serial != 0)
                {
                    // Any earlier message from this source was dropped above, so this entry is
                    // new.
                    auto& started = sysex[key];
                    started.bytes.assign (data, data + size);
                    started.destPort = event.dest.port;
                    started.portSerial = serial;
                }

                return;
            }

            deliver (event, data, size);
        }

        // A port that was closed (or closed and created again under its
        // number) takes no unfinished message of its predecessor.
        void dropClosed()
        {
            const auto deletions = client.getPortDeletions();

            // The usual case: no port was deleted since the last event, so the serial checks and
            // their locking are skipped.
            if (deletions == seenPortDeletions)
                return;

            seenPortDeletions = deletions;

            for (auto it = sysex.begin(); it != sysex.end();)
            {
                // A missing port gives serial 0 and a re-created one a higher serial. Both differ
                // from the stored value, so both cases drop the message.
                if (client.getPortSerial (it->second.destPort) != it->second.portSerial)
                    it = drop (it, "its port was closed");
                else
                    ++it;
            }
        }

        // Logs and erases one entry and returns the next iterator, so loops can remove entries
        // while walking the map.
        std::map<int, Accumulation>::iterator drop (std::map<int, Accumulation>::iterator it, const char* why)
        {
            Logger::writeToLog ("MIDI: unfinished system-exclusive message from " + String (it->first >> 8) + ":"
                                + String (it->first & 0xff) + " dropped (" + String (it->second.bytes.size())
                                + " bytes): " + why);
            return sysex.erase (it);
        }

        void dropAll (const char* why)
        {
            for (auto it = sysex.begin(); it != sysex.end();)
                it = drop (it, why);
        }

        void deliver (const snd_seq_event_t& event, const uint8* data, size_t size)
        {
            // JUCE timestamps for MIDI input are in seconds, so the millisecond counter is scaled:
            // 2500 becomes 2.5. A joined message gets the time of its last part.
            const MidiMessage message (data, (int) size, Time::getMillisecondCounter() * 0.001);
            client.handleIncomingMidiMessage (event, message);
        }

        AlsaClient& client;
        std::map<int, Accumulation> sysex;
        // The deletion count at the last check, compared with the client's to notice closed ports.
        uint32 seenPortDeletions = 0;
    };

    std::unique_ptr<MidiInputThread> inputThread;
};

//==============================================================================
static String getFormattedPortIdentifier (int clientId, int portId)
{
    // Client 20, port 1 gives "20-1". Opening a device compares against this same text, so listing
    // and opening must both build it here.
    return String (clientId) + "-" + String (portId);
}

// Lists the device ports of one client; opens (creates and connects a port
// of ours) the one whose identifier is deviceIdentifierToOpen.
static AlsaClient::Port* iterateMidiClient (AlsaClient& client,
                                            snd_seq_client_info_t* clientInfo,
                                            bool forInput,
                                            Array<MidiDeviceInfo>& devices,
                                            const String& deviceIdentifierToOpen)
{
    auto& p = alsamidi::getPlatform();
    auto seqHandle = client.get();

    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_port_info_alloca (&portInfo);

    const auto sourceClient = snd_seq_client_info_get_client (clientInfo);
    const String clientName (snd_seq_client_info_get_name (clientInfo));

    // Our own ports are not offered as devices.
    if (sourceClient == client.getId())
        return nullptr;

    snd_seq_port_info_set_client (portInfo, sourceClient);
    // The query returns the next port above the one given, so starting at -1 includes port 0.
    snd_seq_port_info_set_port (portInfo, -1);

    while (p.snd_seq_query_next_port (seqHandle, portInfo) >= 0)
    {
        const auto caps = snd_seq_port_info_get_capability (portInfo);

        // An input needs a device port that others may subscribe to for reading, an output one
        // they may subscribe to for writing. A port with both appears in both lists.
        if ((caps & (forInput ? SND_SEQ_PORT_CAP_SUBS_READ : SND_SEQ_PORT_CAP_SUBS_WRITE)) == 0)
            continue;

        const auto portID = snd_seq_port_info_get_port (portInfo);
        // Named after the client, so several ports of one client share a name and differ only in
        // the identifier.
        MidiDeviceInfo device (clientName, getFormattedPortIdentifier (sourceClient, portID));
        devices.add (device);

        // An empty identifier means list only. When a match is opened the walk ends, and the
        // devices array then holds just the entries up to that one.
        if (deviceIdentifierToOpen.isNotEmpty() && deviceIdentifierToOpen == device.identifier)
        {
            auto* port = client.createPort (clientName, forInput, false);

            if (port == nullptr)
                return nullptr;

            if (! port->connectWith (sourceClient, portID))
            {
                // The port was already added to the client's map, so it has to be removed or it
                // would stay there without an owner.
                client.deletePort (port);
                return nullptr;
            }

            return port;
        }
    }

    return nullptr;
}

// Walks all sequencer clients and returns the first port opened, or null when none matched,
// opening failed or only a list was wanted.
static AlsaClient::Port* iterateMidiDevices (bool forInput,
                                             Array<MidiDeviceInfo>& devices,
                                             const String& deviceIdentifierToOpen)
{
    auto& client = AlsaClient::getInstance();
    auto seqHandle = client.get();

    if (seqHandle == nullptr)
        return nullptr;

    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_client_info_alloca (&clientInfo);
    // As with ports, the query looks for the next higher id, so -1 starts at client 0.
    snd_seq_client_info_set_client (clientInfo, -1);

    while (alsamidi::getPlatform().snd_seq_query_next_client (seqHandle, clientInfo) >= 0)
        if (auto* port = iterateMidiClient (client, clientInfo, forInput, devices, deviceIdentifierToOpen))
            return port;

    return nullptr;
}

// Keeps the order of the devices, so a position in this list is also a position in that array.
// "Pad", "pad", "Keys" becomes "Pad (1)", "pad (2)", "Keys".
static StringArray getNumberedDeviceNames (const Array<MidiDeviceInfo>& devices)
{
    StringArray deviceNames;

    for (auto& d : devices)
        deviceNames.add (d.name);

    deviceNames.appendNumbersToDuplicates (true, true);
    return deviceNames;
}

// Turns a numbered name back into its device by position. The lookup itself is case-sensitive, and
// an unknown name gives an empty MidiDeviceInfo.
static MidiDeviceInfo findNumberedDevice (const Array<MidiDeviceInfo>& devices, const String& numberedName)
{
    const auto index = getNumberedDeviceNames (devices).indexOf (numberedName);
    return index >= 0 ? devices.getReference (index) : MidiDeviceInfo();
}

// Owns an open port for the lifetime of a MidiInput or MidiOutput. The client cannot be reset
// before this is destroyed, because reset refuses while a port exists, so the destructor reaches
// the client that made the port.
struct AlsaPortPtr
{
    explicit AlsaPortPtr (AlsaClient::Port* p) : ptr (p) {}
    ~AlsaPortPtr() noexcept { AlsaClient::getInstance().deletePort (ptr); }

    AlsaClient::Port* ptr = nullptr;
};

//==============================================================================
class MidiInput::Pimpl : public AlsaPortPtr
{
public:
    using AlsaPortPtr::AlsaPortPtr;
};

Array<MidiDeviceInfo> MidiInput::getAvailableDevices()
{
    Array<MidiDeviceInfo> devices;
    iterateMidiDevices (true, devices, {});
    return devices;
}

// An empty list gives an empty MidiDeviceInfo, whose identifier openDevice rejects.
MidiDeviceInfo MidiInput::getDefaultDevice()
{
    return getAvailableDevices().getFirst();
}

// Finds and connects the device in one walk. Events may arrive as soon as the port is connected,
// but none reaches the callback before start(), so setting it afterwards is in time.
std::unique_ptr<MidiInput> MidiInput::openDevice (const String& deviceIdentifier, MidiInputCallback* callback)
{
    if (deviceIdentifier.isEmpty() || callback == nullptr)
        return {};

    Array<MidiDeviceInfo> devices;
    auto* port = iterateMidiDevices (true, devices, deviceIdentifier);

    if (port == nullptr)
        return {};

    std::unique_ptr<MidiInput> midiInput (new MidiInput (port->getPortName(), deviceIdentifier));
    port->setupInput (midiInput.get(), callback);
    midiInput->internal = std::make_unique<Pimpl> (port);
    // Makes the connection check work for this object. The entry goes away in deletePort when the
    // Pimpl is destroyed.
    AlsaClient::getInstance().registerDevice (midiInput.get(), port);
    return midiInput;
}

// Creates a port that other programs can connect to, with no device behind it. It is not
// registered as an open device, so isMidiInputConnected returns false for it.
std::unique_ptr<MidiInput> MidiInput::createNewDevice (const String& deviceName, MidiInputCallback* callback)
{
    auto& client = AlsaClient::getInstance();
    auto* port = client.createPort (deviceName, true, true);

    if (port == nullptr || callback == nullptr)
    {
        // The port is created before the callback is checked, so a missing callback means giving
        // the port back.
        if (port != nullptr)
            client.deletePort (port);

        return {};
    }

    std::unique_ptr<MidiInput> midiInput (new MidiInput (deviceName, getFormattedPortIdentifier (client.getId(), port->getPortId())));
    port->setupInput (midiInput.get(), callback);
    midiInput->internal = std::make_unique<Pimpl> (port);
    return midiInput;
}

StringArray MidiInput::getDevices()
{
    return getNumberedDeviceNames (getAvailableDevices());
}

int MidiInput::getDefaultDeviceIndex()
{
    return 0;
}

// An index out of range yields an empty MidiDeviceInfo and therefore a null result. The list is
// read afresh, so an index from an earlier listing may mean another device by now.
std::unique_ptr<MidiInput> MidiInput::openDevice (int index, MidiInputCallback* callback)
{
    return openDevice (getAvailableDevices()[index].identifier, callback);
}

MidiInput::MidiInput (const String& deviceName, const String& deviceIdentifier)
    : deviceInfo (deviceName, deviceIdentifier)
{
}

// Stops delivery first; the port is deleted afterwards, when the Pimpl member is destroyed.
MidiInput::~MidiInput()
{
    stop();
}

void MidiInput::start()
{
    if (internal != nullptr)
        internal->ptr->enableCallback (true);
}

void MidiInput::stop()
{
    if (internal != nullptr)
        internal->ptr->enableCallback (false);
}

//==============================================================================
class MidiOutput::Pimpl : public AlsaPortPtr
{
public:
    using AlsaPortPtr::AlsaPortPtr;
};

Array<MidiDeviceInfo> MidiOutput::getAvailableDevices()
{
    Array<MidiDeviceInfo> devices;
    iterateMidiDevices (false, devices, {});
    return devices;
}

MidiDeviceInfo MidiOutput::getDefaultDevice()
{
    return getAvailableDevices().getFirst();
}

// Unlike an input, the port gets an encoder here and can send as soon as this returns.
std::unique_ptr<MidiOutput> MidiOutput::openDevice (const String& deviceIdentifier)
{
    if (deviceIdentifier.isEmpty())
        return {};

    Array<MidiDeviceInfo> devices;
    auto* port = iterateMidiDevices (false, devices, deviceIdentifier);

    if (port == nullptr)
        return {};

    std::unique_ptr<MidiOutput> midiOutput (new MidiOutput (port->getPortName(), deviceIdentifier));
    port->setupOutput();
    midiOutput->internal = std::make_unique<Pimpl> (port);
    AlsaClient::getInstance().registerDevice (midiOutput.get(), port);
    return midiOutput;
}

// Registered, unlike a created input, because sendMidiOutputMessage finds the port through that
// entry. isMidiOutputConnected still returns false, as no device address was stored.
std::unique_ptr<MidiOutput> MidiOutput::createNewDevice (const String& deviceName)
{
    auto& client = AlsaClient::getInstance();
    auto* port = client.createPort (deviceName, false, true);

    if (port == nullptr)
        return {};

    std::unique_ptr<MidiOutput> midiOutput (new MidiOutput (deviceName, getFormattedPortIdentifier (client.getId(), port->getPortId())));
    port->setupOutput();
    midiOutput->internal = std::make_unique<Pimpl> (port);
    client.registerDevice (midiOutput.get(), port);
    return midiOutput;
}

StringArray MidiOutput::getDevices()
{
    return getNumberedDeviceNames (getAvailableDevices());
}

int MidiOutput::getDefaultDeviceIndex()
{
    return 0;
}

std::unique_ptr<MidiOutput> MidiOutput::openDevice (int index)
{
    return openDevice (getAvailableDevices()[index].identifier);
}

// The background thread sends through this object, so it must end before the port is released with
// the Pimpl.
MidiOutput::~MidiOutput()
{
    stopBackgroundThread();
}

// Discards the result. Callers that need to know whether the message went out use
// sendMidiOutputMessage.
void MidiOutput::sendMessageNow (const MidiMessage& message)
{
    if (internal != nullptr)
        internal->ptr->sendMessageNow (message);
}

// Looks the port up by the object's address, since the Pimpl is private to MidiOutput. An output
// without a registered port is refused.
MidiSendResult sendMidiOutputMessage (MidiOutput& output, const MidiMessage& message)
{
    // The caller holds the output, so its port outlives the send.
    if (auto* port = AlsaClient::getInstance().findPort (&output))
        return port->sendMessageNow (message);

    return MidiSendResult::refused;
}

//==============================================================================
bool isMidiInputConnected (const MidiInput& input)
{
    return AlsaClient::getInstance().isDeviceConnected (&input);
}

bool isMidiOutputConnected (const MidiOutput& output)
{
    return AlsaClient::getInstance().isDeviceConnected (&output);
}

MidiDeviceInfo findMidiInputDevice (const String& numberedName)
{
    return findNumberedDevice (MidiInput::getAvailableDevices(), numberedName);
}

MidiDeviceInfo findMidiOutputDevice (const String& numberedName)
{
    return findNumberedDevice (MidiOutput::getAvailableDevices(), numberedName);
}

// Returns false while any input or output is still open. After a successful reset, the next use
// opens a new sequencer client, which may get another id.
bool alsamidi::resetSequencerClient() noexcept
{
    return AlsaClient::reset();
}

//==============================================================================
#else

class MidiInput::Pimpl {};

MidiInput::MidiInput (const String& deviceName, const String& deviceID)
    : deviceInfo (deviceName, deviceID)
{
}

MidiInput::~MidiInput()                                                                   {}
void MidiInput::start()                                                                   {}
void MidiInput::stop()                                                                    {}
Array<MidiDeviceInfo> MidiInput::getAvailableDevices()                                    { return {}; }
MidiDeviceInfo MidiInput::getDefaultDevice()                                              { return {}; }
std::unique_ptr<MidiInput> MidiInput::openDevice (const String&, MidiInputCallback*)      { return {}; }
std::unique_ptr<MidiInput> MidiInput::createNewDevice (const String&, MidiInputCallback*) { return {}; }
StringArray MidiInput::getDevices()                                                       { return {}; }
int MidiInput::getDefaultDeviceIndex()                                                    { return 0;}
std::unique_ptr<MidiInput> MidiInput::openDevice (int, MidiInputCallback*)                { return {}; }

// An empty class is enough here: the owning pointer in MidiOutput needs a complete type where the
// destructor is defined.
class MidiOutput::Pimpl {};
MidiOutput::~MidiOutput()                                                                 {}
void MidiOutput::sendMessageNow (const MidiMessage&)                                      {}
Array<MidiDeviceInfo> MidiOutput::getAvailableDevices()                                   { return {}; }
MidiDeviceInfo MidiOutput::getDefaultDevice()                                             { return {}; }
std::unique_ptr<MidiOutput> MidiOutput::openDevice (const String&)                        { return {}; }
std::unique_ptr<MidiOutput> MidiOutput::createNewDevice (const String&)                   { return {}; }
StringArray MidiOutput::getDevices()                                                      { return {}; }
int MidiOutput::getDefaultDeviceIndex()                                                   { return 0;}
std::unique_ptr<MidiOutput> MidiOutput::openDevice (int)                                  { return {}; }

bool isMidiInputConnected (const MidiInput&)                                              { return false; }
// Without ALSA no message can be sent, so callers get the same answer as for an output that has no
// port.
MidiSendResult sendMidiOutputMessage (MidiOutput&, const MidiMessage&)                    { return MidiSendResult::refused; }
MidiDeviceInfo findMidiInputDevice (const String&)                                        { return {}; }
MidiDeviceInfo findMidiOutputDevice (const String&)                                       { return {}; }
bool isMidiOutputConnected (const MidiOutput&)                                            { return false; }
// No sequencer client ever exists in this build, so there is nothing that could block a reset.
bool alsamidi::resetSequencerClient() noexcept                                            { return true; }

#endif

} // namespace juce
