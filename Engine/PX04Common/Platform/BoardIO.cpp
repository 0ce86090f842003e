/*
 * Turns board controls into reads and writes of short sysfs texts. Paths start from BoardPath,
 * reads go through ReadFirstWord and writes through WriteTextFile, whose results become the
 * callers' success or failure. GPIO lines are first looked up by bank and pin, the battery calls
 * share one attribute table, and the backlight calls share one range per board. Multiplexer writes
 * end with a pause whose scale both multiplexers share. The USB multiplexer is switched only under
 * a hold of UsbMuxOwner, which the caller takes beforehand.
 */
#include "PX04Common/Platform/BoardIO.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "Utilities/Storage/StringArray.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace KZ
{
namespace PX04
{

namespace
{

std::atomic<double> gMuxSettleScale { 1.0 };

void SettleSleep (int ms)
{
    // The scaled time is slept in microseconds, so a small scale still gives a pause: 100 ms at
    // scale 0.005 sleeps 500 microseconds.
    const double scaled = ms * gMuxSettleScale.load();
    std::this_thread::sleep_for (std::chrono::microseconds (static_cast<long long> (scaled * 1000.0)));
}

StringT GpioLinePath (int number, const char* file)
{
    return BoardPath (StringT::Format ("/sys/class/gpio/gpio%d/%s", number, file));
}

bool WriteNumber (const char* file, int number)
{
    return WriteTextFile (BoardPath (file), StringT::Format ("%d", number));
}

enum class BatteryKind
{
    Value,
    Text
};

struct BatteryAttribute
{
    const char* name;
    BatteryKind kind;
    float divisor;
    const char* unit;
};

// Callers address these rows by position, so moving or inserting a row changes what an index
// means. The divisor turns the file's integer into the shown unit: a voltage_now of 12600000
// becomes 12.6 V, and a temp of 253 becomes 25.3 C. Text rows do not use their divisor or unit.
const BatteryAttribute kBattery[] = {
    { "capacity", BatteryKind::Value, 1.0f, "%" },
    { "charge_full", BatteryKind::Value, 1000000.0f, "Ah" },
    { "charge_full_design", BatteryKind::Value, 1000000.0f, "Ah" },
    { "charge_now", BatteryKind::Value, 1000000.0f, "Ah" },
    { "current_now", BatteryKind::Value, 1000000.0f, "A" },
    { "cycle_count", BatteryKind::Value, 1.0f, "" },
    { "energy_full", BatteryKind::Value, 1000000.0f, "Wh" },
    { "energy_full_design", BatteryKind::Value, 1000000.0f, "Wh" },
    { "energy_now", BatteryKind::Value, 1000000.0f, "Wh" },
    { "health", BatteryKind::Text, 1.0f, "" },
    { "manufacturer", BatteryKind::Text, 1.0f, "" },
    { "model_name", BatteryKind::Text, 1.0f, "" },
    { "present", BatteryKind::Text, 1.0f, "" },
    { "serial_number", BatteryKind::Text, 1.0f, "" },
    { "status", BatteryKind::Text, 1.0f, "" },
    { "technology", BatteryKind::Text, 1.0f, "" },
    { "temp", BatteryKind::Value, 10.0f, "C" },
    { "time_to_empty_avg", BatteryKind::Text, 1.0f, "" },
    { "time_to_full_avg", BatteryKind::Text, 1.0f, "" },
    { "type", BatteryKind::Text, 1.0f, "" },
    { "voltage_max_design", BatteryKind::Value, 1000000.0f, "V" },
    { "voltage_min_design", BatteryKind::Value, 1000000.0f, "V" },
    { "voltage_now", BatteryKind::Value, 1000000.0f, "V" },
};
constexpr unsigned kBatteryCount = sizeof (kBattery) / sizeof (kBattery[0]);

bool ReadBatteryWord (unsigned index, StringT& word)
{
    return ReadFirstWord (BoardPath (StringT::Format ("%s/%s", kBatteryDirectory, kBattery[index].name)), word);
}

// Reads a multiplexer's word as 0 or 1 and leaves state alone for any other word. The readable
// flag separates a file that could not be read from one holding an unknown word, which
// GetUsbMuxState treats differently.
bool ReadMuxState (const char* file, int& state, bool& readable)
{
    StringT word;
    readable = ReadFirstWord (BoardPath (file), word);
    if (! readable)
        return false;
    if (word == "internal")
    {
        state = 0;
        return true;
    }
    if (word == "external")
    {
        state = 1;
        return true;
    }
    return false;
}

} // namespace

void SetMuxSettleScale (double scale)
{
    gMuxSettleScale.store (scale);
}

//==============================================================================
bool ResolveGpioNumber (int bank, int pin, int& number)
{
    StringArrayT chips;
    if (! ListDirectory (BoardPath (kGpioClassDirectory), false, true, "gpiochip", chips))
        return false;
    const StringT wanted = StringT::Format ("gpio%d", bank);
    for (std::uint32_t i = 0; i < chips.GetCount(); ++i)
    {
        const StringT& chip = chips.GetAtConst (i);
        StringT label;
        if (! ReadFirstWord (chip + StringT ("/label"), label) || label != wanted)
            continue;
        // ListDirectory returns full paths, so the digits after "gpiochip" are taken from the last
        // path component.
        const char* name = std::strrchr (chip.GetCString(), '/');
        name = name != nullptr ? name + 1 : chip.GetCString();
        number = std::atoi (name + std::strlen ("gpiochip")) + pin;
        return true;
    }
    return false;
}

GpioPin::GpioPin (int bank, int pin, bool exportLine)
{
    // A line that cannot be resolved leaves mNumber at -1, which makes the other methods return
    // false before they build a path.
    int number = -1;
    if (ResolveGpioNumber (bank, pin, number))
    {
        mNumber = number;
        if (exportLine)
            Export();
    }
}

bool GpioPin::SetValue (bool value)
{
    return mNumber >= 0 && WriteTextFile (GpioLinePath (mNumber, "value"), value ? "1" : "0");
}

// False stands for a low line as well as for an unresolved or unreadable one; the result does not
// tell these apart.
bool GpioPin::GetValue()
{
    if (mNumber < 0)
        return false;
    StringT word;
    return ReadFirstWord (GpioLinePath (mNumber, "value"), word) && std::atoi (word.GetCString()) != 0;
}

bool GpioPin::SetDirection (int direction)
{
    if (mNumber < 0)
        return false;
    const char* text = direction == 0 ? "in" : direction == 1 ? "out" : "";
    return WriteTextFile (GpioLinePath (mNumber, "direction"), text);
}

bool GpioPin::Export()
{
    return mNumber >= 0 && WriteNumber ("/sys/class/gpio/export", mNumber);
}

bool GpioPin::Unexport()
{
    return mNumber >= 0 && WriteNumber ("/sys/class/gpio/unexport", mNumber);
}

bool ExportGpio (int bank, int pin)
{
    // Export is turned off in the constructor so that the line is exported once, by the call whose
    // result is returned.
    GpioPin line (bank, pin, false);
    return line.Export();
}

bool UnexportGpio (int bank, int pin)
{
    GpioPin line (bank, pin, false);
    return line.Unexport();
}

//==============================================================================
void GetBacklightRange (unsigned& minimum, unsigned& maximum)
{
    minimum = 0;
    switch (GetDeviceIndex())
    {
        case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 9: case 10:
            // Revisions "B" and "C" (0 and 1) get 120; later ones get 227, as does an unknown or
            // unreadable revision, which GetPcbRevision reports as 5.
            maximum = GetPcbRevision() < 2 ? 120 : 227;
            break;
        case 11:
            maximum = 95;
            break;
        default:
            maximum = 255;
            break;
    }
}

bool SetBacklightBrightness (unsigned percentage)
{
    unsigned minimum = 0, maximum = 0;
    GetBacklightRange (minimum, maximum);
    // The percentage is scaled to the board's range and rounded to the nearest step: 50 percent of
    // 227 is 113.5, written as 114.
    const float scaled = static_cast<float> (maximum - minimum) * (static_cast<float> (percentage) / 100.0f);
    unsigned raw = static_cast<unsigned> (std::floor (static_cast<double> (scaled) + 0.5));
    // On a board with the 255 range, 120 percent would come to 306; the value written stops at
    // 255.
    if (raw >= 255)
        raw = 255;
    return WriteTextFile (BoardPath (kBacklightFile), StringT::Format ("%u", raw));
}

bool GetBacklightBrightness (unsigned& percentage)
{
    StringT word;
    if (! ReadFirstWord (BoardPath (kBacklightFile), word))
        return false;
    unsigned minimum = 0, maximum = 0;
    GetBacklightRange (minimum, maximum);
    const float raw = static_cast<float> (std::atoi (word.GetCString()));
    // Reverses the scaling of SetBacklightBrightness with the same rounding: a raw 114 in a range
    // of 227 is 50.2, reported as 50.
    const float scaled = raw * 100.0f / static_cast<float> (maximum - minimum);
    percentage = static_cast<unsigned> (std::floor (static_cast<double> (scaled) + 0.5));
    return true;
}

//==============================================================================
bool GetBatteryValue (unsigned index, float& value, StringT& unit)
{
    // Text rows are refused here, and value and unit are set only after the file has been read.
    if (index >= kBatteryCount || kBattery[index].kind != BatteryKind::Value)
        return false;
    StringT word;
    if (! ReadBatteryWord (index, word))
        return false;
    value = static_cast<float> (std::atof (word.GetCString())) / kBattery[index].divisor;
    unit = kBattery[index].unit;
    return true;
}

bool GetBatteryText (unsigned index, StringT& text)
{
    if (index >= kBatteryCount)
        return false;
    StringT word;
    if (! ReadBatteryWord (index, word))
        return false;
    // For a number row the raw word is handed over but the result is still false, so a false
    // result does not mean that text is unchanged.
    if (kBattery[index].kind != BatteryKind::Text)
    {
        text = word;
        return false;
    }
    const StringT name (kBattery[index].name);
    if (name == "present")
    {
        text = word == "1" ? "Yes" : "No";
    }
    else if (name == "time_to_empty_avg" || name == "time_to_full_avg")
    {
        // Whole hours and the remaining whole minutes are shown and leftover seconds are dropped:
        // 5400 gives 1 hour and 90 - 60 = 30 minutes, "1:30".
        const unsigned seconds = static_cast<unsigned> (std::strtoul (word.GetCString(), nullptr, 10));
        const unsigned hours = seconds / 3600;
        const unsigned minutes = seconds / 60 - hours * 60;
        text = StringT::Format ("%u:%u", hours, minutes);
    }
    else
    {
        text = word;
    }
    return true;
}

//==============================================================================
bool SetAllRfkillSoftBlocks (int value)
{
    StringArrayT switches;
    if (! ListDirectory (BoardPath (kRfkillDirectory), false, true, "rfkill", switches))
        return false;
    // One failed write does not end the loop, so the remaining switches are still set; the result
    // is true only if every write succeeded. An empty list of switches also counts as success.
    bool all = true;
    const StringT text = StringT::Format ("%d", value);
    for (std::uint32_t i = 0; i < switches.GetCount(); ++i)
        if (! WriteTextFile (switches.GetAtConst (i) + StringT ("/soft"), text))
            all = false;
    return all;
}

//==============================================================================
StringT MuxStateName (int state)
{
    // These are the words ReadMuxState recognises, so a state written with them reads back as the
    // same number. Any state but 0 and 1 gives an empty text, which the setters avoid by checking
    // the state first.
    return state == 0 ? StringT ("internal") : state == 1 ? StringT ("external") : StringT();
}

bool IsSdMuxAvailable()
{
    return IsFileReadWritable (BoardPath (kSdMuxFile));
}

bool GetSdMuxState (int& state)
{
    int value = 0;
    bool readable = false;
    if (! ReadMuxState (kSdMuxFile, value, readable))
        return false;
    state = value;
    return true;
}

bool SetSdMuxState (int state)
{
    if (state != 0 && state != 1)
        return false;
    const bool written = WriteTextFile (BoardPath (kSdMuxFile), MuxStateName (state));
    // The pause comes before returning, so the caller goes on only after the settling time; it is
    // spent after a failed write too.
    SettleSleep (200);
    return written;
}

bool GetUsbMuxState (int& state)
{
    int value = 0;
    bool readable = false;
    if (ReadMuxState (kUsbMuxFile, value, readable))
    {
        state = value;
        return true;
    }
    // A board without the multiplexer has its connector on the inside.
    state = readable ? -1 : 0;
    return ! readable;
}

bool SetUsbMuxState (const BoardPartOwner::Hold& mux, int state)
{
    // The hold is checked before anything else, so an empty hold, or one of StorageNodesOwner,
    // leaves the multiplexer as it is even where the assertion does not stop the program.
    if (! mux.Holds (UsbMuxOwner()))
    {
        KZ_ASSERT (false);
        gDebugTracer.LogLine (1, "The USB mux was not switched: its owner is not held");
        return false;
    }
    if (state != 0 && state != 1)
        return false;
    const StringT name = MuxStateName (state);
    gDebugTracer.LogLine (-1, "Setting USB mux state to %s", name.GetCString());
    const bool written = WriteTextFile (BoardPath (kUsbMuxFile), name);
    // The caller's hold lasts through this pause, so no other holder can switch the multiplexer
    // while it settles.
    SettleSleep (100);
    return written;
}

int GetUsbMuxWaiters()
{
    return UsbMuxOwner().GetWaiters();
}

//==============================================================================
bool RebindTouchController()
{
    const char* const device = "4-0041";
    const StringT unbind = BoardPath (kTouchUnbindFile);
    // The driver has to let go of the device before it can be bound again, so a failed unbind ends
    // the call without trying the bind.
    if (! WriteTextFile (unbind, device))
    {
        std::fprintf (stderr, "Failed to unbind driver: %s, %s", unbind.GetCString(), device);
        return false;
    }
    const StringT bind = BoardPath (kTouchBindFile);
    if (! WriteTextFile (bind, device))
    {
        std::fprintf (stderr, "Failed to bind driver: %s, %s", bind.GetCString(), device);
        return false;
    }
    return true;
}

} // namespace PX04
} // namespace KZ
