// Pointer moves over a 200-control page: 20 rows of 9 cells made from a skin,
// each move going through the root window (hit test, hover, the control's
// move handling), against a hand-written juce::Component tree of the same
// shape asked getComponentAt and sent mouseMove.
// Goal: within 2x.

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Panel.h"
#include "FakeApplicationServices.h"
#include "FakeOSWindow.h"

#include "BenchSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <Display/LDeviceSimulation.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
using namespace KZ;

// Both sides replay the same 10000 pointer positions over the same geometry, so they differ only
// in how a move finds and reaches its target. The framework side generates a skin as text, loads
// it through a control factory and feeds moves to a root window on a fake OS window. The JUCE side
// builds Page, Row and Cell by hand and calls the hit test and mouseMove itself. Building either
// tree happens before the timed loop, and a framework page that fails to load or to answer a hit
// test skips the benchmark.
constexpr int kRows = 20, kCells = 9, kMoves = 10000;
constexpr int kWidth = 800, kHeight = 1280;
// Integer division gives rows of 64 and cells of 88 pixels. Nine cells cover 792 of the 800
// pixels, so a move at x 792 to 799 lands on the row itself, in both trees.
constexpr int kRowHeight = kHeight / kRows, kCellWidth = kWidth / kCells;

// The pointer walks the page on a path that crosses cells at most moves.
juce::Point<int> MoveAt (int i) { return { (i * 37) % kWidth, (i * 53) % kHeight }; }

// Wraps inner, the finished markup of the children, so a page is put together from the inside out.
// Positions count from the parent's corner: a cell passes y 0, whatever row it is in.
std::string Panel (const std::string& name, int x, int y, int width, int height, const std::string& inner)
{
    return "<SubControl Class=\"Framework.Panel\" Name=\"" + name + "\""
           + KZBench::LayoutAttributes ({ { "XPositionAbs", std::to_string (x) }, { "YPositionAbs", std::to_string (y) },
                                          { "XSizeAbs", std::to_string (width) }, { "YSizeAbs", std::to_string (height) } })
           + "><Skin Name=\"s\"/><LookList Name=\"LL\" NumLooks=\"1\"/>" + inner + "</SubControl>";
}

std::string PageSkin()
{
    std::string rows;
    for (int r = 0; r < kRows; ++r)
    {
        std::string cells;
        for (int c = 0; c < kCells; ++c)
            cells += Panel ("c" + std::to_string (c), c * kCellWidth, 0, kCellWidth, kRowHeight, "");
        rows += Panel ("r" + std::to_string (r), 0, r * kRowHeight, kWidth, kRowHeight, cells);
    }
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF808080\"/></Colorizers>"
           "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"C\"/></Parts>"
           "<Looks><Look Name=\"A\"><ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
           "OffsetBottom=\"0\"/></Look></Looks><LookLists><LookList Name=\"LL\" NumLooks=\"1\">"
           "<Look Name=\"A\" Index=\"0\"/></LookList></LookLists><Skin Name=\"S\">"
           + Panel ("page", 0, 0, kWidth, kHeight, rows) + "</Skin></Skins></R>";
}

void KZ_PointerMoves (benchmark::State& state)
{
    KZTest::FakeApplicationServices app;
    app.factory = new LControlFactory ("Bench");
    const std::string skin = PageSkin();
    // The factory needs both the skin text and, below, a creator under the same class name the
    // markup uses, before LoadControl can build the page.
    if (app.factory->LoadSkinsFromText (skin.data(), skin.size()) < 0)
    {
        state.SkipWithError ("skin");
        return;
    }
    app.factory->RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
    KZTest::FakeOSWindow window;
    window.width = kWidth;
    window.height = kHeight;
    // The root window keeps working with this address, so the fake window is declared first and
    // destroyed after it. There is no renderer, as nothing is drawn here.
    RCPtr<LRootWindow> root (new LRootWindow (nullptr, &window));
    root->LoadControl ("page");
    // Probes (89, 65), one pixel inside the second cell of the second row. Without a control
    // there, the loop would time moves that hit nothing.
    if (root->FindControlAt (PointT<std::int32_t> (kCellWidth + 1, kRowHeight + 1), false) == nullptr)
    {
        state.SkipWithError ("hit test");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < kMoves; ++i)
        {
            const juce::Point<int> p = MoveAt (i);
            // Set before the event, so that the window's pointer and the move agree on the
            // position.
            window.pointer = PointT<long> (p.x, p.y);
            root->OnMouseMove (PointT<long> (p.x, p.y), 0, 0);
        }
    benchmark::DoNotOptimize (root->GetHoverControl().Get());
    state.SetItemsProcessed (state.iterations() * kMoves);
    // Lets go of the page while the window and the application services still exist.
    root->SetRootControl (nullptr);
}

// A cell that does what a control's move handling does at least: keeps the
// position.
class Cell : public juce::Component
{
public:
    void mouseMove (const juce::MouseEvent& e) override { last = e.getPosition(); }
    juce::Point<int> last;
};

class Row : public juce::Component
{
public:
    Row()
    {
        for (int c = 0; c < kCells; ++c)
        {
            cells[c] = std::make_unique<Cell>();
            cells[c]->setBounds (c * kCellWidth, 0, kCellWidth, kRowHeight);
            addAndMakeVisible (*cells[c]);
        }
    }
    // JUCE's addAndMakeVisible does not take ownership, so these pointers keep the cells alive.
    std::unique_ptr<Cell> cells[kCells];
};

class Page : public juce::Component
{
public:
    Page()
    {
        for (int r = 0; r < kRows; ++r)
        {
            rows[r] = std::make_unique<Row>();
            rows[r]->setBounds (0, r * kRowHeight, kWidth, kRowHeight);
            addAndMakeVisible (*rows[r]);
        }
    }
    std::unique_ptr<Row> rows[kRows];
};

void Ref_PointerMoves (benchmark::State& state)
{
    // JUCE's mouse sources need its GUI, which runs on the simulated display.
    KZ::Sim::LDeviceSimulation sim (KZ::Sim::SimCardConfig::Panel());
    // Declared after the simulated display, so JUCE's GUI shuts down before the display goes away.
    juce::ScopedJuceInitialiser_GUI gui;
    Page page;
    page.setBounds (0, 0, kWidth, kHeight);
    page.setVisible (true);
    juce::MouseInputSource source = juce::Desktop::getInstance().getMainMouseSource();
    for (auto _ : state)
        for (int i = 0; i < kMoves; ++i)
        {
            const juce::Point<int> p = MoveAt (i);
            juce::Component* target = page.getComponentAt (p);
            if (target == nullptr)
                continue;
            // Page coordinates become the target's own. Move 3 is (111, 159), which is cell 1 of
            // row 2, and arrives there as (23, 31).
            const juce::Point<float> local = target->getLocalPoint (&page, p).toFloat();
            // Calls the handler directly, without JUCE's own mouse dispatch, so the reference pays
            // for the hit test, the conversion and the event object only.
            target->mouseMove (juce::MouseEvent (source, local, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                                 0.0f, 0.0f, target, target, juce::Time(), local, juce::Time(), 0, false));
        }
    state.SetItemsProcessed (state.iterations() * kMoves);
}

} // namespace

BENCHMARK (KZ_PointerMoves)->Unit (benchmark::kMillisecond);
BENCHMARK (Ref_PointerMoves)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
