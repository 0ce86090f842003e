/*
 * Builds the SysEx messages for RGB LED calibration, decodes the device's reply and does the
 * colour arithmetic in between. ParseRGBLEDCalibrationData turns a reply into entries, their
 * colours can be adjusted, and MakeSetRGBLEDCalibrationDataMessage packs such entries again.
 * Colour components are kept in 0..127 because a MIDI data byte must have bit 7 clear. The message
 * builders share CheckId, which reports an empty manufacturer id but does not stop the message
 * from being built.
 */
#include "TestAppCommon/Midi/RGBLEDCalibration.h"

#include "ObjectBase/Assertion.h"
#include "TestAppCommon/Midi/MidiMessageHelpers.h"

#include <algorithm>

namespace KZ
{

namespace
{

constexpr const char* kProtocolSource = "Engine/TestAppCommon/Midi/RGBLEDCalibrationProtocol";

// A value with bit 7 set becomes 0 instead of saturating: 127 stays 127, while 128 and -1 both
// give 0.
std::int8_t Clamp (int value)
{
    return (value & 0x80) != 0 ? 0 : static_cast<std::int8_t> (value);
}

bool Is7Bit (std::int8_t value)
{
    return value >= 0;
}

} // namespace

void RGBLEDColor::SetWhite()
{
    component[0] = component[1] = component[2] = 127;
}

void RGBLEDColor::Set (std::int8_t red, std::int8_t green, std::int8_t blue)
{
    component[0] = Clamp (red);
    component[1] = Clamp (green);
    component[2] = Clamp (blue);
}

void RGBLEDColor::Get (std::int8_t& red, std::int8_t& green, std::int8_t& blue) const
{
    red = component[0];
    green = component[1];
    blue = component[2];
}

void RGBLEDColor::SetComponent (int index, std::int8_t value)
{
    component[index] = Clamp (value);
}

// The sum is formed in int and limited before it is narrowed, so 100 + 50 gives 127 and does not
// wrap to a negative int8. The index is not checked and must be 0..2.
void RGBLEDColor::AdjustComponent (int index, int delta)
{
    if (! Is7Bit (component[index]))
        AssertionReport (false, kProtocolSource, 188);
    if (delta == 0)
        return;
    const int value = std::min (127, std::max (0, component[index] + delta));
    component[index] = static_cast<std::int8_t> (value);
}

// The part of delta that the favoured side cannot take because it would pass 127 is moved to the
// other side with the opposite sign, so the balance still shifts by the full delta unless a
// component reaches 0.
void RGBLEDColor::AdjustBalance (int index, std::int8_t delta)
{
    const int xi = index, yi = (index + 1) % 3, zi = (index + 2) % 3;
    if (! Is7Bit (component[xi]))
        AssertionReport (false, kProtocolSource, 203);
    if (! Is7Bit (component[yi]))
        AssertionReport (false, kProtocolSource, 204);
    if (! Is7Bit (component[zi]))
        AssertionReport (false, kProtocolSource, 205);
    const int d = delta;
    if (d == 0)
        return;
    if (d > 0)
    {
        // With component[xi] at 120 and d = 10, s is 7: this component rises to 127 and the other
        // two each drop by 3.
        const int s = std::min (127 - component[xi], d);
        AdjustComponent (xi, s);
        AdjustComponent (yi, s - d);
        AdjustComponent (zi, s - d);
    }
    else
    {
        // The brighter of the other two sets the headroom, so both rise equally. With 125 and 100
        // and d = -10, s is 2: they become 127 and 102, and component[xi] drops by the remaining
        // 8.
        const int s = std::min (127 - std::max (component[yi], component[zi]), -d);
        AdjustComponent (yi, s);
        AdjustComponent (zi, s);
        AdjustComponent (xi, d + s);
    }
}

//==============================================================================
RGBLEDCalibrationConfiguration::RGBLEDCalibrationConfiguration()
{
    mIncreaseMessage = MakeMidiMessage (0xB0, 0x03);
    mDecreaseMessage = MakeMidiMessage (0xB0, 0x03);
    const MidiDeviceDescriptor descriptor;
    for (int i = 0; i < 12; ++i)
    {
        RGBLEDSelectionMapping mapping;
        mapping.ledIndex = 0;
        mapping.ledNumber = static_cast<std::int8_t> (i);
        mapping.selectMessage = MakeNoteOnMessage (0, i, 0x7F);
        // LED numbers count from 0 but control paths from 1, so LED 0 belongs to
        // calibrationGroup/led01 and LED 11 to led12.
        mapping.controlPath = StringT::Format ("calibrationGroup/led%02d", i + 1);
        mMappings.push_back (mapping);
        mAllLedsOffMessages.Add (MakeSetRGBLEDMessage (descriptor, static_cast<std::int8_t> (i), 0, 0, 0,
                                                       static_cast<std::int8_t> (0)));
    }
    mStoreOnLevelChange = false;
}

// A function-local static is constructed once even if several threads make the first call
// together.
const RGBLEDCalibrationConfiguration& RGBLEDCalibrationConfiguration::GetInstance()
{
    static const RGBLEDCalibrationConfiguration instance;
    return instance;
}

//==============================================================================
namespace
{

void CheckId (const MidiDeviceDescriptor& descriptor, int line)
{
    if (descriptor.manufacturerId.empty())
        AssertionReport (false, kProtocolSource, line);
}

} // namespace

MidiMessage MakeStartRGBLEDCalibrationMessage (const MidiDeviceDescriptor& descriptor, double level)
{
    CheckId (descriptor, 279);
    StartRGBLEDCalibrationMessage message (descriptor);
    // The inner max returns 0.0 for NaN as well. The percentage below is cut off, not rounded:
    // 0.999 gives 99.
    const double limited = std::min (1.0, std::max (0.0, level));
    message.levelPercent = static_cast<std::int8_t> (static_cast<int> (limited * 100.0));
    return MakeSysExMessage (message);
}

MidiMessage MakeRequestRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& descriptor)
{
    CheckId (descriptor, 291);
    return MakeSysExMessage (RequestRGBLEDCalibrationDataMessage (descriptor));
}

MidiMessage MakeSetRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& descriptor,
                                                 const std::vector<RGBLEDCalibrationEntry>& entries)
{
    CheckId (descriptor, 302);
    SetRGBLEDCalibrationDataMessage message (descriptor);
    message.entries = entries;
    // The payload length follows the entry layout: number and three components, plus the index
    // byte if it is sent. Twelve entries take 48 or 60 bytes.
    message.SetLength (static_cast<std::uint32_t> (entries.size()) * (message.hasLedIndex ? 5u : 4u));
    return MakeSysExMessage (message);
}

MidiMessage MakeStoreRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& descriptor)
{
    CheckId (descriptor, 316);
    return MakeSysExMessage (StoreRGBLEDCalibrationDataMessage (descriptor));
}

KZRESULT ParseRGBLEDCalibrationData (const MidiDeviceDescriptor& descriptor, const MidiMessage& reply,
                                     std::vector<RGBLEDCalibrationEntry>& entries)
{
    std::uint32_t start = 0, length = 0;
    const KZRESULT result = CheckCalibrationDataReply (descriptor, reply, start, length, [&] { entries.clear(); });
    if (result < 0)
        return result;
    const std::uint32_t entrySize = descriptor.hasLedIndex ? 5 : 4;
    // The division drops an incomplete last entry: 22 bytes at 5 per entry give 4 entries, and the
    // last 2 bytes are not read.
    entries.assign (length / entrySize, RGBLEDCalibrationEntry());
    std::uint32_t at = start;
    for (RGBLEDCalibrationEntry& e : entries)
    {
        if (descriptor.hasLedIndex)
            e.ledIndex = reply.GetAtConst (at++);
        e.ledNumber = reply.GetAtConst (at++);
        // Each byte is read in its own statement because C++ does not fix the order in which call
        // arguments are evaluated; reading them inside the Set call could swap colours.
        const std::int8_t red = reply.GetAtConst (at++);
        const std::int8_t green = reply.GetAtConst (at++);
        const std::int8_t blue = reply.GetAtConst (at++);
        e.color.Set (red, green, blue);
    }
    return KZ_OK;
}

} // namespace KZ
