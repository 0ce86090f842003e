/*
 * Checks that the board I/O functions turn a request into the exact text a sysfs file should
 * receive, and turn such text back into values. A case typically seeds files with Write, calls the
 * function under test, and compares its return value and outputs with what Read finds. Read and
 * Write take board paths; Path gives the place where such a file really lies, for direct file
 * system calls and for matching logged paths. Files keep their content from step to step within a
 * case, so the order of the steps matters. Failing calls are checked for their outputs too, which
 * mostly stay as they were.
 */
#include "PX04Common/Platform/BoardIO.h"

#include "BoardFixture.h"

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class BoardIOTest : public BoardFixture
{
};

} // namespace

TEST_F (BoardIOTest, GpioLinesResolveByChipLabel)
{
    struct Case
    {
        int bank, pin, number;
    };
    // The number is bank * 32 + pin: bank 5, pin 11 gives 5 * 32 + 11 = 171, and bank 2, pin 0
    // gives 64.
    const Case cases[] = { { 5, 11, 171 }, { 2, 0, 64 }, { 2, 11, 75 }, { 0, 3, 3 } };
    for (const Case& c : cases)
    {
        int number = -1;
        EXPECT_TRUE (ResolveGpioNumber (c.bank, c.pin, number));
        EXPECT_EQ (c.number, number);
    }
    // A bank that does not resolve must leave the output alone; -7 is a value no lookup yields, so
    // any write to it would show.
    int number = -7;
    EXPECT_FALSE (ResolveGpioNumber (9, 1, number));
    EXPECT_EQ (-7, number);
}

TEST_F (BoardIOTest, GpioPinExportsAndSwitchesItsLine)
{
    // With true as the third argument the constructor exports the line itself: the export file
    // holds 171 before any call to Export.
    GpioPin pin (5, 11, true);
    EXPECT_EQ (171, pin.GetNumber());
    EXPECT_EQ ("171", Read ("/sys/class/gpio/export"));

    EXPECT_TRUE (pin.SetDirection (1));
    EXPECT_EQ ("out", Read ("/sys/class/gpio/gpio171/direction"));
    EXPECT_TRUE (pin.SetDirection (0));
    EXPECT_EQ ("in", Read ("/sys/class/gpio/gpio171/direction"));
    // 7 is neither in (0) nor out (1): the call still returns true, and the direction file then
    // reads back empty.
    EXPECT_TRUE (pin.SetDirection (7));
    EXPECT_EQ ("", Read ("/sys/class/gpio/gpio171/direction"));

    EXPECT_TRUE (pin.SetValue (true));
    EXPECT_EQ ("1", Read ("/sys/class/gpio/gpio171/value"));
    EXPECT_TRUE (pin.GetValue());
    EXPECT_TRUE (pin.SetValue (false));
    EXPECT_EQ ("0", Read ("/sys/class/gpio/gpio171/value"));
    EXPECT_FALSE (pin.GetValue());

    EXPECT_TRUE (pin.Unexport());
    EXPECT_EQ ("171", Read ("/sys/class/gpio/unexport"));
    // The free functions do the same by bank and pin without a GpioPin: 2 * 32 + 11 = 75 replaces
    // the 171 written before.
    EXPECT_TRUE (UnexportGpio (2, 11));
    EXPECT_EQ ("75", Read ("/sys/class/gpio/unexport"));
    EXPECT_TRUE (ExportGpio (2, 11));
    EXPECT_EQ ("75", Read ("/sys/class/gpio/export"));
}

TEST_F (BoardIOTest, AnUnresolvedPinTouchesNoFile)
{
    // A marker in the export file: any export attempt, from the constructor or a later call, would
    // overwrite it.
    Write ("/sys/class/gpio/export", "untouched");
    GpioPin pin (9, 1, true);
    EXPECT_EQ (-1, pin.GetNumber());
    EXPECT_FALSE (pin.SetValue (true));
    EXPECT_FALSE (pin.GetValue());
    EXPECT_FALSE (pin.SetDirection (1));
    EXPECT_FALSE (pin.Export());
    EXPECT_FALSE (pin.Unexport());
    EXPECT_FALSE (ExportGpio (9, 1));
    EXPECT_EQ ("untouched", Read ("/sys/class/gpio/export"));
    EXPECT_EQ ("", Read ("/sys/class/gpio/unexport"));
    // The unresolved number is -1, so a path built from it without a check would be gpio-1.
    EXPECT_FALSE (std::filesystem::exists (Path ("/sys/class/gpio/gpio-1")));
}

TEST_F (BoardIOTest, BacklightPercentagesMapToRawValuesByBoard)
{
    struct Case
    {
        const char* compatible;
        const char* revision;
        unsigned percentage;
        const char* raw;
    };
    // The raw value is the percentage of a maximum chosen by board and, for qb17, by revision,
    // rounded to nearest: 50% of 227 is 113.5, written as 114. Revisions B and C of qb17 scale to
    // 120, kd34 to 95. The unknown board scales to 255, so 33% is 84.15, written as 84. A request
    // of 150% is held to 100%.
    const Case cases[] = {
        { "korvane,qb17", "D", 100, "227" },
        { "korvane,qb17", "D", 50, "114" },
        { "korvane,qb17", "D", 0, "0" },
        { "korvane,qb17", "C", 100, "120" },
        { "korvane,qb17", "B", 50, "60" },
        { "korvane,kd34", "D", 100, "95" },
        { "korvane,kd31", "D", 100, "255" },
        { "korvane,kd31", "D", 150, "255" },
        { "unknown,board", "D", 33, "84" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::string (c.compatible) + " " + c.revision + " " + std::to_string (c.percentage));
        SetCompatible (c.compatible);
        Write ("/sys/firmware/devicetree/base/korvane,px04-pcb-rev", c.revision);
        EXPECT_TRUE (SetBacklightBrightness (c.percentage));
        EXPECT_EQ (c.raw, Read ("/sys/devices/platform/mipi-backlight/backlight/mipi-backlight/brightness"));
    }
}

TEST_F (BoardIOTest, BacklightRawValuesReadBackAsPercentages)
{
    struct Case
    {
        const char* revision;
        const char* raw;
        unsigned percentage;
    };
    // No compatible is set here, so the fixture's own board applies, with maxima of 120 for C and
    // 227 for D. Reading rounds as well: 114 of 227 is 50.2%, returned as 50.
    const Case cases[] = { { "C", "120", 100 }, { "D", "227", 100 }, { "D", "114", 50 }, { "C", "0", 0 } };
    for (const Case& c : cases)
    {
        Write ("/sys/firmware/devicetree/base/korvane,px04-pcb-rev", c.revision);
        Write ("/sys/devices/platform/mipi-backlight/backlight/mipi-backlight/brightness", c.raw);
        unsigned percentage = 999;
        EXPECT_TRUE (GetBacklightBrightness (percentage));
        EXPECT_EQ (c.percentage, percentage);
    }
    // The range follows the revision file, which the last case above left at C, hence 120.
    // Reordering the cases so that D comes last would change the expected maximum.
    unsigned minimum = 9, maximum = 0;
    GetBacklightRange (minimum, maximum);
    EXPECT_EQ (0u, minimum);
    EXPECT_EQ (120u, maximum);
    Remove ("/sys/devices/platform/mipi-backlight/backlight/mipi-backlight/brightness");
    unsigned percentage = 7;
    EXPECT_FALSE (GetBacklightBrightness (percentage));
    EXPECT_EQ (7u, percentage);
}

TEST_F (BoardIOTest, BatteryValuesAndTexts)
{
    struct ValueCase
    {
        unsigned index;
        float value;
        const char* unit;
    };
    // These readings are not written by the case, so they come from the fixture's battery files; a
    // change there must be matched here. Index 5 is a value without a unit, which must give an
    // empty text.
    const ValueCase values[] = {
        { 0, 87.0f, "%" },   { 1, 3.15f, "Ah" }, { 4, -0.512f, "A" }, { 5, 12.0f, "" },
        { 6, 23.31f, "Wh" }, { 16, 29.6f, "C" }, { 22, 7.812f, "V" },
    };
    for (const ValueCase& c : values)
    {
        float value = 0;
        StringT unit;
        EXPECT_TRUE (GetBatteryValue (c.index, value, unit)) << c.index;
        EXPECT_FLOAT_EQ (c.value, value) << c.index;
        EXPECT_STREQ (c.unit, unit.GetCString()) << c.index;
    }
    struct TextCase
    {
        unsigned index;
        const char* content;
        const char* text;
    };
    // Times are given in seconds and shown as hours:minutes, without padding and with left-over
    // seconds dropped: 5400 is 1:30, 7260 is 2:1 and 59 is 0:0. An empty presence file counts as
    // No.
    const TextCase texts[] = {
        { 12, "0", "No" },       { 12, "1", "Yes" },  { 12, "", "No" },         { 17, "5400", "1:30" },
        { 18, "59", "0:0" },     { 18, "7260", "2:1" }, { 14, "Charging", "Charging" }, { 10, "Korvane", "Korvane" },
    };
    for (const TextCase& c : texts)
    {
        // Picks the file that the index reads. Any index not named here falls through to
        // manufacturer, so a new text case needs its own branch.
        const char* attribute = c.index == 12 ? "present" : c.index == 17 ? "time_to_empty_avg"
                              : c.index == 18 ? "time_to_full_avg" : c.index == 14 ? "status" : "manufacturer";
        Write (std::string ("/sys/class/power_supply/sbs-3-000b/") + attribute, c.content);
        StringT text;
        EXPECT_TRUE (GetBatteryText (c.index, text)) << c.index << " " << c.content;
        EXPECT_STREQ (c.text, text.GetCString()) << c.index << " " << c.content;
    }

    float value = 0;
    StringT text, unit;
    EXPECT_FALSE (GetBatteryValue (23, value, unit));
    EXPECT_FALSE (GetBatteryText (23, text));
    EXPECT_FALSE (GetBatteryValue (9, value, unit)); // health is a text
    EXPECT_FALSE (GetBatteryText (0, text));         // capacity is a value
    // The refused call for index 0 still left the raw capacity in the text, so callers must go by
    // the return value and not by whether the text is empty.
    EXPECT_STREQ ("87", text.GetCString());
    Remove ("/sys/class/power_supply/sbs-3-000b/capacity");
    EXPECT_FALSE (GetBatteryValue (0, value, unit));
}

TEST_F (BoardIOTest, RfkillSoftBlocksAreAllWritten)
{
    EXPECT_TRUE (SetAllRfkillSoftBlocks (1));
    EXPECT_EQ ("1", Read ("/sys/class/rfkill/rfkill0/soft"));
    EXPECT_EQ ("1", Read ("/sys/class/rfkill/rfkill1/soft"));
    // One switch that cannot be written: false, the other still written.
    Remove ("/sys/class/rfkill/rfkill0/soft");
    // A directory in place of the file makes the write fail, where a merely missing file might
    // just be created.
    std::filesystem::create_directories (Path ("/sys/class/rfkill/rfkill0/soft"));
    EXPECT_FALSE (SetAllRfkillSoftBlocks (0));
    EXPECT_EQ ("0", Read ("/sys/class/rfkill/rfkill1/soft"));
    // With no switches to be found at all, the call reports failure rather than an empty success.
    Remove ("/sys/class/rfkill");
    EXPECT_FALSE (SetAllRfkillSoftBlocks (0));
}

TEST_F (BoardIOTest, Multiplexers)
{
    int state = -9;
    EXPECT_TRUE (IsSdMuxAvailable());
    EXPECT_TRUE (GetSdMuxState (state));
    EXPECT_EQ (0, state);
    EXPECT_TRUE (SetSdMuxState (1));
    EXPECT_EQ ("external", Read ("/sys/bus/platform/devices/sd-mux/state"));
    EXPECT_TRUE (GetSdMuxState (state));
    EXPECT_EQ (1, state);
    EXPECT_FALSE (SetSdMuxState (2));
    EXPECT_EQ ("external", Read ("/sys/bus/platform/devices/sd-mux/state"));

    // This hold must live to the end of the USB steps, since SetUsbMuxState wants proof of
    // ownership with each call.
    const BoardPartOwner::Hold mux = UsbMuxOwner().Take ("the case");
    std::string log = Captured ([&] { EXPECT_TRUE (SetUsbMuxState (mux, 1)); });
    EXPECT_TRUE (Contains (log, "Setting USB mux state to external"));
    EXPECT_EQ ("external", Read ("/sys/devices/platform/usb-mux/state"));
    EXPECT_TRUE (GetUsbMuxState (state));
    EXPECT_EQ (1, state);
    // The hold is right and only the state is out of range: refused without a log line, unlike the
    // refusals for a wrong hold below.
    log = Captured ([&] { EXPECT_FALSE (SetUsbMuxState (mux, 2)); });
    EXPECT_EQ ("", log);
    EXPECT_EQ ("external", Read ("/sys/devices/platform/usb-mux/state"));
    // Only the holder of the multiplexer's owner switches it.
    {
        // One hold is empty and the other belongs to a different part. State 0 is valid, so only
        // the hold can cause the refusal, and the file staying at external shows that nothing was
        // written.
        const BoardPartOwner::Hold none;
        const BoardPartOwner::Hold other = StorageNodesOwner().Take ("the case");
        for (const BoardPartOwner::Hold* hold : { &none, &other })
        {
            log = Captured ([&] { EXPECT_FALSE (SetUsbMuxState (*hold, 0)); });
            EXPECT_TRUE (Contains (log, "The USB mux was not switched: its owner is not held")) << log;
            EXPECT_EQ ("external", Read ("/sys/devices/platform/usb-mux/state"));
        }
    }

    // On unknown text the two getters differ: the USB one fails and sets the state to -1, the SD
    // one fails and leaves the caller's 5 in place.
    Write ("/sys/devices/platform/usb-mux/state", "bogus");
    EXPECT_FALSE (GetUsbMuxState (state));
    EXPECT_EQ (-1, state);
    Write ("/sys/bus/platform/devices/sd-mux/state", "bogus");
    state = 5;
    EXPECT_FALSE (GetSdMuxState (state));
    EXPECT_EQ (5, state);

    // No multiplexer files: USB counts as internal, SD as a failure.
    Remove ("/sys/devices/platform/usb-mux");
    Remove ("/sys/bus/platform/devices/sd-mux");
    state = 9;
    EXPECT_TRUE (GetUsbMuxState (state));
    EXPECT_EQ (0, state);
    EXPECT_FALSE (GetSdMuxState (state));
    EXPECT_FALSE (IsSdMuxAvailable());
    EXPECT_FALSE (SetSdMuxState (0));
}

TEST_F (BoardIOTest, TouchControllerRebind)
{
    EXPECT_TRUE (RebindTouchController());
    // The same device name goes to both files, first to release the driver and then to attach it
    // again.
    EXPECT_EQ ("4-0041", Read ("/sys/bus/i2c/drivers/ili2116_i2c/unbind"));
    EXPECT_EQ ("4-0041", Read ("/sys/bus/i2c/drivers/ili2116_i2c/bind"));

    // Without the driver's directory the unbind write fails, and the log names the real path and
    // the device.
    Remove ("/sys/bus/i2c/drivers/ili2116_i2c");
    std::string log = Captured ([&] { EXPECT_FALSE (RebindTouchController()); });
    EXPECT_TRUE (Contains (log, "Failed to unbind driver: " + Path ("/sys/bus/i2c/drivers/ili2116_i2c/unbind") + ", 4-0041"));
}
