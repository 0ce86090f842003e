// 10,000 text items in a list box: filled one AddItem at a time, then
// scrolled row by row with a repaint through the JUCE renderer after each
// step. The reference is a juce::ListBox whose ListBoxModel draws the same
// texts on the same row backgrounds, filled by appending to the model with
// an updateContent per item and scrolled through its viewport, painted into
// an image. Goal for scrolling: within 2x; filling is reported.

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ListBox.h"
#include "Controls/Panel.h"
#include "Renderer/JUCE/JUCERenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "BenchSupport.h"
#include "SimulatedGui.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace KZ;
using KZBench::BenchServices;
using KZBench::QuietStderr;

// Two pairs of benchmarks share the item texts, the sizes and the colours: one pair fills a list,
// the other scrolls a full one. The LListBox side lives in ListPage, which builds the control from
// skin text and paints its invalid region through the JUCE renderer. The juce::ListBox side lives
// in RefList, whose RefModel holds the texts and draws the rows. After ListPage is constructed,
// its loaded flag and list pointer must be checked before use.
constexpr int kItems = 10000, kWidth = 300, kHeight = 400, kRowHeight = 20;
constexpr juce::uint32 kBackground = 0xFF202020u, kRow = 0xFF303030u, kText = 0xFFE0E0E0u;

std::string ItemText (int i)
{
    return "Item number " + std::to_string (i);
}

std::string Control (const char* className, const std::string& name, int x, int y, int w, int h,
                     const char* lookList, const std::string& attributes = "", const std::string& inner = "")
{
    return "<SubControl Class=\"" + std::string (className) + "\" Name=\"" + name + "\" XPositionAbs=\""
           + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w)
           + "\" YSizeAbs=\"" + std::to_string (h) + "\" " + attributes + "><Skin Name=\"s\" LookList=\""
           + lookList + "\"/>" + inner + "</SubControl>";
}

std::string ListSkin()
{
    // The cast to int selects the overload that prints the 32-bit pattern, so 0xFF303030 becomes
    // "FF303030". Colours with a leading zero digit would come out shorter.
    auto colour = [] (const char* name, juce::uint32 argb) {
        return std::string ("<Colorizer Name=\"") + name + "\" ColorType=\"Color\" Color=\"0x"
               + juce::String::toHexString (static_cast<int> (argb)).toUpperCase().toStdString() + "\"/>";
    };
    auto part = [] (const char* name, const char* colorizer) {
        return std::string ("<Part Name=\"") + name + "\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\""
               + colorizer + "\"/>";
    };
    const std::string client = "<ClientPart Name=\"PBack\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
                               "OffsetBottom=\"0\"/>";
    // The text is inset by 2 on the left and right, the same margins that
    // RefModel::paintListBoxItem() uses.
    const std::string rowLook = "<Look Name=\"Row\"><ClientPart Name=\"PRow\" OffsetLeft=\"0\" OffsetTop=\"0\" "
                                "OffsetRight=\"0\" OffsetBottom=\"0\"/><TextProperties TextLeftRel=\"0\" "
                                "TextLeftAbs=\"2\" TextRightRel=\"1\" TextRightAbs=\"-2\" TextHAlign=\"0\" "
                                "TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" "
                                "TextVAlign=\"1\" TextForegroundPart=\"PText\"/></Look>";
    std::string rowLooks;
    // Fourteen entries, Index 0 to 13, to agree with NumLooks="14" on LRow; all use the look Row,
    // so a row looks the same whichever entry is chosen.
    for (int i = 0; i < 14; ++i)
        rowLooks += "<Look Name=\"Row\" Index=\"" + std::to_string (i) + "\"/>";
    const std::string row = Control ("Framework.ListBoxItem", "templateItem", 0, 0, 0, kRowHeight, "LRow",
                                     "XSizeToControl=\"Client\" XSizeRel=\"1\"");
    // Names have to resolve along the whole chain: colorizer "Row", part "PRow", look "Row", look
    // list "LRow", which the row template refers to.
    return "<R><Skins><Colorizers>" + colour ("Back", kBackground) + colour ("Row", kRow) + colour ("Text", kText)
           + "</Colorizers><Parts>" + part ("PBack", "Back") + part ("PRow", "Row") + part ("PText", "Text")
           + "</Parts><Looks><Look Name=\"Back\">" + client + "</Look>" + rowLook
           + "</Looks><LookLists><LookList Name=\"LBack\" NumLooks=\"1\"><Look Name=\"Back\" Index=\"0\"/></LookList>"
           + "<LookList Name=\"LRow\" NumLooks=\"14\">" + rowLooks + "</LookList></LookLists><Skin Name=\"S\">"
           + Control ("Framework.ListBox", "list", 0, 0, kWidth, kHeight, "LBack", "", row) + "</Skin></Skins></R>";
}

// The list in a root window drawn by the JUCE renderer.
struct ListPage
{
    ListPage()
    {
        services.factory = new LControlFactory ("Bench");
        // The renderer already exists at this point, because its member initialiser runs before
        // the constructor body.
        root = new LRootWindow (RCPtr<LRenderer> (renderer), nullptr);
        FrameworkApp::AddRootWindow (root);
        const std::string skin = ListSkin();
        QuietStderr quiet;
        services.factory->LoadStringTablesFromText ("<S/>", 4, "<F/>", 4, 9);
        loaded = services.factory->LoadSkinsFromText (skin.data(), skin.size()) >= 0;
        // The names must equal the Class attributes in ListSkin(), and LoadControl() comes after
        // them because it creates the controls.
        services.factory->RegisterClass ("Framework.ListBox", &ControlCreator<LListBox>);
        services.factory->RegisterClass ("Framework.ListBoxItem", &ControlCreator<LListBoxItem>);
        root->LoadControl ("list");
        // Null if the root control is not an LListBox; the benchmarks then skip with an error.
        list = RCPtr<LListBox> (dynamic_cast<LListBox*> (root->GetRootControl().Get()));
        renderer->CreateRenderContext (RectT<long> (0, 0, kWidth, kHeight), nullptr, true, context);
    }
    ~ListPage()
    {
        // The control tree is released while the factory and the renderer still exist; the members
        // themselves go afterwards, in reverse order of declaration, with services last.
        root->SetRootControl (nullptr);
        FrameworkApp::RemoveRootWindow (root.Get());
    }
    // One frame: the region left invalid by earlier changes is taken, then painted between
    // RenderStart() and RenderFinish(), so the cost depends on how much a change invalidated.
    void Paint()
    {
        RgnLight region;
        root->TakeInvalidRegion (region);
        renderer->RenderStart (context);
        root->Paint (region);
        renderer->RenderFinish (context);
    }

    BenchServices services;
    RCPtr<LJUCERenderer> renderer { new LJUCERenderer };
    RCPtr<LRootWindow> root;
    RCPtr<LListBox> list;
    RCPtr<LRenderContextInfo> context;
    bool loaded = false;
};

void KZ_FillList (benchmark::State& state)
{
    ListPage page;
    if (! page.loaded || page.list == nullptr)
    {
        state.SkipWithError ("list not created");
        return;
    }
    // The strings are converted beforehand, so the timed loop measures AddItem() and not the
    // formatting of numbers.
    std::vector<StringT> texts;
    for (int i = 0; i < kItems; ++i)
        texts.push_back (StringT (ItemText (i).c_str()));
    for (auto _ : state)
    {
        for (const StringT& text : texts)
            page.list->AddItem (text);
        // The list is emptied outside the timing. Without this, the second pass would start at
        // 10,000 items and measure a different case.
        state.PauseTiming();
        page.list->SetItemCount (0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed (state.iterations() * kItems);
}

void KZ_ScrollList (benchmark::State& state)
{
    ListPage page;
    if (! page.loaded || page.list == nullptr)
    {
        state.SkipWithError ("list not created");
        return;
    }
    for (int i = 0; i < kItems; ++i)
        page.list->AddItem (StringT (ItemText (i).c_str()));
    // The highest useful top row: 400 / 20 = 20 rows are visible, so it is 10000 - 20 = 9980. Its
    // offset of 199600 plus the height of 400 is exactly the end of the content, 200000.
    const int last = kItems - kHeight / kRowHeight;
    int top = 0;
    // The first paint covers the whole new page, so it is done before timing starts.
    page.Paint();
    for (auto _ : state)
    {
        // Counts 1 to 9980 and then returns to 0, so once in 9981 steps the scroll is a jump over
        // the whole list and not a single row.
        top = top < last ? top + 1 : 0;
        page.list->SetScrollOffset (PointT<double> (0, static_cast<double> (top) * kRowHeight));
        page.Paint();
    }
    benchmark::DoNotOptimize (page.list->GetTopIndex());
    state.SetItemsProcessed (state.iterations());
}

using KZBench::GuiOnSimulatedBoard;

class RefModel : public juce::ListBoxModel
{
public:
    int getNumRows() override { return static_cast<int> (texts.size()); }
    // The background is filled before the range check, so a row number without a text still gets a
    // painted row, and texts is never read out of bounds.
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool) override
    {
        g.fillAll (juce::Colour (kRow));
        if (row < 0 || row >= getNumRows())
            return;
        g.setColour (juce::Colour (kText));
        g.setFont (font);
        g.drawText (texts[static_cast<std::size_t> (row)], 2, 0, width - 4, height, juce::Justification::centredLeft,
                    false);
    }

    std::vector<juce::String> texts;
    juce::Font font { "DejaVu Sans", 14.0f, juce::Font::plain };
};

// The model is declared before the box because the box keeps a pointer to it: it is created first
// and destroyed last.
struct RefList
{
    RefList()
    {
        box.setRowHeight (kRowHeight);
        box.setColour (juce::ListBox::backgroundColourId, juce::Colour (kBackground));
        box.setBounds (0, 0, kWidth, kHeight);
    }
    RefModel model;
    juce::ListBox box { "reference", &model };
};

void Ref_FillList (benchmark::State& state)
{
    GuiOnSimulatedBoard::Get (kWidth, kHeight);
    RefList list;
    std::vector<juce::String> texts;
    for (int i = 0; i < kItems; ++i)
        texts.push_back (ItemText (i));
    for (auto _ : state)
    {
        for (const juce::String& text : texts)
        {
            list.model.texts.push_back (text);
            // The box learns of a changed row count only through updateContent(), so it is called
            // for each text, to match adding items one at a time.
            list.box.updateContent();
        }
        // Clearing the model is followed by an update, so that the box does not keep the old row
        // count into the next pass; neither step is timed.
        state.PauseTiming();
        list.model.texts.clear();
        list.box.updateContent();
        state.ResumeTiming();
    }
    state.SetItemsProcessed (state.iterations() * kItems);
}

void Ref_ScrollList (benchmark::State& state)
{
    GuiOnSimulatedBoard::Get (kWidth, kHeight);
    RefList list;
    for (int i = 0; i < kItems; ++i)
        list.model.texts.push_back (ItemText (i));
    // One update after all the texts is enough here, since filling is not measured, but it must
    // come before scrolling: until then the box has no rows to scroll through.
    list.box.updateContent();
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    const int last = kItems - kHeight / kRowHeight;
    int top = 0;
    for (auto _ : state)
    {
        top = top < last ? top + 1 : 0;
        // The position is in pixels, so row 9980 is at 199600, the same offset as in
        // KZ_ScrollList().
        list.box.getViewport()->setViewPosition (0, top * kRowHeight);
        // The whole component is painted into the image at every step, with no invalid region to
        // narrow it down.
        juce::Graphics g (image);
        list.box.paintEntireComponent (g, false);
    }
    benchmark::DoNotOptimize (list.box.getViewport()->getViewPositionY());
    state.SetItemsProcessed (state.iterations());
}

} // namespace

BENCHMARK (KZ_FillList)->Unit (benchmark::kMillisecond);
BENCHMARK (Ref_FillList)->Unit (benchmark::kMillisecond);
BENCHMARK (KZ_ScrollList)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_ScrollList)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return KZBench::RunBenchmarksOnSimulatedGui (argc, argv);
}
