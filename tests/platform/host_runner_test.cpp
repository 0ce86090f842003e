// The board's own runner, on scripts this test writes into a directory of
// its own: no host tool is run.
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/UsbServices.h"

#include "BoardFixture.h"

#include <sys/stat.h>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class HostRunnerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kz-runner-XXXXXX";
        ASSERT_NE (nullptr, ::mkdtemp (pattern));
        directory = pattern;
        script = directory + "/args";
        // Prints each argument on a line of its own, then exits with $STATUS.
        std::ofstream (script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\nexit ${STATUS:-0}\n";
        ::chmod (script.c_str(), 0755);
        saved = GetBoardPlatform();
        GetBoardPlatform() = MakeHostBoardPlatform();
    }

    void TearDown() override
    {
        GetBoardPlatform() = saved;
        ::unsetenv ("STATUS");
        std::error_code error;
        std::filesystem::remove_all (directory, error);
    }

    std::string directory, script;
    BoardPlatform saved {};
};

} // namespace

TEST_F (HostRunnerTest, ArgumentVectorsReachTheProgramUnchanged)
{
    StringArrayT argv;
    const std::vector<std::string> words = { script, "it's", "a; b", "$(x) `y`", "  spaced  " };
    for (const std::string& word : words)
        argv.Add (word.c_str());
    ExternalCommand command (argv);
    EXPECT_EQ (1, command.Execute());
    EXPECT_EQ (0, command.GetExitStatus());
    EXPECT_STREQ ("it's\na; b\n$(x) `y`\n  spaced  \n", command.GetOutput().GetCString());
}

TEST_F (HostRunnerTest, StatusesInTheShellsForm)
{
    struct Case
    {
        const char* status;
        int expected;
    };
    const Case cases[] = { { "0", 0 }, { "1", 0x100 }, { "3", 0x300 } };
    for (const Case& c : cases)
    {
        ::setenv ("STATUS", c.status, 1);
        EXPECT_EQ (c.expected, RunProgram ({ script, "x" })) << c.status;
        ExternalCommand viaShell (("'" + script + "' x").c_str());
        EXPECT_EQ (1, viaShell.Execute());
        EXPECT_EQ (c.expected, viaShell.GetExitStatus()) << c.status;
        EXPECT_STREQ ("x\n", viaShell.GetOutput().GetCString());
    }
    EXPECT_EQ (0x7F00, RunProgram ({ directory + "/missing" }));
    ExternalCommand missingViaShell (("'" + directory + "/missing'").c_str());
    EXPECT_EQ (1, missingViaShell.Execute());
    EXPECT_EQ (0x7F00, missingViaShell.GetExitStatus());

    StringArrayT argv;
    argv.Add ((directory + "/missing").c_str());
    ExternalCommand missing (argv);
    std::string log = Captured ([&] { EXPECT_EQ (0, missing.Execute()); });
    EXPECT_TRUE (Contains (log, "popen() failed, errno="));
    EXPECT_EQ (-1, missing.GetExitStatus());
}

TEST_F (HostRunnerTest, ScriptsReachTheShellAsOneArgument)
{
    const std::string out = directory + "/out";
    const std::string text = "line one\n'quoted' \"double\" `tick` $dollar";
    // Shell built-ins only; the script holds newlines, quotes and backticks.
    const std::string scriptText =
        "x=1\nprintf '%s\\n' " + std::string (QuoteShellWord (text.c_str()).GetCString()) + " > '" + out + "'\n";
    EXPECT_EQ (0, GetBoardPlatform().runScript (scriptText.c_str()));
    std::ifstream in (out);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ (text + "\n", written.str());
}
