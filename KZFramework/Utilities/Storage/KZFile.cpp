/*
 * Opens, reads, writes, sizes and deletes disk files through a C stream laid over a POSIX
 * descriptor, and adds static helpers for path text, directories and checksums. Open builds the
 * stream and puts it in a counted holder; copies of a File point to that holder, so they share the
 * read and write position too. Read and Write fetch the handle, position the stream through
 * PrepareTransfer and then call fread or fwrite. Close ends the stream and applies delete-on-close
 * only when the last share goes.
 */
#include "Utilities/Storage/KZFile.h"

#include "ObjectBase/Assertion.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/StringArray.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace KZ
{

namespace
{

// The reflected CRC-32 table (polynomial 0xEDB88320).
constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t c = i;
        // Eight steps run one byte value through the polynomial, lowest bit first. For i = 128,
        // seven plain shifts bring c down to 1 and the eighth step makes table[128] equal to
        // 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Carries the running value from piece to piece, so a file fed in parts gives the same sum as one
// fed whole. The starting value and the final inversion are left to ComputeCRC.
std::uint32_t UpdateCrc (std::uint32_t crc, const unsigned char* bytes, int count)
{
    for (int i = 0; i < count; ++i)
        crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// status may be read only after a true result, which is why the callers test this first in their
// && chain. stat follows symbolic links: a link to a regular file counts as a file, a dangling
// link as missing.
bool StatOf (const StringT& path, struct stat& status)
{
    return ::stat (path.GetCString(), &status) == 0;
}

void MakeDirectory (const char* path)
{
    // Errors are ignored: the caller checks the end result.
    ::mkdir (path, 0777);
}

} // namespace

//==============================================================================

File::File() : mFlags (FILE_READ) {}

File::File (const StringT& path, const StringT& fileName, int flags) : mFlags (FILE_READ)
{
    // Inside a constructor the virtual call reaches File's own Open, not an override in a derived
    // class.
    Open (path, fileName, flags);
}

File::File (const File& other)
    : mStream (other.mStream), mFileName (other.mFileName), mFullPath (other.mFullPath), mFlags (other.mFlags)
{
}

File& File::operator= (const File& other)
{
    if (this != &other)
    {
        // Must come before the members are overwritten: Close needs the old flags and the old path
        // to remove a delete-on-close file.
        Close();
        mStream = other.mStream;
        mFileName = other.mFileName;
        mFullPath = other.mFullPath;
        mFlags = other.mFlags;
    }
    return *this;
}

File::~File()
{
    Close();
}

FILE* File::GetHandle() const
{
    return mStream.IsNull() ? nullptr : **mStream;
}

KZRESULT File::Open (const StringT& path, const StringT& fileName, int flags)
{
    if (! mStream.IsNull())
        return KZ_S_FALSE;

    if (fileName.IsEmpty())
    {
        if (path.IsEmpty())
            KZ_THROW_RUNTIME_ERROR ("invalid pathname");
        mFullPath = path;
    }
    else
    {
        mFileName = fileName;
        mFullPath = path.IsEmpty() ? fileName : path + StringT ("/") + fileName;
    }
    // Path and flags are stored before the open is tried, so they stay set even when it fails.
    mFlags = flags;

    const bool writing = (flags & FILE_WRITE) != 0;
    const bool creating = (flags & FILE_CREATE) != 0;
    // The mode has to allow what fdopen asks for below: "r+" needs a descriptor that can both read
    // and write, so O_WRONLY would not do.
    int access = writing ? O_RDWR : O_RDONLY;
    if (creating)
        access |= O_CREAT;
    // POSIX leaves O_EXCL without O_CREAT undefined, so the exclusive flag counts only together
    // with FILE_CREATE.
    if (creating && (flags & FILE_EXCLUSIVE) != 0)
        access |= O_EXCL;

    // O_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
    const int descriptor = ::open (mFullPath.GetCString(), access | O_CLOEXEC, 0664);
    if (descriptor < 0)
        return KZ_E_FAIL;

    // The stream can do what the descriptor can: a writable file is also
    // readable (fdopen never truncates).
    FILE* stream = ::fdopen (descriptor, writing ? "r+" : "r");
    // A failed fdopen does not take over the descriptor, which would leak if it were not closed
    // here.
    if (stream == nullptr)
    {
        ::close (descriptor);
        return KZ_E_FAIL;
    }

    RCPtr<LHolder<FILE*>> holder (new LHolder<FILE*>());
    holder->Set (stream);
    mStream = holder;
    return KZ_OK;
}

KZRESULT File::Close()
{
    if (mStream.IsNull())
        return KZ_OK;

    // A copy still holding the stream keeps it open.
    if (mStream->GetRefCount() == 1)
    {
        if (FILE* stream = **mStream)
            std::fclose (stream);
        mStream->Set (nullptr);
        if ((mFlags & FILE_DELETE_ON_CLOSE) != 0)
            ::unlink (mFullPath.GetCString());
    }
    mStream = nullptr;
    return KZ_OK;
}

bool File::PrepareTransfer (FILE* stream, int offset) const
{
    if (offset != -1)
        return std::fseek (stream, offset, SEEK_SET) == 0;
    // Switching between reading and writing needs a positioning call; one
    // that stays where it is does.
    if ((mFlags & FILE_WRITE) != 0)
        std::fseek (stream, 0, SEEK_CUR);
    return true;
}

int File::Read (void* buffer, int count, int offset)
{
    FILE* stream = GetHandle();
    if (stream == nullptr || buffer == nullptr || count <= 0)
        return 0;
    if (! PrepareTransfer (stream, offset))
        KZ_THROW_RUNTIME_ERROR ("lseek");
    return static_cast<int> (std::fread (buffer, 1, static_cast<std::size_t> (count), stream));
}

int File::Write (const void* data, int count, int offset)
{
    // Tested before the handle, so a File without FILE_WRITE throws even when closed, while a
    // closed one with the flag returns 0.
    if ((mFlags & FILE_WRITE) == 0)
        KZ_THROW_RUNTIME_ERROR ("file is read only");
    FILE* stream = GetHandle();
    if (stream == nullptr || data == nullptr || count <= 0)
        return 0;
    if (! PrepareTransfer (stream, offset))
        KZ_THROW_RUNTIME_ERROR ("lseek");
    return static_cast<int> (std::fwrite (data, 1, static_cast<std::size_t> (count), stream));
}

int File::Seek (int offset, int origin)
{
    FILE* stream = GetHandle();
    if (stream == nullptr)
        return -1;
    return std::fseek (stream, offset, origin) == 0 ? 0 : -1;
}

int File::GetEOF() const
{
    FILE* stream = GetHandle();
    if (stream == nullptr)
        return 0;
    // Written bytes still in the stream's buffer count.
    if ((mFlags & FILE_WRITE) != 0)
        std::fflush (stream);
    struct stat status;
    if (::fstat (::fileno (stream), &status) != 0)
        KZ_THROW_RUNTIME_ERROR ("GetEOF");
    // Only the low 32 bits survive: a file of 4294967301 bytes reports 5.
    return static_cast<int> (static_cast<std::uint32_t> (status.st_size));
}

int File::SetEOF (int length)
{
    if ((mFlags & FILE_WRITE) == 0)
        KZ_THROW_RUNTIME_ERROR ("file is read only");
    FILE* stream = GetHandle();
    if (stream == nullptr)
        KZ_THROW_RUNTIME_ERROR ("ftruncate");
    // Bytes still buffered would otherwise be written after the cut and could lengthen the file
    // again.
    std::fflush (stream);
    if (::ftruncate (::fileno (stream), length) != 0)
        KZ_THROW_RUNTIME_ERROR ("ftruncate");
    return 0;
}

//==============================================================================
// Paths

int File::Exists (const StringT& path)
{
    struct stat status;
    return StatOf (path, status) ? 1 : 0;
}

int File::IsDirectory (const StringT& path)
{
    struct stat status;
    return StatOf (path, status) && S_ISDIR (status.st_mode) ? 1 : 0;
}

int File::IsFile (const StringT& path)
{
    struct stat status;
    return StatOf (path, status) && S_ISREG (status.st_mode) ? 1 : 0;
}

KZRESULT File::CreateDirectory (const StringT& path)
{
    if (IsDirectory (path))
        return 1;

    MakeDirectory (path.GetCString());
    // Every prefix ending before a separator, from the second character on,
    // so that a leading separator is never a prefix of its own.
    const int length = path.GetLength();
    // mkdir makes one level at a time, so parents must come before children. For "/a/b/c" the loop
    // makes "/a" (i = 2) and "/a/b" (i = 4), and the call after it makes the last level.
    for (int i = 1; i < length; ++i)
    {
        const char c = path.GetCString()[i];
        if (c == '/' || c == '\\')
            MakeDirectory (path.Mid (0, i).GetCString());
    }
    MakeDirectory (path.GetCString());
    return Exists (path) ? KZ_OK : KZ_E_FAIL;
}

KZRESULT File::DeleteFile (const StringT& path)
{
    // The check limits removal to regular files. For a link to one, unlink removes the link and
    // leaves its target.
    if (! IsFile (path))
        return KZ_E_FAIL;
    return ::unlink (path.GetCString()) == 0 ? KZ_OK : KZ_E_FAIL;
}

KZRESULT File::Delete (const StringT& path)
{
    if (IsDirectory (path))
        KZ_THROW_DOMAIN_ERROR ("Not Implemented");
    return DeleteFile (path);
}

void File::GetDirectoryContents (const StringT&, StringArrayT&)
{
    KZ_THROW_DOMAIN_ERROR ("Not Implemented");
}

StringT File::GetFileName (const StringT& path)
{
    // The later of the two separators wins: in "a\b/c" they sit at 1 and 3, so the result is "c".
    const int separator = std::max (path.ReverseFind ('/'), path.ReverseFind ('\\'));
    if (separator < 0 || separator == path.GetLength() - 1)
        return path;
    return path.SubstringFrom (separator + 1);
}

StringT File::GetExtension (const StringT& path)
{
    const int dot = path.ReverseFind ('.');
    if (dot < 0 || dot == path.GetLength() - 1)
        return path;
    return path.SubstringFrom (dot + 1);
}

StringT File::RemoveExtension (const StringT& path)
{
    const int dot = path.ReverseFind ('.');
    // A dot at position 0 starts the name, so ".profile" stays whole, while "a.tar.gz" becomes
    // "a.tar".
    if (dot <= 0)
        return path;
    return path.Mid (0, dot);
}

StringT File::GetDirectory (const StringT& path)
{
    const int slash = path.ReverseFind ('/');
    if (slash < 0)
        return path;
    return path.Mid (0, slash);
}

StringT File::FindFile (const StringT& path, const StringArrayT& directories)
{
    if (IsFile (path))
        return path;
    // Only the last part of path is searched for: "skins/a.png" with the directory "res" is tried
    // as "res/a.png". Earlier directories win.
    const StringT name = GetFileName (path);
    for (std::uint32_t i = 0; i < directories.GetCount(); ++i)
    {
        const StringT candidate = directories.GetAtConst (i) + StringT ("/") + name;
        if (IsFile (candidate))
            return candidate;
    }
    return StringT();
}

StringT File::MakeValidFileName (const StringT& text)
{
    // Nothing, "." and ".." name no file of their own: made safe like the
    // other unsafe names, a '_' per character (one for nothing).
    if (text.IsEmpty())
        return StringT ("_");
    if (text == "." || text == "..")
        return StringT (text.GetLength() == 1 ? "_" : "__");
    StringT valid (text);
    valid.ReplaceChars ("\\/:*?\"<>|&;,^()", '_');
    return valid;
}

KZRESULT File::ComputeCRC (const StringT& path, std::uint32_t& crc)
{
    // On the early returns below the destructor closes the stream, and crc keeps the caller's
    // value.
    File file;
    if (path.IsEmpty() || file.Open (path, StringT(), FILE_READ) != KZ_OK)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }

    constexpr int kPieceSize = 4096;
    BufferT<1, 0, 8, unsigned char*> piece (kPieceSize);
    if (piece.GetSize() != kPieceSize)
        return KZ_E_FAIL;

    // Starting with all ones and inverting at the end is part of this CRC-32; an empty file
    // therefore yields 0.
    std::uint32_t sum = 0xFFFFFFFFu;
    for (;;)
    {
        const int count = file.Read (piece.GetData(), kPieceSize, -1);
        sum = UpdateCrc (sum, piece.GetTypedData(), count);
        // fread returns fewer bytes than asked only at the end or on an error. A file of exactly
        // 4096 bytes takes a second read, which returns 0 and leaves the sum unchanged.
        if (count < kPieceSize)
            break;
    }
    // A short read is the end only when it is not an error (a directory
    // opens, but cannot be read): the checksum of part of the bytes would
    // pass for the file's.
    if (std::ferror (file.GetHandle()) != 0)
        return KZ_E_FAIL;
    crc = ~sum;
    file.Close();
    return KZ_OK;
}

} // namespace KZ
