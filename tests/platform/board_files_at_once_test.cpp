// The simulated board's state files change at once, as the kernel's
// attributes do: a stand script that samples one while the application or a
// stand-in tool writes it again and again reads the old value or the new
// one, never an empty or half-written file.
#include "PX04Common/Platform/BoardIO.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPartOwner.h"
#include "PX04Common/Platform/BoardPlatform.h"

#include "BoardFixture.h"
#include "ConditionWait.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace board_files_at_once_test
{

struct WriterCase
{
    const char* what;
    const char* boardPath;
    // Writes the file's value number i % 2; false when the write failed.
    std::function<bool (int i)> write;
    int writes;
};

class BoardFilesAtOnceTest : public BoardFixture
{
protected:
    std::string ReadWhole (const std::string& path)
    {
        std::ifstream stream (path, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }
};

} // namespace board_files_at_once_test

using namespace board_files_at_once_test;

// A reader samples the file in a tight loop on a thread of its own while the
// writer changes it many times: every sample is one of the two values.
TEST_F (BoardFilesAtOnceTest, AReaderSamplingAStateFileSeesOnlyItsValues)
{
    const std::vector<WriterCase> cases = {
        { "the USB mux the application switches", kUsbMuxFile,
          [] (int i) {
              const BoardPartOwner::Hold mux = UsbMuxOwner().Take ("the case");
              return SetUsbMuxState (mux, i % 2);
          },
          1000 },
        { "a GPIO line the application sets", "/sys/class/gpio/gpio67/value",
          [] (int i) { return WriteTextFile (BoardPath ("/sys/class/gpio/gpio67/value"), i % 2 != 0 ? "1" : "0"); },
          1000 },
        { "the boot loader's environment fw_setenv writes", "/var/lib/fw-env/environment",
          [] (int i) { return RunProgram ({ "fw_setenv", "serial", i % 2 != 0 ? "B" : "AA" }) == 0; },
          150 },
        { "the network address ifconfig writes", "/sys/class/net/eth0/address",
          [] (int i) {
              return RunProgram ({ "ifconfig", "eth0", "hw", "ether", i % 2 != 0 ? "02:00:00:00:00:0B" : "02:00:00:00:00:0A" })
                     == 0;
          },
          150 },
    };
    for (const WriterCase& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The two texts the file holds between writes; it holds one of them
        // from the start.
        const std::string path = Path (c.boardPath);
        std::set<std::string> values;
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE (c.write (i));
            values.insert (ReadWhole (path));
        }
        ASSERT_EQ (2u, values.size());
        ASSERT_EQ (0u, values.count (""));
        std::atomic<bool> done { false };
        std::atomic<int> samples { 0 };
        std::map<std::string, int> seen;
        std::thread reader ([&] {
            while (! done.load())
            {
                ++seen[ReadWhole (path)];
                ++samples;
            }
        });
        // The writes go on until the reader has sampled beside them a while,
        // however the host schedules it (the bound only catches a hang).
        ASSERT_TRUE (ComesTrue ([&] { return samples.load() > 0; }));
        const int before = samples.load();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        bool written = true;
        for (int i = 0; written && (i < c.writes || samples.load() - before < 500) && std::chrono::steady_clock::now() < end; ++i)
            written = c.write (i);
        done.store (true);
        reader.join();
        EXPECT_TRUE (written);
        EXPECT_LE (500, samples.load() - before);
        std::string others;
        for (const auto& sample : seen)
            if (values.count (sample.first) == 0)
                others += "\"" + sample.first + "\" " + std::to_string (sample.second) + " times; ";
        EXPECT_TRUE (others.empty()) << others;
    }
}

// A file written at once keeps what a write into it would: its mode, a
// refusal where it is not writable, a failure where its folder is missing,
// and nothing left beside it.
TEST_F (BoardFilesAtOnceTest, AWriteKeepsTheFilesModeAndRefusesWhatAWriteWould)
{
    const std::string file = Path ("/sys/class/gpio/gpio67/value");
    ASSERT_TRUE (WriteTextFile (file.c_str(), "0"));
    ASSERT_EQ (0, ::chmod (file.c_str(), 0640));
    EXPECT_TRUE (WriteTextFile (file.c_str(), "1"));
    struct stat status;
    ASSERT_EQ (0, ::stat (file.c_str(), &status));
    EXPECT_EQ (0640u, status.st_mode & 07777);
    EXPECT_EQ ("1", Read ("/sys/class/gpio/gpio67/value"));
    EXPECT_FALSE (WriteTextFile (Path ("/no/such/folder/value").c_str(), "1"));
    // Root writes whatever the mode says.
    if (::geteuid() != 0)
    {
        ASSERT_EQ (0, ::chmod (file.c_str(), 0440));
        EXPECT_FALSE (WriteTextFile (file.c_str(), "0"));
        EXPECT_EQ ("1", Read ("/sys/class/gpio/gpio67/value"));
    }
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator (Path ("/sys/class/gpio/gpio67")))
        left.insert (entry.path().filename().string());
    EXPECT_EQ ((std::set<std::string> { "direction", "value" }), left);
}
