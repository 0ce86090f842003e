// A 200-control page, 20 rows stacked by fractions of the page, each with 9
// cells side by side, laid out by the control framework from layout
// descriptors, against a hand-written juce::Component tree that places and
// draws the same rectangles:
// - relayout after the window is resized (goal: within 2x);
// - full repaint through LRenderer into an offscreen image: rows filled,
//   cells filled inside a one-pixel margin with a centred label (goal:
//   within 1.5x).

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "FakeOSWindow.h"
#include "Renderer/JUCE/JUCERenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using namespace KZ;

// Two questions are timed on one page shape: how long a new window size takes to reach all the
// controls, and how long a full repaint takes. ControlPage builds the framework's page for both,
// with looks, font and texts only when it will be drawn. The JUCE side uses two trees: Row and
// Page hold bare components and only place them, while DrawnPage and DrawnCell also paint. Both
// sides derive edges from the same fractions and share the colours, the font and the labels, so a
// change to one side's geometry or content has to be made on the other too.
constexpr int kRows = 20, kCells = 9;
// The two sizes differ in width and height, so switching between them moves edges on both axes.
const SizeT<long> kSizes[] = { { 800, 1280 }, { 780, 1240 } };

// Gives the benchmark access to the layout descriptor. The constructor creates it, which is what
// lets Layout() dereference it without a check.
class LPageControl : public LControl
{
public:
    LPageControl (const RCPtr<LControl>& parent, const StringT& name) : LControl (parent, name)
    {
        mLayout = new LLayoutDescriptor();
    }
    LLayoutDescriptor& Layout() { return *mLayout; }
};

// Axis 0 places the control across its parent, any other value down it. For row 3 of 20 the
// fractions are 0.15 and 0.20, so on a page 1280 high it runs from 192 to 256.
RCPtr<LPageControl> MakeFraction (const RCPtr<LControl>& parent, const StringT& name, int axis, int index, int count)
{
    RCPtr<LPageControl> control (new LPageControl (parent, name));
    LLayoutDescriptor& l = control->Layout();
    const float step = 1.0f / static_cast<float> (count);
    // With the Client reference the relative size names the far edge within the parent, not a
    // length, which is why the size below is set from index + 1. The axis not being divided keeps
    // 1.0, the parent's full extent.
    l.XSizeReference = l.YSizeReference = LayoutReference::Client;
    l.XSizeRel = l.YSizeRel = 1.0f;
    l.XSizeAbs = l.YSizeAbs = 0.0;
    // From this fraction of the parent to the next one.
    (axis == 0 ? l.XPositionRel : l.YPositionRel) = step * static_cast<float> (index);
    (axis == 0 ? l.XSizeRel : l.YSizeRel) = step * static_cast<float> (index + 1);
    // Comes last, since the rectangle is computed from the fields set above.
    control->CalcRectangle();
    return control;
}

const Color kPageColour = Color::FromARGB (0xFF101418u);
const Color kRowColour = Color::FromARGB (0xFF303840u);
const Color kCellColour = Color::FromARGB (0xFF5070A0u);
const Color kTextColour = Color::FromARGB (0xFFFFFFFFu);
const char* const kFace = "DejaVu Sans";
constexpr float kFontSize = 11.0f;

// The cell's label: "row.cell".
StringT Label (int row, int cell) { return StringT::Format ("%d.%d", row, cell); }

// A look filling the control, or inset by one pixel with a centred text.
RCPtr<LLook> MakeLook (const Color& colour, bool cell)
{
    RCPtr<LColorizer> colorizer (new LColorizer ("c", ColorizerType::Color, colour, {}, {}, colour));
    RCPtr<LVisualPartDescriptor> part (
        new LVisualPartDescriptor ("p", BitmapReference(), 1, 1, ResizeType::Stretch, colorizer, 1.0f, BitmapReference()));
    DockedPartOffsets offsets;
    offsets.OffsetFlags = DockedPartOffsets::kAllOffsets;
    if (cell)
    {
        // Offsets shift each edge, so the inset takes +1 at the left and top but -1 at the right
        // and bottom.
        offsets.OffsetLeft = offsets.OffsetTop = 1;
        offsets.OffsetRight = offsets.OffsetBottom = -1;
    }
    RCPtr<LLookDescriptor> look (new LLookDescriptor ("l"));
    look->ClientPart = new LDockedPart (part, offsets);
    if (cell)
    {
        RCPtr<LColorizer> ink (new LColorizer ("t", ColorizerType::Color, kTextColour, {}, {}, kTextColour));
        look->HasTextProperties = true;
        // The text area reaches to the full width and height, and the 0.5 alignments centre the
        // label in it.
        look->TextRightRel = look->TextBottomRel = 1.0f;
        look->TextHAlign = look->TextVAlign = 0.5f;
        look->TextForegroundPart = new LVisualPartDescriptor ("t", BitmapReference(), 1, 1, ResizeType::Stretch, ink,
                                                             1.0f, BitmapReference());
    }
    return LLook::Create (look, false);
}

// The page in a root window of the first size, on a fake OS window.
struct ControlPage
{
    // Builds the tree from the top down, since each control needs its parent when it is made: the
    // page goes into the root window, then come the rows, then the cells of each row. With drawn
    // false the controls get a layout and nothing else.
    explicit ControlPage (const RCPtr<LRenderer>& renderer, bool drawn)
    {
        window.left = window.top = 0;
        window.width = kSizes[0].width;
        window.height = kSizes[0].height;
        root = new LRootWindow (renderer, &window);
        // Texts are measured by the first root window's renderer.
        FrameworkApp::AddRootWindow (root);
        page = new LPageControl (nullptr, "page");
        root->SetRootControl (RCPtr<LControl> (page));
        // A control without a visible look draws no children.
        if (drawn)
        {
            page->AddLook (MakeLook (kPageColour, false));
            page->SelectLook (0);
        }
        RCPtr<LFont> font = LFont::FindOrCreate (kFace, LFont::kPlain, kFontSize);
        for (int r = 0; r < kRows; ++r)
        {
            RCPtr<LPageControl> row = MakeFraction (RCPtr<LControl> (page), StringT::Format ("%d", r), 1, r, kRows);
            if (drawn)
                row->AddLook (MakeLook (kRowColour, false));
            for (int c = 0; c < kCells; ++c)
            {
                RCPtr<LPageControl> cell = MakeFraction (RCPtr<LControl> (row), StringT::Format ("%d", c), 0, c, kCells);
                if (! drawn)
                    continue;
                cell->AddLook (MakeLook (kCellColour, true));
                cell->SelectLook (0);
                cell->SetFont (font);
                cell->SetText (Label (r, c));
            }
            if (drawn)
                row->SelectLook (0);
        }
        // Collects and discards what building the page has invalidated, so the first timed
        // iteration doesn't start with it.
        RgnLight taken;
        root->TakeInvalidRegion (taken);
    }
    // Undoes the constructor: the controls are released first, then the window is taken off the
    // application's list.
    ~ControlPage()
    {
        root->SetRootControl (nullptr);
        FrameworkApp::RemoveRootWindow (root.Get());
    }

    // Declared before root, which was given its address, so it is destroyed after it.
    KZTest::FakeOSWindow window;
    RCPtr<LRootWindow> root;
    RCPtr<LPageControl> page;
};

void KZ_RelayoutAfterResize (benchmark::State& state)
{
    ControlPage p (nullptr, false);
    RgnLight invalid;
    int flip = 0;
    for (auto _ : state)
    {
        // The page starts at size 0, so the first iteration goes to size 1 and each one is a real
        // change of size.
        flip ^= 1;
        // The fake window has to show the new size before the root window is told of it.
        p.window.width = kSizes[flip].width;
        p.window.height = kSizes[flip].height;
        p.root->OnWindowResized (kSizes[flip]);
        benchmark::DoNotOptimize (p.page->GetRect());
        // What a window repaints after the change is not layout work.
        p.root->TakeInvalidRegion (invalid);
        // Emptied in each iteration so that recorded repaints don't pile up over the run.
        p.window.repaints.clear();
    }
    // 20 rows of 1 + 9 controls make 200 items an iteration; the page itself isn't counted.
    state.SetItemsProcessed (state.iterations() * kRows * (kCells + 1));
}

// The reference places the same fractions with the rounding the layout uses.
int Edge (double length, double fraction) { return juce::roundToInt (length * fraction); }

// Its cells are added without being made visible, so moving them triggers no repainting and only
// placement is timed.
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
            // Both edges are rounded and the width is their difference, so neighbours meet without
            // gaps. At width 800 the first edges are 0, 89 and 178; at 780 they are 0, 87 and 173,
            // giving widths of 87 and 86.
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
            // JUCE calls a component's resized() when its size changes. The page's two widths
            // differ, so each switch reaches every row and through it the cells.
            rows[static_cast<std::size_t> (r)]->setBounds (0, top, getWidth(), bottom - top);
        }
    }

private:
    std::unique_ptr<Row> rows[kRows];
};

void Ref_RelayoutAfterResize (benchmark::State& state)
{
    Page page;
    // The first layout is done here, outside the timing, as it is on the framework side.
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

//==============================================================================
void KZ_RepaintPage (benchmark::State& state)
{
    RCPtr<LJUCERenderer> renderer (new LJUCERenderer);
    ControlPage p (RCPtr<LRenderer> (renderer), true);
    RCPtr<LRenderContextInfo> context;
    // One offscreen context serves all iterations, so creating it isn't timed.
    renderer->CreateRenderContext (RectT<long> (0, 0, kSizes[0].width, kSizes[0].height), nullptr, true, context);
    RgnLight all;
    // The whole page is passed to Paint each time, so every iteration repaints everything,
    // whatever the root window holds as invalid.
    all.AddRect (RgnRect (0, 0, static_cast<std::int32_t> (kSizes[0].width), static_cast<std::int32_t> (kSizes[0].height)));
    for (auto _ : state)
    {
        renderer->RenderStart (context);
        p.root->Paint (all);
        renderer->RenderFinish (context);
    }
    // With the variable set, the last frame is written to that path for a look at what was drawn.
    // This happens after the loop and costs no measured time.
    if (const char* png = std::getenv ("KZ_BENCH_PAGE_PNG"))
        context->SaveToFile (png);
    state.SetItemsProcessed (state.iterations() * kRows * (kCells + 1));
}

class DrawnCell : public juce::Component
{
public:
    DrawnCell (const juce::Font& f, const juce::String& t) : font (f), text (t) {}
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (kCellColour.GetARGB()));
        // One pixel less on each side, like the framework's cell look: a cell of 89 by 64 fills 87
        // by 62.
        g.fillRect (getLocalBounds().reduced (1));
        g.setColour (juce::Colour (kTextColour.GetARGB()));
        g.setFont (font);
        g.drawText (text, getLocalBounds().reduced (1), juce::Justification::centred, false);
    }

private:
    juce::Font font;
    juce::String text;
};

class DrawnPage : public juce::Component
{
public:
    DrawnPage()
    {
        const juce::Font font (kFace, kFontSize, juce::Font::plain);
        for (int r = 0; r < kRows; ++r)
        {
            auto row = std::make_unique<DrawnRow>();
            for (int c = 0; c < kCells; ++c)
            {
                auto cell = std::make_unique<DrawnCell> (font, Label (r, c).GetCString());
                row->addAndMakeVisible (*cell);
                // Moving the pointer doesn't move the component, so the address the row has just
                // stored stays valid.
                cells.push_back (std::move (cell));
            }
            addAndMakeVisible (*row);
            rows.push_back (std::move (row));
        }
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (kPageColour.GetARGB())); }
    // Places rows and cells in one pass, because DrawnRow has no resized() of its own.
    void resized() override
    {
        const float rowStep = 1.0f / static_cast<float> (kRows), cellStep = 1.0f / static_cast<float> (kCells);
        for (int r = 0; r < kRows; ++r)
        {
            juce::Component& row = *rows[static_cast<std::size_t> (r)];
            const int top = Edge (getHeight(), rowStep * static_cast<float> (r));
            row.setBounds (0, top, getWidth(), Edge (getHeight(), rowStep * static_cast<float> (r + 1)) - top);
            for (int c = 0; c < kCells; ++c)
            {
                const int left = Edge (row.getWidth(), cellStep * static_cast<float> (c));
                // The child index equals the column, as the constructor adds each row's cells from
                // left to right.
                row.getChildComponent (c)->setBounds (
                    left, 0, Edge (row.getWidth(), cellStep * static_cast<float> (c + 1)) - left, row.getHeight());
            }
        }
    }

private:
    struct DrawnRow : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (kRowColour.GetARGB())); }
    };
    std::vector<std::unique_ptr<DrawnRow>> rows;
    std::vector<std::unique_ptr<DrawnCell>> cells;
};

void Ref_RepaintPage (benchmark::State& state)
{
    DrawnPage page;
    page.setSize (static_cast<int> (kSizes[0].width), static_cast<int> (kSizes[0].height));
    // Created once and drawn over in each iteration, matching the single context on the framework
    // side.
    juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        // Paints the page and then its visible children, rows before the cells on top of them.
        page.paintEntireComponent (g, false);
    }
    state.SetItemsProcessed (state.iterations() * kRows * (kCells + 1));
}

} // namespace

BENCHMARK (KZ_RelayoutAfterResize);
BENCHMARK (Ref_RelayoutAfterResize);
BENCHMARK (KZ_RepaintPage);
BENCHMARK (Ref_RepaintPage);

// Replaces the library's ready-made main because JUCE's message manager has to exist before the
// benchmarks run and be removed after them. An unknown argument ends the program with 1 before any
// of that is set up.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    // The reference's components repaint and post updates: only on a message
    // thread, which this one becomes (nothing is dispatched).
    juce::MessageManager::getInstance();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The fonts' typeface cache and the message manager go before JUCE
    // counts its objects at exit.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return 0;
}
