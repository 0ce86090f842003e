// Seeding a run directory's board tree, again and again: the seed's own
// files and links come back as they were, the board's state under var/ and
// whatever the seed lacks stay, tmp/ starts empty; nothing is written
// through a link, and a step that fails fails the seed.

#include "SimulatedBoard.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Gives the whole content of the file, and follows a link to its target. A file that can't be
// opened gives "", the same as an empty one, so the checks below compare with text that isn't
// empty.
std::string Read (const fs::path& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the missing parent directories first and replaces what the file held. The stream is a
// temporary: it is flushed and closed at the end of its statement, so the text is in the file
// before the next step reads or seeds it. A link at the path is written through to its target.
void Write (const fs::path& path, const std::string& text)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path) << text;
}

// Gives each test a small seed tree and a board path of its own under a fresh temporary directory,
// so no test sees what another left.
class BoardSeedTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X, so the pattern must be a writable array
        // and is copied to tmp only afterwards.
        char pattern[] = "/tmp/kz-seed-XXXXXX";
        ASSERT_NE (nullptr, ::mkdtemp (pattern));
        tmp = pattern;
        seed = tmp / "seed";
        // Only the path is set: neither run/ nor board/ exists yet, so the first seeding has to
        // make both.
        board = tmp / "run" / "board";
        Write (seed / "dev" / "sda", "disk");
        Write (seed / "sys" / "class" / "gpio" / "gpio7" / "value", "0\n");
        Write (seed / "var" / "lib" / "fw-env" / "environment", "boot=seed\n");
        Write (seed / "tmp" / ".keep", "");
        fs::create_directories (seed / "dev" / "disk" / "by-path");
        // The target is relative to the link's own directory: from dev/disk/by-path, ../../sda is
        // dev/sda of the tree the link stands in. Copied as a link, it therefore leads to the
        // board's sda, not the seed's.
        fs::create_symlink ("../../sda", seed / "dev" / "disk" / "by-path" / "usb-part1");
        fs::create_symlink ("gpio7", seed / "sys" / "class" / "gpio" / "led");
    }

    void TearDown() override
    {
        // With an error code, a removal that fails doesn't throw out of the teardown.
        std::error_code error;
        fs::remove_all (tmp, error);
    }

    fs::path tmp, seed, board;
};

TEST_F (BoardSeedTest, SeedingAgainReplacesTheSeedAndKeepsTheBoardState)
{
    ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string(), seed.string()));
    const fs::path link = board / "dev" / "disk" / "by-path" / "usb-part1";
    ASSERT_TRUE (fs::is_symlink (link));

    // What a run leaves behind.
    Write (board / "sys" / "class" / "gpio" / "gpio7" / "value", "1\n");
    Write (board / "var" / "lib" / "fw-env" / "environment", "boot=run\n");
    Write (board / "var" / "AppSettings.ini", "limits");
    Write (board / "root" / ".config" / "UserSettings.ini", "skin");
    // The seed's link becomes a real directory, so seeding again has to replace one kind of entry
    // by another.
    fs::remove (board / "sys" / "class" / "gpio" / "led");
    fs::create_directories (board / "sys" / "class" / "gpio" / "led");
    // A link turned to point out of the tree is replaced, never written through.
    const fs::path outside = tmp / "outside";
    Write (outside, "host file");
    // The name must be free first: create_symlink fails on a path that exists.
    fs::remove (board / "dev" / "sda");
    fs::create_symlink (outside, board / "dev" / "sda");

    // Start 2 meets the changes made above; start 3 meets the tree that start 2 left, and must
    // give the same result.
    for (int start = 2; start <= 3; ++start)
    {
        SCOPED_TRACE (start);
        ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string(), seed.string()));
        EXPECT_TRUE (fs::is_symlink (link));
        EXPECT_EQ (fs::path ("../../sda"), fs::read_symlink (link));
        // Read through the link, so this also shows that the board's sda has the seed's content
        // again.
        EXPECT_EQ ("disk", Read (link));
        EXPECT_FALSE (fs::is_symlink (board / "dev" / "sda"));
        EXPECT_EQ ("host file", Read (outside));
        EXPECT_TRUE (fs::is_symlink (board / "sys" / "class" / "gpio" / "led"));
        EXPECT_EQ ("0\n", Read (board / "sys" / "class" / "gpio" / "gpio7" / "value"));
        EXPECT_EQ ("boot=run\n", Read (board / "var" / "lib" / "fw-env" / "environment"));
        EXPECT_EQ ("limits", Read (board / "var" / "AppSettings.ini"));
        EXPECT_EQ ("skin", Read (board / "root" / ".config" / "UserSettings.ini"));
    }
}

TEST_F (BoardSeedTest, ALinkInPlaceOfTheBoardIsReplacedNotWrittenThrough)
{
    const fs::path elsewhere = tmp / "elsewhere";
    fs::create_directories (elsewhere);
    // create_symlink makes no directories, so the link's parent run/ has to be there first.
    fs::create_directories (board.parent_path());
    fs::create_symlink (elsewhere, board);
    ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string(), seed.string()));
    EXPECT_FALSE (fs::is_symlink (board));
    EXPECT_EQ ("disk", Read (board / "dev" / "sda"));
    EXPECT_TRUE (fs::is_empty (elsewhere)) << "nothing written through the link";
}

TEST_F (BoardSeedTest, TheBoardsTmpStartsEmptyAtEveryStart)
{
    ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string(), seed.string()));
    const fs::path outside = tmp / "outside";
    Write (outside / "kept.txt", "host file");
    Write (board / "tmp" / "aqt2-1" / "recording.wav", "RIFF");
    Write (board / "tmp" / "notes.txt", "run");
    fs::create_symlink (outside, board / "tmp" / "link");
    ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string(), seed.string()));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator (board / "tmp"))
        names.push_back (entry.path().filename().string());
    // Empty means as the seed has it: its own .keep is back, while the run's file, directory and
    // link are gone.
    EXPECT_EQ (std::vector<std::string> { ".keep" }, names);
    EXPECT_EQ ("host file", Read (outside / "kept.txt")) << "a link's target stays";
}

TEST_F (BoardSeedTest, AStepThatFailsFailsTheSeedAndSaysWhere)
{
    struct Case
    {
        const char* what;
        // The prepare step breaks something just before the seeding; undo puts back what would
        // outlast the case in this process.
        std::function<void()> prepare, undo;
        std::string why; // how the reason starts
    };
    rlimit saved {};
    ASSERT_EQ (0, ::getrlimit (RLIMIT_FSIZE, &saved));
    // A full disk: no file may grow past 2 bytes (the seed's "disk" and
    // environment cannot be copied); a write fails instead of ending the
    // process.
    auto fullDisk = [&saved] {
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so that the process may
        // raise the soft one again without privileges.
        small.rlim_cur = 2;
        ::setrlimit (RLIMIT_FSIZE, &small);
    };
    auto diskBack = [&saved] {
        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, SIG_DFL);
    };
    // The order matters: the last case removes the seed for good, so a case after it would fail
    // for want of a seed. With the limit of 2 bytes, "0\n" still fits and "disk", at 4 bytes, does
    // not.
    const Case cases[] = {
        { "a full disk", fullDisk, diskBack, "cannot copy " + board.string() + "/" },
        { "a file in place of the board", [this] { Write (board, "file"); }, [] {}, "cannot make " + board.string() + ": " },
        { "no seed", [this] { fs::remove_all (seed); }, [] {}, "no board tree at " + seed.string() + ": " },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears what the case before left at the board's path, be it part of a tree or a plain
        // file.
        fs::remove_all (board);
        c.prepare();
        std::string why;
        const bool seeded = KZ::Sim::SeedBoardRoot (board.string(), seed.string(), &why);
        // Undone before the checks, so that the file size limit is lifted by the time a failure is
        // reported.
        c.undo();
        EXPECT_FALSE (seeded);
        // Position 0 means the reason starts with the expected text; what follows it is left open.
        // An empty reason gives npos and fails too.
        EXPECT_EQ (0u, why.find (c.why)) << why;
    }
}

// Without a second argument the seed is the default tree. The second call runs over the tree the
// first one made, so that tree has to be replaceable by itself.
TEST_F (BoardSeedTest, TheProjectBoardTreeSeedsTheSameRunDirectoryTwice)
{
    ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string()));
    ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string()));
}


} // namespace
