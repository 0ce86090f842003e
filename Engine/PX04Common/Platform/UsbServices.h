// The USB audio gadget, the USB controllers' interrupt-thread priority, the
// on-board hub's port status over I2C and USB device release numbers.
#pragma once

#include "PX04Common/Platform/BoardPlatform.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>
#include <mutex>

namespace KZ
{
namespace PX04
{

struct Uac2GadgetParameters
{
    StringT manufacturer;
    StringT product;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    int sampleSize = 3;
    int captureChannels = 2;
    int playbackChannels = 2;
    int sampleRate = 48000;
};

StringT BuildUac2EnableScript (const Uac2GadgetParameters& parameters);
StringT BuildUac2DisableScript();
StringT BuildUsbIrqPriorityScript();

bool EnableUac2Gadget (const StringT& manufacturer, const StringT& product, std::uint16_t vendorId,
                       std::uint16_t productId, int sampleSize, int captureChannels, int playbackChannels,
                       int sampleRate, const RCPtr<LCommandStop>& stop = {});
// Each script runs within its kind's deadline; the stop (when given) ends it.
bool DisableUac2Gadget (const RCPtr<LCommandStop>& stop = {});
bool RaiseUsbIrqThreadPriority (const RCPtr<LCommandStop>& stop = {});

constexpr const char* kUsbHubI2cDevice = "/dev/i2c-1";
constexpr std::uint16_t kUsbHubAddress = 0x2D;

// Port state bits.
enum UsbHubPortBits
{
    kUsb3Connected = 0x01,
    kUsb2Connected = 0x02,
    kUsb3Suspended = 0x10,
    kUsb2Suspended = 0x20
};

// The hub's port states as last read; port 0 is upstream, 1..7 downstream.
class UsbHubStatus
{
public:
    static constexpr unsigned kPortCount = 8;

    static UsbHubStatus& GetInstance();

    // Loads the i2c-dev module under the stop, then reads the hub.
    bool Refresh (const RCPtr<LCommandStop>& stop = {});
    bool GetPortState (unsigned port, std::int32_t& state);

private:
    UsbHubStatus() = default;

    std::mutex mLock;
    bool mValid = false;
    std::int32_t mPortStates[kPortCount] = {};
};

StringT UsbHubPortRole (unsigned port);
StringT UsbHubPortStateText (std::int32_t state);

StringArrayT ListUsbDeviceNodes (const StringT& directory);
// "%d%d.%d%d (%04hX)" of the device release number; "UNKNOWN" and false when
// no such device is attached.
bool FindUsbDeviceVersion (std::uint16_t vendorId, std::uint16_t productId, StringT& out);

} // namespace PX04
} // namespace KZ
