// The loader of the device-control client library: where it loads from,
// what it refuses, and its pass-through wrappers.

#include "DeviceCommunicationInterface.h"

#include "ParamsTestHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace KZ;
using namespace KZTest;

namespace
{

const char* const kRefusal = "DeviceControlClientInterface: cannot load";

// Every wrapper of a loader without library: -1 (false for the connected test).
void ExpectEveryCallFails (DeviceControlClientInterface& client)
{
    Variant device;
    Variant value;
    ParamDescriptor descriptor;
    ParamRanges ranges;
    ParamDescriptors descriptors;
    ParamValues values;
    DeviceInfo info;
    EXPECT_EQ (-1, client.FindDevices (nullptr, 0, &value));
    EXPECT_EQ (-1, client.FindRemoteDevices (nullptr, 0, &value, true));
    EXPECT_EQ (-1, client.ConnectDevice (&device, &LDeviceCommunicationInterface::OnDeviceUpdate, nullptr));
    EXPECT_EQ (-1, client.RequestParamRanges (&device, &ranges));
    EXPECT_EQ (-1, client.RequestParamValues (&device, &descriptors));
    EXPECT_EQ (-1, client.RequestParamValue (&device, descriptor));
    EXPECT_EQ (-1, client.GetParamRanges (&device, &ranges, 0));
    EXPECT_EQ (-1, client.GetParamValues (&device, &descriptors, &values));
    EXPECT_EQ (-1, client.GetParamValue (&device, &descriptor, &value));
    EXPECT_EQ (-1, client.SetParamValue (&device, &descriptor, &value));
    EXPECT_EQ (-1, client.SetParamValues (&device, &values));
    EXPECT_EQ (-1, client.DisconnectDevice (&device));
    EXPECT_EQ (-1, client.GetDeviceInfo (&device, &info));
    EXPECT_FALSE (client.IsDeviceConnected (&device));
}

} // namespace

TEST (ClientLibraryLoader, LoadsTheLibraryBesideTheExecutable)
{
    SimulatedClient simulated;
    ASSERT_TRUE (simulated.IsOpen());

    const std::string expected =
        std::filesystem::read_symlink ("/proc/self/exe").parent_path().string() + "/DeviceControlClient.dylib";
    EXPECT_EQ (expected, DeviceControlClientInterface::GetDefaultLibraryPath());
    {
        DeviceControlClientInterface client;
        ASSERT_TRUE (client.IsLoaded());
        EXPECT_EQ (expected, client.GetLibraryPath());

        // Every entry point reaches the library.
        Variant device;
        Variant found;
        DeviceInfo info;
        EXPECT_EQ (0, client.FindRemoteDevices (nullptr, 0, &found, true));
        EXPECT_EQ (1u, found.GetPackedCount());
        EXPECT_EQ (0, client.FindDevices (nullptr, 0, &found));
        EXPECT_EQ (0, client.GetDeviceInfo (&device, &info));
        EXPECT_EQ (1, info.available);
        EXPECT_FALSE (client.IsDeviceConnected (&device));
        EXPECT_EQ (0, client.ConnectDevice (&device, &LDeviceCommunicationInterface::OnDeviceUpdate, nullptr));
        EXPECT_TRUE (client.IsDeviceConnected (&device));
        EXPECT_EQ (1, simulated.IsConnected());

        // One descriptor goes out as a one-item list through the list call.
        EXPECT_EQ (0, client.RequestParamValue (&device, Descriptor (-9)));
        EXPECT_EQ (1, simulated.GetCallCount ("VTDI_RequestParamValues"));

        ParamRanges ranges;
        EXPECT_EQ (0, client.GetParamRanges (&device, &ranges, 0));
        ParamRange range;
        EXPECT_EQ (0, GetAt (ranges, 0, range));
        EXPECT_EQ (53, range.count);
        EXPECT_EQ (0, client.DisconnectDevice (&device));
        EXPECT_EQ (0, simulated.GetCallCount ("VTDI_ReleaseAll"));
    }
    // The loader's end releases the library.
    EXPECT_EQ (1, simulated.GetCallCount ("VTDI_ReleaseAll"));
}

// Loaders of two different libraries alive at once each reach their own:
// the checked file is mapped through its descriptor, whose name the dynamic
// loader matches, so it stays open until the library is unloaded.
TEST (ClientLibraryLoader, TwoDifferentLibrariesLoadedOneAfterTheOther)
{
    SimulatedClient simulated;
    const std::string other =
        std::filesystem::read_symlink ("/proc/self/exe").parent_path().string() + "/OtherClient.dylib";
    auto first = std::make_unique<DeviceControlClientInterface>();
    ASSERT_TRUE (first->IsLoaded());
    std::unique_ptr<DeviceControlClientInterface> second;
    second = std::make_unique<DeviceControlClientInterface> (other.c_str());
    ASSERT_TRUE (second->IsLoaded());

    Variant found;
    EXPECT_EQ (0, first->FindDevices (nullptr, 0, &found));
    EXPECT_EQ (77, second->FindDevices (nullptr, 0, &found)) << "the second loader reached the first library";

    // After the first goes, a third loader of the first library is its own.
    first.reset();
    DeviceControlClientInterface third;
    ASSERT_TRUE (third.IsLoaded());
    EXPECT_EQ (0, third.FindDevices (nullptr, 0, &found));
    EXPECT_EQ (77, second->FindDevices (nullptr, 0, &found));
}

TEST (ClientLibraryLoader, RefusesWhatIsNotASafeLibraryFile)
{
    const std::string good = DeviceControlClientInterface::GetDefaultLibraryPath();
    TemporaryDirectory directory;

    const std::string asDirectory = directory / "dir";
    std::filesystem::create_directory (asDirectory);
    std::filesystem::create_directory (asDirectory + "/DeviceControlClient.dylib");

    auto copyWithMode = [&] (const char* name, mode_t mode) {
        const std::string path = directory / name;
        std::filesystem::copy_file (good, path);
        chmod (path.c_str(), mode);
        return path;
    };
    const std::string groupWritable = copyWithMode ("group.dylib", 0775);
    const std::string otherWritable = copyWithMode ("other.dylib", 0757);
    const std::string safeCopy = copyWithMode ("safe.dylib", 0755);

    struct Case
    {
        const char* what;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        { "missing", directory / "DeviceControlClient.dylib", "No such file or directory" },
        { "a directory", asDirectory + "/DeviceControlClient.dylib", "not a regular file" },
        { "writable by group", groupWritable, "writable by group or others" },
        { "writable by others", otherWritable, "writable by group or others" },
        { "relative", "DeviceControlClient.dylib", "not an absolute path" },
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<DeviceControlClientInterface> client;
        const std::string written = CapturedStderrOf ([&] { client.reset (new DeviceControlClientInterface (c.path.c_str())); });
        EXPECT_FALSE (client->IsLoaded()) << c.what;
        EXPECT_EQ (1, CountOccurrences (written, kRefusal)) << c.what << ": " << written;
        EXPECT_NE (std::string::npos, written.find (c.reason)) << c.what << ": " << written;
        EXPECT_NE (std::string::npos, written.find (c.path)) << c.what;
        // Nothing else is logged by the calls that then fail.
        const std::string later = CapturedStderrOf ([&] { ExpectEveryCallFails (*client); });
        EXPECT_EQ ("", later) << c.what;
    }

    // The control case: the same bytes with safe permissions load.
    DeviceControlClientInterface client (safeCopy.c_str());
    EXPECT_TRUE (client.IsLoaded());
    Variant found;
    EXPECT_EQ (0, client.FindRemoteDevices (nullptr, 0, &found, true));
}

// A pipe at the library's path must be refused, not wait for a writer: the
// application would never finish starting.
TEST (ClientLibraryLoader, RefusesAPipeWithoutWaitingForAWriter)
{
    TemporaryDirectory directory;
    const std::string path = directory / "DeviceControlClient.dylib";
    ASSERT_EQ (0, mkfifo (path.c_str(), 0644));

    std::string written;
    bool loaded = true;
    std::packaged_task<void()> load ([&] {
        written = CapturedStderrOf ([&] { loaded = DeviceControlClientInterface (path.c_str()).IsLoaded(); });
    });
    std::future<void> done = load.get_future();
    std::thread loader (std::move (load));

    const bool returned = done.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    if (! returned)
    {
        // Let the blocked open go on, so that the test ends.
        const int writer = open (path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close (writer);
    }
    loader.join();

    EXPECT_TRUE (returned) << "the loader waited for a writer on a pipe";
    EXPECT_FALSE (loaded);
    EXPECT_NE (std::string::npos, written.find ("not a regular file")) << written;
}

// A library file that another unprivileged user owns can be rewritten by
// that user: it is refused like a group-writable one.
TEST (ClientLibraryLoader, RefusesALibraryOwnedByAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";

    TemporaryDirectory directory;
    const std::string path = directory / "DeviceControlClient.dylib";
    std::filesystem::copy_file (DeviceControlClientInterface::GetDefaultLibraryPath(), path);
    ASSERT_EQ (0, chmod (path.c_str(), 0755));
    ASSERT_EQ (0, chown (path.c_str(), 65534, 65534));

    std::unique_ptr<DeviceControlClientInterface> client;
    const std::string written = CapturedStderrOf ([&] { client.reset (new DeviceControlClientInterface (path.c_str())); });
    EXPECT_FALSE (client->IsLoaded());
    EXPECT_EQ (1, CountOccurrences (written, kRefusal)) << written;
    EXPECT_NE (std::string::npos, written.find ("owned by another user")) << written;

    // Given back to root, the same file loads.
    ASSERT_EQ (0, chown (path.c_str(), 0, 0));
    DeviceControlClientInterface owned (path.c_str());
    EXPECT_TRUE (owned.IsLoaded());
}

TEST (ClientLibraryLoader, DefaultDirectoryCanBeMovedForTheSimulation)
{
    TemporaryDirectory directory;
    {
        LibraryDirectoryScope scope (directory.GetPath());
        EXPECT_EQ (directory / "DeviceControlClient.dylib", DeviceControlClientInterface::GetDefaultLibraryPath());
        DeviceControlClientInterface client;
        EXPECT_FALSE (client.IsLoaded());
    }
    EXPECT_NE (directory / "DeviceControlClient.dylib", DeviceControlClientInterface::GetDefaultLibraryPath());
}

TEST (ClientLibraryLoader, ALoaderWithoutLibraryReleasesNothing)
{
    SimulatedClient simulated;
    TemporaryDirectory directory;
    {
        const std::string path = directory / "DeviceControlClient.dylib";
        DeviceControlClientInterface client (path.c_str());
        ExpectEveryCallFails (client);
    }
    EXPECT_EQ (0, simulated.GetCallCount ("VTDI_ReleaseAll"));
    EXPECT_EQ (0, simulated.GetCallCount ("VTDI_FindRemoteDevices"));
}

namespace
{

struct ResetOnUpdate
{
    SimulatedClient* simulated = nullptr;
    std::atomic<int> calls { 0 };

    static void Callback (void* context, void*, const ParamValues*)
    {
        auto* self = static_cast<ResetOnUpdate*> (context);
        ++self->calls;
        self->simulated->Reset();
    }
};

std::size_t ThreadCount()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        (void) entry;
        ++count;
    }
    return count;
}

} // namespace

// A reset of the simulated side from inside its own update callback: the
// delivery thread that ran the callback ends once the callback returns,
// instead of living on beside the next one.
TEST (SimulatedClientLibrary, AResetFromTheUpdateCallbackEndsTheDeliveryThread)
{
    SimulatedClient simulated;
    DeviceControlClientInterface client;
    ASSERT_TRUE (client.IsLoaded());
    // A sanitizer's runtime may start a helper thread with the process's
    // first thread: it is there before counting.
    std::thread ([] {}).join();
    const std::size_t before = ThreadCount();

    ResetOnUpdate state;
    state.simulated = &simulated;
    Variant device;
    ASSERT_EQ (0, client.ConnectDevice (&device, &ResetOnUpdate::Callback, &state));
    EXPECT_EQ (0, simulated.DeviceChange (5, Int8 (3)));

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while ((state.calls.load() == 0 || ThreadCount() != before) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_EQ (1, state.calls.load());
    EXPECT_EQ (before, ThreadCount()) << "the delivery thread outlived the reset";
    EXPECT_EQ (0, simulated.IsConnected());
}
