/*
 * Puts an in-memory sequencer behind the ALSA functions that JUCE's MIDI code calls through its
 * platform table. What a device sends is encoded into events and queued for the subscribed program
 * clients, with a pipe that wakes their poll. What the program sends is decoded, joined into whole
 * messages, recorded and passed to the port's behaviour, which may answer at once through Send.
 * Such answers re-enter the bus on the same thread, so the mutex over the shared state is
 * recursive. The simulated functions find that state through two globals, so one bus exists at a
 * time and must outlive its users' calls.
 */
#include "Midi/SimMidiBus.h"
#include "SimRecord.h"

#include <juce_audio_devices/native/juce_linux_MidiPlatform.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <map>
#include <set>
#include <tuple>
#include <unistd.h>

namespace KZ
{
namespace Sim
{

namespace
{

// Device ports can be read and written, and subscribed to in both directions; Connect checks the
// two SUBS bits.
constexpr unsigned kDeviceCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE
                                 | SND_SEQ_PORT_CAP_SUBS_WRITE;
// ALSA gives user programs client numbers from 128 up; numbers below it are left to the devices.
constexpr int kFirstProgramClient = 128;
// Events a program client's input holds before the sequencer drops them
// (the kernel's input pool), and how many one read takes from it at once
// (alsa-lib's input buffer).
constexpr std::size_t kInputPoolEvents = 2000;
constexpr std::size_t kInputBatchEvents = 500;

// Ordered by client, then port, so that pairs of addresses can be kept in a set.
struct Address
{
    int client = -1;
    int port = -1;
    bool operator< (const Address& o) const { return std::tie (client, port) < std::tie (o.client, o.port); }
    bool operator== (const Address& o) const { return client == o.client && port == o.port; }
};

// Owns the system-exclusive bytes itself. The pointer inside the ALSA event is set only in
// SimEventInput, because moving or copying the entry before that would leave it pointing
// elsewhere.
struct QueuedEvent
{
    snd_seq_event_t event {};
    MidiBytes ext; // system-exclusive bytes
    std::uint64_t serial = 0; // program clients' events, in the order queued
};

struct Port
{
    std::string name;
    unsigned caps = 0;
    unsigned type = 0;
    std::shared_ptr<SimMidiPortBehaviour> behaviour;
    MidiBytes sysex;                 // device side: an unfinished system-exclusive message
    // Device side: complete messages from the program (the LEDs' among
    // them, without end in a long run): the newest only.
    SimRecord<MidiBytes, SimMidiBus::kKeptReceived> received;
};

// Serves devices and program clients alike. It has no destructor that closes the pipe or frees the
// decoder, so whoever removes a program client must do both first.
struct Client
{
    std::string name;
    bool program = false;
    bool plugged = true;
    std::map<int, Port> ports;

    // Program clients: the input queue and its poll descriptor (a pipe that
    // holds one byte per queued event).
    std::deque<QueuedEvent> queue;
    std::size_t batch = 0;   // events of the current read not yet taken
    bool overflowed = false; // events were dropped: the next read says so
    // The program gets a pointer into this entry, so the event it read stays valid until its next
    // read or until it closes.
    QueuedEvent current;
    bool currentHeld = false; // read and not given back yet
    int pipe[2] = { -1, -1 };
    // Turns the program's outgoing events into bytes; made in SimOpen.
    snd_midi_event_t* decoder = nullptr;
};

// What the program holds as its opaque snd_seq_t pointer. It carries just the client number, so
// each call looks the client up afresh.
struct Handle
{
    std::uint32_t magic = 0x53514d53;
    int client = -1;
};

} // namespace

struct SimMidiBus::State
{
    mutable std::recursive_mutex mutex;
    mutable std::condition_variable_any changed;
    std::map<int, Client> clients;       // plugged clients by number
    std::map<std::string, Client> away;  // unplugged devices by name
    // Being a set, it takes a repeated connection without a second entry, so no event is delivered
    // twice.
    std::set<std::pair<Address, Address>> subscriptions; // sender, destination
    std::size_t sysexSplit = 32;
    bool sequencerPresent = true;
    std::function<void()> afterListing;
    int nextDeviceClient = 14;
    int nextProgramClient = kFirstProgramClient;
    // Rises by one with each event that is really queued, over all program clients together;
    // WaitUntilTaken uses it as a mark in time.
    std::uint64_t lastSerial = 0;
    int takenWaiters = 0; // callers of WaitUntilTaken

    // Whether a program client still has an event up to that serial to
    // read, or one read and not given back.
    bool HoldsEventsUpTo (std::uint64_t serial) const
    {
        for (const auto& entry : clients)
        {
            const Client& client = entry.second;
            if (! client.program)
                continue;
            if (client.currentHeld && client.current.serial != 0 && client.current.serial <= serial)
                return true;
            // Serials rise along a queue, so its front is the oldest and the only one to look at.
            // With 7 and 9 queued and 8 asked for, the answer is yes until 7 has been taken.
            if (! client.queue.empty() && client.queue.front().serial <= serial)
                return true;
        }
        return false;
    }

    // Device clients take numbers below the program clients' range, the
    // next free one after the last given (a replugged device gets a new one).
    int TakeDeviceNumber()
    {
        // More tries than the sequence below has numbers, so -1 means that each of them is in use.
        for (int tries = 0; tries < kFirstProgramClient; ++tries)
        {
            const int number = nextDeviceClient;
            // Steps by 6 from 14 up to 122. The next step would reach 128, so 14 + 123 % 6 leads
            // to 17, and that run goes up to 125, from where 14 + 126 % 6 leads back to 14.
            nextDeviceClient = nextDeviceClient + 6 >= kFirstProgramClient ? 14 + (nextDeviceClient + 1) % 6 : nextDeviceClient + 6;
            if (clients.count (number) == 0)
                return number;
        }
        return -1;
    }

    // The pointer stays good while other clients come and go, as map entries do not move, but not
    // once this client is erased.
    Client* FindClient (int number)
    {
        const auto found = clients.find (number);
        return found == clients.end() ? nullptr : &found->second;
    }

    Client* FindDevice (const std::string& name)
    {
        for (auto& entry : clients)
            if (! entry.second.program && entry.second.name == name)
                return &entry.second;
        return nullptr;
    }

    // Looks at plugged devices only. A program client of the same name is passed over, and of two
    // devices with one name the lower number wins.
    int NumberOf (const std::string& name) const
    {
        for (const auto& entry : clients)
            if (! entry.second.program && entry.second.name == name)
                return entry.first;
        return -1;
    }

    Port* FindPort (const Address& address)
    {
        Client* client = FindClient (address.client);
        if (client == nullptr)
            return nullptr;
        const auto found = client->ports.find (address.port);
        return found == client->ports.end() ? nullptr : &found->second;
    }

    // Removes the subscriptions in which the client is sender or destination; a negative port
    // stands for all its ports.
    void DropSubscriptionsOf (int client, int port = -1)
    {
        for (auto it = subscriptions.begin(); it != subscriptions.end();)
        {
            const bool hit = (it->first.client == client && (port < 0 || it->first.port == port))
                          || (it->second.client == client && (port < 0 || it->second.port == port));
            it = hit ? subscriptions.erase (it) : std::next (it);
        }
    }

    // Queues one event for a program client's port.
    void Enqueue (Client& program, const Address& from, int toPort, const snd_seq_event_t& event, const MidiBytes* ext)
    {
        QueuedEvent queued;
        queued.event = event;
        queued.event.source.client = (unsigned char) from.client;
        queued.event.source.port = (unsigned char) from.port;
        queued.event.dest.client = (unsigned char) 0;
        queued.event.dest.port = (unsigned char) toPort;
        if (ext != nullptr)
            queued.ext = *ext;
        // A full queue drops the new event and keeps the old ones. No pipe byte is needed to
        // report it, as the queued events already keep the descriptor readable.
        if (program.queue.size() >= kInputPoolEvents)
        {
            program.overflowed = true;
            return;
        }
        // Numbered only after the check for space, so a dropped event never holds up
        // WaitUntilTaken.
        queued.serial = ++lastSerial;
        program.queue.push_back (std::move (queued));
        // Exactly one byte goes in for each queued event and one comes out for each read, so the
        // pipe is readable just as long as the queue has something.
        const char one = 1;
        [[maybe_unused]] const auto written = ::write (program.pipe[1], &one, 1);
    }

    // The events a device sends for one message.
    std::vector<QueuedEvent> Encode (const MidiBytes& message) const
    {
        std::vector<QueuedEvent> events;
        if (message.empty())
            return events;

        if (message[0] == 0xf0)
        {
            // Cuts the message as a driver would: 70 bytes with a split of 32 become events of 32,
            // 32 and 6 bytes. The reader has to join them again.
            for (std::size_t at = 0; at < message.size(); at += sysexSplit)
            {
                QueuedEvent e;
                const std::size_t n = std::min (sysexSplit, message.size() - at);
                e.ext.assign (message.begin() + (long) at, message.begin() + (long) (at + n));
                snd_seq_ev_clear (&e.event);
                e.event.type = SND_SEQ_EVENT_SYSEX;
                e.event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
                events.push_back (std::move (e));
            }
            return events;
        }

        // A new encoder for each message, so no running status carries over from the one before.
        snd_midi_event_t* encoder = nullptr;
        if (snd_midi_event_new (message.size() + 16, &encoder) < 0)
            return events;
        snd_midi_event_no_status (encoder, 1);
        std::size_t at = 0;
        // One call encodes at most one event, so bytes holding several messages give several
        // events: 90 40 7F 80 40 00 becomes a note-on and a note-off.
        while (at < message.size())
        {
            QueuedEvent e;
            snd_seq_ev_clear (&e.event);
            const long used = snd_midi_event_encode (encoder, message.data() + at, (long) (message.size() - at), &e.event);
            // An error or no progress ends the loop; the events made so far are still returned.
            if (used <= 0)
                break;
            at += (std::size_t) used;
            // No type means that the bytes were taken without completing a message.
            if (e.event.type != SND_SEQ_EVENT_NONE)
                events.push_back (std::move (e));
        }
        snd_midi_event_free (encoder);
        return events;
    }

    // A device port sends message to every program port subscribed to it.
    bool SendFromDevice (const Address& from, const MidiBytes& message)
    {
        return SendEvents (from, Encode (message));
    }

    bool SendEvents (const Address& from, const std::vector<QueuedEvent>& events)
    {
        // The result tells whether the sending port exists, not whether anyone listens: without
        // subscribers it is still true.
        if (FindPort (from) == nullptr)
            return false;
        for (const auto& sub : subscriptions)
        {
            if (! (sub.first == from))
                continue;
            Client* to = FindClient (sub.second.client);
            // Only program clients have a queue and a pipe, so a device subscribed to another
            // device gets nothing here.
            if (to == nullptr || ! to->program)
                continue;
            for (const auto& e : events)
                Enqueue (*to, from, sub.second.port, e.event, e.ext.empty() ? nullptr : &e.ext);
        }
        return true;
    }

    // A device port receives decoded bytes; complete messages go to its
    // behaviour.
    void DeliverToDevice (SimMidiBus& bus, const Address& to, const std::uint8_t* bytes, std::size_t count)
    {
        Port* port = FindPort (to);
        Client* client = FindClient (to.client);
        if (port == nullptr || client == nullptr || count == 0)
            return;

        MidiBytes message;
        // A kept beginning means that these bytes continue it. F0 01 02 followed by 03 F7 is
        // passed on once, as F0 01 02 03 F7.
        if (! port->sysex.empty())
        {
            port->sysex.insert (port->sysex.end(), bytes, bytes + count);
            if (port->sysex.back() != 0xf7)
                return;
            // The swap also empties the port's buffer, which marks the next bytes as a new
            // message. It must happen before the behaviour runs, as that may cause further
            // traffic.
            message.swap (port->sysex);
        }
        else if (bytes[0] == 0xf0 && bytes[count - 1] != 0xf7)
        {
            port->sysex.assign (bytes, bytes + count);
            return;
        }
        else
        {
            message.assign (bytes, bytes + count);
        }

        // Recorded and announced before the behaviour runs, so a waiting caller counts the message
        // even on a port without behaviour.
        port->received.Add (message);
        changed.notify_all();
        // The name is copied and the behaviour held by its own shared pointer, because the
        // behaviour may call the bus and change the clients; port and client are not used after
        // this.
        const std::string name = client->name;
        if (auto behaviour = port->behaviour)
            behaviour->Receive (bus, name, to.port, message);
    }
};

namespace
{

// The ALSA signatures leave no room for a bus, so the simulated functions find it here. Both are
// set by the constructor and cleared by the destructor.
SimMidiBus* gCurrent = nullptr;
SimMidiBus::State* gState = nullptr;

typedef std::lock_guard<std::recursive_mutex> Lock;

// Gives null for a null pointer or one without the expected mark.
Handle* ToHandle (snd_seq_t* seq)
{
    auto* handle = reinterpret_cast<Handle*> (seq);
    return handle != nullptr && handle->magic == 0x53514d53 ? handle : nullptr;
}

// Call it with the bus lock held and use the result only while holding it, as another thread could
// close the client.
Client* ProgramOf (snd_seq_t* seq)
{
    Handle* handle = ToHandle (seq);
    if (handle == nullptr || gState == nullptr)
        return nullptr;
    Client* client = gState->FindClient (handle->client);
    return client != nullptr && client->program ? client : nullptr;
}

int SimOpen (snd_seq_t** seq, const char*, int, int)
{
    if (seq == nullptr || gState == nullptr)
        return -EINVAL;
    Lock lock (gState->mutex);
    // Fails as an open does on a system without the sequencer device.
    if (! gState->sequencerPresent)
        return -ENOENT;
    // Program numbers only go up, so a closed client's number is not given to a later one.
    const int number = gState->nextProgramClient++;
    Client& client = gState->clients[number];
    client.name = "Client-" + std::to_string (number);
    client.program = true;
    if (::pipe2 (client.pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        gState->clients.erase (number);
        return -errno;
    }
    // The same 64 KiB as the byte buffer in SimEventOutputDirect.
    snd_midi_event_new (64 * 1024, &client.decoder);
    // Belongs to the caller until SimClose deletes it.
    auto* handle = new Handle;
    handle->client = number;
    *seq = reinterpret_cast<snd_seq_t*> (handle);
    return 0;
}

int SimClose (snd_seq_t* seq)
{
    Handle* handle = ToHandle (seq);
    if (handle == nullptr || gState == nullptr)
        return -EINVAL;
    {
        Lock lock (gState->mutex);
        if (Client* client = gState->FindClient (handle->client))
        {
            ::close (client->pipe[0]);
            ::close (client->pipe[1]);
            if (client->decoder != nullptr)
                snd_midi_event_free (client->decoder);
            // Without this, subscriptions would go on naming a client that is gone.
            gState->DropSubscriptionsOf (handle->client);
            gState->clients.erase (handle->client);
        }
    }
    handle->magic = 0;
    delete handle;
    return 0;
}

int SimNonblock (snd_seq_t* seq, int)
{
    Lock lock (gState->mutex);
    // The mode is not used, because SimEventInput returns -EAGAIN on an empty queue instead of
    // waiting.
    return ProgramOf (seq) != nullptr ? 0 : -EINVAL;
}

int SimSetClientName (snd_seq_t* seq, const char* name)
{
    Lock lock (gState->mutex);
    Client* client = ProgramOf (seq);
    if (client == nullptr || name == nullptr)
        return -EINVAL;
    client->name = name;
    return 0;
}

int SimClientId (snd_seq_t* seq)
{
    Handle* handle = ToHandle (seq);
    return handle != nullptr ? handle->client : -EINVAL;
}

int SimCreateSimplePort (snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    Lock lock (gState->mutex);
    Client* client = ProgramOf (seq);
    if (client == nullptr)
        return -EINVAL;
    // Takes the lowest free number, so a deleted port's number is used again.
    int number = 0;
    while (client->ports.count (number) != 0)
        ++number;
    Port& port = client->ports[number];
    port.name = name != nullptr ? name : "";
    port.caps = caps;
    port.type = type;
    return number;
}

int SimDeleteSimplePort (snd_seq_t* seq, int port)
{
    Lock lock (gState->mutex);
    Client* client = ProgramOf (seq);
    if (client == nullptr || client->ports.erase (port) == 0)
        return -ENOENT;
    // Comes after the erase has succeeded, so an unknown port leaves the subscriptions alone.
    gState->DropSubscriptionsOf (ToHandle (seq)->client, port);
    return 0;
}

// Serves both directions. With fromOther the program listens to the other port, otherwise it sends
// to it.
int Connect (snd_seq_t* seq, int myPort, int otherClient, int otherPort, bool fromOther)
{
    Lock lock (gState->mutex);
    Client* client = ProgramOf (seq);
    if (client == nullptr || client->ports.count (myPort) == 0)
        return -EINVAL;
    const Address mine { ToHandle (seq)->client, myPort };
    const Address other { otherClient, otherPort };
    Port* port = gState->FindPort (other);
    if (port == nullptr)
        return -ENOENT;
    // The right is asked of the other port, seen from its side: it must let itself be read for
    // input and written for output.
    const unsigned needed = fromOther ? SND_SEQ_PORT_CAP_SUBS_READ : SND_SEQ_PORT_CAP_SUBS_WRITE;
    if ((port->caps & needed) == 0)
        return -EPERM;
    if (fromOther)
    {
        gState->subscriptions.insert ({ other, mine });
        return 0;
    }
    // Must be worked out before the insert, which would make the answer always false. Opened is
    // thus called when a port gets its first sender, and again after all senders have gone and one
    // returns, but not on a repeated connect.
    const bool first = std::none_of (gState->subscriptions.begin(), gState->subscriptions.end(),
                                     [&] (const auto& sub) { return sub.second == other; });
    gState->subscriptions.insert ({ mine, other });
    if (first && port->behaviour != nullptr)
        port->behaviour->Opened();
    return 0;
}

int SimConnectFrom (snd_seq_t* seq, int myPort, int srcClient, int srcPort) { return Connect (seq, myPort, srcClient, srcPort, true); }
int SimConnectTo (snd_seq_t* seq, int myPort, int destClient, int destPort) { return Connect (seq, myPort, destClient, destPort, false); }

int SimPollDescriptorsCount (snd_seq_t* seq, short)
{
    Lock lock (gState->mutex);
    return ProgramOf (seq) != nullptr ? 1 : 0;
}

int SimPollDescriptors (snd_seq_t* seq, struct pollfd* fds, unsigned int space, short events)
{
    Lock lock (gState->mutex);
    Client* client = ProgramOf (seq);
    if (client == nullptr || fds == nullptr || space < 1)
        return 0;
    // The descriptor remains the bus's, which closes it together with the client.
    fds[0].fd = client->pipe[0];
    fds[0].events = events;
    fds[0].revents = 0;
    return 1;
}

int SimEventInput (snd_seq_t* seq, snd_seq_event_t** event)
{
    Lock lock (gState->mutex);
    Client* client = ProgramOf (seq);
    if (client == nullptr || event == nullptr)
        return -EINVAL;
    // Reports the loss once and before the events still queued, which can be read afterwards.
    // Clearing the batch makes the next read start a new one.
    if (client->overflowed)
    {
        client->overflowed = false;
        client->batch = 0;
        return -ENOSPC;
    }
    if (client->queue.empty())
        return -EAGAIN;
    // A read takes a batch out of the pool; the pending count covers only
    // what is left of it, as alsa-lib's does without fetching.
    if (client->batch == 0)
        client->batch = std::min (client->queue.size(), kInputBatchEvents);
    // With 1200 events queued and none added, the batches are 500, 500 and 200.
    --client->batch;
    // Overwrites the event handed out before. The new one counts as held until SimFreeEvent, so
    // WaitUntilTaken still sees it although it has left the queue.
    client->current = std::move (client->queue.front());
    client->currentHeld = true;
    client->queue.pop_front();
    char byte;
    [[maybe_unused]] const auto got = ::read (client->pipe[0], &byte, 1);
    // Set after the move, so that the pointer refers to the bytes in current, which live as long
    // as the event handed out.
    if (! client->current.ext.empty())
    {
        client->current.event.data.ext.len = (unsigned) client->current.ext.size();
        client->current.event.data.ext.ptr = client->current.ext.data();
    }
    *event = &client->current.event;
    // Counts this event and the rest of its batch: a batch of three returns 3, 2 and 1.
    return (int) client->batch + 1;
}

int SimEventInputPending (snd_seq_t* seq, int fetchSequencer)
{
    Lock lock (gState->mutex);
    Client* client = ProgramOf (seq);
    if (client == nullptr)
        return 0;
    // Only a caller that asks to fetch starts a new batch; otherwise an ended batch reports 0 even
    // with more events queued.
    if (fetchSequencer != 0 && client->batch == 0)
        client->batch = std::min (client->queue.size(), kInputBatchEvents);
    return (int) client->batch;
}

// The reader is done with the event it read: what it does with an event
// (a program hands it on to its own queues) has happened.
int SimFreeEvent (snd_seq_event_t* event)
{
    Lock lock (gState->mutex);
    // The call brings no sequencer handle, so the owner is found by comparing the address with
    // each program client's current event.
    for (auto& entry : gState->clients)
        if (entry.second.program && &entry.second.current.event == event)
        {
            entry.second.currentHeld = false;
            // Wakes others only when somebody is in WaitUntilTaken, which spares the callers of
            // WaitForReceived needless checks on each event.
            if (gState->takenWaiters > 0)
                gState->changed.notify_all();
        }
    return 0;
}

int SimEventOutputDirect (snd_seq_t* seq, snd_seq_event_t* event)
{
    Lock lock (gState->mutex);
    Client* client = ProgramOf (seq);
    if (client == nullptr || event == nullptr)
        return -EINVAL;
    const Address from { ToHandle (seq)->client, event->source.port };
    if (client->ports.count (from.port) == 0)
        return -EINVAL;

    // Collected first, because a behaviour called during delivery may change the subscriptions and
    // so invalidate an iterator over them.
    std::vector<Address> targets;
    if (event->dest.client == SND_SEQ_ADDRESS_SUBSCRIBERS)
    {
        for (const auto& sub : gState->subscriptions)
            if (sub.first == from)
                targets.push_back (sub.second);
    }
    else
    {
        // An event with an explicit destination goes there without needing a subscription.
        targets.push_back ({ event->dest.client, event->dest.port });
    }

    std::uint8_t bytes[64 * 1024];
    // Forgets the running status, so the decoded bytes start with their status byte even when the
    // previous event had the same one.
    snd_midi_event_reset_decode (client->decoder);
    const long count = snd_midi_event_decode (client->decoder, bytes, sizeof (bytes), event);
    if (count < 0)
        return (int) count;

    // Behaviours run inside this call, under the bus lock; their answers are already queued when
    // it returns.
    for (const Address& to : targets)
        gState->DeliverToDevice (*gCurrent, to, bytes, (std::size_t) count);
    return (int) sizeof (snd_seq_event_t);
}

int SimQueryNextClient (snd_seq_t* seq, snd_seq_client_info_t* info)
{
    // Run only after the lock is released, so that it may wait for other threads that use the bus.
    std::function<void()> action;
    {
        Lock lock (gState->mutex);
        if (ProgramOf (seq) == nullptr || info == nullptr)
            return -EINVAL;
        // Goes on from the number in info to the next higher one, so clients that come or go
        // between two calls do not upset the listing.
        const auto next = gState->clients.upper_bound (snd_seq_client_info_get_client (info));
        if (next != gState->clients.end())
        {
            snd_seq_client_info_set_client (info, next->first);
            snd_seq_client_info_set_name (info, next->second.name.c_str());
            return 0;
        }
        // The swap leaves the stored action empty, so it runs for one listing only.
        action.swap (gState->afterListing);
    }
    // The listing is complete: what a test wanted to happen right after it.
    if (action)
        action();
    return -ENOENT;
}

int SimQueryNextPort (snd_seq_t* seq, snd_seq_port_info_t* info)
{
    Lock lock (gState->mutex);
    if (ProgramOf (seq) == nullptr || info == nullptr)
        return -EINVAL;
    Client* client = gState->FindClient (snd_seq_port_info_get_client (info));
    if (client == nullptr)
        return -ENOENT;
    // The port number is a byte: -1 ("before the first") reads back as 255.
    const int after = snd_seq_port_info_get_port (info);
    // With ports 0 and 1, the calls go from 255 to 0, from 0 to 1, and then end with -ENOENT.
    const auto next = after >= 255 ? client->ports.begin() : client->ports.upper_bound (after);
    if (next == client->ports.end())
        return -ENOENT;
    snd_seq_port_info_set_port (info, next->first);
    snd_seq_port_info_set_name (info, next->second.name.c_str());
    snd_seq_port_info_set_capability (info, next->second.caps);
    snd_seq_port_info_set_type (info, next->second.type);
    return 0;
}

int SimGetPortSubscription (snd_seq_t* seq, snd_seq_port_subscribe_t* sub)
{
    Lock lock (gState->mutex);
    if (ProgramOf (seq) == nullptr || sub == nullptr)
        return -EINVAL;
    const snd_seq_addr_t* s = snd_seq_port_subscribe_get_sender (sub);
    const snd_seq_addr_t* d = snd_seq_port_subscribe_get_dest (sub);
    const Address sender { s->client, s->port };
    const Address dest { d->client, d->port };
    // Only the existence of the pair is answered; the caller's structure is not filled in.
    return gState->subscriptions.count ({ sender, dest }) != 0 ? 0 : -ENOENT;
}

} // namespace

//==============================================================================
void SimMidiLoopback::Receive (SimMidiBus& bus, const std::string& client, int port, const MidiBytes& message)
{
    // The messages to return are gathered under mMutex and sent without it, so the lock is not
    // held while the bus is entered.
    std::vector<MidiBytes> out;
    {
        std::lock_guard<std::mutex> lock (mMutex);
        // Every message takes a number, also one that is dropped or held back, so the indices of
        // faults refer to what arrived and start at 0.
        const std::size_t index = mCount++;
        // The change is made to a copy and comes first, so an altered message can also be the one
        // held back.
        MidiBytes m = message;
        if (index == mAlter && mAlterByte < m.size())
            m[mAlterByte] = mAlterValue;
        if (index == mDrop)
            return;
        // Held until the next message has gone out: with SwapAt (2), messages 0 1 2 3 come back as
        // 0 1 3 2. If none follows, it is not sent.
        if (index == mSwap)
        {
            mHeld = m;
            mHolding = true;
            return;
        }
        out.push_back (m);
        if (mHolding)
        {
            out.push_back (mHeld);
            mHolding = false;
        }
    }
    for (const auto& m : out)
        bus.Send (client, port, m);
}

void SimMidiLoopback::Opened()
{
    // A new run: what the last one held back never comes.
    std::lock_guard<std::mutex> lock (mMutex);
    // The faults themselves stay set and apply again to the new run's numbering.
    mCount = 0;
    mHolding = false;
}

void SimMidiLoopback::DropAt (std::size_t index)
{
    std::lock_guard<std::mutex> lock (mMutex);
    mDrop = index;
}

void SimMidiLoopback::AlterAt (std::size_t index, std::size_t byte, std::uint8_t value)
{
    std::lock_guard<std::mutex> lock (mMutex);
    // A byte position beyond the message's end leaves that message as it is.
    mAlter = index;
    mAlterByte = byte;
    mAlterValue = value;
}

void SimMidiLoopback::SwapAt (std::size_t index)
{
    std::lock_guard<std::mutex> lock (mMutex);
    mSwap = index;
}

void SimMidiLoopback::Reset()
{
    // The run under way keeps its numbers.
    std::lock_guard<std::mutex> lock (mMutex);
    // No message count reaches SIZE_MAX, so it means that no fault is set.
    mDrop = mAlter = mSwap = SIZE_MAX;
}

SimMidiBus::SimMidiBus() : mState (new State)
{
    if (gCurrent != nullptr)
        throw std::logic_error ("one simulated MIDI bus at a time");
    // A client the program already has open must be closed by the functions that opened it, so
    // this comes before the table is changed.
    juce::alsamidi::resetSequencerClient();
    // Set before the table is filled, since the simulated functions rely on both globals.
    gCurrent = this;
    gState = mState.get();

    auto& p = juce::alsamidi::getPlatform();
    p.snd_seq_open = SimOpen;
    p.snd_seq_close = SimClose;
    p.snd_seq_nonblock = SimNonblock;
    p.snd_seq_set_client_name = SimSetClientName;
    p.snd_seq_client_id = SimClientId;
    p.snd_seq_create_simple_port = SimCreateSimplePort;
    p.snd_seq_delete_simple_port = SimDeleteSimplePort;
    p.snd_seq_connect_from = SimConnectFrom;
    p.snd_seq_connect_to = SimConnectTo;
    p.snd_seq_poll_descriptors_count = SimPollDescriptorsCount;
    p.snd_seq_poll_descriptors = SimPollDescriptors;
    p.snd_seq_event_input = SimEventInput;
    p.snd_seq_event_input_pending = SimEventInputPending;
    p.snd_seq_free_event = SimFreeEvent;
    p.snd_seq_event_output_direct = SimEventOutputDirect;
    p.snd_seq_query_next_client = SimQueryNextClient;
    p.snd_seq_query_next_port = SimQueryNextPort;
    p.snd_seq_get_port_subscription = SimGetPortSubscription;
}

SimMidiBus::~SimMidiBus()
{
    // Closes the program's sequencer client (and stops its input thread)
    // while the simulated functions are still in place.
    juce::alsamidi::resetSequencerClient();
    // Puts the real functions back, so a client opened from now on uses the system's sequencer.
    juce::alsamidi::getPlatform() = juce::alsamidi::makeDevicePlatform();
    {
        // Releases the pipes and decoders of program clients that were not closed through
        // SimClose.
        Lock lock (mState->mutex);
        for (auto& entry : mState->clients)
            if (entry.second.program)
            {
                ::close (entry.second.pipe[0]);
                ::close (entry.second.pipe[1]);
                if (entry.second.decoder != nullptr)
                    snd_midi_event_free (entry.second.decoder);
            }
    }
    // Cleared last, as the closing above still goes through SimClose, which needs them.
    gState = nullptr;
    gCurrent = nullptr;
}

SimMidiBus* SimMidiBus::Current() { return gCurrent; }

// Ports are numbered from 0 in the order given, while their names count from 1: port 0 of X is
// called X MIDI 1. A null behaviour makes a port that only records. Gives the client number, or -1
// when none is free.
int SimMidiBus::AddDevice (const std::string& name, std::vector<std::shared_ptr<SimMidiPortBehaviour>> ports)
{
    Lock lock (mState->mutex);
    const int number = mState->TakeDeviceNumber();
    if (number < 0)
        return -1;
    Client& client = mState->clients[number];
    client.name = name;
    for (std::size_t i = 0; i < ports.size(); ++i)
    {
        Port& port = client.ports[(int) i];
        port.name = name + " MIDI " + std::to_string (i + 1);
        port.caps = kDeviceCaps;
        port.type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE;
        port.behaviour = ports[i];
    }
    return number;
}

void SimMidiBus::AddDefaultBoard (std::shared_ptr<SimMidiPortBehaviour> board, std::shared_ptr<SimMidiPortBehaviour> loop)
{
    // Added first, so on a new bus it gets client 14 and the board gets 20.
    AddDevice ("Midi Through", { nullptr });
    AddDevice ("VestrelBoard", { std::move (board), loop != nullptr ? std::move (loop) : std::make_shared<SimMidiLoopback>() });
}

bool SimMidiBus::Unplug (const std::string& name)
{
    Lock lock (mState->mutex);
    const int number = mState->NumberOf (name);
    if (number < 0)
        return false;
    // The program has to connect again after a replug, as nothing restores these.
    mState->DropSubscriptionsOf (number);
    Client client = std::move (mState->clients[number]);
    mState->clients.erase (number);
    // The rest of a half-sent message will not come, and the first one after a replug must not be
    // joined to it.
    for (auto& port : client.ports)
        port.second.sysex.clear();
    // The ports move along with their records and behaviours, so GetReceived still answers for a
    // device that is away.
    mState->away[name] = std::move (client);
    return true;
}

bool SimMidiBus::Replug (const std::string& name)
{
    Lock lock (mState->mutex);
    const auto found = mState->away.find (name);
    if (found == mState->away.end())
        return false;
    // Taken before the entry is moved, so the device stays in the list of those away when no
    // number is free.
    const int number = mState->TakeDeviceNumber();
    if (number < 0)
        return false;
    mState->clients[number] = std::move (found->second);
    mState->away.erase (found);
    return true;
}

int SimMidiBus::GetClientNumber (const std::string& name) const
{
    Lock lock (mState->mutex);
    return mState->NumberOf (name);
}

// False when the device is not plugged in or has no such port.
bool SimMidiBus::Send (const std::string& name, int port, const MidiBytes& message)
{
    Lock lock (mState->mutex);
    const int number = mState->NumberOf (name);
    return number >= 0 && mState->SendFromDevice ({ number, port }, message);
}

bool SimMidiBus::SendEvent (const std::string& name, int port, const MidiBytes& bytes)
{
    if (bytes.empty())
        return false;
    std::vector<QueuedEvent> events;
    // Sends system-exclusive bytes as one event, whatever the split size, and also accepts a
    // continuation. A caller can so choose the pieces itself, such as F0 01 and then 02 F7.
    if (bytes[0] < 0x80 || bytes[0] == 0xf0 || bytes[0] == 0xf7)
    {
        QueuedEvent e;
        snd_seq_ev_clear (&e.event);
        e.event.type = SND_SEQ_EVENT_SYSEX;
        e.event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
        e.ext = bytes;
        events.push_back (std::move (e));
    }
    Lock lock (mState->mutex);
    if (events.empty())
        events = mState->Encode (bytes);
    const int number = mState->NumberOf (name);
    return number >= 0 && mState->SendEvents ({ number, port }, events);
}

void SimMidiBus::AfterNextListing (std::function<void()> action)
{
    // Replaces an action that has not run yet.
    Lock lock (mState->mutex);
    mState->afterListing = std::move (action);
}

void SimMidiBus::SetSysexSplitSize (std::size_t bytes)
{
    Lock lock (mState->mutex);
    // A size of 0 would keep the loop in Encode from moving on, so it becomes 1.
    mState->sysexSplit = bytes == 0 ? 1 : bytes;
}

namespace
{

// The device port by its client's name, present or away; null when none.
template <class State>
const Port* FindDevicePort (const State& state, const std::string& name, int port)
{
    // A plugged device comes before one that is away under the same name.
    for (const auto& entry : state.clients)
        if (! entry.second.program && entry.second.name == name)
        {
            const auto found = entry.second.ports.find (port);
            return found == entry.second.ports.end() ? nullptr : &found->second;
        }
    const auto away = state.away.find (name);
    if (away == state.away.end())
        return nullptr;
    const auto found = away->second.ports.find (port);
    return found == away->second.ports.end() ? nullptr : &found->second;
}

} // namespace

std::vector<MidiBytes> SimMidiBus::GetReceived (const std::string& name, int port) const
{
    Lock lock (mState->mutex);
    const auto* found = FindDevicePort (*mState, name, port);
    return found != nullptr ? found->received.Kept() : std::vector<MidiBytes>();
}

std::uint64_t SimMidiBus::GetReceivedCount (const std::string& name, int port) const
{
    Lock lock (mState->mutex);
    const auto* found = FindDevicePort (*mState, name, port);
    return found != nullptr ? found->received.Total() : 0;
}

void SimMidiBus::ClearReceived()
{
    Lock lock (mState->mutex);
    // Covers the clients plugged in now; a device that is away keeps its record.
    for (auto& entry : mState->clients)
        for (auto& port : entry.second.ports)
            port.second.received.Clear();
}

bool SimMidiBus::WaitForReceived (const std::string& name, int port, std::size_t count, int ms) const
{
    // Waiting gives up one level of the recursive lock only. Do not call this from a behaviour,
    // which runs with the lock already held, or no other thread could deliver the message.
    std::unique_lock<std::recursive_mutex> lock (mState->mutex);
    return mState->changed.wait_for (lock, std::chrono::milliseconds (ms),
                                     [&] { return GetReceivedCount (name, port) >= count; });
}

void SimMidiBus::SetSequencerPresent (bool present)
{
    Lock lock (mState->mutex);
    mState->sequencerPresent = present;
}

bool SimMidiBus::WaitUntilTaken (int ms, const std::function<bool()>& abandon) const
{
    std::unique_lock<std::recursive_mutex> lock (mState->mutex);
    // Marks the events queued up to now. Later ones are not waited for, so steady traffic cannot
    // hold the caller here.
    const std::uint64_t serial = mState->lastSerial;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    // Lowers the count again on each way out of the function.
    struct Waiting
    {
        int& count;
        explicit Waiting (int& c) : count (c) { ++count; }
        ~Waiting() { --count; }
    } waiting { mState->takenWaiters };
    // Also ends when the reader closes its client, as its events then go with it. With nothing
    // outstanding the result is true even for a wait of 0 ms.
    while (mState->HoldsEventsUpTo (serial))
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // In slices: the reader may leave without a word, and the caller may
        // give up.
        mState->changed.wait_for (lock, std::chrono::milliseconds (10));
        // Asked after each slice with the bus lock held, so it must not wait for a thread that
        // needs the bus.
        if (abandon && abandon())
            return false;
    }
    return true;
}

int SimMidiBus::GetProgramClientCount() const
{
    Lock lock (mState->mutex);
    int count = 0;
    for (const auto& entry : mState->clients)
        count += entry.second.program ? 1 : 0;
    return count;
}

} // namespace Sim
} // namespace KZ
