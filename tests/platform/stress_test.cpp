// Threads share the hub status, the command runner and the simulated board:
// hammered together here (and under ThreadSanitizer in a sanitizer build).
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/UsbServices.h"

#include "BoardFixture.h"

#include <atomic>
#include <thread>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class PlatformStressTest : public BoardFixture
{
};

} // namespace

TEST_F (PlatformStressTest, HubRefreshesQueriesAndCommandsFromManyThreads)
{
    constexpr int kRounds = 60;
    Board().SetHubPortStates ({ 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01 });
    Board().AddTool ("echo", [] (const std::vector<std::string>& argv, std::string& output) {
        for (std::size_t i = 1; i < argv.size(); ++i)
            output += argv[i] + "\n";
        return 0;
    });
    UsbHubStatus& hub = UsbHubStatus::GetInstance();
    std::atomic<int> badStates { 0 }, badOutputs { 0 }, refreshes { 0 };
    std::atomic<bool> stop { false };

    // Log lines of the refreshes are many: keep them out of the output.
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    threads.emplace_back ([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            const std::uint8_t s = (i % 2) == 0 ? 0x02 : 0x01;
            Board().SetHubPortStates ({ s, s, s, s, s, s, s, s });
            if (hub.Refresh())
                ++refreshes;
        }
        stop = true;
    });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back ([&] {
            while (! stop)
            {
                std::int32_t state = 0;
                for (unsigned port = 0; port < 5; ++port)
                    if (hub.GetPortState (port, state) && state != 0x01 && state != 0x02)
                        ++badStates;
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < kRounds; ++i)
            {
                const std::string word = "w" + std::to_string (t) + "-" + std::to_string (i);
                ExternalCommand command (("echo " + word).c_str());
                if (command.Execute() != 1 || command.GetOutput() != (word + "\n").c_str() || command.GetExitStatus() != 0)
                    ++badOutputs;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    testing::internal::GetCapturedStderr();

    EXPECT_EQ (kRounds, refreshes.load());
    EXPECT_EQ (0, badStates.load());
    EXPECT_EQ (0, badOutputs.load());
    // Every call was recorded: one modprobe per refresh and every echo.
    EXPECT_EQ (static_cast<std::size_t> (kRounds + 2 * kRounds), Board().GetCalls().size());
}
