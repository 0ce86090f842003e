#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{

// Identifies one open settings file; null means none. Valid from the Open
// that returned it until the file is closed.
typedef void* IniFileHandle;

//==============================================================================
// Settings files: XML property lists read and written by key through a
// handle. Each open file is one tree in memory; only Open (which loads) and
// the saving operations touch the disk. Keys are paths into a dict named
// after the file's section ("1.0.0" becomes "1_0_0"): "Levels[2]" is the
// third item of the array Levels, "A.B" member B of dict A; names match
// without regard to letter case.
//
// Results: 0 success, 1 (Open only) already open, -1 failure, -3 unknown
// handle. Reading a missing key succeeds and leaves the caller's default.
// All calls come from one thread (the message thread).
class IIniFileManager
{
public:
    virtual std::int32_t Initialize (const StringT& text) = 0;
    // Saves every changed file (newest first), then closes them all.
    virtual std::int32_t CloseAll() = 0;
    // A file that is missing or does not parse opens empty, holding only
    // the application name; it is written at the first save after a change.
    virtual std::int32_t Open (const StringT& path, const StringT& section, const StringT& applicationName,
                               IniFileHandle& handle) = 0;
    // Writes the file when it changed; -1 (changes kept) when it cannot be written.
    virtual std::int32_t Save (IniFileHandle handle) = 0;
    // 1 when the key leads to a node, else 0 (also for an unknown handle).
    virtual std::int32_t KeyExists (IniFileHandle handle, const StringT& key) = 0;
    // With save set, Save first; its result is returned. The file is closed
    // either way: a failed save is logged with the path.
    virtual std::int32_t Close (IniFileHandle handle, bool save) = 0;
    // Integers give their value, reals truncate toward zero, booleans 0 or 1,
    // anything else 0.
    virtual std::int32_t GetInt (IniFileHandle handle, const StringT& key, std::int32_t defaultValue,
                                 std::int32_t& value) = 0;
    virtual std::int32_t SetInt (IniFileHandle handle, const StringT& key, std::int32_t value) = 0;
    // Strings and data give their text, anything else the empty text.
    virtual std::int32_t GetString (IniFileHandle handle, const StringT& key, StringT defaultValue, StringT& value) = 0;
    virtual std::int32_t SetString (IniFileHandle handle, const StringT& key, StringT value) = 0;
    // The members of a dict or the items of an array (0 for other values);
    // -1 when the key leads nowhere.
    virtual std::int32_t GetChildCount (IniFileHandle handle, const StringT& key, std::int32_t& count) = 0;
    virtual std::int32_t GetChildKey (IniFileHandle handle, const StringT& key, std::int32_t index, StringT& text) = 0;
    virtual std::int32_t GetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t& count) = 0;
    // Makes the key an array of exactly count items; new items are empty strings.
    virtual std::int32_t SetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t count) = 0;
    virtual std::int32_t GetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index, StringT& text) = 0;
    // Grows the array to index + 1 items first when needed.
    virtual std::int32_t SetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index, StringT value) = 0;
    virtual std::int32_t RemoveArrayItem (IniFileHandle handle, const StringT& key, std::int32_t index) = 0;

protected:
    // Never deleted through the interface.
    ~IIniFileManager() = default;
};

//==============================================================================
// The implementation: holds the open files. Destroying it frees every file
// without saving.
class CIniFileManagerProxy : public IIniFileManager
{
public:
    CIniFileManagerProxy();
    virtual ~CIniFileManagerProxy();

    CIniFileManagerProxy (const CIniFileManagerProxy&) = delete;
    CIniFileManagerProxy& operator= (const CIniFileManagerProxy&) = delete;

    std::int32_t Initialize (const StringT& text) override;
    std::int32_t CloseAll() override;
    std::int32_t Open (const StringT& path, const StringT& section, const StringT& applicationName,
                       IniFileHandle& handle) override;
    std::int32_t Save (IniFileHandle handle) override;
    std::int32_t KeyExists (IniFileHandle handle, const StringT& key) override;
    std::int32_t Close (IniFileHandle handle, bool save) override;
    std::int32_t GetInt (IniFileHandle handle, const StringT& key, std::int32_t defaultValue, std::int32_t& value) override;
    std::int32_t SetInt (IniFileHandle handle, const StringT& key, std::int32_t value) override;
    std::int32_t GetString (IniFileHandle handle, const StringT& key, StringT defaultValue, StringT& value) override;
    std::int32_t SetString (IniFileHandle handle, const StringT& key, StringT value) override;
    std::int32_t GetChildCount (IniFileHandle handle, const StringT& key, std::int32_t& count) override;
    std::int32_t GetChildKey (IniFileHandle handle, const StringT& key, std::int32_t index, StringT& text) override;
    std::int32_t GetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t& count) override;
    std::int32_t SetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t count) override;
    std::int32_t GetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index, StringT& text) override;
    std::int32_t SetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index, StringT value) override;
    std::int32_t RemoveArrayItem (IniFileHandle handle, const StringT& key, std::int32_t index) override;

    class MemberData;

private:
    MemberData* mData;
};

//==============================================================================
// The reference-counted object the application owns; forwards every
// operation to the implementation it creates.
class LIniFileManager : public IIniFileManager, public virtual LRefCountedObject
{
public:
    LIniFileManager();
    ~LIniFileManager() override;

    std::int32_t Initialize (const StringT& text) override;
    std::int32_t CloseAll() override;
    std::int32_t Open (const StringT& path, const StringT& section, const StringT& applicationName,
                       IniFileHandle& handle) override;
    std::int32_t Save (IniFileHandle handle) override;
    std::int32_t KeyExists (IniFileHandle handle, const StringT& key) override;
    std::int32_t Close (IniFileHandle handle, bool save) override;
    std::int32_t GetInt (IniFileHandle handle, const StringT& key, std::int32_t defaultValue, std::int32_t& value) override;
    std::int32_t SetInt (IniFileHandle handle, const StringT& key, std::int32_t value) override;
    std::int32_t GetString (IniFileHandle handle, const StringT& key, StringT defaultValue, StringT& value) override;
    std::int32_t SetString (IniFileHandle handle, const StringT& key, StringT value) override;
    std::int32_t GetChildCount (IniFileHandle handle, const StringT& key, std::int32_t& count) override;
    std::int32_t GetChildKey (IniFileHandle handle, const StringT& key, std::int32_t index, StringT& text) override;
    std::int32_t GetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t& count) override;
    std::int32_t SetArrayCount (IniFileHandle handle, const StringT& key, std::int32_t count) override;
    std::int32_t GetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index, StringT& text) override;
    std::int32_t SetArrayString (IniFileHandle handle, const StringT& key, std::int32_t index, StringT value) override;
    std::int32_t RemoveArrayItem (IniFileHandle handle, const StringT& key, std::int32_t index) override;

private:
    IIniFileManager* mImplementation;
};

} // namespace KZ
