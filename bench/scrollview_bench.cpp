// Wheel-scrolling a panel of 500 children: each wheel step goes through the
// panel's vertical bar (line step, value, offset, the bar following the
// offset) and invalidates what moved. The reference sets the same offsets
// on a plain control with the same 500 children, with the same
// invalidation. Goal: within 1.5x.

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/Panel.h"
#include "Controls/ScrollBar.h"
#include "FakeApplicationServices.h"
#include "FakeOSWindow.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using namespace KZ;

// Times wheel steps on a scrollable panel against bare SetScrollOffset calls on a plain control.
// Skin builds one XML text with both pages, and Page loads the one it is given by name into a root
// window. WheelDirections makes a cycle down and back up for the panel benchmark to repeat; the
// reference first runs that cycle on a panel to record the offsets, then repeats those. Both take
// the root's invalid region on every step, so it does not pile up between iterations. The rows
// need 500 * 20 = 10000 units of height in a page of 400.
constexpr int kChildren = 500, kRowHeight = 20, kWidth = 400, kHeight = 400, kBar = 16;

// Builds one SubControl element. The position and size are added after the caller's attributes,
// and inner holds nested elements, such as parameters or child controls, placed after the skin and
// look list.
std::string Placed (const std::string& className, const std::string& name, int x, int y, int w, int h,
                    const std::string& inner = "", std::vector<std::pair<const char*, std::string>> attributes = {})
{
    attributes.insert (attributes.end(), { { "XPositionAbs", std::to_string (x) }, { "YPositionAbs", std::to_string (y) },
                                           { "XSizeAbs", std::to_string (w) }, { "YSizeAbs", std::to_string (h) } });
    return "<SubControl Class=\"" + className + "\" Name=\"" + name + "\"" + KZBench::LayoutAttributes (attributes)
           + "><Skin Name=\"s\"/><LookList Name=\"LL\" NumLooks=\"1\"/>" + inner + "</SubControl>";
}

// "view": a panel whose extent follows its children, with a vertical bar;
// "plain": a plain control with the same children.
std::string Skin()
{
    // Rows are 400 - 16 = 384 wide, which leaves the right edge free for the bar. The same string
    // goes into both pages, so their children are identical.
    std::string rows;
    for (int i = 0; i < kChildren; ++i)
        rows += Placed ("Framework.Panel", "r" + std::to_string (i), 0, i * kRowHeight, kWidth - kBar, kRowHeight);
    // The channel gets what the two end buttons leave, 400 - 32 = 368, so the inc button starts at
    // 16 + 368 = 384 and ends at 400, the bottom of the bar.
    const int track = kHeight - 2 * kBar;
    const std::string bar =
        Placed ("Framework.ScrollBar", "vBar", kWidth - kBar, 0, kBar, kHeight,
                Placed ("Framework.Button", "dec", 0, 0, kBar, kBar)
                    + Placed ("Framework.ScrollChannel", "channel", 0, kBar, kBar, track,
                              Placed ("Framework.Button", "thumb", 0, 0, kBar, 30))
                    + Placed ("Framework.Button", "inc", 0, kBar + track, kBar, kBar),
                { { "XIsDocked", "True" }, { "YIsDocked", "True" } });
    const std::string params = "<CreateParamList><CreateParam ID=\"AUTO_CLIENT_EXTENT_X\">true</CreateParam>"
                               "<CreateParam ID=\"AUTO_CLIENT_EXTENT_Y\">true</CreateParam></CreateParamList>";
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\"><ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look></Looks><LookLists><LookList Name=\"LL\" NumLooks=\"1\">"
           "<Look Name=\"A\" Index=\"0\"/></LookList></LookLists><Skin Name=\"S\">"
           + Placed ("Framework.Panel", "view", 0, 0, kWidth, kHeight, params + bar + rows)
           + Placed ("Bench.Plain", "plain", 0, 0, kWidth, kHeight, rows) + "</Skin></Skins></R>";
}

// One of the two pages in a root window on a fake OS window.
struct Page
{
    explicit Page (const char* name)
    {
        app.factory = new LControlFactory ("Bench");
        const std::string skin = Skin();
        loaded = app.factory->LoadSkinsFromText (skin.data(), skin.size()) >= 0;
        // These names match the Class attributes in the skin and are registered before LoadControl
        // builds the page.
        app.factory->RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
        app.factory->RegisterClass ("Framework.ScrollChannel", &ControlCreator<LPanel>);
        app.factory->RegisterClass (LScrollbar::kClassName, &ControlCreator<LScrollbar>);
        app.factory->RegisterClass (LButton::kClassName, &ControlCreator<LButton>);
        app.factory->RegisterClass ("Bench.Plain", &ControlCreator<LControl>);
        window.width = kWidth;
        window.height = kHeight;
        root = new LRootWindow (nullptr, &window);
        root->LoadControl (name);
        control = root->GetRootControl();
        // Takes whatever loading has invalidated, to keep it out of the first timed step.
        RgnLight taken;
        root->TakeInvalidRegion (taken);
    }
    // Detaches the control while the window and the services still exist; the members then go in
    // reverse order of declaration.
    ~Page() { root->SetRootControl (nullptr); }

    KZTest::FakeApplicationServices app;
    KZTest::FakeOSWindow window;
    RCPtr<LRootWindow> root;
    RCPtr<LControl> control;
    bool loaded = false;
};

// Wheel steps down to the end and back up: 0 down, 1 up.
std::vector<int> WheelDirections (double range, double line)
{
    const int steps = static_cast<int> (range / line) + 1;
    std::vector<int> directions (static_cast<std::size_t> (steps), 0);
    directions.insert (directions.end(), static_cast<std::size_t> (steps), 1);
    return directions;
}

void KZ_WheelScrollPanel (benchmark::State& state)
{
    Page page ("view");
    const RCPtr<LPanel> view (page.control);
    if (! page.loaded || view == nullptr || ! view->IsVerticalBarShowing())
    {
        state.SkipWithError ("page");
        return;
    }
    // GetLineStep is taken as a fraction of the range, hence the multiplication. A step of 0.25
    // gives 4 + 1 = 5 steps each way, a cycle of 10.
    const std::vector<int> directions =
        WheelDirections (view->GetScrollRange().height, view->GetScrollRange().height * view->GetVerticalBar()->GetLineStep());
    RgnLight invalid;
    std::size_t i = 0;
    for (auto _ : state)
    {
        // The event is created anew on each pass, so its allocation is part of the measured time.
        RCPtr<LMouseWheelParam> wheel (new LMouseWheelParam (PointT<std::int32_t> (10, 10), 0, directions[i]));
        view->OnMouseWheel (wheel);
        page.root->TakeInvalidRegion (invalid);
        i = (i + 1) % directions.size();
    }
    benchmark::DoNotOptimize (view->GetScrollOffset());
    state.SetItemsProcessed (state.iterations());
}

void Ref_WheelScrollPanel (benchmark::State& state)
{
    // The offsets the panel goes through, recorded once.
    std::vector<double> offsets;
    {
        // The enclosing block destroys this page before the plain one is built, so the two never
        // exist together.
        Page panel ("view");
        const RCPtr<LPanel> view (panel.control);
        if (! panel.loaded || view == nullptr || view->GetVerticalBar() == nullptr)
        {
            state.SkipWithError ("page");
            return;
        }
        const std::vector<int> directions = WheelDirections (
            view->GetScrollRange().height, view->GetScrollRange().height * view->GetVerticalBar()->GetLineStep());
        for (const int direction : directions)
        {
            view->OnMouseWheel (RCPtr<LMouseWheelParam> (new LMouseWheelParam (PointT<std::int32_t> (10, 10), 0, direction)));
            // One offset is stored per direction, so the replay below has the same cycle length as
            // the panel benchmark.
            offsets.push_back (view->GetScrollOffset().y);
        }
    }
    Page page ("plain");
    if (! page.loaded || page.control == nullptr)
    {
        state.SkipWithError ("page");
        return;
    }
    RgnLight invalid;
    std::size_t i = 0;
    for (auto _ : state)
    {
        page.control->SetScrollOffset (PointT<double> (0.0, offsets[i]));
        page.root->TakeInvalidRegion (invalid);
        i = (i + 1) % offsets.size();
    }
    benchmark::DoNotOptimize (page.control->GetScrollOffset());
    state.SetItemsProcessed (state.iterations());
}

} // namespace

BENCHMARK (KZ_WheelScrollPanel)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_WheelScrollPanel)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
