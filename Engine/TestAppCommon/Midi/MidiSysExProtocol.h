#pragma once

#include "Defs/KZResult.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/KZArray.h"

#include <cstdint>
#include <vector>

namespace KZ
{

// The product maker's three-byte system-exclusive manufacturer id: the
// first bytes after F0 in every message of the board's own family.
constexpr std::uint8_t kProductManufacturerId[3] = { 0x00, 0x21, 0x3F };
constexpr std::int8_t kProductId = 0x17;

//==============================================================================
// How one device is addressed in the board's system-exclusive family. The
// default is the device under test.
struct MidiDeviceDescriptor
{
    MidiDeviceDescriptor();

    std::vector<std::int8_t> manufacturerId; // 1 or 3 bytes
    std::int8_t deviceId = 0x00;
    std::int8_t productId = kProductId;
    std::int8_t inquiryDeviceId = 0x00;  // device byte of identity requests
    std::int32_t commandOverride = -1;   // >= 0: command byte of the RGB LED set message
    bool hasLedIndex = false;            // LED messages carry an LED-index byte
};

//==============================================================================
// The header of every message of the family: F0, manufacturer id, device,
// product, command, payload length in two 7-bit groups, payload, F7.
class CommonMIDIHeader
{
public:
    CommonMIDIHeader (const MidiDeviceDescriptor& descriptor, std::int8_t deviceId, std::int8_t productId);
    virtual ~CommonMIDIHeader() = default;

    // Appends the header bytes (without F0); subclasses then their payload.
    virtual void Write (MidiMessage& message) const;

    // A length of 0x4000 or more is reported; its low 14 bits stay.
    void SetLength (std::uint32_t length);
    void SetCommand (std::int8_t value) { command = value; }

    std::vector<std::int8_t> manufacturerId;
    std::int8_t deviceId = 0;
    std::int8_t productId = 0;
    std::int8_t command = 0;
    std::int8_t lengthHigh = 0;
    std::int8_t lengthLow = 0;
};

// F0, the header's bytes, F7.
MidiMessage MakeSysExMessage (const CommonMIDIHeader& header);
// The header's bytes without F0 and F7.
void Serialize (const CommonMIDIHeader& header, MidiMessage& message);

struct RGBLEDCalibrationEntry;

class SetManufacturingDataMIDIMessage : public CommonMIDIHeader
{
public:
    explicit SetManufacturingDataMIDIMessage (const MidiDeviceDescriptor& descriptor);
    void Write (MidiMessage& message) const override;
    std::int8_t data[16] = {};
};

class StartRGBLEDCalibrationMessage : public CommonMIDIHeader
{
public:
    explicit StartRGBLEDCalibrationMessage (const MidiDeviceDescriptor& descriptor);
    void Write (MidiMessage& message) const override;
    std::int8_t levelPercent = 0;
};

class RequestRGBLEDCalibrationDataMessage : public CommonMIDIHeader
{
public:
    explicit RequestRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& descriptor);
};

class SetRGBLEDCalibrationDataMessage : public CommonMIDIHeader
{
public:
    explicit SetRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& descriptor);
    void Write (MidiMessage& message) const override;
    bool hasLedIndex = false;
    std::vector<RGBLEDCalibrationEntry> entries;
};

class StoreRGBLEDCalibrationDataMessage : public CommonMIDIHeader
{
public:
    explicit StoreRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& descriptor);
};

namespace PX04
{

class SetRGBLEDMessage : public CommonMIDIHeader
{
public:
    explicit SetRGBLEDMessage (const MidiDeviceDescriptor& descriptor);
    void Write (MidiMessage& message) const override;
    bool hasLedIndex = false;
    std::int8_t ledIndex = 0, ledNumber = 0, red = 0, green = 0, blue = 0;
};

} // namespace PX04

// The RGB LED set message; components are 7-bit. An LED index above 0x7F
// cannot travel in a data byte: with a descriptor that sends the index such
// a message is refused (assertion, empty message, which nobody can send).
MidiMessage MakeSetRGBLEDMessage (const MidiDeviceDescriptor& descriptor, std::int8_t ledNumber, std::int8_t red,
                                  std::int8_t green, std::int8_t blue, std::int8_t ledIndex);
// The same for a packed 0xRRGGBB colour (top byte ignored), each component
// shifted right by one.
MidiMessage MakeSetRGBLEDMessage (const MidiDeviceDescriptor& descriptor, std::int8_t ledNumber, std::uint32_t packed,
                                  std::int8_t ledIndex);

// Whether reply is a calibration data reply for descriptor; on success
// payload gets the entry bytes (start offset and length). Returns 0 or
// KZ_E_INVALIDARG; clearEntries is called at the point from which a rejected
// reply leaves the caller's list empty.
template <class Clear>
KZRESULT CheckCalibrationDataReply (const MidiDeviceDescriptor& descriptor, const MidiMessage& reply,
                                    std::uint32_t& payloadStart, std::uint32_t& payloadLength, Clear clearEntries);

//==============================================================================
// Implementation of the template.
template <class Clear>
KZRESULT CheckCalibrationDataReply (const MidiDeviceDescriptor& descriptor, const MidiMessage& reply,
                                    std::uint32_t& payloadStart, std::uint32_t& payloadLength, Clear clearEntries)
{
    const std::uint32_t n = reply.GetCount();
    const auto at = [&] (std::uint32_t i) { return static_cast<std::uint8_t> (reply.GetAtConst (i)); };
    if (n <= 2 || at (0) != 0xF0)
        return KZ_E_INVALIDARG;
    std::uint32_t idLength = 1;
    if (at (1) == 0)
    {
        if (n < 5)
            return KZ_E_INVALIDARG;
        idLength = 3;
    }
    const std::uint32_t r = n - 2 - idLength; // device byte up to the last byte, excluded
    if (r <= 1)
        return KZ_E_INVALIDARG;
    if (descriptor.manufacturerId.size() != idLength)
        return KZ_E_INVALIDARG;
    for (std::uint32_t i = 0; i < idLength; ++i)
        if (reply.GetAtConst (1 + i) != descriptor.manufacturerId[i])
            return KZ_E_INVALIDARG;
    const std::uint32_t device = 1 + idLength;
    if (reply.GetAtConst (device + 1) != descriptor.productId)
        return KZ_E_INVALIDARG;
    clearEntries();
    if (r == 2 || at (device + 2) != 0x7B)
        return KZ_E_INVALIDARG;
    if (r < 5)
        return KZ_E_INVALIDARG;
    const std::uint32_t length = 128u * at (device + 3) + at (device + 4);
    if (length != r - 5 || length < 8 || (length & 3u) != 0)
        return KZ_E_INVALIDARG;
    payloadStart = device + 5;
    payloadLength = length;
    return KZ_OK;
}

} // namespace KZ
