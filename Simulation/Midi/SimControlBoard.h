// The product's control board as its MIDI port sees it: answers the
// identity request (with its firmware version, manufacturing data and
// hardware revision), stores manufacturing data, keeps RGB LED calibration
// data (12 LEDs, 4-byte entries), records RGB LED set and calibration
// messages, and sends switch, pot and encoder messages on command. A stuck
// LED (a fault for tests) keeps the colour it shows whatever it is sent.
#pragma once

#include "Midi/SimMidiBus.h"

#include <array>
#include <atomic>
#include <mutex>

namespace KZ
{
namespace Sim
{

class SimControlBoard : public SimMidiPortBehaviour
{
public:
    struct Config
    {
        MidiBytes manufacturerId { 0x00, 0x21, 0x3F };
        std::uint8_t productId = 0x17;
        std::array<std::uint8_t, 4> fwVersion { 1, 2, 0, 3 };
        std::uint8_t deviceId = 0x05;
        std::uint8_t hardwareRevision = 4;
        std::uint8_t identityChannel = 0x00; // device byte of the reply
    };

    struct LedColour
    {
        std::uint8_t red = 0, green = 0, blue = 0;
        bool operator== (const LedColour& o) const { return red == o.red && green == o.green && blue == o.blue; }
    };

    SimControlBoard();
    explicit SimControlBoard (const Config& config);

    void Receive (SimMidiBus& bus, const std::string& client, int port, const MidiBytes& message) override;

    // A silent board hears everything and answers nothing.
    void SetSilent (bool silent) { mSilent = silent; }

    // What the board keeps.
    MidiBytes GetManufacturingData() const;
    void SetManufacturingData (const MidiBytes& data);
    std::array<LedColour, 12> GetCalibration() const;          // working values
    std::array<LedColour, 12> GetStoredCalibration() const;    // after the last store
    void SetCalibration (int led, LedColour colour);
    std::array<LedColour, 12> GetLeds() const;                 // last RGB LED set per LED
    // LED 0..11 as the board numbers them; false for any other number.
    bool SetLedStuck (int led, bool stuck);
    std::array<bool, 12> GetStuckLeds() const;
    int GetCalibrationLevel() const;                           // last start level, -1 none
    int GetStoreCount() const;
    int GetRgbSetCount() const;

    // Messages the board's controls send (through the bus, from port 0).
    // Notes, controllers and values are MIDI data bytes (0..127), an
    // encoder moves at most kMaxEncoderSteps at once either way; anything
    // else sends nothing and gives false.
    static constexpr int kMaxDataByte = 127;
    static constexpr int kMaxEncoderSteps = 1000;
    static bool PressSwitch (SimMidiBus& bus, int note, bool pressed);
    static bool TurnPot (SimMidiBus& bus, int controller, int value);
    static bool StepEncoder (SimMidiBus& bus, int controller, int steps);

private:
    bool IsOwnFamily (const MidiBytes& message, std::size_t& command) const;
    MidiBytes IdentityReply() const;
    MidiBytes CalibrationReply() const;

    const Config mConfig;
    std::atomic<bool> mSilent { false };
    mutable std::mutex mMutex;
    MidiBytes mMfgData;
    std::array<LedColour, 12> mCalibration {};
    std::array<LedColour, 12> mStored {};
    std::array<LedColour, 12> mLeds {};
    std::array<bool, 12> mStuck {};
    int mLevel = -1;
    int mStores = 0;
    int mRgbSets = 0;
};

} // namespace Sim
} // namespace KZ
