#include "SystemPagesFixture.h"

using namespace KZ;
using namespace KZTest;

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
    page.Board().ClearCalls();
    std::string log = CapturedStderrOf ([&] { page.Get ("systemInfo/other")->SetFocus (true); });
    EXPECT_NE (std::string::npos, log.find ("System Info Page activates")) << log;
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
    EXPECT_EQ (2, IpRuns (page)) << "coming back runs it again";
}

TEST (SystemInfoView, TheRefreshButtonRerunsAndReplacesTheWholeText)
{
    SystemPage page (InfoPage());
    ASSERT_NE (nullptr, page.Get<PX04::LSystemInfoView> ("systemInfo").Get());
    page.Board().ClearCalls();
    page.Click (30, 165);
    const int runs = IpRuns (page);
    ASSERT_GE (runs, 1);
    page.WriteBoardFile ("/sys/class/net/eth0/address", "02:00:00:00:00:01\n");
    page.Click (30, 165);
    EXPECT_EQ (runs + 1, IpRuns (page));
    const std::string text = Text (page.Get ("systemInfo/systemInfoLabel"));
    EXPECT_NE (std::string::npos, text.find ("02:00:00:00:00:01")) << text;
    EXPECT_EQ (text.rfind ("ip addr:"), 0u) << "replaced, not appended";
}

TEST (SystemInfoView, AMissingToolShowsWhatWasCollected)
{
    SystemPage page (InfoPage (false));
    ASSERT_NE (nullptr, page.Get<PX04::LSystemInfoView> ("systemInfo").Get());
    page.Get ("outside")->SetFocus (true);
    page.Board().RemoveTool ("ip");
    page.Get ("systemInfo/other")->SetFocus (true);
    EXPECT_EQ ("ip addr:\n\n", Text (page.Get ("systemInfo/systemInfoLabel")));
}

TEST (SystemInfoView, WithoutItsLabelTheCreationEnds)
{
    SystemPage page (Placed ("TestApp.Diagnostic.SystemInfoView", "systemInfo", "LL", 0, 0, 300, 200));
    EXPECT_EQ (nullptr, page.Get<PX04::LSystemInfoView> ("systemInfo").Get());
    EXPECT_NE (std::string::npos, (page.thrown + page.createOutput).find ("Cannot find child systemInfoLabel"));
}
