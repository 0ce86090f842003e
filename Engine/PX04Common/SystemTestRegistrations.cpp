/*
 * Fills a factory with one creator per test identifier; no test is built here, since each lambda
 * makes its own when called.
 */
#include "PX04Common/SystemTestRegistrations.h"

#include "PX04Common/RAMTest.h"
#include "PX04Common/StorageTest.h"
#include "PX04Common/USBBTest.h"

namespace KZ
{
namespace PX04
{

void RegisterSystemTests (LTestFactory& factory)
{
    factory.Register ("TID_RAM", [] { return LRAMTest::Create(); });
    factory.Register ("TID_MEDIA_EMMC", [] { return LStorageTestInternalFlash::Create(); });
    // The two sockets share one class and differ only in the disk name handed to it.
    factory.Register ("TID_MEDIA_USB_BACK_1", [] { return LStorageTestUSB::Create (kUsbBack1DiskPath); });
    factory.Register ("TID_MEDIA_USB_BACK_2", [] { return LStorageTestUSB::Create (kUsbBack2DiskPath); });
    factory.Register ("TID_MEDIA_EXTERNAL_SD", [] { return LStorageTestExternalSD::Create(); });
    factory.Register ("TID_IO_USBB", [] { return LUSBBTestImpl::CreateDefault(); });
}

} // namespace PX04
} // namespace KZ
