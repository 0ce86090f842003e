/*
 * Builds the table an LED test steps through: for each LED, a binding with the MIDI messages for
 * its colours, plus the two encoder messages made from hex text. The private constructor fills in
 * twelve bindings through AddRGBLEDBinding, and GetInstance hands out the one shared object. No
 * lock guards the table, so callers on several threads must arrange their own.
 */
#include "TestAppCommon/Midi/LEDTestConfiguration.h"

#include "TestAppCommon/Midi/MidiMessageHelpers.h"

namespace KZ
{

namespace
{

LEDBinding::Look MakeLook (std::int32_t lookIndex, const MidiDeviceDescriptor& descriptor, int ledNumber, std::uint32_t colour)
{
    LEDBinding::Look look;
    look.lookIndex = lookIndex;
    look.messages.Add (MakeRGBLEDMessage (descriptor, ledNumber, colour));
    return look;
}

} // namespace

LEDTestConfiguration::LEDTestConfiguration()
{
    mDecreaseMessage = MidiMessageFromHexString ("B0037F");
    mIncreaseMessage = MidiMessageFromHexString ("B00301");
    const MidiDeviceDescriptor descriptor;
    for (int i = 0; i < 12; ++i)
    {
        StringArrayT path;
        path.Add (StringT ("footSwitchLEDGroup"));
        // Names count from 1 and LED numbers from 0: i = 0 pairs "rgbLED01" with LED 0, and i = 11
        // pairs "rgbLED12" with LED 11.
        path.Add (StringT::Format ("rgbLED%02d", i + 1));
        AddRGBLEDBinding (path, i, descriptor, false);
    }
}

LEDTestConfiguration& LEDTestConfiguration::GetInstance()
{
    static LEDTestConfiguration instance;
    return instance;
}

bool LEDTestConfiguration::GetBinding (std::uint32_t index, LEDBinding& out) const
{
    if (index >= mBindings.GetCount())
        return false;
    out = mBindings.GetAtConst (index);
    return true;
}

void LEDTestConfiguration::AddBinding (const LEDBinding& binding)
{
    mBindings.Add (binding);
}

void LEDTestConfiguration::AddRGBLEDBinding (const StringArrayT& controlPath, int ledNumber,
                                             const MidiDeviceDescriptor& descriptor, bool appendOnLook)
{
    LEDBinding binding;
    binding.controlPath = controlPath;
    binding.offLook = MakeLook (0, descriptor, ledNumber, 0xFF000000u);
    binding.onLook = MakeLook (1, descriptor, ledNumber, 0xFFFFFFFFu);
    binding.looks.Add (MakeLook (2, descriptor, ledNumber, 0xFFFF0000u));
    binding.looks.Add (MakeLook (3, descriptor, ledNumber, 0xFF00FF00u));
    binding.looks.Add (MakeLook (4, descriptor, ledNumber, 0xFF0000FFu));
    // The copy keeps look index 1, so the list then runs 2, 3, 4, 1.
    if (appendOnLook)
        binding.looks.Add (binding.onLook);
    AddBinding (binding);
}

} // namespace KZ
