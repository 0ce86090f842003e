#include "SystemPagesFixture.h"

#include "ConditionWait.h"

#include "PX04Common/ExternalCommand.h"

using namespace KZ;
using namespace KZTest;

namespace system_info_test
{

// Idle ticks until the page's reading has ended (the bound only catches a
// hang); what was logged meanwhile.
std::string Settled (SystemPage& page, PX04::LSystemInfoView& view)
{
    return CapturedStderrOf ([&] { EXPECT_TRUE (ComesTrue ([&] {
                                      page.IdleAt (100000);
                                      return ! view.IsReading();
                                  })) << "the reading never ended"; });
}

// The label's own reading and failure texts.
std::string InfoStrings()
{
    return "<S>"
           + Table ("TestApp.Diagnostic.SystemInfoView", "systemInfoLabel",
                    { { "VALUE_READING", "[reading]" }, { "VALUE_FAILED_TO_READ", "[not read]" } })
           + "</S>";
}

// The command's deadline shortened for one case.
struct ShortDeadline
{
    explicit ShortDeadline (unsigned ms) : previous (SetCommandDeadlineMs (ms)) {}
    ~ShortDeadline() { SetCommandDeadlineMs (previous); }
    const unsigned previous;
};

} // namespace system_info_test

using namespace system_info_test;

namespace
{

// The page with its label, a refresh button and a second button to move the
// focus to.
std::string InfoPage (bool withRefresh = true)
{
    return Placed ("TestApp.Diagnostic.SystemInfoView", "systemInfo", "LL", 0, 0, 300, 200, "",
                   LabelAt ("systemInfoLabel", 0, 0, 300, 120)
                       + (withRefresh ? Placed ("Framework.Button", "refreshButton", "L14", 0, 150, 60, 30) : "")
                       + Placed ("Framework.Button", "other", "L14", 100, 150, 60, 30))
           + Placed ("Framework.Button", "outside", "L14", 200, 150, 60, 30);
}

int IpRuns (SystemPage& page)
{
    int runs = 0;
    for (const Sim::SimCommandCall& call : page.Board().GetCalls())
        if (! call.argv.empty() && call.argv[0] == "ip")
            ++runs;
    return runs;
}

} // namespace

TEST (SystemInfoView, FocusGainRunsIpAddrAndShowsItsOutputAfterTheCommand)
{
    SystemPage page (InfoPage());
    const RCPtr<PX04::LSystemInfoView> view = page.Get<PX04::LSystemInfoView> ("systemInfo");
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    EXPECT_EQ (ITestModule::Untested, view->GetTestResult());
    page.Get ("outside")->SetFocus (true);
    // A reading the load's focus started is over.
    Settled (page, *view);
    page.Board().ClearCalls();
    std::string log = CapturedStderrOf ([&] { page.Get ("systemInfo/other")->SetFocus (true); });
    EXPECT_NE (std::string::npos, log.find ("System Info Page activates")) << log;
    EXPECT_TRUE (view->IsReading()) << "the command runs off the message thread";
    Settled (page, *view);
    ASSERT_EQ (1, IpRuns (page));
    const std::string text = Text (page.Get ("systemInfo/systemInfoLabel"));
    EXPECT_EQ (0u, text.find ("ip addr:\n\n1: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 state UP\n"
                              "    link/ether 00:1a:2b:3c:4d:5e brd ff:ff:ff:ff:ff:ff\n2: wlan0: "))
        << text;
    EXPECT_NE (std::string::npos, text.find ("link/ether 00:1a:2b:3c:4d:5f")) << text;

    // Moving inside the page runs nothing and logs nothing.
    log = CapturedStderrOf ([&] { page.Get ("systemInfo/refreshButton")->SetFocus (true); });
    EXPECT_EQ (1, IpRuns (page));
    EXPECT_EQ (std::string::npos, log.find ("System Info Page")) << log;

    log = CapturedStderrOf ([&] { page.Get ("outside")->SetFocus (true); });
    EXPECT_NE (std::string::npos, log.find ("System Info Page deactivates")) << log;
    page.Get ("systemInfo/other")->SetFocus (true);
    Settled (page, *view);
    EXPECT_EQ (2, IpRuns (page)) << "coming back runs it again";
}

TEST (SystemInfoView, TheRefreshButtonRerunsAndReplacesTheWholeText)
{
    SystemPage page (InfoPage());
    const RCPtr<PX04::LSystemInfoView> view = page.Get<PX04::LSystemInfoView> ("systemInfo");
    ASSERT_NE (nullptr, view.Get());
    Settled (page, *view);
    page.Board().ClearCalls();
    page.Click (30, 165);
    Settled (page, *view);
    const int runs = IpRuns (page);
    ASSERT_GE (runs, 1);
    page.WriteBoardFile ("/sys/class/net/eth0/address", "02:00:00:00:00:01\n");
    page.Click (30, 165);
    Settled (page, *view);
    EXPECT_EQ (runs + 1, IpRuns (page));
    const std::string text = Text (page.Get ("systemInfo/systemInfoLabel"));
    EXPECT_NE (std::string::npos, text.find ("02:00:00:00:00:01")) << text;
    EXPECT_EQ (text.rfind ("ip addr:"), 0u) << "replaced, not appended";
}

// A command that ends badly is no network configuration: the label says it
// was not read (what was printed stays below that) and the log says why.
TEST (SystemInfoView, AFailedCommandShowsAsNotReadWithWhatWasCollected)
{
    SystemPage page (InfoPage (false), InfoStrings());
    const RCPtr<PX04::LSystemInfoView> view = page.Get<PX04::LSystemInfoView> ("systemInfo");
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    struct Case
    {
        const char* what;
        int exit; // -1: no tool
        const char* output;
        const char* shown;
        const char* logged;
    };
    const Case cases[] = {
        { "a missing tool", -1, "", "ip addr:\n\n[not read]", "exit status 32512, no output" },
        { "a failure with output", 1, "1: lo: <LOOPBACK>\n", "ip addr:\n\n[not read]\n\n1: lo: <LOOPBACK>\n",
          "exit status 256, output kept below" },
        { "success without output", 0, " \n", "ip addr:\n\n[not read]", "exit status 0, no output" },
        { "success", 0, "1: lo: <LOOPBACK>\n", "ip addr:\n\n1: lo: <LOOPBACK>\n", nullptr },
    };
    for (const Case& c : cases)
    {
        page.Get ("outside")->SetFocus (true);
        Settled (page, *view);
        if (c.exit < 0)
            page.Board().RemoveTool ("ip");
        else
            page.Board().AddTool ("ip", [c] (const std::vector<std::string>&, std::string& output) {
                output = c.output;
                return c.exit;
            });
        page.Get ("systemInfo/other")->SetFocus (true);
        EXPECT_EQ ("ip addr:\n\n[reading]", Text (page.Get ("systemInfo/systemInfoLabel"))) << c.what;
        const std::string log = Settled (page, *view);
        EXPECT_EQ (c.shown, Text (page.Get ("systemInfo/systemInfoLabel"))) << c.what;
        if (c.logged != nullptr)
            EXPECT_TRUE (Contains (log, std::string ("System info: \"ip addr\" not read: ") + c.logged))
                << c.what << ": " << log;
        else
            EXPECT_FALSE (Contains (log, "not read")) << c.what << ": " << log;
    }
}

// The tool hangs: gaining the focus returns at once, idle ticks go on while
// the command runs, a refresh meanwhile asks for one more reading, and at
// its deadline the command is ended and the page says it was not read.
TEST (SystemInfoView, AHungToolHoldsUpNothingAndShowsAsNotReadAtItsDeadline)
{
    const ShortDeadline deadline (300);
    SystemPage page (InfoPage(), InfoStrings());
    const RCPtr<PX04::LSystemInfoView> view = page.Get<PX04::LSystemInfoView> ("systemInfo");
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    page.Get ("outside")->SetFocus (true);
    // A reading the load's focus started is over.
    Settled (page, *view);
    page.Board().ClearCalls();
    page.Board().SetToolHangs ("ip", true);
    page.Get ("systemInfo/other")->SetFocus (true);
    ASSERT_TRUE (ComesTrue ([&] {
        page.IdleAt (100000);
        return page.Board().GetHungCalls() == 1;
    }));
    for (int tick = 0; tick < 20; ++tick)
        page.IdleAt (100000);
    EXPECT_EQ ("ip addr:\n\n[reading]", Text (page.Get ("systemInfo/systemInfoLabel")));
    page.Click (30, 165);
    EXPECT_EQ (1, IpRuns (page)) << "one reading at a time";

    // The first reading ends at its deadline; the one the refresh asked for
    // then starts and ends the same way.
    const std::string log = Settled (page, *view);
    EXPECT_EQ (2, IpRuns (page));
    EXPECT_EQ ("ip addr:\n\n[not read]", Text (page.Get ("systemInfo/systemInfoLabel")));
    EXPECT_TRUE (Contains (log, "System info: \"ip addr\" not read: it did not end")) << log;

    page.Board().SetToolHangs ("ip", false);
    EXPECT_TRUE (ComesTrue ([&] { return page.Board().GetHungCalls() == 0; }));
}

TEST (SystemInfoView, WithoutItsLabelTheCreationEnds)
{
    SystemPage page (Placed ("TestApp.Diagnostic.SystemInfoView", "systemInfo", "LL", 0, 0, 300, 200));
    EXPECT_EQ (nullptr, page.Get<PX04::LSystemInfoView> ("systemInfo").Get());
    EXPECT_NE (std::string::npos, (page.thrown + page.createOutput).find ("Cannot find child systemInfoLabel"));
}

namespace system_info_test
{

// The rows a text takes at the head's width (a line of up to kRowChars
// characters a row).
std::size_t RowsOf (const std::string& text)
{
    std::size_t rows = 0;
    std::size_t at = 0;
    for (;;)
    {
        const std::size_t end = text.find ('\n', at);
        const std::size_t size = (end == std::string::npos ? text.size() : end) - at;
        rows += size == 0 ? 1 : (size + PX04::LSystemInfoView::kRowChars - 1) / PX04::LSystemInfoView::kRowChars;
        if (end == std::string::npos || end + 1 == text.size())
            return rows;
        at = end + 1;
    }
}

std::string Lines (std::size_t count, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += std::to_string (i % 10) + std::string (size - 1, 'x') + "\n";
    return text;
}

} // namespace system_info_test

// Of what a tool printed, the label holds a head within its rows: short
// output whole, then as many lines as fit and a line saying how many more
// there were; a line longer than three rows is cut.
TEST (SystemInfoView, TheOutputShownIsAHeadWithinTheLabelsRows)
{
    using View = PX04::LSystemInfoView;
    const std::string cut = std::string (View::kHeadLineChars - 3, 'y') + "...";
    struct Case
    {
        const char* what;
        std::string output;
        std::string shown;
    };
    const Case cases[] = {
        { "short", "1: lo: <LOOPBACK>\n    link/loopback\n", "1: lo: <LOOPBACK>\n    link/loopback\n" },
        { "without a last newline", "a\nb", "a\nb" },
        { "as many rows as fit", Lines (View::kHeadRows, 10), Lines (View::kHeadRows, 10) },
        { "one line more", Lines (View::kHeadRows + 1, 10), Lines (View::kHeadRows - 1, 10) + "... and 2 more lines" },
        { "lines of two rows", Lines (100, View::kRowChars + 1),
          Lines ((View::kHeadRows - 1) / 2, View::kRowChars + 1) + "... and 95 more lines" },
        { "a line without end", std::string (100000, 'y'), cut },
        { "a long line first", std::string (100000, 'y') + "\nz\n", cut + "\nz\n" },
    };
    for (const Case& c : cases)
    {
        const std::string shown = View::OutputHead (StringT (c.output.c_str())).GetCString();
        EXPECT_EQ (c.shown, shown) << c.what;
        EXPECT_LE (RowsOf (shown), View::kHeadRows) << c.what;
    }
}

// A tool that answers and then prints without end: past its deadline the
// label holds the title and the verdict, then only a head of what came.
TEST (SystemInfoView, AChattyToolShowsTheTitleTheVerdictAndAHeadOfItsOutput)
{
    const ShortDeadline deadline (3000);
    SystemPage page (InfoPage(), InfoStrings());
    const RCPtr<PX04::LSystemInfoView> view = page.Get<PX04::LSystemInfoView> ("systemInfo");
    ASSERT_NE (nullptr, view.Get()) << page.thrown << page.createOutput;
    page.Get ("outside")->SetFocus (true);
    Settled (page, *view);
    page.Board().SetToolChatters ("ip", true);
    page.Get ("systemInfo/other")->SetFocus (true);
    const std::string log = Settled (page, *view);
    page.Board().SetToolChatters ("ip", false);
    const std::string text = Text (page.Get ("systemInfo/systemInfoLabel"));
    const std::string head = "ip addr:\n\n[not read]\n\n1: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 state UP\n";
    EXPECT_EQ (head, text.substr (0, head.size())) << text.substr (0, 500);
    EXPECT_LE (RowsOf (text), 4 + PX04::LSystemInfoView::kHeadRows) << text.substr (0, 500);
    EXPECT_NE (std::string::npos, text.find ("ip: still printing\n... and ")) << text.substr (0, 2000);
    EXPECT_EQ (text.size() - 11, text.rfind (" more lines")) << text.substr (0, 2000);
    EXPECT_TRUE (Contains (log, "System info: \"ip addr\" not read: it did not end")) << log.substr (0, 2000);
}
