#pragma once

#include "TestAppCommon/TestFactory.h"

namespace KZ
{
namespace PX04
{

// The by-path disk names of the two USB sockets on the back.
constexpr const char* kUsbBack1DiskPath = "platform-ff500000.usb-usb-0:1.2:1.0-scsi-0:0:0:0";
constexpr const char* kUsbBack2DiskPath = "platform-ff500000.usb-usb-0:1.1:1.0-scsi-0:0:0:0";

// Registers the board's system tests: "TID_RAM", "TID_MEDIA_EMMC",
// "TID_MEDIA_USB_BACK_1", "TID_MEDIA_USB_BACK_2", "TID_MEDIA_EXTERNAL_SD",
// "TID_IO_USBB".
void RegisterSystemTests (LTestFactory& factory);

} // namespace PX04
} // namespace KZ
