// The log list of a running test: a test page refills it from the test's log
// at every idle tick while the operator watches that test. 500 log lines,
// emptied and added one item at a time, as the tick does. The reference
// copies the same log into a std::vector<std::string> each time: the least
// any refill must do. Reported: the ratio and the time per tick.

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlEventParams.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/ListBox.h"
#include "TestAppCommon/FixedTestStatusMultiLookLabel.h"
#include "TestAppCommon/TestRegistries.h"
#include "TestAppCommon/TestSequenceView.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using namespace KZ;
using KZBench::BenchServices;
using KZBench::QuietStderr;

// Each benchmark builds a complete RunningPage and they differ in the timed loop: one calls
// ShowTestLog() on the view, the other reads the engine's log into strings. RunningPage registers
// dummy tests and their engines, gives a hand-built skin to a control factory, loads the view from
// it, fills the first entry's engine with messages and clicks a status label. A step that fails
// returns early from the constructor and shows up in Ready(), so a benchmark has to check that
// before it touches view or engine. Nothing is painted, since the root window is given a null
// renderer.
constexpr int kLogLines = 500;

// Attributes go verbatim into the opening tag and inner goes after the Skin element, so nested
// calls build a control tree from the inside out. Nothing is escaped: the arguments must already
// be valid as XML text.
std::string Control (const char* className, const std::string& name, int x, int y, int w, int h, const char* lookList,
                     const std::string& attributes = "", const std::string& inner = "")
{
    return "<SubControl Class=\"" + std::string (className) + "\" Name=\"" + name + "\" XPositionAbs=\""
           + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w)
           + "\" YSizeAbs=\"" + std::to_string (h) + "\" " + attributes + "><Skin Name=\"s\" LookList=\"" + lookList
           + "\"/>" + inner + "</SubControl>";
}

std::string PageSkin()
{
    std::string looks;
    // The count must agree with NumLooks="14" on the list L14 below. The entries have Index 0 to
    // 13 and all name the single look A.
    for (int i = 0; i < 14; ++i)
        looks += "<Look Name=\"A\" Index=\"" + std::to_string (i) + "\"/>";
    const std::string row = Control ("Framework.ListBoxItem", "templateItem", 0, 0, 0, 20, "L14",
                                     "XSizeToControl=\"Client\" XSizeRel=\"1\"");
    // The four children stack to fill the height of 600: labels at 0 and 40, the button at 80, and
    // the list at 120 with a height of 480, which is room for 24 rows of 20.
    const std::string view
        = Control ("TestApp.Device.IOTestView", "ioTest", 0, 0, 400, 600, "L1",
                   "", Control ("TestApp.MultiStateLabel.TestLabel", "midiTestStatusLabel", 0, 0, 400, 40, "L14")
                           + Control ("TestApp.MultiStateLabel.TestLabel", "usbBTestStatusLabel", 0, 40, 400, 40, "L14")
                           + Control ("Framework.Button", "startTestButton", 0, 80, 400, 40, "L14")
                           + Control ("Framework.ListBox", "logListBox", 0, 120, 400, 480, "L1", "", row));
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF303030\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\"><ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/><TextProperties TextLeftRel=\"0\" TextLeftAbs=\"2\" TextRightRel=\"1\" "
           "TextRightAbs=\"-2\" TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" "
           "TextBottomAbs=\"0\" TextVAlign=\"0.5\" TextForegroundPart=\"P\"/></Look></Looks><LookLists>"
           "<LookList Name=\"L1\" NumLooks=\"1\"><Look Name=\"A\" Index=\"0\"/></LookList>"
           "<LookList Name=\"L14\" NumLooks=\"14\">"
           + looks + "</LookList></LookLists><Skin Name=\"S\">" + view + "</Skin></Skins></R>";
}

// The I/O page in a root window, its loop-back test selected, with a log of
// kLogLines lines.
struct RunningPage
{
    RunningPage()
    {
        for (const char* id : { "TID_MIDI_LOOPBACK", "TID_IO_USBB" })
        {
            // The registered lambdas outlive this loop. Capturing id by value is enough because it
            // points to a string literal, which exists for the whole run.
            registries.GetTestEngineFactory()->Register (id, [id] { return CreateTestEngine (id); });
            registries.GetTestFactory()->Register (id, [] { return RCPtr<LThreadedTest> (LDummyTest::Create (1, 0).Get()); });
        }
        services.factory = new LControlFactory ("Bench");
        root = new LRootWindow (RCPtr<LRenderer>(), nullptr);
        FrameworkApp::AddRootWindow (root);
        const std::string skin = PageSkin();
        QuietStderr quiet;
        services.factory->LoadStringTablesFromText ("<S/>", 4, "<F/>", 4, 9);
        if (services.factory->LoadSkinsFromText (skin.data(), skin.size()) < 0)
            return;
        // These names must match the Class attributes written by PageSkin(), and are registered
        // before LoadControl() builds the page from them.
        services.factory->RegisterClass ("Framework.Button", &ControlCreator<LButton>);
        services.factory->RegisterClass ("Framework.ListBox", &ControlCreator<LListBox>);
        services.factory->RegisterClass ("Framework.ListBoxItem", &ControlCreator<LListBoxItem>);
        services.factory->RegisterClass ("TestApp.Device.IOTestView", &ControlCreator<LIOTestsView>);
        services.factory->RegisterClass ("TestApp.MultiStateLabel.TestLabel", &ControlCreator<LGenericTestStatusLabel>);
        try
        {
            root->LoadControl ("ioTest");
        }
        catch (const std::exception&)
        {
            return;
        }
        // A root control of another class makes the cast yield null, which Ready() reports as
        // false.
        view = RCPtr<LIOTestsView> (dynamic_cast<LIOTestsView*> (root->GetRootControl().Get()));
        if (view == nullptr || view->GetTestEntries().GetCount() == 0)
            return;
        // The messages go to entry 0, while the click below goes to midiTestStatusLabel. Both must
        // concern the same test, or the list will not reach kLogLines items and Ready() fails.
        engine = view->GetTestEntries().GetAtConst (0).engine;
        if (engine == nullptr)
            return;
        for (int i = 0; i < kLogLines; ++i)
            engine->OnMessage (StringT (("Loop-back message " + std::to_string (i) + " of the running test").c_str()));
        // The operator taps the test's label.
        view->FindChild ("midiTestStatusLabel")
            ->OnLeftClick (RCPtr<LMouseButtonParam> (new LMouseButtonParam (0, PointT<std::int32_t> (1, 1), 0, false, 0, 0)));
    }
    ~RunningPage()
    {
        // The page's references go first, then the root window lets go of the page, and last the
        // window leaves FrameworkApp, undoing the constructor's AddRootWindow(). This also runs
        // after an early return, when view and engine may still be null.
        view = nullptr;
        engine = nullptr;
        root->SetRootControl (nullptr);
        FrameworkApp::RemoveRootWindow (root.Get());
    }
    // The exact count proves that the click filled the list, not just that the page exists.
    bool Ready() { return view != nullptr && view->GetLogListBox()->GetItemCount() == kLogLines; }

    TestRegistries registries;
    BenchServices services;
    RCPtr<LRootWindow> root;
    RCPtr<LIOTestsView> view;
    RCPtr<LTestEngine> engine;
};

void KZ_RefillLogList (benchmark::State& state)
{
    RunningPage page;
    if (! page.Ready())
    {
        state.SkipWithError ("page not created");
        return;
    }
    for (auto _ : state)
        page.view->ShowTestLog();
    benchmark::DoNotOptimize (page.view->GetLogListBox()->GetItemCount());
    state.SetItemsProcessed (state.iterations() * kLogLines);
}

// The reference: the same log lines copied into strings.
void Ref_RefillLogList (benchmark::State& state)
{
    RunningPage page;
    if (! page.Ready())
    {
        state.SkipWithError ("page not created");
        return;
    }
    // The vector lives outside the loop, so clear() keeps its capacity and later passes pay for
    // the strings but not for growing the array. At 39 to 41 characters a line, the text is copied
    // in full each time.
    std::vector<std::string> lines;
    for (auto _ : state)
    {
        lines.clear();
        // Fetching the log is inside the timed part, so its cost belongs to the reference too.
        const StringArrayT log = page.engine->GetLog();
        for (std::uint32_t i = 0; i < log.GetCount(); ++i)
            lines.emplace_back (log.GetAtConst (i).GetCString());
        benchmark::DoNotOptimize (lines.data());
    }
    state.SetItemsProcessed (state.iterations() * kLogLines);
}

} // namespace

BENCHMARK (KZ_RefillLogList)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_RefillLogList)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
