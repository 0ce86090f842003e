/*
 * Builds parameter records and value lists for the tests, and gives them control of the simulated
 * device library, the loader's directory, temporary directories and timed waits. Descriptor feeds
 * Value, whose records ValuesOf packs into a list and Decode unpacks again. SimulatedClient opens
 * the library by the loader's own default path and binds its control functions to fields, so a
 * test can change the device and then use WaitUntil to see the effect arrive from another thread.
 * The scope classes undo their change on destruction, so they must outlive whatever depends on it.
 */
#pragma once

#include "DeviceControlClientInterface.h"
#include "ParamContainers.h"
#include "SimulatedDeviceControl.h"

#include "StorageTestHelpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KZTest
{

// The cast selects the 8-bit form of Variant, so value should lie within -128 to 127; anything
// beyond would not survive the narrowing.
inline KZ::Variant Int8 (int value)
{
    return KZ::Variant (static_cast<std::int8_t> (value));
}

inline KZ::Variant Int32 (std::int32_t value)
{
    return KZ::Variant (value);
}

// Takes a signed id so that tests can write device ids as negative numbers. The cast wraps them:
// -2 becomes 0xFFFFFFFE.
inline KZ::ParamDescriptor Descriptor (std::int32_t id, const KZ::Variant& qualifier = KZ::Variant())
{
    KZ::ParamDescriptor descriptor;
    descriptor.id = static_cast<std::uint32_t> (id);
    descriptor.qualifier = qualifier;
    return descriptor;
}

inline KZ::ParamValue Value (std::int32_t id, const KZ::Variant& value, const KZ::Variant& qualifier = KZ::Variant())
{
    KZ::ParamValue record;
    record.descriptor = Descriptor (id, qualifier);
    record.value = value;
    return record;
}

inline KZ::ParamValues ValuesOf (std::initializer_list<KZ::ParamValue> values)
{
    KZ::ParamValues list;
    list.SetFromArray (values.begin(), static_cast<std::uint32_t> (values.size()));
    return list;
}

// The items of a value list as records, in list order (decoding must work).
inline std::vector<KZ::ParamValue> Decode (const KZ::ParamValues& list)
{
    std::vector<KZ::ParamValue> records;
    for (std::uint32_t i = 0; i < list.GetPackedCount(); ++i)
    {
        KZ::ParamValue record;
        // A failed decode is recorded but does not stop the loop, and the record is still
        // appended, so the index in the result matches the index in the list.
        EXPECT_EQ (0, KZ::GetAt (list, i, record.value, record.descriptor.id, record.descriptor.qualifier));
        records.push_back (record);
    }
    return records;
}

// Polls condition every millisecond until it holds or ms have passed.
template <class Condition>
bool WaitUntil (Condition condition, unsigned ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    // The condition is tested before the clock, so it runs at least once even with ms at 0, and
    // once more after the last sleep. It is called repeatedly, so any side effect it has is
    // repeated too.
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

//==============================================================================
// The simulated client library beside the test executable, opened a second
// time by the test (the loader's open finds the same library, so both see
// one simulated remote side) to script that side. Reset on construction.
class SimulatedClient
{
public:
    // Pass false to open the library without disturbing the state that the simulated side already
    // has.
    explicit SimulatedClient (bool reset = true)
    {
        mPath = KZ::DeviceControlClientInterface::GetDefaultLibraryPath();
        mHandle = dlopen (mPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (mHandle == nullptr)
        {
            ADD_FAILURE() << "cannot open " << mPath << ": " << dlerror();
            // Leaves the function fields null, so nothing may be called through them unless
            // IsOpen() is true.
            return;
        }
        Resolve ("DCSim_Reset", Reset);
        Resolve ("DCSim_AddDevice", AddDevice);
        Resolve ("DCSim_RemoveDevice", RemoveDevice);
        Resolve ("DCSim_AddDeviceFromSearch", AddDeviceFromSearch);
        Resolve ("DCSim_SetSearchResult", SetSearchResult);
        Resolve ("DCSim_GetSearchCount", GetSearchCount);
        Resolve ("DCSim_SetConnectResult", SetConnectResult);
        Resolve ("DCSim_SetDeviceValue", SetDeviceValue);
        Resolve ("DCSim_GetDeviceValue", GetDeviceValue);
        Resolve ("DCSim_SendRawBatch", SendRawBatch);
        Resolve ("DCSim_WaitIdle", WaitIdle);
        Resolve ("DCSim_GetCallCount", GetCallCount);
        Resolve ("DCSim_IsConnected", IsConnected);
        if (reset)
            Reset();
    }

    ~SimulatedClient()
    {
        // Gives back only this object's reference; the loader keeps the library mapped while
        // another handle to it is open.
        if (mHandle != nullptr)
            dlclose (mHandle);
    }

    SimulatedClient (const SimulatedClient&) = delete;
    SimulatedClient& operator= (const SimulatedClient&) = delete;

    bool IsOpen() const { return mHandle != nullptr; }
    const std::string& GetPath() const { return mPath; }

    // A change made on the device (reported when an application is connected).
    int DeviceChange (std::int32_t id, const KZ::Variant& value) { return SetDeviceValue (id, &value); }

    // The result code is dropped, so if the read writes nothing the caller gets an empty value.
    KZ::Variant DeviceValue (std::int32_t id)
    {
        KZ::Variant value;
        GetDeviceValue (id, &value);
        return value;
    }

    // Fields rather than methods, yet called the same way, as in simulated.WaitIdle (10000).
    DCSim_ResetFunction Reset = nullptr;
    DCSim_AddDeviceFunction AddDevice = nullptr;
    DCSim_RemoveDeviceFunction RemoveDevice = nullptr;
    DCSim_AddDeviceFromSearchFunction AddDeviceFromSearch = nullptr;
    DCSim_SetSearchResultFunction SetSearchResult = nullptr;
    DCSim_GetSearchCountFunction GetSearchCount = nullptr;
    DCSim_SetConnectResultFunction SetConnectResult = nullptr;
    DCSim_SetDeviceValueFunction SetDeviceValue = nullptr;
    DCSim_GetDeviceValueFunction GetDeviceValue = nullptr;
    DCSim_SendRawBatchFunction SendRawBatch = nullptr;
    DCSim_WaitIdleFunction WaitIdle = nullptr;
    DCSim_GetCallCountFunction GetCallCount = nullptr;
    DCSim_IsConnectedFunction IsConnected = nullptr;

private:
    template <class Function>
    void Resolve (const char* name, Function& function)
    {
        // dlsym returns an untyped address and the cast takes its type from the field, so nothing
        // checks that the declared function type matches the exported one. The two must be kept in
        // step by hand.
        function = reinterpret_cast<Function> (dlsym (mHandle, name));
        if (function == nullptr)
            ADD_FAILURE() << name << " missing from " << mPath;
    }

    std::string mPath;
    void* mHandle = nullptr;
};

// Points the loader at a directory without the library, for the tests of
// the offline mode; restores the default afterwards.
class LibraryDirectoryScope
{
public:
    // The setting is static and no earlier directory is remembered, so scopes must not be nested:
    // the end of an inner one would also end the effect of the outer one.
    explicit LibraryDirectoryScope (const std::string& directory)
    {
        KZ::DeviceControlClientInterface::SetLibraryDirectory (directory);
    }
    ~LibraryDirectoryScope() { KZ::DeviceControlClientInterface::SetLibraryDirectory (std::string()); }
};

} // namespace KZTest

#include <filesystem>

namespace KZTest
{

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the scope.
class TemporaryDirectory
{
public:
    TemporaryDirectory()
    {
        // mkdtemp writes the unique name over the six X characters in place, so it needs a
        // writable string, and pattern holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "kz-params-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        else
            mPath = pattern;
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        // mPath is empty when the directory could not be created, and then there is nothing to
        // remove. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        if (! mPath.empty())
            std::filesystem::remove_all (mPath, ignored);
    }

    TemporaryDirectory (const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator= (const TemporaryDirectory&) = delete;

    const std::string& GetPath() const { return mPath; }
    std::string operator/ (const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// How often text occurs in written.
inline int CountOccurrences (const std::string& written, const std::string& text)
{
    int count = 0;
    // Continues after the whole match, so overlapping matches count once: "aa" occurs once in
    // "aaa". text must not be empty, or the position would not advance.
    for (std::size_t at = written.find (text); at != std::string::npos; at = written.find (text, at + text.size()))
        ++count;
    return count;
}

} // namespace KZTest
