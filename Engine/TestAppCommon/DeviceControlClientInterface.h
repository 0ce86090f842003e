#pragma once

#include "DeviceControlClientApi.h"

#include <string>

namespace KZ
{

//==============================================================================
// The loaded device-control client library: its handle and its 14 entry
// points. Each wrapper passes its arguments through and returns the entry
// point's result, or -1 when the library or the entry point is missing.
//
// The library is only ever loaded from an absolute path, never through the
// loader's search path: by default "DeviceControlClient.dylib" in the
// directory of the running executable. A file that is missing, not a
// regular file, writable by group or others, or owned by a user other than
// root and the running one is refused with one log line
// and the loader behaves as without library. The file checked is the file
// loaded (the open descriptor is what the dynamic loader maps).
class DeviceControlClientInterface
{
public:
    static constexpr const char* kLibraryFileName = "DeviceControlClient.dylib";

    // libraryPath null: the default file beside the executable (or in the
    // directory set by SetLibraryDirectory).
    explicit DeviceControlClientInterface (const char* libraryPath = nullptr);
    // With a library: VTDI_ReleaseAll (when exported), then the library is
    // closed. Without one: nothing.
    virtual ~DeviceControlClientInterface();

    DeviceControlClientInterface (const DeviceControlClientInterface&) = delete;
    DeviceControlClientInterface& operator= (const DeviceControlClientInterface&) = delete;

    virtual int FindDevices (const GUID* filter, std::uint32_t filterCount, Variant* found);
    virtual int FindRemoteDevices (const GUID* filter, std::uint32_t filterCount, Variant* found, bool oneShot);
    virtual int ConnectDevice (const Variant* device, VTDIUpdateCallback callback, void* context);
    virtual int RequestParamRanges (const Variant* device, const ParamRanges* ranges);
    virtual int RequestParamValues (const Variant* device, const ParamDescriptors* descriptors);
    // The descriptor as a one-item ParamDescriptors, through VTDI_RequestParamValues.
    virtual int RequestParamValue (const Variant* device, const ParamDescriptor& descriptor);
    virtual int GetParamRanges (const Variant* device, ParamRanges* ranges, std::uint32_t reserved);
    virtual int GetParamValues (const Variant* device, const ParamDescriptors* descriptors, ParamValues* values);
    virtual int GetParamValue (const Variant* device, const ParamDescriptor* descriptor, Variant* value);
    virtual int SetParamValue (const Variant* device, const ParamDescriptor* descriptor, const Variant* value);
    virtual int SetParamValues (const Variant* device, const ParamValues* values);
    // True exactly when VTDI_IsDeviceConnected returns 0.
    virtual bool IsDeviceConnected (const Variant* device);
    virtual int DisconnectDevice (const Variant* device);
    virtual int GetDeviceInfo (const Variant* device, DeviceInfo* info);

    bool IsLoaded() const noexcept { return mHandle != nullptr; }
    const std::string& GetLibraryPath() const noexcept { return mPath; }

    // Where the default library is looked for: an absolute directory, or
    // empty for the executable's own (the default). For the simulation and
    // tests; process-wide.
    static void SetLibraryDirectory (const std::string& directory);
    // The absolute path the default constructor loads.
    static std::string GetDefaultLibraryPath();

private:
    void Load();
    void Resolve();

    std::string mPath;
    void* mHandle;
    int mDescriptor = -1; // the checked file, open while the library is loaded
    VTDI_FindDevicesFunction mFindDevices;
    VTDI_FindRemoteDevicesFunction mFindRemoteDevices;
    VTDI_ConnectDeviceFunction mConnectDevice;
    VTDI_RequestParamRangesFunction mRequestParamRanges;
    VTDI_RequestParamValuesFunction mRequestParamValues;
    VTDI_GetParamRangesFunction mGetParamRanges;
    VTDI_GetParamValuesFunction mGetParamValues;
    VTDI_GetParamValueFunction mGetParamValue;
    VTDI_SetParamValueFunction mSetParamValue;
    VTDI_SetParamValuesFunction mSetParamValues;
    VTDI_DisconnectDeviceFunction mDisconnectDevice;
    VTDI_IsDeviceConnectedFunction mIsDeviceConnected;
    VTDI_GetDeviceInfoFunction mGetDeviceInfo;
    VTDI_ReleaseAllFunction mReleaseAll;
};

} // namespace KZ
