// The simulated board's faults act on every command the application runs,
// inside its shell scripts too, and a script is named in the log on one
// line.
#include "PX04Common/ExternalCommand.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "PX04Common/Platform/UsbServices.h"
#include "PX04Common/VersionInfoBindings.h"

#include "BoardFixture.h"
#include "CommandTestSupport.h"
#include "ConditionWait.h"

#include <algorithm>
#include <set>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace script_faults_test
{

// The application's scripts, as it builds them on the board installed.
struct Script
{
    const char* what;
    std::function<std::string()> text;
    // The commands it runs in order, "-" before a name whose output the
    // script does not show.
    std::vector<std::string> commands;
};

// The command line the Versions page's fact runs, as the board saw it.
std::string VersionCommand (const char* label)
{
    const RCPtrArray<LIVersionInfoBinding> bindings = VersionInfoBindingFactory::GetInstance().GetBindings();
    for (std::uint32_t i = 0; i < bindings.GetCount(); ++i)
    {
        const RCPtr<LIVersionInfoBinding> binding = bindings.GetAtConst (i);
        if (binding->GetLabel() != StringT (label))
            continue;
        Sim::SimulatedBoard::Get().ClearCalls();
        StringT text;
        binding->GetVersion (text);
        const std::vector<Sim::SimCommandCall> calls = Sim::SimulatedBoard::Get().GetCalls();
        return calls.size() == 1 && calls[0].viaShell ? calls[0].text : std::string();
    }
    return std::string();
}

std::vector<Script> ApplicationScripts()
{
    Uac2GadgetParameters gadget;
    // Texts from the settings, quoted into the script: nothing in them is a
    // command.
    gadget.manufacturer = "it's && `reboot`; (x)";
    gadget.product = "QB17 | poweroff";
    return {
        { "the USB audio gadget's enable", [gadget] { return std::string (BuildUac2EnableScript (gadget).GetCString()); },
          { "modprobe", "modprobe", "modprobe", "sleep", "mkdir", "mkdir", "mkdir", "mkdir", "mkdir", "ln", "sleep" } },
        { "the USB audio gadget's removal", [] { return std::string (BuildUac2DisableScript().GetCString()); },
          { "rmdir", "rm", "rmdir", "rmdir", "rmdir", "rmdir", "sleep" } },
        { "the USB interrupt priority", [] { return std::string (BuildUsbIrqPriorityScript().GetCString()); },
          { "-ps", "-ps", "-ps", "chrt" } },
        { "the touch panel's firmware", [] { return VersionCommand ("touchPanelFirmwareVersionLabel"); },
          { "modprobe", "-ilitekv1.1", "grep" } },
        { "the SoC variant", [] { return VersionCommand ("socVariantLabel"); }, { "-cat", "sed" } },
        { "the storage test's listing",
          [] { return "ls -al " + std::string (BoardShellPath ("/sys/block/sd*").GetCString()); }, { "ls" } },
    };
}

std::vector<std::string> Described (const std::vector<Sim::SimScriptCommand>& commands)
{
    std::vector<std::string> names;
    for (const Sim::SimScriptCommand& command : commands)
        names.push_back ((command.shown ? "" : "-") + command.name);
    return names;
}

class ScriptFaultsTest : public BoardFixture
{
protected:
    // The script run as the application runs it, on a thread of its own.
    std::future<int> Start (const std::string& script, unsigned deadlineMs = 60000)
    {
        return InBackground<int> ([script, deadlineMs] {
            ExternalCommand command (StringT (script.c_str()));
            command.SetDeadlineMs (deadlineMs);
            return command.Execute() == 1 ? command.GetExitStatus() : -1;
        });
    }
};

} // namespace script_faults_test

using namespace script_faults_test;

TEST_F (ScriptFaultsTest, EveryScriptOfTheApplicationIsReadAsTheShellRunsIt)
{
    const std::vector<std::string>& faultable = Sim::ApplicationCommandNames();
    for (const Script& script : ApplicationScripts())
    {
        SCOPED_TRACE (script.what);
        const std::string text = script.text();
        ASSERT_FALSE (text.empty());
        EXPECT_EQ (script.commands, Described (Sim::CommandsOfScript (text))) << text;
        for (const Sim::SimScriptCommand& command : Sim::CommandsOfScript (text))
            EXPECT_NE (faultable.end(), std::find (faultable.begin(), faultable.end(), command.name)) << command.name;
    }
}

// Each command of each script, made to hang, holds the script there: the
// board counts the held call, and once let go the script ends as sound.
TEST_F (ScriptFaultsTest, AHungCommandInsideAScriptHoldsItUntilLetGo)
{
    Write ("/usr/bin/ilitekv1.1", "ILITEK firmware 6.0.4.0\n");
    for (const Script& script : ApplicationScripts())
    {
        const std::string text = script.text();
        std::set<std::string> names;
        for (const Sim::SimScriptCommand& command : Sim::CommandsOfScript (text))
            names.insert (command.name);
        for (const std::string& name : names)
        {
            SCOPED_TRACE (std::string (script.what) + ": " + name);
            Board().SetToolHangs (name, true);
            std::future<int> run = Start (text);
            EXPECT_TRUE (ComesTrue ([this] { return Board().GetHungCalls() == 1; })) << "the fault did not act";
            EXPECT_EQ (std::future_status::timeout, run.wait_for (std::chrono::milliseconds (0)));
            Board().SetToolHangs (name, false);
            EXPECT_EQ (0, ResultWithinBound (run, -2));
            EXPECT_EQ (0, Board().GetHungCalls());
        }
    }
}

// Ends the run it watches once a chatty command's lines have come.
class CancelOnChatter : public IExternalCommandOutputSink
{
public:
    explicit CancelOnChatter (ExternalCommand& command) : mCommand (command) {}
    void OnStarted() override {}
    void OnFinished() override {}
    void OnOutput (const StringT& chunk) override
    {
        if (Contains (chunk.GetCString(), ": still printing\n"))
            mCommand.Cancel();
    }

private:
    ExternalCommand& mCommand;
};

// A chatty command inside a script prints where the script's output goes,
// and the script goes no further: only its end by the runner ends it (here
// a cancel once the lines came). One whose output the script takes in (a
// substitution) holds it silent until its deadline.
TEST_F (ScriptFaultsTest, AChattyCommandInsideAScriptPrintsUntilItsEnd)
{
    struct Case
    {
        const char* name;
        std::string script;
        unsigned deadlineMs;
        int status;
        bool printed;
    };
    // The removal runs no modprobe: it ends as sound.
    const Case cases[] = { { "modprobe", BuildUac2DisableScript().GetCString(), 60000, 0, false },
                           { "rmdir", BuildUac2DisableScript().GetCString(), 60000, -1, true },
                           { "ps", BuildUsbIrqPriorityScript().GetCString(), 1000, -1, false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Board().SetToolChatters (c.name, true);
        ExternalCommand command (StringT (c.script.c_str()));
        CancelOnChatter sink (command);
        command.SetOutputSink (&sink);
        command.SetDeadlineMs (c.deadlineMs);
        const std::string log = Captured ([&] { command.Execute(); });
        Board().SetToolChatters (c.name, false);
        EXPECT_EQ (c.status, command.GetExitStatus()) << log.substr (0, 1000);
        EXPECT_EQ (c.printed, Contains (command.GetOutput().GetCString(), std::string (c.name) + ": still printing\n"));
        EXPECT_EQ (c.printed, Contains (log, "Command cancelled: "));
    }
}

// A script past its deadline is named on one line, by its first line and
// its size: no line of its body reaches the log.
TEST_F (ScriptFaultsTest, AScriptIsLoggedOnOneLine)
{
    const std::string script = BuildUsbIrqPriorityScript().GetCString();
    Board().SetToolHangs ("chrt", true);
    ExternalCommand command (StringT (script.c_str()));
    command.SetDeadlineMs (300);
    const std::string log = Captured ([&] { EXPECT_EQ (0, command.Execute()); });
    Board().SetToolHangs ("chrt", false);
    const std::string named = "pids=\"\" [a script of 8 lines, " + std::to_string (script.size()) + " bytes]";
    EXPECT_TRUE (Contains (log, "Starting command: " + named + "\n")) << log;
    EXPECT_TRUE (Contains (log, "Command ended after its deadline of 300 ms: " + named + "\n")) << log;
    for (const char* body : { "ps -C", "chrt -f", "for pid in", "done" })
        EXPECT_FALSE (Contains (log, body)) << log;
}

TEST (ScriptFaultsLogText, ACommandIsNamedOnOneLine)
{
    const std::string longLine (200, 'x');
    const std::pair<std::string, std::string> cases[] = {
        { "uname -r", "uname -r" },
        { "ip addr\n", "ip addr" },
        { "a\nb\n", "a [a script of 2 lines, 4 bytes]" },
        { "a\nb", "a [a script of 2 lines, 3 bytes]" },
        { longLine + "\nb\n", longLine.substr (0, 160) + "... [a script of 2 lines, 203 bytes]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.second, CommandLogText (StringT (c.first.c_str())).GetCString()) << c.first;
}

TEST (ScriptFaultsNames, AFaultIsRefusedWithWhyForANameTheApplicationNeverRuns)
{
    for (const char* name : { "ls", "ps", "chrt", "sleep", "sh", "ip", "Vestrel", "cat", "sed" })
        EXPECT_EQ ("", Sim::WhyNoApplicationCommand (name)) << name;
    EXPECT_EQ (0u, Sim::WhyNoApplicationCommand ("ifconfig").find ("the application runs no command named ifconfig (it runs Vestrel, cat,"));
    EXPECT_EQ (0u, Sim::WhyNoApplicationCommand ("echo").find ("echo is the shell's own"));
}
