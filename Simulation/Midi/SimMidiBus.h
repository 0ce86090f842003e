// A virtual ALSA sequencer behind the MIDI layer's device seam: named
// clients with ports and capabilities, subscriptions, a poll descriptor per
// program client, system-exclusive messages split over several events, and
// devices that can be unplugged and plugged in again (at a new client
// number). The MIDI layer, JUCE's MidiInput/MidiOutput and the input thread
// run unchanged on top of it.
//
// The default board is one client "Midi Through" and one client
// "VestrelBoard" with two ports: port 0 is the control board ("VestrelBoard
// (1)"), port 1 loops back what it receives ("VestrelBoard (2)").
//
// Construct before the first MIDI device is listed or opened; at most one at
// a time. The destructor puts the real functions back.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KZ
{
namespace Sim
{

class SimMidiBus;

typedef std::vector<std::uint8_t> MidiBytes;

// The behaviour of one device port: what it does with a complete message
// (system exclusive joined) that the program sent to it. Called on the
// sending thread with the bus locked; it may send through the bus.
class SimMidiPortBehaviour
{
public:
    virtual ~SimMidiPortBehaviour() = default;
    virtual void Receive (SimMidiBus& bus, const std::string& client, int port, const MidiBytes& message) = 0;
    // A program has connected to send to the port, which no program's port
    // sent to before: a run of its use begins. Called with the bus locked.
    virtual void Opened() {}
};

// Sends every message straight back from the port it arrived at. Faults
// for tests: the message with a given number can be dropped, have one byte
// changed, or change places with the next one, in every run (numbered from
// 0 at each opening of the port for sending) until Reset.
class SimMidiLoopback : public SimMidiPortBehaviour
{
public:
    void Receive (SimMidiBus& bus, const std::string& client, int port, const MidiBytes& message) override;
    void Opened() override;

    void DropAt (std::size_t index);
    void AlterAt (std::size_t index, std::size_t byte, std::uint8_t value);
    void SwapAt (std::size_t index);
    void Reset();

private:
    std::mutex mMutex;
    std::size_t mCount = 0;
    std::size_t mDrop = SIZE_MAX, mAlter = SIZE_MAX, mAlterByte = 0, mSwap = SIZE_MAX;
    std::uint8_t mAlterValue = 0;
    MidiBytes mHeld;
    bool mHolding = false;
};

class SimMidiBus
{
public:
    SimMidiBus();
    ~SimMidiBus();

    SimMidiBus (const SimMidiBus&) = delete;
    SimMidiBus& operator= (const SimMidiBus&) = delete;

    // The one installed bus, or null.
    static SimMidiBus* Current();

    // Adds a device client; ports are numbered from 0 in the order given.
    // A null behaviour keeps messages only in the record. Returns its number.
    int AddDevice (const std::string& name, std::vector<std::shared_ptr<SimMidiPortBehaviour>> ports);
    // "Midi Through" and "VestrelBoard" as described above; the control
    // board's port 0 gets board (a recorder when null).
    void AddDefaultBoard (std::shared_ptr<SimMidiPortBehaviour> board = nullptr,
                          std::shared_ptr<SimMidiPortBehaviour> loop = nullptr);

    // The device leaves the sequencer with all its connections.
    bool Unplug (const std::string& name);
    // The device comes back under a new client number, unconnected.
    bool Replug (const std::string& name);
    // The client number of a plugged device, or -1.
    int GetClientNumber (const std::string& name) const;

    // The device sends a message from port to every subscriber; a system-
    // exclusive message goes out in events of at most the split size.
    bool Send (const std::string& name, int port, const MidiBytes& message);
    void SetSysexSplitSize (std::size_t bytes);
    // The device sends bytes as one sequencer event as they are: a system-
    // exclusive event when they start with a data byte, F0 or F7 (a piece
    // of a message), else the message they encode. Lets a test put other
    // events between the pieces of one system-exclusive message.
    bool SendEvent (const std::string& name, int port, const MidiBytes& bytes);

    // Runs action once, on the listing thread, right after the next
    // complete listing of the sequencer's clients (a device plugged in or
    // out between a program's listing and its open).
    void AfterNextListing (std::function<void()> action);

    // The complete messages the program sent to a device port, in order:
    // the newest kKeptReceived of them, and how many there were in all.
    std::vector<MidiBytes> GetReceived (const std::string& name, int port) const;
    std::uint64_t GetReceivedCount (const std::string& name, int port) const;
    void ClearReceived();
    static constexpr std::size_t kKeptReceived = 4096;
    // Waits (up to ms) until the port has received at least count messages.
    bool WaitForReceived (const std::string& name, int port, std::size_t count, int ms) const;
    // Waits (up to ms, or until abandon says so) until the program has read
    // every event sent to it so far and given each back (what it does with
    // an event on reading it is done). False when it has not.
    bool WaitUntilTaken (int ms, const std::function<bool()>& abandon = nullptr) const;

    // Opening the sequencer fails (no sequencer device), like this machine.
    void SetSequencerPresent (bool present);

    // The number of program clients (open sequencer handles).
    int GetProgramClientCount() const;

    struct State;

private:
    std::unique_ptr<State> mState;
};

} // namespace Sim
} // namespace KZ
