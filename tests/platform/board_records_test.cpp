// What the simulated board records of a long run: a station run for hours
// makes board commands without end, and the record keeps the newest only
// while it counts them all.
#include "PX04Common/Platform/BoardPlatform.h"

#include "BoardFixture.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cstdint>
#include <string>
#include <vector>

namespace board_records_test
{

using namespace KZ;
using namespace KZ::PX04;
using KZ::Sim::SimulatedBoard;

class BoardRecordsTest : public KZTest::BoardFixture
{
};

TEST_F (BoardRecordsTest, ALongRunKeepsTheNewestCallsOnlyAndCountsThemAll)
{
    AddPrintTool();
    const auto call = [] (std::size_t i) { return std::vector<std::string> { "print", "0", std::to_string (i) }; };
    // Through the seam itself: the command runner's own reading adds
    // nothing to what is recorded, only time.
    const auto run = [] (const std::vector<std::string>& words) {
        std::vector<const char*> argv;
        for (const std::string& word : words)
            argv.push_back (word.c_str());
        argv.push_back (nullptr);
        BoardPlatform& platform = GetBoardPlatform();
        FILE* stream = platform.openProgram (argv.data());
        return stream != nullptr ? platform.closeCommand (stream, 60000, nullptr) : -1;
    };
    constexpr std::size_t kCalls = 2 * SimulatedBoard::kKeptCalls + 10;
    for (std::size_t i = 0; i < kCalls; ++i)
        ASSERT_EQ (0, run (call (i))) << i;

    EXPECT_EQ (kCalls, Board().GetCallCount());
    const auto calls = Board().GetCalls();
    ASSERT_EQ (SimulatedBoard::kKeptCalls, calls.size()) << "the record grows with the run";
    EXPECT_EQ (call (kCalls - SimulatedBoard::kKeptCalls), calls.front().argv) << "oldest kept first";
    EXPECT_EQ (call (kCalls - 1), calls.back().argv) << "the newest is kept";

    Board().ClearCalls();
    EXPECT_EQ (0u, Board().GetCallCount());
    EXPECT_TRUE (Board().GetCalls().empty());
    ASSERT_EQ (0, run (call (0)));
    EXPECT_EQ (1u, Board().GetCallCount());
    ASSERT_EQ (1u, Board().GetCalls().size());
}

// The USB hub's status is read again and again as pages come and go.
TEST_F (BoardRecordsTest, ALongRunKeepsTheNewestHubMessagesOnly)
{
    BoardPlatform& platform = GetBoardPlatform();
    const int fd = platform.open (Path ("/dev/i2c-1").c_str(), O_RDWR);
    ASSERT_GE (fd, 0);
    constexpr std::size_t kMessages = 2 * SimulatedBoard::kKeptHubMessages + 10;
    for (std::size_t i = 0; i < kMessages; ++i)
    {
        std::uint8_t bytes[] = { static_cast<std::uint8_t> (i >> 8), static_cast<std::uint8_t> (i & 0xFF) };
        i2c_msg message { 0x2D, 0, sizeof (bytes), bytes };
        i2c_rdwr_ioctl_data data { &message, 1 };
        ASSERT_EQ (1, platform.ioctl (fd, I2C_RDWR, &data)) << i;
    }
    platform.close (fd);

    const auto messages = Board().GetHubMessages();
    ASSERT_EQ (SimulatedBoard::kKeptHubMessages, messages.size()) << "the record grows with the run";
    const auto bytesOf = [] (std::size_t i) {
        return std::vector<std::uint8_t> { static_cast<std::uint8_t> (i >> 8), static_cast<std::uint8_t> (i & 0xFF) };
    };
    EXPECT_EQ (bytesOf (kMessages - SimulatedBoard::kKeptHubMessages), messages.front().bytes) << "oldest kept first";
    EXPECT_EQ (bytesOf (kMessages - 1), messages.back().bytes) << "the newest is kept";
}

} // namespace board_records_test
