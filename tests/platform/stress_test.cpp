// Threads share the hub status, the command runner and the simulated board:
// hammered together here (and under ThreadSanitizer in a sanitizer build).
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/UsbServices.h"

#include "BoardFixture.h"
#include "CommandTestSupport.h"
#include "ConditionWait.h"

#include <atomic>
#include <mutex>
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

// Commands of hung, chattering, flaky and healthy tools from several threads
// at once, given up on by their deadlines and by stops from another thread,
// while a flaky tool is made to hang and let go: every call ends as it
// should, none is left held, and the process holds no more threads or
// descriptors than before.
TEST_F (PlatformStressTest, HungAndChattyCommandsKilledFromManyThreads)
{
    constexpr int kWorkers = 4;
    constexpr int kRounds = 24;
    const DeadlinesFor quick (30);
    auto echo = [] (const std::vector<std::string>& argv, std::string& output) {
        for (std::size_t i = 1; i < argv.size(); ++i)
            output += argv[i] + "\n";
        return 0;
    };
    for (const char* tool : { "echo", "hang", "chat", "flaky" })
        Board().AddTool (tool, echo);
    Board().SetToolHangs ("hang", true);
    Board().SetToolChatters ("chat", true);
    const std::size_t threads = CountOwnEntries ("task");
    const std::size_t descriptors = CountOwnEntries ("fd");

    std::mutex stopsLock;
    std::vector<RCPtr<LCommandStop>> stops; // for the stopper to stop
    std::atomic<int> wrong[5] = {}, workersLeft { kWorkers };
    testing::internal::CaptureStderr();
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back ([&, t] {
            for (int i = 0; i < kRounds; ++i)
            {
                const std::string word = "w" + std::to_string (t) + "-" + std::to_string (i);
                switch ((t + i) % 5)
                {
                    case 0: // answers, however long the host takes
                    {
                        ExternalCommand command (("echo " + word).c_str());
                        command.SetDeadlineMs (600000);
                        if (command.Execute() != 1 || command.GetOutput() != (word + "\n").c_str())
                            ++wrong[0];
                        break;
                    }
                    case 1: // hangs past its deadline, for its status alone
                        if (PX04::RunProgram ({ "hang", word }) != -1)
                            ++wrong[1];
                        break;
                    case 2: // chatters past its deadline
                    {
                        ExternalCommand command (("chat " + word).c_str());
                        if (command.Execute() != 0 || command.GetExitStatus() != -1)
                            ++wrong[2];
                        break;
                    }
                    case 3: // hangs until another thread stops it
                    {
                        const RCPtr<LCommandStop> stop (new LCommandStop());
                        {
                            std::lock_guard<std::mutex> lock (stopsLock);
                            stops.push_back (stop);
                        }
                        ExternalCommand command (("hang " + word).c_str());
                        command.SetDeadlineMs (600000);
                        command.SetStop (stop);
                        if (command.Execute() != 0)
                            ++wrong[3];
                        break;
                    }
                    default: // answers, or hangs past its deadline
                    {
                        ExternalCommand command (("flaky " + word).c_str());
                        const int result = command.Execute();
                        if (result == 1 ? command.GetOutput() != (word + "\n").c_str() : command.GetExitStatus() != -1)
                            ++wrong[4];
                        break;
                    }
                }
            }
            --workersLeft;
        });
    std::thread stopper ([&] {
        while (workersLeft > 0)
        {
            {
                std::lock_guard<std::mutex> lock (stopsLock);
                for (const RCPtr<LCommandStop>& stop : stops)
                    stop->Stop();
                stops.clear();
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    std::thread toggler ([&] {
        for (bool hangs = true; workersLeft > 0; hangs = ! hangs)
        {
            Board().SetToolHangs ("flaky", hangs);
            std::this_thread::sleep_for (std::chrono::milliseconds (hangs ? 15 : 5));
        }
    });
    for (std::thread& worker : workers)
        worker.join();
    stopper.join();
    toggler.join();
    testing::internal::GetCapturedStderr();

    for (int kind = 0; kind < 5; ++kind)
        EXPECT_EQ (0, wrong[kind].load()) << "kind " << kind;
    EXPECT_EQ (0, Board().GetHungCalls());
    EXPECT_LE (CountOwnEntries ("task"), threads + 2);
    EXPECT_LE (CountOwnEntries ("fd"), descriptors + 2);
}
