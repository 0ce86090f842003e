// A second, different client library for the loader's tests: it answers the
// device search with its own result, so a test can tell which library a
// loader reached.

#include "DeviceControlClientApi.h"

extern "C" __attribute__ ((visibility ("default"))) int VTDI_FindDevices (const KZ::GUID*, std::uint32_t, KZ::Variant*)
{
    return 77;
}
