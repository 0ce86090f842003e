// Seeding a run directory's board tree, again and again: the seed's own
// files and links come back as they were, the board's state under var/ and
// whatever the seed lacks stay.

#include "SimulatedBoard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

std::string Read (const fs::path& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write (const fs::path& path, const std::string& text)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path) << text;
}

class BoardSeedTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kz-seed-XXXXXX";
        ASSERT_NE (nullptr, ::mkdtemp (pattern));
        tmp = pattern;
        seed = tmp / "seed";
        board = tmp / "run" / "board";
        Write (seed / "dev" / "sda", "disk");
        Write (seed / "sys" / "class" / "gpio" / "gpio7" / "value", "0\n");
        Write (seed / "var" / "lib" / "fw-env" / "environment", "boot=seed\n");
        fs::create_directories (seed / "dev" / "disk" / "by-path");
        fs::create_symlink ("../../sda", seed / "dev" / "disk" / "by-path" / "usb-part1");
        fs::create_symlink ("gpio7", seed / "sys" / "class" / "gpio" / "led");
    }

    void TearDown() override
    {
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
    fs::remove (board / "sys" / "class" / "gpio" / "led");
    fs::create_directories (board / "sys" / "class" / "gpio" / "led");
    // A link turned to point out of the tree is replaced, never written through.
    const fs::path outside = tmp / "outside";
    Write (outside, "host file");
    fs::remove (board / "dev" / "sda");
    fs::create_symlink (outside, board / "dev" / "sda");

    for (int start = 2; start <= 3; ++start)
    {
        SCOPED_TRACE (start);
        ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string(), seed.string()));
        EXPECT_TRUE (fs::is_symlink (link));
        EXPECT_EQ (fs::path ("../../sda"), fs::read_symlink (link));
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

TEST_F (BoardSeedTest, TheProjectBoardTreeSeedsTheSameRunDirectoryTwice)
{
    ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string()));
    ASSERT_TRUE (KZ::Sim::SeedBoardRoot (board.string()));
}

TEST_F (BoardSeedTest, AMissingSeedFails)
{
    EXPECT_FALSE (KZ::Sim::SeedBoardRoot (board.string(), (tmp / "none").string()));
}

} // namespace
