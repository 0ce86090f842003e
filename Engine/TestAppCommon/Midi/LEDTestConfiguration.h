#pragma once

#include "TestAppCommon/Midi/MidiSysExProtocol.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/StringArray.h"

#include <cstdint>

namespace KZ
{

// One LED of the LED test: its on-screen control and the states the test
// steps through, each a look of the control and the messages that light the
// real LED that way.
struct LEDBinding
{
    struct Look
    {
        std::int32_t lookIndex = 0;
        Array<MidiMessage> messages;
    };

    StringArrayT controlPath;
    Look offLook;
    Look onLook;
    Array<Look> looks;
};

// The product's LED test data: twelve RGB LEDs stepped by the encoder.
class LEDTestConfiguration
{
public:
    static LEDTestConfiguration& GetInstance();

    const Array<LEDBinding>& GetBindings() const { return mBindings; }
    const Array<MidiMessage>& GetAllOffMessages() const { return mAllOffMessages; }
    const Array<MidiMessage>& GetAllOnMessages() const { return mAllOnMessages; }
    Array<MidiMessage> GetInitializationMessages() const { return mInitializationMessages; }
    Array<MidiMessage> GetTerminationMessages() const { return mTerminationMessages; }
    MidiMessage GetIncreaseMessage() const { return mIncreaseMessage; }
    MidiMessage GetDecreaseMessage() const { return mDecreaseMessage; }
    std::uint32_t GetBindingCount() const { return mBindings.GetCount(); }
    // False, out untouched, for an index outside.
    bool GetBinding (std::uint32_t index, LEDBinding& out) const;

    void AddBinding (const LEDBinding& binding);
    void RemoveAllBindings() { mBindings.SetCount (0); }
    void SetAllOffMessages (const Array<MidiMessage>& messages) { mAllOffMessages = messages; }
    void SetAllOnMessages (const Array<MidiMessage>& messages) { mAllOnMessages = messages; }
    // Off (black, look 0), on (white, 1), red (2), green (3), blue (4) and,
    // when asked for, a copy of the on look.
    void AddRGBLEDBinding (const StringArrayT& controlPath, int ledNumber, const MidiDeviceDescriptor& descriptor,
                           bool appendOnLook);

private:
    LEDTestConfiguration();

    Array<LEDBinding> mBindings;
    Array<MidiMessage> mAllOffMessages;
    Array<MidiMessage> mAllOnMessages;
    Array<MidiMessage> mInitializationMessages;
    Array<MidiMessage> mTerminationMessages;
    MidiMessage mIncreaseMessage;
    MidiMessage mDecreaseMessage;
};

} // namespace KZ
