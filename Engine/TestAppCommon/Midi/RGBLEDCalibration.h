#pragma once

#include "Defs/KZResult.h"
#include "TestAppCommon/Midi/MidiSysExProtocol.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>
#include <vector>

namespace KZ
{

// Three 7-bit components: 0 red, 1 green, 2 blue. Clamping turns a component
// with bit 7 set into 0.
struct RGBLEDColor
{
    std::int8_t component[3] = { 127, 127, 127 };

    void SetWhite();
    void Set (std::int8_t red, std::int8_t green, std::int8_t blue);
    void Get (std::int8_t& red, std::int8_t& green, std::int8_t& blue) const;
    std::int8_t GetComponent (int index) const { return component[index]; }
    void SetComponent (int index, std::int8_t value);
    // Saturating addition in 0..127.
    void AdjustComponent (int index, int delta);
    // Moves the balance towards (delta > 0) or away from one component,
    // keeping the other two in step.
    void AdjustBalance (int index, std::int8_t delta);
};

struct RGBLEDCalibrationEntry
{
    RGBLEDCalibrationEntry() = default;
    explicit RGBLEDCalibrationEntry (std::int8_t number) : ledNumber (number) {}
    RGBLEDCalibrationEntry (std::int8_t number, const RGBLEDColor& colour) : ledNumber (number), color (colour) {}

    std::int8_t ledIndex = 0;
    std::int8_t ledNumber = static_cast<std::int8_t> (0xFF);
    RGBLEDColor color;
};

struct RGBLEDSelectionMapping
{
    std::int8_t ledIndex = 0;
    std::int8_t ledNumber = 0;
    MidiMessage selectMessage;
    StringT controlPath;
};

// The product's calibration set-up, built on first use.
class RGBLEDCalibrationConfiguration
{
public:
    static const RGBLEDCalibrationConfiguration& GetInstance();

    MidiMessage GetIncreaseMessage() const { return mIncreaseMessage; }
    MidiMessage GetDecreaseMessage() const { return mDecreaseMessage; }
    std::vector<RGBLEDSelectionMapping> GetSelectionMappings() const { return mMappings; }
    Array<MidiMessage> GetMessageList() const { return mAllLedsOffMessages; }
    bool GetStoreOnLevelChange() const { return mStoreOnLevelChange; }

private:
    RGBLEDCalibrationConfiguration();

    MidiMessage mIncreaseMessage;
    MidiMessage mDecreaseMessage;
    std::vector<RGBLEDSelectionMapping> mMappings;
    Array<MidiMessage> mAllLedsOffMessages;
    bool mStoreOnLevelChange = true;
};

// level 0..1 (limited), sent as a whole percentage.
MidiMessage MakeStartRGBLEDCalibrationMessage (const MidiDeviceDescriptor& descriptor, double level);
MidiMessage MakeRequestRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& descriptor);
// Entries whose LED index would not fit a data byte are refused (assertion,
// empty message) when the descriptor sends the index.
MidiMessage MakeSetRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& descriptor,
                                                 const std::vector<RGBLEDCalibrationEntry>& entries);
MidiMessage MakeStoreRGBLEDCalibrationDataMessage (const MidiDeviceDescriptor& descriptor);
KZRESULT ParseRGBLEDCalibrationData (const MidiDeviceDescriptor& descriptor, const MidiMessage& reply,
                                     std::vector<RGBLEDCalibrationEntry>& entries);

} // namespace KZ
