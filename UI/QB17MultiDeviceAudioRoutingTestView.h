#pragma once

#include "TestAppCommon/MultiDeviceAudioRoutingTestView.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// The product's routing page. While it is shown the board's USB device port
// is a USB audio device for a host computer: the multiplexer is switched to
// the external port and the audio gadget created before any stream can
// start; on hiding, the streams stop before the gadget and its sound card
// go away, and the multiplexer is switched back. Message thread only.
class LQB17MultiDeviceAudioRoutingTestView : public LMultiDeviceAudioRoutingTestView
{
public:
    static constexpr const char* kManufacturer = "Tallow";
    static constexpr const char* kProduct = "Tallow Pedalboard";
    static constexpr int kSampleSize = 3;
    static constexpr int kCaptureChannels = 2;
    static constexpr int kPlaybackChannels = 2;
    static constexpr int kSampleRate = 48000;

    // The ids when the settings give none (or none that fits 16 bits).
    static constexpr std::uint16_t kDefaultVendorId = 0x1209;
    static constexpr std::uint16_t kDefaultProductId = 0x4B31;
    static constexpr const char* kVendorIdSetting = "UsbGadgetVendorId";
    static constexpr const char* kProductIdSetting = "UsbGadgetProductId";

    LQB17MultiDeviceAudioRoutingTestView (const RCPtr<LControl>& parent, const StringT& name);
    ~LQB17MultiDeviceAudioRoutingTestView() override;

    void OnConditionsChanged (const RCPtr<LConditionsParam>& param) override;

    // The gadget's ids from the application settings file (a number, or a
    // text such as "0x1209").
    static void ReadGadgetIds (std::uint16_t& vendorId, std::uint16_t& productId);
};

} // namespace KZ
