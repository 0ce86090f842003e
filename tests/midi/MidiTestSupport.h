// Shared pieces of the MIDI tests: the simulated bus with the default board,
// a notification client that records captured messages, byte helpers.
#pragma once

#include "Midi/SimMidiBus.h"
#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "WaitableLog.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace MidiTest
{

using KZ::Sim::MidiBytes;

// Takes ints so that a test can write 0x90 without a narrowing error; the cast stores it as -112,
// the same eight bits, which B turns back into 0x90.
inline KZ::MidiMessage M (const std::vector<int>& bytes)
{
    KZ::MidiMessage m;
    for (int b : bytes)
        m.Add (static_cast<signed char> (b));
    return m;
}

inline MidiBytes B (const KZ::MidiMessage& m)
{
    MidiBytes bytes;
    for (std::uint32_t i = 0; i < m.GetCount(); ++i)
        bytes.push_back (static_cast<std::uint8_t> (m.GetAtConst (i)));
    return bytes;
}

// Gives payload + 5 bytes. The mask keeps payload bytes below 0x80, so none reads as a status
// byte: payload 3 with seed 126 yields 7E 7F 00. Seeds 128 apart give equal messages.
inline MidiBytes Sysex (std::size_t payload, int seed = 0)
{
    MidiBytes bytes { 0xF0, 0x00, 0x20, 0x7F };
    for (std::size_t i = 0; i < payload; ++i)
        bytes.push_back (static_cast<std::uint8_t> ((i + (std::size_t) seed) & 0x7F));
    bytes.push_back (0xF7);
    return bytes;
}

// Records every captured message it receives, with its port id, the
// notification object and the thread it ran on.
class Recorder : public KZ::LNotificationClient
{
public:
    struct Entry
    {
        MidiBytes bytes;
        std::uintptr_t portId;
        // A bare pointer that keeps nothing alive: compare it for identity, don't follow it later.
        const KZ::LNotification* notification;
        std::thread::id thread;
    };

    KZ::NotificationHandlerResultCode ReceiveNotification (const KZ::RCPtr<KZ::LNotificationDistributor>&,
                                                           const KZ::ConstRCPtr<KZ::LNotification>& notification) override
    {
        const auto* record = dynamic_cast<const KZ::LMidiCaptureNotificationData*> (notification->GetPayload().Get());
        if (record == nullptr)
            return 0;
        // Runs before the entry is added, on the delivering thread, so once WaitFor has seen an
        // entry, its callback has returned.
        if (onMessage)
            onMessage (*record);
        entries.Add ({ B (record->data), record->portId, notification.Get(), std::this_thread::get_id() });
        return 1;
    }

    // The count is the total since construction, not new arrivals; false means the time ran out
    // first.
    bool WaitFor (std::size_t count, int ms = 5000) { return entries.WaitFor (count, ms); }

    std::vector<Entry> Get() { return entries.Get(); }

    std::vector<MidiBytes> Bytes()
    {
        std::vector<MidiBytes> all;
        for (const auto& e : Get())
            all.push_back (e.bytes);
        return all;
    }

    // Read without a lock, so set it before messages can arrive.
    std::function<void (const KZ::LMidiCaptureNotificationData&)> onMessage;

private:
    WaitableLog<Entry> entries;
};

} // namespace MidiTest
