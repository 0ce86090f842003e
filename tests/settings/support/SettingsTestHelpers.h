/*
 * Gives the settings tests parsed trees, written text, raw file bytes and a scratch directory.
 * Text goes in through ParseTree and comes out through WrittenText or DocumentText, while Document
 * wraps a hand-written body in the same header and footer, so expected and written text can be
 * compared as whole strings. Files are read and written in binary mode, so what a test compares is
 * what is on disk.
 */
#pragma once

#include "Settings/XNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <ftw.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KZTest
{

// A root owned by the test.
using Tree = std::unique_ptr<KZ::XNode>;

// The returned Tree owns the root. A refused document gives an empty Tree, so check it for null
// before following it.
inline Tree ParseTree (const std::string& text)
{
    return Tree (KZ::XNode::Parse (text.data(), text.size(), "test", nullptr));
}

// What Write puts into an output with these options.
inline std::string WrittenText (const KZ::XNode* root, std::uint16_t options)
{
    KZ::XNode::OutputBuffer out;
    EXPECT_EQ (KZ::XNode::Write (root, out, options), 0);
    // Nothing written may leave the pointer null, and a string must not be built from that.
    return out.data != nullptr ? std::string (out.data, out.used) : std::string();
}

inline std::string DocumentText (const KZ::XNode* root)
{
    return WrittenText (root, KZ::XNode::kWriteDocument);
}

// The three lines every saved settings file begins with.
inline const std::string& DocumentHeader()
{
    static const std::string header =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    return header;
}

inline std::string Document (const std::string& body)
{
    return DocumentHeader() + body + "</plist>\n";
}

inline std::string ReadFileBytes (const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool FileExists (const std::string& path)
{
    // stat follows links, so a link whose target is gone counts as missing.
    struct stat info;
    return stat (path.c_str(), &info) == 0;
}

inline std::string FixturePath (const std::string& name)
{
    return std::string (KZ_TEST_FIXTURES) + "/" + name;
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the test ends.
class TempDir
{
public:
    TempDir()
    {
        const char* base = std::getenv ("TMPDIR");
        std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/kz_settings_XXXXXX";
        // mkdtemp fills in the trailing X characters in place, so pattern holds the real path only
        // after this call.
        if (mkdtemp (pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        mPath = pattern;
    }

    ~TempDir()
    {
        // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
        // FTW_PHYS removes links themselves and does not follow them.
        nftw (mPath.c_str(), [] (const char* path, const struct stat*, int, struct FTW*) { return ::remove (path); },
              16, FTW_DEPTH | FTW_PHYS);
    }

    // A copy would delete the directory while the other object still uses it.
    TempDir (const TempDir&) = delete;
    TempDir& operator= (const TempDir&) = delete;

    std::string File (const std::string& name) const { return mPath + "/" + name; }
    const std::string& Path() const { return mPath; }

    // Names of the entries in the directory, sorted.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir (mPath.c_str()))
        {
            while (const dirent* entry = readdir (dir))
                if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                    names.push_back (entry->d_name);
            closedir (dir);
        }
        // readdir promises no order, so sorting makes listings comparable.
        std::sort (names.begin(), names.end());
        return names;
    }

private:
    std::string mPath;
};

} // namespace KZTest
