/*
 * Exercises KZ::File against real files on disk: opening, positioned reads and writes, length
 * changes, stream sharing between copies, path queries, name handling and checksums. The fixture
 * supplies a scratch directory, in which MakeFile plants content through std::ofstream, so the
 * class under test does not write its own input. Results are checked through File itself and, with
 * ContentOf and PathExists, directly in the file system. Calls expected to throw run inside
 * ExceptionTextOf, and the start of the text it returns is compared.
 */
#include "Utilities/Storage/KZFile.h"
#include "Utilities/Storage/StringArray.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// Every test works in a directory of its own under the system's temporary
// directory, removed afterwards.
class FileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* base = std::getenv ("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp.
        std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/kzfile-XXXXXX";
        // mkdtemp overwrites the six X in place, so it needs a writable buffer; the copied range
        // has no terminator, hence the zero added next.
        std::vector<char> buffer (pattern.begin(), pattern.end());
        buffer.push_back (0);
        // On failure this returns from SetUp before mDirectory is set, and GoogleTest then skips
        // the test body.
        ASSERT_NE (nullptr, ::mkdtemp (buffer.data()));
        mDirectory = buffer.data();
    }

    void TearDown() override
    {
        // Still empty when mkdtemp failed; there is nothing to remove then.
        if (! mDirectory.empty())
            std::filesystem::remove_all (mDirectory);
    }

    std::string PathOf (const std::string& name) const { return mDirectory + "/" + name; }

    // Replaces a file of the same name, but creates no parent directories and does not report a
    // failed write. The unnamed stream dies at the end of its statement, so the content is flushed
    // and closed before the path is returned.
    std::string MakeFile (const std::string& name, const std::string& content) const
    {
        const std::string path = PathOf (name);
        std::ofstream (path, std::ios::binary) << content;
        return path;
    }

    // Reads through a stream of its own and so sees only what has reached the file: close a File
    // that wrote before calling this. A missing file gives an empty string.
    static std::string ContentOf (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    }

    static bool PathExists (const std::string& path)
    {
        struct stat status;
        return ::stat (path.c_str(), &status) == 0;
    }

    // Has no slash added at its end; PathOf puts one in before the name.
    std::string mDirectory;
};

// Makes a single Read call and cuts the buffer to the count it returned. A negative result becomes
// 0, so a failed read and the end of the file both give an empty string. An offset of -1 continues
// at the current position.
std::string ReadAll (File& file, int count, int offset = -1)
{
    std::string data (static_cast<std::size_t> (count), '\0');
    const int read = file.Read (&data[0], count, offset);
    data.resize (static_cast<std::size_t> (std::max (read, 0)));
    return data;
}

// A bitwise CRC-32 (no table), to check the table-driven one against.
std::uint32_t BitwiseCrc (const std::string& data)
{
    // Starting with all ones and inverting at the end makes the checksum of no data ~0xFFFFFFFF,
    // which is 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data)
    {
        crc ^= byte;
        // 0u - (crc & 1) is 0xFFFFFFFF when the low bit is 1 and 0 otherwise, so the polynomial is
        // mixed in only when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

} // namespace

TEST_F (FileTest, OpensByDirectoryAndNameOrByFullPath)
{
    MakeFile ("Skins.xml", "<skins/>");
    File byName;
    EXPECT_EQ (KZ_OK, byName.Open (StringT (mDirectory.c_str()), StringT ("Skins.xml"), FILE_READ));
    EXPECT_EQ (PathOf ("Skins.xml"), byName.GetFullPath().GetCString());
    EXPECT_EQ (std::string ("Skins.xml"), byName.GetName().GetCString());
    EXPECT_EQ ("<skins/>", ReadAll (byName, 100));

    // With the whole path in the first argument the name stays empty; it is not split off the
    // path.
    File byPath (StringT (PathOf ("Skins.xml").c_str()), StringT(), FILE_READ);
    ASSERT_TRUE (byPath.IsOpen());
    EXPECT_EQ (8, byPath.GetEOF());
    EXPECT_TRUE (byPath.GetName().IsEmpty());

    // Opening an open file changes nothing.
    FILE* stream = byPath.GetHandle();
    // Both the path and the mode differ from the open file's, so a reopening would show in the
    // handle or the path.
    EXPECT_EQ (1, byPath.Open (StringT (mDirectory.c_str()), StringT ("other"), FILE_WRITE));
    EXPECT_EQ (stream, byPath.GetHandle());
    EXPECT_EQ (PathOf ("Skins.xml"), byPath.GetFullPath().GetCString());

    for (int flags : { FILE_READ, FILE_WRITE | FILE_CREATE })
    {
        File unnamed;
        const std::string text = ExceptionTextOf ([&unnamed, flags] { unnamed.Open (StringT(), StringT(), flags); });
        EXPECT_TRUE (StartsWith (text, "Runtime Error : invalid pathname : ")) << text;
        EXPECT_NE (std::string::npos, text.find ("KZFile")) << text;
    }
}

TEST_F (FileTest, OpenFailuresLeaveTheFileClosed)
{
    File missing;
    // FILE_WRITE without FILE_CREATE does not bring a missing file into being, as the PathExists
    // check below confirms.
    EXPECT_EQ (KZ_E_FAIL, missing.Open (StringT (PathOf ("missing").c_str()), StringT(), FILE_READ | FILE_WRITE));
    EXPECT_EQ (0, missing.GetEOF());
    EXPECT_EQ (nullptr, missing.GetHandle());
    EXPECT_EQ (0, missing.Read (nullptr, 0));
    EXPECT_FALSE (PathExists (PathOf ("missing")));
    // The flags of the attempt stay.
    EXPECT_EQ (FILE_READ | FILE_WRITE, missing.GetFlags());

    const std::string existing = MakeFile ("existing", "keep me");
    File exclusive;
    EXPECT_EQ (KZ_E_FAIL, exclusive.Open (StringT (existing.c_str()), StringT(), FILE_WRITE | FILE_CREATE | FILE_EXCLUSIVE));
    EXPECT_FALSE (exclusive.IsOpen());

    // Without FILE_EXCLUSIVE the file is opened and nothing is cut.
    File shared (StringT (existing.c_str()), StringT(), FILE_WRITE | FILE_CREATE);
    ASSERT_TRUE (shared.IsOpen());
    EXPECT_EQ (7, shared.GetEOF());
    shared.Close();
    EXPECT_EQ ("keep me", ContentOf (existing));

    // The same flags that failed on the existing file succeed where the name is free.
    File created (StringT (PathOf ("new").c_str()), StringT(), FILE_WRITE | FILE_CREATE | FILE_EXCLUSIVE);
    EXPECT_TRUE (created.IsOpen());
    EXPECT_TRUE (PathExists (PathOf ("new")));
}

TEST_F (FileTest, ReadsAtOffsetsAndContinues)
{
    std::string content;
    // Neighbouring bytes differ, so a read that starts a little off is noticed: offset 100 holds
    // 'W', 110 holds 'G' and 190 holds 'I'.
    for (int i = 0; i < 200; ++i)
        content.push_back (static_cast<char> ('A' + i % 26));
    const std::string path = MakeFile ("data", content);

    File file (StringT (path.c_str()), StringT());
    EXPECT_EQ (content.substr (0, 10), ReadAll (file, 10, 0));
    EXPECT_EQ (content.substr (100, 10), ReadAll (file, 10, 100));
    // The read before covered 100 to 109, so -1 goes on at 110.
    EXPECT_EQ (content.substr (110, 5), ReadAll (file, 5, -1));
    EXPECT_EQ (content.substr (190), ReadAll (file, 50, 190)); // short at the end

    EXPECT_EQ (0, file.Seek (5, SEEK_SET));
    EXPECT_EQ (content.substr (5, 3), ReadAll (file, 3));
    // Two before the end of 200 bytes is 198; ten are asked for and two come back.
    EXPECT_EQ (0, file.Seek (-2, SEEK_END));
    EXPECT_EQ (content.substr (198), ReadAll (file, 10));
    // Seek reports an impossible position by its return value, whereas Read throws for the bad
    // offset below. Of the negative offsets only -1 has the meaning "continue"; -5 is passed on as
    // a position and refused.
    EXPECT_EQ (-1, file.Seek (-1, SEEK_SET));

    const std::string text = ExceptionTextOf ([&file] { ReadAll (file, 1, -5); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error : lseek : ")) << text;
}

TEST_F (FileTest, ALargeFileIsReadInOneCall)
{
    // More than 16 bits can count: a length cut to 16 bits would come out as 70000 - 65536 = 4464.
    const std::string content (70000, 'z');
    const std::string path = MakeFile ("large", content);
    File file (StringT (path.c_str()), StringT());
    EXPECT_EQ (70000, file.GetEOF());
    EXPECT_EQ (content, ReadAll (file, 70000));
}

TEST_F (FileTest, WritesNeedTheWriteFlag)
{
    const std::string path = MakeFile ("readonly", "original");
    File reader (StringT (path.c_str()), StringT(), FILE_READ);
    // Either action would change the file if it got through, which the content check after Close
    // would show.
    for (const auto& action : std::vector<std::function<void()>> {
             [&reader] { reader.Write ("x", 1, 0); }, [&reader] { reader.SetEOF (0); } })
    {
        const std::string text = ExceptionTextOf (action);
        EXPECT_TRUE (StartsWith (text, "Runtime Error : file is read only : ")) << text;
    }
    reader.Close();
    EXPECT_EQ ("original", ContentOf (path));
}

TEST_F (FileTest, WritesReadsBackAndChangesTheLength)
{
    const std::string path = MakeFile ("rw", "0123456789");
    File file (StringT (path.c_str()), StringT(), FILE_WRITE);
    ASSERT_TRUE (file.IsOpen());

    // A writable file is readable through the same stream, also right after
    // a write; the size counts bytes not yet flushed.
    EXPECT_EQ (3, file.Write ("abc", 3, 2));
    EXPECT_EQ ("567", ReadAll (file, 3, 5));
    // The read before ended at 8, so XY lands on 8 and 9. C streams require a positioning call
    // between a read and a following write, even when the position is to stay the same, so -1 must
    // not simply skip the seek.
    EXPECT_EQ (2, file.Write ("XY", 2, -1));
    EXPECT_EQ ("", ReadAll (file, 1, -1)); // at the end now
    // The text goes from 0123456789 to 01abc56789, then 01abc567XY; writing at 10, its very end,
    // extends it to 14 bytes.
    EXPECT_EQ (4, file.Write ("tail", 4, 10));
    EXPECT_EQ (14, file.GetEOF());
    EXPECT_EQ ("01abc567XYtail", ReadAll (file, 100, 0));

    EXPECT_EQ (0, file.SetEOF (4));
    EXPECT_EQ (4, file.GetEOF());
    // Growing from 4 to 6 fills the gap with zero bytes and does not bring back the old ones.
    EXPECT_EQ (0, file.SetEOF (6));
    // The explicit length of 6 is needed, as a plain literal would end at the first zero byte.
    EXPECT_EQ (std::string ("01ab\0\0", 6), ReadAll (file, 100, 0));
    const std::string text = ExceptionTextOf ([&file] { file.SetEOF (-1); });
    EXPECT_TRUE (StartsWith (text, "Runtime Error : ftruncate : ")) << text;
    file.Close();
    EXPECT_EQ (std::string ("01ab\0\0", 6), ContentOf (path));
}

TEST_F (FileTest, CopiesShareTheStreamUntilTheLastCloses)
{
    const std::string path = MakeFile ("temporary", "shared data");
    // Held by pointer so that the test decides when each destructor runs.
    File* first = new File (StringT (path.c_str()), StringT(), FILE_READ | FILE_DELETE_ON_CLOSE);
    ASSERT_TRUE (first->IsOpen());
    File* second = new File (*first);
    EXPECT_EQ (first->GetHandle(), second->GetHandle());

    // Gives up only this object's share: the second copy keeps reading, and deletion on close has
    // to wait for it.
    EXPECT_EQ (0, first->Close());
    EXPECT_FALSE (first->IsOpen());
    EXPECT_EQ ("shared", ReadAll (*second, 6, 0));
    EXPECT_TRUE (PathExists (path));

    // Destroying a holder that has already closed must not release the stream a second time, or
    // the file would vanish here.
    delete first;
    EXPECT_TRUE (PathExists (path));
    delete second; // the last holder closes, and the file goes
    EXPECT_FALSE (PathExists (path));

    // Assignment gives up the previous stream first; self-assignment keeps it.
    const std::string other = MakeFile ("other", "o");
    File a (StringT (other.c_str()), StringT(), FILE_READ | FILE_DELETE_ON_CLOSE);
    File& alias = a;
    // This object is the only holder, so releasing the old stream before noticing that both sides
    // are the same would close and delete the file.
    a = alias;
    EXPECT_TRUE (a.IsOpen());
    // Assigning an empty File drops the last hold, which also triggers the deletion on close.
    a = File();
    EXPECT_FALSE (a.IsOpen());
    EXPECT_FALSE (PathExists (other));
}

TEST_F (FileTest, PathQueries)
{
    const std::string file = MakeFile ("plain", "x");
    EXPECT_EQ (1, File::Exists (StringT (file.c_str())));
    EXPECT_EQ (1, File::IsFile (StringT (file.c_str())));
    EXPECT_EQ (0, File::IsDirectory (StringT (file.c_str())));
    EXPECT_EQ (1, File::Exists (StringT (mDirectory.c_str())));
    EXPECT_EQ (0, File::IsFile (StringT (mDirectory.c_str())));
    EXPECT_EQ (1, File::IsDirectory (StringT (mDirectory.c_str())));
    EXPECT_EQ (0, File::Exists (StringT (PathOf ("none").c_str())));
    EXPECT_EQ (0, File::IsFile (StringT (PathOf ("none").c_str())));
}

TEST_F (FileTest, CreateDirectoryMakesEveryParent)
{
    const StringT deep (PathOf ("a/b/c").c_str());
    EXPECT_EQ (KZ_OK, File::CreateDirectory (deep));
    EXPECT_EQ (1, File::IsDirectory (StringT (PathOf ("a").c_str())));
    EXPECT_EQ (1, File::IsDirectory (StringT (PathOf ("a/b").c_str())));
    EXPECT_EQ (1, File::IsDirectory (deep));
    // An already existing directory is told apart from a newly made one by the result 1.
    EXPECT_EQ (1, File::CreateDirectory (deep));
    // The caller's path must keep its full text through both calls.
    EXPECT_EQ (std::string (PathOf ("a/b/c")), deep.GetCString());

    // Below a regular file nothing can be made.
    MakeFile ("blocker", "");
    EXPECT_EQ (KZ_E_FAIL, File::CreateDirectory (StringT (PathOf ("blocker/sub").c_str())));
}

TEST_F (FileTest, DeletingFilesAndRefusingDirectories)
{
    const std::string path = MakeFile ("victim", "x");
    EXPECT_EQ (KZ_OK, File::DeleteFile (StringT (path.c_str())));
    EXPECT_FALSE (PathExists (path));
    EXPECT_EQ (KZ_E_FAIL, File::DeleteFile (StringT (path.c_str())));
    // DeleteFile turns a directory down with a return value; Delete, below, throws for the same
    // path.
    EXPECT_EQ (KZ_E_FAIL, File::DeleteFile (StringT (mDirectory.c_str())));

    const std::string again = MakeFile ("again", "x");
    EXPECT_EQ (KZ_OK, File::Delete (StringT (again.c_str())));
    EXPECT_FALSE (PathExists (again));

    const std::string refused = ExceptionTextOf ([this] { File::Delete (StringT (mDirectory.c_str())); });
    EXPECT_TRUE (StartsWith (refused, "Domain Error : Not Implemented : ")) << refused;
    EXPECT_TRUE (PathExists (mDirectory));

    StringArrayT contents;
    const std::string listing = ExceptionTextOf ([this, &contents] {
        File::GetDirectoryContents (StringT (mDirectory.c_str()), contents);
    });
    EXPECT_TRUE (StartsWith (listing, "Domain Error : Not Implemented : ")) << listing;
}

// Works on text alone, so it needs no fixture and none of these paths has to exist.
TEST (FilePath, SplittingAndCleaningNames)
{
    struct Case
    {
        const char* path;
        const char* fileName;
        const char* extension;
        const char* withoutExtension;
        const char* directory;
    };
    // The file name follows the last slash or backslash, but GetDirectory cuts at a forward slash
    // only: a/b\c.txt gives c.txt and a. Where a part would be empty or its separator is missing,
    // the whole input comes back, as for README, the extension of "name." and the file name of
    // "dir/". RemoveExtension likewise leaves .profile whole, since cutting at its dot would leave
    // nothing.
    const Case cases[] = {
        { "/dir/file.txt", "file.txt", "txt", "/dir/file", "/dir" },
        { "a\\b/c.txt", "c.txt", "txt", "a\\b/c", "a\\b" },
        { "a/b\\c.txt", "c.txt", "txt", "a/b\\c", "a" },
        { "dir/", "dir/", "dir/", "dir/", "dir" },
        { "archive.tar.gz", "archive.tar.gz", "gz", "archive.tar", "archive.tar.gz" },
        { "README", "README", "README", "README", "README" },
        { ".profile", ".profile", "profile", ".profile", ".profile" },
        { "name.", "name.", "name.", "name", "name." },
        { "", "", "", "", "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.path);
        const StringT path (c.path);
        EXPECT_EQ (std::string (c.fileName), File::GetFileName (path).GetCString());
        EXPECT_EQ (std::string (c.extension), File::GetExtension (path).GetCString());
        EXPECT_EQ (std::string (c.withoutExtension), File::RemoveExtension (path).GetCString());
        EXPECT_EQ (std::string (c.directory), File::GetDirectory (path).GetCString());
    }

    EXPECT_EQ (std::string ("a_b_c_d"), File::MakeValidFileName (StringT ("a/b:c*d")).GetCString());
    // Fifteen unsafe characters give fifteen underscores: runs are not merged, and the length
    // stays the same.
    EXPECT_EQ (std::string ("_______________ok"),
               File::MakeValidFileName (StringT ("\\/:*?\"<>|&;,^()ok")).GetCString());
    EXPECT_EQ (std::string ("Kept-name_1.txt"), File::MakeValidFileName (StringT ("Kept-name_1.txt")).GetCString());

    // Names that are no file of their own (nothing, this directory, the
    // parent) become underscores like any unsafe character; other dotted
    // names stay.
    const struct
    {
        const char* text;
        const char* valid;
    } special[] = { { "", "_" }, { ".", "_" }, { "..", "__" }, { "...", "..." }, { ".hidden", ".hidden" }, { "a..", "a.." } };
    for (const auto& c : special)
        EXPECT_EQ (std::string (c.valid), File::MakeValidFileName (StringT (c.text)).GetCString()) << c.text;
}

TEST_F (FileTest, FindFileLooksInTheDirectoriesInOrder)
{
    // The directories must exist before MakeFile puts files into them.
    File::CreateDirectory (StringT (PathOf ("one").c_str()));
    File::CreateDirectory (StringT (PathOf ("two").c_str()));
    File::CreateDirectory (StringT (PathOf ("three").c_str()));
    MakeFile ("two/Skins.xml", "2");
    MakeFile ("three/Skins.xml", "3");
    File::CreateDirectory (StringT (PathOf ("one/Skins.xml").c_str())); // a directory does not count

    StringArrayT directories;
    // The order of adding is the order of the search.
    for (const char* name : { "one", "two", "three" })
        directories.Add (StringT (PathOf (name).c_str()));

    // The path does not exist as given, so its last part, Skins.xml, is tried in the listed
    // directories. The entry in "one" is a directory and is passed over, and "two" wins over
    // "three".
    EXPECT_EQ (PathOf ("two/Skins.xml"), File::FindFile (StringT ("elsewhere/Skins.xml"), directories).GetCString());
    const std::string direct = PathOf ("three/Skins.xml");
    // A path that exists as given is returned unchanged, although "two" comes earlier in the list.
    EXPECT_EQ (direct, File::FindFile (StringT (direct.c_str()), directories).GetCString());
    EXPECT_TRUE (File::FindFile (StringT ("Missing.xml"), directories).IsEmpty());
}

TEST_F (FileTest, ComputeCrcIsTheZipChecksum)
{
    std::uint32_t crc = 0;
    EXPECT_EQ (KZ_OK, File::ComputeCRC (StringT (MakeFile ("check", "123456789").c_str()), crc));
    // The well-known check value of CRC-32 for the digits 1 to 9.
    EXPECT_EQ (0xCBF43926u, crc);

    EXPECT_EQ (KZ_OK, File::ComputeCRC (StringT (MakeFile ("empty", "").c_str()), crc));
    EXPECT_EQ (0u, crc);

    // Whole pieces (the last read is empty), and a piece and a bit.
    for (std::size_t size : { std::size_t (4096), std::size_t (8192), std::size_t (4097), std::size_t (10000) })
    {
        std::string content (size, '\0');
        // 7 is odd, so the bytes run through all 256 values before repeating, including zero and
        // those above 127, where a signed char would go wrong as a table index.
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char> ((i * 7 + 3) & 0xFF);
        // The sizes do not only rise; MakeFile truncates, so nothing of the 8192 bytes is left
        // behind the 4097.
        EXPECT_EQ (KZ_OK, File::ComputeCRC (StringT (MakeFile ("sized", content).c_str()), crc));
        EXPECT_EQ (BitwiseCrc (content), crc) << size;
    }

    // A recognisable value, to show that a failed call leaves the result untouched.
    crc = 123;
    const std::string reported = CapturedStderrOf ([this, &crc] {
        EXPECT_EQ (KZ_E_FAIL, File::ComputeCRC (StringT (PathOf ("missing").c_str()), crc));
    });
    // Failing to open the file also reports an assertion on stderr, and the call still returns
    // normally with its error code.
    EXPECT_TRUE (IsAssertionFrom (reported, "KZFile.cpp")) << reported;
    EXPECT_EQ (123u, crc);
}

TEST_F (FileTest, ComputeCrcFailsWhenTheFileCannotBeRead)
{
    // A directory opens for reading, but every read of it fails.
    const std::string directory = PathOf ("folder");
    ASSERT_EQ (KZ_OK, File::CreateDirectory (StringT (directory.c_str())));
    std::uint32_t crc = 123;
    // A failed read must not pass for the end of the file, which would yield KZ_OK and the
    // checksum of no data, 0.
    EXPECT_EQ (KZ_E_FAIL, File::ComputeCRC (StringT (directory.c_str()), crc));
    EXPECT_EQ (123u, crc);
}
