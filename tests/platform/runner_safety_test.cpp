/*
 * Checks that commands and device accesses made through the board layer stay within the simulated
 * board and do not reach the host. Decoy programs placed first on the search path leave a mark
 * file if the host runs one, so a test can issue commands such as poweroff and then look for the
 * mark. The tests cover a board without tools, one with its simulated tools, an uninstalled one,
 * and no fixture at all. The splitting of command lines into words is checked separately.
 */
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/Network.h"
#include "PX04Common/Platform/SystemStatus.h"

#include "BoardFixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

// Decoy programs on the search path that leave a mark when the host runs
// them: the simulated runner must never get there.
class RunnerSafetyTest : public BoardFixture
{
protected:
    // The base goes first because the decoys are created under its root directory. They are put in
    // front of the old search path, so they would be found before the host's programs of the same
    // name.
    void SetUp() override
    {
        BoardFixture::SetUp();
        decoys = root + "/decoys";
        std::filesystem::create_directories (decoys);
        for (const char* name : { "poweroff", "mount", "umount", "fw_setenv", "modprobe", "chrt", "hwclock", "date" })
        {
            const std::string path = decoys + "/" + name;
            std::ofstream (path) << "#!/bin/sh\necho ran >> '" << decoys << "/marks'\n";
            ::chmod (path.c_str(), 0755);
        }
        // Copied into a string at once, since the pointer from getenv may no longer be valid after
        // setenv.
        const char* old = std::getenv ("PATH");
        oldPath = old != nullptr ? old : "";
        ::setenv ("PATH", (decoys + ":" + oldPath).c_str(), 1);
    }

    void TearDown() override
    {
        ::setenv ("PATH", oldPath.c_str(), 1);
        BoardFixture::TearDown();
    }

    // Each decoy appends to the same file, so its mere existence shows that at least one ran.
    bool Marked() const { return std::filesystem::exists (decoys + "/marks"); }

    std::string decoys, oldPath;
};

} // namespace

TEST_F (RunnerSafetyTest, DangerousCommandsAreRefusedUnlessSimulated)
{
    // With no simulated tools left, each name below is unknown to the board and has to be refused,
    // not looked up on the host.
    Board().ClearTools();
    const std::vector<std::vector<std::string>> commands = {
        { "poweroff" },
        { "mount", "-t", "vfat", Path ("/dev/sda1"), Path ("/media/x") },
        { "umount", Path ("/dev/sda1") },
        { "fw_setenv", "serial#", "X" },
        { "modprobe", "i2c-dev" },
        { "chrt", "-f", "-p", "99", "1" },
        { "hwclock", "--systohc" },
        { "date", "-s", "2020-01-01" },
    };
    for (const auto& argv : commands)
    {
        SCOPED_TRACE (argv[0]);
        // 0x7F00 is a wait status: exit code 127 in the high byte, which a shell uses for a
        // command not found.
        EXPECT_EQ (0x7F00, RunProgram (argv));
        std::string line;
        for (const std::string& word : argv)
            line += (line.empty() ? "" : " ") + word;
        ExternalCommand command (line.c_str());
        // Execute still returns 1 for a refused command; the refusal shows only in the exit
        // status.
        EXPECT_EQ (1, command.Execute());
        EXPECT_EQ (0x7F00, command.GetExitStatus());
        EXPECT_EQ (0x7F00, RunShellCommand (line.c_str()));
    }
    EXPECT_FALSE (Marked());
    EXPECT_FALSE (Board().IsPoweredOff());
    // Refused calls are recorded too: 8 commands tried in three ways make 24.
    EXPECT_EQ (commands.size() * 3, Board().GetCalls().size());
    EXPECT_TRUE (Board().GetMounts().empty());
}

TEST_F (RunnerSafetyTest, SimulatedToolsActOnTheBoardTreeOnly)
{
    EXPECT_EQ (0, RunProgram ({ "poweroff" }));
    EXPECT_TRUE (Board().IsPoweredOff());
    EXPECT_EQ (0, RunProgram ({ "modprobe", "i2c-dev" }));
    // Mounting outside the board tree is refused.
    EXPECT_NE (0, RunProgram ({ "mount", "-t", "vfat", "/dev/sda1", "/mnt" }));
    // This target begins with the board's root but climbs out of it, so comparing the start of the
    // path is not enough.
    EXPECT_NE (0, RunProgram ({ "mount", "-t", "vfat", Path ("/dev/sda1"), Path ("/../escape") }));
    // Wrong file system, then the right one, then a second mount of the same device.
    EXPECT_EQ (32 << 8, RunProgram ({ "mount", "-t", "ext4", Path ("/dev/sda1"), Path ("/media/a") }));
    EXPECT_EQ (0, RunProgram ({ "mount", "-t", "vfat", Path ("/dev/sda1"), Path ("/media/a") }));
    EXPECT_TRUE (std::filesystem::is_directory (Path ("/media/a")));
    // 32 << 8 is the wait status for exit code 32, mount's code for a failed mount.
    EXPECT_EQ (32 << 8, RunProgram ({ "mount", "-t", "vfat", Path ("/dev/sda1"), Path ("/media/b") }));
    // Mounted by device and released by mount point; the repeat fails because nothing is mounted
    // there any more.
    EXPECT_EQ (0, RunProgram ({ "umount", Path ("/media/a") }));
    EXPECT_EQ (32 << 8, RunProgram ({ "umount", Path ("/media/a") }));
    EXPECT_FALSE (Marked());
}

TEST_F (RunnerSafetyTest, DeviceNodesOutsideTheBoardTreeAreNeverOpened)
{
    BoardPlatform& platform = GetBoardPlatform();
    // These are host paths, not placed under the board's root, and are refused even where the host
    // has them.
    for (const char* path : { "/dev/rtc", "/dev/i2c-1", "/dev/fb0", "/dev/null", "/etc/passwd" })
        EXPECT_EQ (-1, platform.open (path, 0)) << path;
    const int fd = platform.open (Path ("/dev/rtc").c_str(), 0);
    EXPECT_GE (fd, 0);
    EXPECT_EQ (0, platform.close (fd));
    // A descriptor is good for one close; the second must fail and not close something else.
    EXPECT_EQ (-1, platform.close (fd));
}

TEST_F (RunnerSafetyTest, AnUninstalledBoardRefusesEverything)
{
    Board().Uninstall();
    // The decoys are still on the search path, so a fall back to the host would leave a mark.
    EXPECT_EQ (0x7F00, RunProgram ({ "poweroff" }));
    EXPECT_EQ (0x7F00, RunShellCommand ("poweroff"));
    EXPECT_FALSE (Board().IsPoweredOff());
    EXPECT_FALSE (Marked());
}

TEST (SplitSimpleCommandTest, WordsAndScripts)
{
    struct Case
    {
        const char* line;
        bool simple;
        std::vector<std::string> words;
    };
    // Only plain words, quotes and escapes count as simple; the third line gives four words, with
    // the quoted and escaped spaces kept. Operators, substitutions, patterns, comments, an open
    // quote and an empty line are left to a script.
    const Case cases[] = {
        { "fw_printenv serial#", true, { "fw_printenv", "serial#" } },
        { "uname -r", true, { "uname", "-r" } },
        { "echo 'a b' \"c\\\"d\" e\\ f", true, { "echo", "a b", "c\"d", "e f" } },
        { "a && b", false, {} },
        { "a; b", false, {} },
        { "echo `id`", false, {} },
        { "echo $(id)", false, {} },
        { "ls /dev/sd*", false, {} },
        { "# comment", false, {} },
        { "echo 'unterminated", false, {} },
        { "", false, {} },
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> words;
        EXPECT_EQ (c.simple, Sim::SplitSimpleCommand (c.line, words)) << c.line;
        // The words are compared only for a simple line; their content after a refusal is not
        // fixed here.
        if (c.simple)
        {
            EXPECT_EQ (c.words, words) << c.line;
        }
    }
}

TEST (RefusingBoardTest, WithoutAFixtureNothingRuns)
{
    EXPECT_EQ (0x7F00, RunProgram ({ "poweroff" }));
    // Even a harmless command is refused, so the rule does not rest on a list of dangerous names.
    EXPECT_EQ (0x7F00, RunShellCommand ("true"));
    EXPECT_EQ (-1, GetBoardPlatform().open ("/dev/rtc", 0));
}

TEST (RefusingBoardTest, WithoutAFixtureNoHostFileIsReached)
{
    // The host has these files (or may have them); the board services must
    // neither write nor read them.
    EXPECT_FALSE (SetThermalZoneMode (1, 1));
    EXPECT_FALSE (SetBacklightBrightness (50));
    StringT word;
    // A Linux host normally has "lo", so this read would succeed if it reached the host's own
    // files.
    EXPECT_FALSE (ReadInterfaceAttribute ("lo", "address", word));
    // Without a board the root for board paths does not exist, so a path built from it finds no
    // host file.
    EXPECT_FALSE (std::filesystem::exists (BoardPath ("/").GetCString()));
}
