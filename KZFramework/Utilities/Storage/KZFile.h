#pragma once

#include "Defs/KZResult.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/ValueBoxes.h"

#include <cstdint>
#include <cstdio>

namespace KZ
{

class StringArrayT;

// Open flags of File (any combination). No flag truncates: opening for
// writing keeps the content, which File::SetEOF can cut.
constexpr int FILE_READ = 0x10000;             // the default; reading is always possible
constexpr int FILE_WRITE = 0x20000;            // read and write; Write and SetEOF need it
constexpr int FILE_EXCLUSIVE = 0x40000;        // with FILE_CREATE: fail when the file exists
constexpr int FILE_CREATE = 0x80000;           // create when missing (mode 0664 under the umask)
constexpr int FILE_DELETE_ON_CLOSE = 0x100000; // removed when the stream is closed

//==============================================================================
// A file opened by path and used through a C stream. Copies share the open
// stream; each copy's Close gives up its own share, and the last one closes
// the stream (and removes the file with FILE_DELETE_ON_CLOSE). A closed File
// keeps the path and flags of its last Open.
//
// Exceptions (Runtime Error unless said): Open with no path and no file name
// "invalid pathname"; Write and SetEOF without FILE_WRITE "file is read only";
// a failed positioning "lseek"; a failed size query "GetEOF"; a failed length
// change "ftruncate"; Delete of a directory and GetDirectoryContents are a
// Domain Error "Not Implemented".
class File
{
public:
    File();
    // Opens at once; the result of Open is not kept (see GetHandle).
    File (const StringT& path, const StringT& fileName, int flags = FILE_READ);
    File (const File& other);
    // Gives up this File's share of its stream first; self-assignment keeps it.
    File& operator= (const File& other);
    virtual ~File();

    // 1 when a stream is open already (nothing changes), 0 when opened,
    // KZ_E_FAIL when the file cannot be opened. A non-empty file name is
    // joined to path with "/" (an empty path: the file name alone).
    virtual KZRESULT Open (const StringT& path, const StringT& fileName, int flags);
    // Always 0.
    virtual KZRESULT Close();
    // offset -1: at the current position; otherwise from that byte of the
    // file. Returns the bytes transferred (fewer at the end of the file).
    virtual int Read (void* buffer, int count, int offset = -1);
    virtual int Write (const void* data, int count, int offset = -1);
    // origin: SEEK_SET, SEEK_CUR or SEEK_END. 0, or -1 on failure.
    virtual int Seek (int offset, int origin);

    // The file's size (low 32 bits); 0 when closed.
    int GetEOF() const;
    // Cuts or extends (with zeros) the file to length bytes; 0.
    int SetEOF (int length);
    FILE* GetHandle() const;
    bool IsOpen() const { return GetHandle() != nullptr; }

    const StringT& GetFullPath() const { return mFullPath; }
    const StringT& GetName() const { return mFileName; }
    int GetFlags() const { return mFlags; }

    // 1 or 0.
    static int Exists (const StringT& path);
    static int IsDirectory (const StringT& path);
    static int IsFile (const StringT& path);
    // Creates the directory and every missing parent: 1 when it was a
    // directory already, 0 when it exists afterwards, else KZ_E_FAIL.
    static KZRESULT CreateDirectory (const StringT& path);
    // Removes a regular file: 0, or KZ_E_FAIL (not a regular file, or failed).
    static KZRESULT DeleteFile (const StringT& path);
    static KZRESULT Delete (const StringT& path);
    static void GetDirectoryContents (const StringT& path, StringArrayT& contents);

    // After the last '/' or '\'; the whole text without one or when it ends in one.
    static StringT GetFileName (const StringT& path);
    // After the last '.'; the whole text without one or when it ends in one.
    static StringT GetExtension (const StringT& path);
    // Before the last '.'; the whole text without one or when it starts with it.
    static StringT RemoveExtension (const StringT& path);
    // Before the last '/'; the whole text without one.
    static StringT GetDirectory (const StringT& path);
    // path when it names a regular file, else the first directory + "/" +
    // its file name that does; empty when none does.
    static StringT FindFile (const StringT& path, const StringArrayT& directories);
    // Every character that is unsafe in a file name becomes '_'; "", "." and
    // ".." become "_", "_" and "__".
    static StringT MakeValidFileName (const StringT& text);
    // The CRC-32 of zlib and PKZIP of the whole file: 0, or KZ_E_FAIL when it
    // cannot be opened.
    static KZRESULT ComputeCRC (const StringT& path, std::uint32_t& crc);

private:
    // Positions the stream for a transfer at offset (-1: where it is); false
    // when that fails.
    bool PrepareTransfer (FILE* stream, int offset) const;

    RCPtr<LHolder<FILE*>> mStream;
    StringT mFileName;
    StringT mFullPath;
    int mFlags;
};

} // namespace KZ
