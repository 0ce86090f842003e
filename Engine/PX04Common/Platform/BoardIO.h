// GPIO lines, backlight, battery, radio kill switches, the SD and USB
// multiplexers and the touch controller's driver binding: one small sysfs
// file each. The kernel holds the state; these keep none.
#pragma once

#include "PX04Common/Platform/BoardPartOwner.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{
namespace PX04
{

constexpr const char* kGpioClassDirectory = "/sys/class/gpio";
constexpr const char* kBacklightFile = "/sys/devices/platform/mipi-backlight/backlight/mipi-backlight/brightness";
constexpr const char* kBatteryDirectory = "/sys/class/power_supply/sbs-3-000b";
constexpr const char* kRfkillDirectory = "/sys/class/rfkill";
constexpr const char* kSdMuxFile = "/sys/bus/platform/devices/sd-mux/state";
constexpr const char* kUsbMuxFile = "/sys/devices/platform/usb-mux/state";
constexpr const char* kTouchUnbindFile = "/sys/bus/i2c/drivers/ili2116_i2c/unbind";
constexpr const char* kTouchBindFile = "/sys/bus/i2c/drivers/ili2116_i2c/bind";

// One GPIO line by its global number; -1 when the line was not resolved,
// and then every operation reports false without touching a file.
class GpioPin
{
public:
    GpioPin (int bank, int pin, bool exportLine);
    explicit GpioPin (int number) : mNumber (number) {}

    int GetNumber() const noexcept { return mNumber; }

    bool SetValue (bool value);
    bool GetValue();
    // 0 "in", 1 "out", anything else the empty text.
    bool SetDirection (int direction);
    bool Export();
    bool Unexport();

private:
    int mNumber = -1;
};

bool ResolveGpioNumber (int bank, int pin, int& number);
bool ExportGpio (int bank, int pin);
bool UnexportGpio (int bank, int pin);

void GetBacklightRange (unsigned& minimum, unsigned& maximum);
bool SetBacklightBrightness (unsigned percentage);
bool GetBacklightBrightness (unsigned& percentage);

// Index 0..22 of the battery attribute table.
bool GetBatteryValue (unsigned index, float& value, StringT& unit);
bool GetBatteryText (unsigned index, StringT& text);

bool SetAllRfkillSoftBlocks (int value);

// Multiplexer states: 0 internal, 1 external.
StringT MuxStateName (int state);
bool IsSdMuxAvailable();
bool GetSdMuxState (int& state);
bool SetSdMuxState (int state);
bool GetUsbMuxState (int& state);
// The USB multiplexer is board-wide and the USB-B port test, the storage
// searches and the routing page's gadget switch it opposite ways: only the
// holder of UsbMuxOwner switches it, and it holds it from the switch until
// done with the state it chose. A hold of anything else writes nothing.
bool SetUsbMuxState (const BoardPartOwner::Hold& mux, int state);
// Takers waiting for UsbMuxOwner.
int GetUsbMuxWaiters();

bool RebindTouchController();

// The pauses after multiplexer writes; tests shorten them.
void SetMuxSettleScale (double scale);

} // namespace PX04
} // namespace KZ
