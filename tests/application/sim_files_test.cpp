// A report file is written whole and only over nothing or a regular file:
// whatever else holds the name (a FIFO, a socket, a link, a folder) stays as
// it was, and no temporary file is left beside it either way.

#include "App/SimFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// name -> type and size of every entry of a folder.
std::map<std::string, std::pair<mode_t, off_t>> Listing (const std::string& folder)
{
    // Keyed by name, so two listings compare equal whatever order readdir returns. Permissions and
    // contents are not recorded, which is why the tests also compare what Read returns.
    std::map<std::string, std::pair<mode_t, off_t>> entries;
    DIR* dir = ::opendir (folder.c_str());
    // A folder that can't be opened looks the same as an empty one, so callers must know that it
    // exists.
    if (dir == nullptr)
        return entries;
    while (const dirent* entry = ::readdir (dir))
    {
        const std::string name = entry->d_name;
        struct stat info;
        // lstat describes a link itself, not what it points to, so a link replaced by a regular
        // file shows as a change of type. A folder's size is set to 0 because it depends on the
        // file system.
        if (name != "." && name != ".." && ::lstat ((folder + "/" + name).c_str(), &info) == 0)
            entries[name] = { info.st_mode & S_IFMT, S_ISDIR (info.st_mode) ? 0 : info.st_size };
    }
    ::closedir (dir);
    return entries;
}

std::string Read (const std::string& path)
{
    std::string text;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang the test. With it the open
    // succeeds and the first read reports the end, giving an empty text. A socket can't be opened
    // this way and also gives an empty text.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char buffer[256];
    for (ssize_t n; fd >= 0 && (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, static_cast<std::size_t> (n));
    if (fd >= 0)
        ::close (fd);
    return text;
}

void WriteText (const std::string& path, const std::string& text)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE (fd, 0) << path;
    ASSERT_EQ (::write (fd, text.data(), text.size()), static_cast<ssize_t> (text.size()));
    ::close (fd);
}

class SimFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/kz_files_XXXXXX";
        ASSERT_NE (::mkdtemp (dir), nullptr);
        mDir = dir;
    }

    // rm removes links themselves and does not follow them, so the link to /dev/null leaves the
    // device alone.
    void TearDown() override { ASSERT_EQ (std::system (("rm -rf '" + mDir + "'").c_str()), 0); }

    std::string mDir;
};

struct TargetCase
{
    const char* name;
    std::function<void (const std::string& target)> make;  // what holds the name before
    // The expected return value, which also selects the checks made afterwards: new content for
    // true, an untouched folder for false.
    bool written;
};

TEST_F (SimFilesTest, OnlyNothingOrARegularFileIsReplaced)
{
    const TargetCase cases[] = {
        { "nothing", [] (const std::string&) {}, true },
        { "a regular file", [] (const std::string& t) { WriteText (t, "old and longer"); }, true },
        { "a FIFO", [] (const std::string& t) { ASSERT_EQ (::mkfifo (t.c_str(), 0600), 0); }, false },
        { "a socket",
          [] (const std::string& t) {
              const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
              // Zeroed first because std::string::copy adds no terminator. The strict length check
              // below leaves room for at least one zero after the path.
              sockaddr_un address {};
              address.sun_family = AF_UNIX;
              ASSERT_LT (t.size(), sizeof (address.sun_path));
              t.copy (address.sun_path, t.size());
              // Binding creates the name in the folder, and closing the descriptor does not remove
              // it, so the socket is still there when the write is tried.
              ASSERT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
              ::close (fd);
          },
          false },
        { "a link to a device", [] (const std::string& t) { ASSERT_EQ (::symlink ("/dev/null", t.c_str()), 0); }, false },
        { "a link to a file",
          [] (const std::string& t) {
              // The linked file lies in the same folder, so the listing would show a change of its
              // size, and Read, which follows the link, a change of its text.
              WriteText (t + "-file", "linked");
              ASSERT_EQ (::symlink ((t + "-file").c_str(), t.c_str()), 0);
          },
          false },
        { "an empty folder", [] (const std::string& t) { ASSERT_EQ (::mkdir (t.c_str(), 0755), 0); }, false },
        { "a folder", [] (const std::string& t) {
              ASSERT_EQ (::mkdir (t.c_str(), 0755), 0);
              WriteText (t + "/inside", "kept");
          },
          false },
    };
    const std::string text = "{ \"report\": 1 }\n";
    int index = 0;
    for (const auto& c : cases)
    {
        // Short names: a socket's path has a small limit.
        const std::string folder = mDir + "/" + std::to_string (index++);
        // A folder per case keeps a leftover of one case out of the listings of the next.
        ASSERT_EQ (::mkdir (folder.c_str(), 0755), 0);
        const std::string target = folder + "/t";
        c.make (target);
        const auto before = Listing (folder);
        const std::string contentBefore = Read (target);

        EXPECT_EQ (KZ::Sim::WriteFileWhole (target, text.data(), text.size()), c.written) << c.name;

        auto after = Listing (folder);
        if (c.written)
        {
            EXPECT_EQ (Read (target), text) << c.name;
            EXPECT_EQ (after["t"], std::make_pair (static_cast<mode_t> (S_IFREG), static_cast<off_t> (text.size()))) << c.name;
            // The target was checked above, so it is taken out of both listings. Whatever still
            // differs, such as a temporary file left behind, fails the comparison.
            after.erase ("t");
            auto expected = before;
            expected.erase ("t");
            EXPECT_EQ (after, expected) << c.name << ": something beside the target changed";
        }
        else
        {
            EXPECT_EQ (after, before) << c.name << ": the folder changed";
            EXPECT_EQ (Read (target), contentBefore) << c.name;
        }
    }
}

TEST_F (SimFilesTest, AFolderThatIsNotThereIsAFailure)
{
    const std::string text = "x";
    EXPECT_FALSE (KZ::Sim::WriteFileWhole (mDir + "/missing/t", text.data(), text.size()));
    // A path ending in a slash names no file, so the write must fail although the folder exists.
    EXPECT_FALSE (KZ::Sim::WriteFileWhole (mDir + "/", text.data(), text.size()));
    EXPECT_TRUE (Listing (mDir).empty());
}

TEST_F (SimFilesTest, WhatTheRunOwnsIsNeverAReportsPlace)
{
    const std::string run = mDir + "/run";
    // Parents come before their children, since mkdir makes one level at a time.
    for (const char* folder : { "/run", "/run/screenshots", "/run/board", "/run/board/var", "/outside" })
        ASSERT_EQ (::mkdir ((mDir + folder).c_str(), 0755), 0) << folder;
    ASSERT_EQ (::symlink ((run + "/board/var").c_str(), (mDir + "/outside/var-link").c_str()), 0);
    ASSERT_EQ (::symlink (run.c_str(), (mDir + "/outside/run-link").c_str()), 0);
    struct Case
    {
        std::string path;
        bool owned;
    };
    // Ownership goes by whole path components after "..", "." and links are resolved: "board" is
    // owned but "boardroom.json" is not, and "control" is owned directly in the run folder but not
    // under screenshots.
    const Case cases[] = {
        { run + "/control", true },
        { run + "/app.log", true },
        { run + "/board", true },
        { run + "/board/var/AppSettings.ini", true },
        { run + "/board/root/.config/UserSettings.ini", true }, // its folder not yet made
        { run + "/screenshots/../board/var/x", true },
        { run + "/./control", true },
        { mDir + "/outside/var-link/AppSettings.ini", true },
        { mDir + "/outside/run-link/app.log", true },
        { run + "/state.json", false },
        { run + "/screenshots/control", false },
        { run + "/control.json", false },
        { run + "/boardroom.json", false },
        { mDir + "/outside/app.log", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ (c.owned, KZ::Sim::IsOwnedByRun (run, c.path)) << c.path;
}

} // namespace
