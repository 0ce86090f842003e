// Relayout of a 200-control page after its window is resized: 20 rows
// stacked by fractions of the page, each with 9 cells side by side, laid out
// by the control framework from layout descriptors, against a hand-written
// juce::Component tree whose resized() places the same rectangles.
// Goal: within 2x.

#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "FakeOSWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace KZ;

constexpr int kRows = 20, kCells = 9;
const SizeT<long> kSizes[] = { { 800, 1280 }, { 780, 1240 } };

class LPageControl : public LControl
{
public:
    LPageControl (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name)
    {
        mLayout = new LLayoutDescriptor();
    }
    LLayoutDescriptor& Layout() { return *mLayout; }
};

RCPtr<LPageControl> MakeFraction (const RCPtr<LControl>& parent, const StringT& name, int axis, int index, int count)
{
    RCPtr<LPageControl> control (new LPageControl (parent, name));
    LLayoutDescriptor& l = control->Layout();
    const float step = 1.0f / static_cast<float> (count);
    l.XSizeReference = l.YSizeReference = LayoutReference::Client;
    l.XSizeRel = l.YSizeRel = 1.0f;
    l.XSizeAbs = l.YSizeAbs = 0.0;
    // From this fraction of the parent to the next one.
    (axis == 0 ? l.XPositionRel : l.YPositionRel) = step * static_cast<float> (index);
    (axis == 0 ? l.XSizeRel : l.YSizeRel) = step * static_cast<float> (index + 1);
    control->CalcRectangle();
    return control;
}

void KZ_RelayoutAfterResize (benchmark::State& state)
{
    KZTest::FakeOSWindow window;
    window.width = kSizes[0].width;
    window.height = kSizes[0].height;
    RCPtr<LRootWindow> root (new LRootWindow (nullptr, &window));
    RCPtr<LPageControl> page (new LPageControl (nullptr, "page"));
    root->SetRootControl (RCPtr<LControl> (page));
    for (int r = 0; r < kRows; ++r)
    {
        RCPtr<LPageControl> row = MakeFraction (RCPtr<LControl> (page), StringT::Format ("%d", r), 1, r, kRows);
        for (int c = 0; c < kCells; ++c)
            MakeFraction (RCPtr<LControl> (row), StringT::Format ("%d", c), 0, c, kCells);
    }
    int flip = 0;
    for (auto _ : state)
    {
        flip ^= 1;
        window.width = kSizes[flip].width;
        window.height = kSizes[flip].height;
        root->OnWindowResized (kSizes[flip]);
        benchmark::DoNotOptimize (page->GetRect());
    }
    state.SetItemsProcessed (state.iterations() * kRows * (kCells + 1));
    root->SetRootControl (nullptr);
}

// The reference places the same fractions with the rounding the layout uses.
int Edge (double length, double fraction) { return juce::roundToInt (length * fraction); }

class Row : public juce::Component
{
public:
    Row()
    {
        for (auto& cell : cells)
        {
            cell = std::make_unique<juce::Component>();
            addChildComponent (*cell);
        }
    }
    void resized() override
    {
        const float step = 1.0f / static_cast<float> (kCells);
        for (int c = 0; c < kCells; ++c)
        {
            const int left = Edge (getWidth(), step * static_cast<float> (c));
            const int right = Edge (getWidth(), step * static_cast<float> (c + 1));
            cells[static_cast<std::size_t> (c)]->setBounds (left, 0, right - left, getHeight());
        }
    }

private:
    std::unique_ptr<juce::Component> cells[kCells];
};

class Page : public juce::Component
{
public:
    Page()
    {
        for (auto& row : rows)
        {
            row = std::make_unique<Row>();
            addChildComponent (*row);
        }
    }
    void resized() override
    {
        const float step = 1.0f / static_cast<float> (kRows);
        for (int r = 0; r < kRows; ++r)
        {
            const int top = Edge (getHeight(), step * static_cast<float> (r));
            const int bottom = Edge (getHeight(), step * static_cast<float> (r + 1));
            rows[static_cast<std::size_t> (r)]->setBounds (0, top, getWidth(), bottom - top);
        }
    }

private:
    std::unique_ptr<Row> rows[kRows];
};

void Ref_RelayoutAfterResize (benchmark::State& state)
{
    Page page;
    page.setSize (static_cast<int> (kSizes[0].width), static_cast<int> (kSizes[0].height));
    int flip = 0;
    for (auto _ : state)
    {
        flip ^= 1;
        page.setSize (static_cast<int> (kSizes[flip].width), static_cast<int> (kSizes[flip].height));
        benchmark::DoNotOptimize (page.getBounds());
    }
    state.SetItemsProcessed (state.iterations() * kRows * (kCells + 1));
}

} // namespace

BENCHMARK (KZ_RelayoutAfterResize);
BENCHMARK (Ref_RelayoutAfterResize);

BENCHMARK_MAIN();
