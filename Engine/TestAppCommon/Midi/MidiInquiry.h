#pragma once

#include "Defs/KZResult.h"
#include "TestAppCommon/Midi/MidiClient.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "TestAppCommon/Midi/MidiSysExProtocol.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Threading/Event.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace KZ
{

typedef std::vector<std::int8_t> MidiBytes8;

// The board's identity reply, parsed.
struct MidiInquiryReply
{
    void Clear();

    std::int8_t sysExChannel = 0;
    MidiBytes8 manufacturerId;
    std::int8_t productId = 0;
    std::int8_t deviceId = 0;
    MidiBytes8 fwVersion;
    MidiBytes8 reserved;
    MidiBytes8 mfgData;
    MidiBytes8 additionalData; // first byte: hardware revision
};

class IMidiInquiryProtocol
{
public:
    virtual ~IMidiInquiryProtocol() = default;
    virtual MidiMessage MakeRequest (std::int8_t deviceId) const = 0;
    virtual KZRESULT ParseReply (const MidiMessage& message, MidiInquiryReply& reply) const = 0;
    virtual StringT FormatFWVersion (const MidiBytes8& bytes) const = 0;
    virtual StringT FormatHex (const MidiBytes8& bytes) const = 0;
    virtual StringT FormatInt (const MidiBytes8& bytes) const = 0;
};

class MidiInquiryProtocol : public IMidiInquiryProtocol
{
public:
    MidiMessage MakeRequest (std::int8_t deviceId) const override;
    KZRESULT ParseReply (const MidiMessage& message, MidiInquiryReply& reply) const override;
    StringT FormatFWVersion (const MidiBytes8& bytes) const override;
    StringT FormatHex (const MidiBytes8& bytes) const override;
    StringT FormatInt (const MidiBytes8& bytes) const override;
};

//==============================================================================
// Sends the identity request and waits for the board's reply. The reply
// arrives on the delivery thread: it is stored before the event is set, and
// the flags both threads see are atomics.
class LMidiInquirer : public LMidiClientCallbackReceiver
{
public:
    static RCPtr<LMidiInquirer> Create();

    void SetPortBinding (const MidiPortBinding& binding) { mPortBinding = binding; }
    MidiPortBinding GetPortBinding() const { return mPortBinding; }

    KZRESULT Inquire (std::int8_t deviceId, int attempts, unsigned timeoutMs);
    void OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs) override;

    KZRESULT GetReply (MidiInquiryReply& reply) const;
    KZRESULT GetDeviceDescriptor (MidiDeviceDescriptor& descriptor) const;
    StringT GetFWVersionText() const;
    StringT GetMfgDataHexText() const;
    StringT GetHardwareRevisionText() const;

private:
    LMidiInquirer() : mReplyEvent (kWaitAllClear) {}

    MidiPortBinding mPortBinding;
    MidiInquiryProtocol mProtocol;
    MidiInquiryReply mReply;
    std::atomic<bool> mReplyValid { false };
    std::atomic<bool> mAwaitingReply { false };
    Event mReplyEvent;
};

//==============================================================================
class IMidiManufacturingDataProtocol
{
public:
    virtual ~IMidiManufacturingDataProtocol() = default;
    virtual MidiMessage MakeSetManufacturingDataMessage (const MidiBytes8& bytes) const = 0;
    virtual MidiBytes8 DecodeMfgData (const MidiBytes8& bytes) const = 0;
    virtual MidiBytes8 EncodeMfgData (const MidiBytes8& bytes) const = 0;
    virtual StringT FormatMfgData (const MidiBytes8& bytes) const = 0;
};

class MidiManufacturingDataProtocol : public IMidiManufacturingDataProtocol
{
public:
    // 16 data bytes (each below 0x80); anything else gives the empty message.
    MidiMessage MakeSetManufacturingDataMessage (const MidiBytes8& bytes) const override;
    // The 15 serial-number bytes of 16 bytes of manufacturing data.
    MidiBytes8 DecodeMfgData (const MidiBytes8& bytes) const override;
    // A serial number of exactly 15 printable 7-bit characters, and a 0
    // byte; anything else is refused (logged, empty result).
    MidiBytes8 EncodeMfgData (const MidiBytes8& bytes) const override;
    StringT FormatMfgData (const MidiBytes8& bytes) const override;

    MidiDeviceDescriptor descriptor;
};

class MidiManufacturingDataProgrammer
{
public:
    virtual ~MidiManufacturingDataProgrammer() = default;

    void SetPortBinding (const MidiPortBinding& binding) { mPortBinding = binding; }
    MidiPortBinding GetPortBinding() const { return mPortBinding; }
    void SetDeviceDescriptor (const MidiDeviceDescriptor& descriptor) { mProtocol.descriptor = descriptor; }
    MidiDeviceDescriptor GetDeviceDescriptor() const { return mProtocol.descriptor; }
    MidiBytes8 DecodeMfgData (const MidiBytes8& bytes) const { return mProtocol.DecodeMfgData (bytes); }
    MidiBytes8 EncodeMfgData (const MidiBytes8& bytes) const { return mProtocol.EncodeMfgData (bytes); }

    virtual KZRESULT Program (const MidiBytes8& bytes);

private:
    MidiPortBinding mPortBinding;
    MidiManufacturingDataProtocol mProtocol;
};

//==============================================================================
// Sends a request and takes the bytes after an expected prefix of the first
// reply that begins with it.
class LMidiMatchVersion : public LMidiClientCallbackReceiver
{
public:
    static RCPtr<LMidiMatchVersion> Create();

    // 1 when a matching reply came within 4000 ms (tail written), else 0.
    int Match (const StringT& capturePortName, const StringT& renderPortName, const MidiMessage& request,
               const MidiBytes8& expectedPrefix, MidiBytes8& tail);
    void OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs) override;

    static constexpr unsigned kTimeoutMs = 4000;

private:
    LMidiMatchVersion() = default;

    TrafficLight mMatched;
    Mutex mLock; // the prefix and the tail, shared with the delivery thread
    MidiBytes8 mExpectedPrefix;
    MidiBytes8 mTail;
};

// Sends the identity request and formats the firmware version of the
// board's reply. The board's reply carries additional data (its hardware
// revision), so replies longer than the bare layout are taken as well.
class LMidiInquiryVersion : public LMidiClientCallbackReceiver
{
public:
    static RCPtr<LMidiInquiryVersion> Create();

    StringT GetVersion (const StringT& capturePortName, const StringT& renderPortName, int attempts, unsigned timeoutMs);
    void OnMidiMessage (const MidiMessage& message, std::uint32_t timeMs) override;

private:
    LMidiInquiryVersion() = default;

    TrafficLight mVersionReceived;
    Mutex mTextLock;
    StringT mVersionText;
};

} // namespace KZ
