/*
 * Opens a device-control library at run time and forwards calls to the functions it exports, so
 * the program can run with or without it. The constructor fixes the path, Load checks and maps the
 * file, and Resolve looks up the entry points once there is a handle. After construction neither
 * the handle nor the pointers change until the destructor, and the wrappers read them without a
 * lock. State shared between objects is limited to the process-wide directory behind
 * DirectoryMutex, which matters only while a default path is worked out.
 */
#include "DeviceControlClientInterface.h"

#include "DebugTracer/DebugTracer.h"
#include "Utilities/Threading/Mutex.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace KZ
{

namespace
{

// A function-local static is built on first use, so static initialisers in other source files can
// already take this lock.
Mutex& DirectoryMutex()
{
    static Mutex mutex;
    return mutex;
}

// Hands out a reference to the shared string, so a caller must hold DirectoryMutex for as long as
// it uses it and copy the value out before unlocking.
std::string& LibraryDirectory()
{
    static std::string directory;
    return directory;
}

// Cuts the executable's path at its last slash: "/opt/app/bin/tool" has it at index 12 and gives
// "/opt/app/bin", with no slash at the end. An unreadable link gives an empty string.
std::string ExecutableDirectory()
{
    char path[PATH_MAX];
    // readlink does not terminate what it writes; the byte held back here leaves room for the zero
    // added below.
    const ssize_t length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    if (length <= 0)
        return std::string();
    path[length] = 0;
    const char* slash = std::strrchr (path, '/');
    if (slash == nullptr)
        return std::string();
    return std::string (path, static_cast<std::size_t> (slash - path));
}

void LogRefusal (const std::string& path, const char* reason)
{
    gDebugTracer.LogLine (1, "DeviceControlClientInterface: cannot load \"%s\": %s; running without device",
                          path.c_str(), reason);
}

// Function is deduced from the member passed in, so each pointer is cast to its own type. A name
// the library does not export leaves the entry null, which the wrappers test for. Nothing checks
// the signature: the declared type has to match the library's function.
template <class Function>
void ResolveEntry (void* handle, const char* name, Function& entry)
{
    entry = reinterpret_cast<Function> (dlsym (handle, name));
}

} // namespace

// Affects only objects built afterwards without a path of their own, since each object keeps the
// path it was constructed with.
void DeviceControlClientInterface::SetLibraryDirectory (const std::string& directory)
{
    MutexLock lock (DirectoryMutex());
    LibraryDirectory() = directory;
}

std::string DeviceControlClientInterface::GetDefaultLibraryPath()
{
    // Copied inside the inner block, so the lock is free again before the executable's link is
    // read and the path is put together.
    std::string directory;
    {
        MutexLock lock (DirectoryMutex());
        directory = LibraryDirectory();
    }
    if (directory.empty())
        directory = ExecutableDirectory();
    // With an empty directory the line below would make "/DeviceControlClient.dylib", an absolute
    // path in the root directory. The empty string is refused by Load instead.
    if (directory.empty())
        return std::string();
    return directory + "/" + kLibraryFileName;
}

// The entry points start out null because Load can give up before Resolve runs, and the wrappers
// depend on null to mean missing.
DeviceControlClientInterface::DeviceControlClientInterface (const char* libraryPath)
    : mPath (libraryPath != nullptr ? std::string (libraryPath) : GetDefaultLibraryPath()),
      mHandle (nullptr),
      mFindDevices (nullptr),
      mFindRemoteDevices (nullptr),
      mConnectDevice (nullptr),
      mRequestParamRanges (nullptr),
      mRequestParamValues (nullptr),
      mGetParamRanges (nullptr),
      mGetParamValues (nullptr),
      mGetParamValue (nullptr),
      mSetParamValue (nullptr),
      mSetParamValues (nullptr),
      mDisconnectDevice (nullptr),
      mIsDeviceConnected (nullptr),
      mGetDeviceInfo (nullptr),
      mReleaseAll (nullptr)
{
    Load();
    if (mHandle != nullptr)
        Resolve();
}

DeviceControlClientInterface::~DeviceControlClientInterface()
{
    if (mHandle == nullptr)
        return;
    // This runs code inside the library, so it has to come before dlclose, which may unmap that
    // code.
    if (mReleaseAll != nullptr)
        mReleaseAll();
    dlclose (mHandle);
    // Closed after dlclose, because the loader knows the library by this number until then.
    if (mDescriptor >= 0)
        close (mDescriptor);
}

// Tells the constructor about failure only through mHandle, which stays null on each refusal.
// Those paths also close the descriptor themselves where one was opened.
void DeviceControlClientInterface::Load()
{
    // Only an absolute path: a bare name would go through the search path.
    if (mPath.empty() || mPath[0] != '/')
    {
        LogRefusal (mPath, "not an absolute path");
        return;
    }

    // Non-blocking: a pipe at the path must not hold the start-up until a
    // writer comes; it is refused below like anything else not regular.
    const int fd = open (mPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        LogRefusal (mPath, std::strerror (errno));
        return;
    }

    struct stat status;
    if (fstat (fd, &status) != 0)
    {
        // The message is logged before close, which may overwrite errno.
        LogRefusal (mPath, std::strerror (errno));
        close (fd);
        return;
    }
    if (! S_ISREG (status.st_mode))
    {
        LogRefusal (mPath, "not a regular file");
        close (fd);
        return;
    }
    // Mode 0775 has the group write bit 0020 set and is refused; 0755 has neither bit and passes.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        LogRefusal (mPath, "writable by group or others");
        close (fd);
        return;
    }
    // Its owner can rewrite it whatever the mode says.
    if (status.st_uid != 0 && status.st_uid != geteuid())
    {
        LogRefusal (mPath, "owned by another user");
        close (fd);
        return;
    }

    // Map the file just checked, not whatever the path names by now.
    char descriptorPath[64];
    // Descriptor 7 gives "/proc/self/fd/7"; the 14-character prefix and the longest int fit well
    // within 64 bytes.
    std::snprintf (descriptorPath, sizeof (descriptorPath), "/proc/self/fd/%d", fd);
    // RTLD_NOW binds the library's undefined symbols during this call, so a missing one fails here
    // and not at a first use later. RTLD_LOCAL keeps its exports from satisfying symbols of
    // libraries loaded afterwards.
    mHandle = dlopen (descriptorPath, RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr)
    {
        // dlerror clears the message as it returns it, so a second call would give null; hence the
        // single call and the stored pointer.
        const char* error = dlerror();
        LogRefusal (mPath, error != nullptr ? error : "the dynamic loader refused it");
        // mDescriptor is still -1 and the destructor returns early without a handle, so this is
        // the last chance to close it.
        close (fd);
        return;
    }
    // The dynamic loader knows the library by that descriptor's name: while
    // the library is loaded the number must not name another file, or a
    // later load through it would be given this library again.
    mDescriptor = fd;
}

// A missing export is not an error here: the object still counts as loaded, and just the wrapper
// that needs that entry answers -1.
void DeviceControlClientInterface::Resolve()
{
    ResolveEntry (mHandle, "VTDI_FindDevices", mFindDevices);
    ResolveEntry (mHandle, "VTDI_FindRemoteDevices", mFindRemoteDevices);
    ResolveEntry (mHandle, "VTDI_ConnectDevice", mConnectDevice);
    ResolveEntry (mHandle, "VTDI_RequestParamRanges", mRequestParamRanges);
    ResolveEntry (mHandle, "VTDI_RequestParamValues", mRequestParamValues);
    ResolveEntry (mHandle, "VTDI_GetParamRanges", mGetParamRanges);
    ResolveEntry (mHandle, "VTDI_GetParamValues", mGetParamValues);
    ResolveEntry (mHandle, "VTDI_GetParamValue", mGetParamValue);
    ResolveEntry (mHandle, "VTDI_SetParamValue", mSetParamValue);
    ResolveEntry (mHandle, "VTDI_SetParamValues", mSetParamValues);
    ResolveEntry (mHandle, "VTDI_DisconnectDevice", mDisconnectDevice);
    ResolveEntry (mHandle, "VTDI_IsDeviceConnected", mIsDeviceConnected);
    ResolveEntry (mHandle, "VTDI_GetDeviceInfo", mGetDeviceInfo);
    ResolveEntry (mHandle, "VTDI_ReleaseAll", mReleaseAll);
}

int DeviceControlClientInterface::FindDevices (const GUID* filter, std::uint32_t filterCount, Variant* found)
{
    return mFindDevices != nullptr ? mFindDevices (filter, filterCount, found) : -1;
}

int DeviceControlClientInterface::FindRemoteDevices (const GUID* filter, std::uint32_t filterCount, Variant* found,
                                                     bool oneShot)
{
    return mFindRemoteDevices != nullptr ? mFindRemoteDevices (filter, filterCount, found, oneShot) : -1;
}

int DeviceControlClientInterface::ConnectDevice (const Variant* device, VTDIUpdateCallback callback, void* context)
{
    return mConnectDevice != nullptr ? mConnectDevice (device, callback, context) : -1;
}

int DeviceControlClientInterface::RequestParamRanges (const Variant* device, const ParamRanges* ranges)
{
    return mRequestParamRanges != nullptr ? mRequestParamRanges (device, ranges) : -1;
}

int DeviceControlClientInterface::RequestParamValues (const Variant* device, const ParamDescriptors* descriptors)
{
    return mRequestParamValues != nullptr ? mRequestParamValues (device, descriptors) : -1;
}

int DeviceControlClientInterface::RequestParamValue (const Variant* device, const ParamDescriptor& descriptor)
{
    if (mRequestParamValues == nullptr)
        return -1;
    // The list lives in this call's frame, so the pointer handed to the library is good only until
    // the call returns.
    ParamDescriptors list;
    list.SetFromArray (&descriptor, 1);
    return mRequestParamValues (device, &list);
}

int DeviceControlClientInterface::GetParamRanges (const Variant* device, ParamRanges* ranges, std::uint32_t reserved)
{
    return mGetParamRanges != nullptr ? mGetParamRanges (device, ranges, reserved) : -1;
}

int DeviceControlClientInterface::GetParamValues (const Variant* device, const ParamDescriptors* descriptors,
                                                  ParamValues* values)
{
    return mGetParamValues != nullptr ? mGetParamValues (device, descriptors, values) : -1;
}

int DeviceControlClientInterface::GetParamValue (const Variant* device, const ParamDescriptor* descriptor,
                                                 Variant* value)
{
    return mGetParamValue != nullptr ? mGetParamValue (device, descriptor, value) : -1;
}

int DeviceControlClientInterface::SetParamValue (const Variant* device, const ParamDescriptor* descriptor,
                                                 const Variant* value)
{
    return mSetParamValue != nullptr ? mSetParamValue (device, descriptor, value) : -1;
}

int DeviceControlClientInterface::SetParamValues (const Variant* device, const ParamValues* values)
{
    return mSetParamValues != nullptr ? mSetParamValues (device, values) : -1;
}

bool DeviceControlClientInterface::IsDeviceConnected (const Variant* device)
{
    // A missing entry must become false here; the -1 that the other wrappers return would convert
    // to true.
    return mIsDeviceConnected != nullptr && mIsDeviceConnected (device) == 0;
}

int DeviceControlClientInterface::DisconnectDevice (const Variant* device)
{
    return mDisconnectDevice != nullptr ? mDisconnectDevice (device) : -1;
}

int DeviceControlClientInterface::GetDeviceInfo (const Variant* device, DeviceInfo* info)
{
    return mGetDeviceInfo != nullptr ? mGetDeviceInfo (device, info) : -1;
}

} // namespace KZ
