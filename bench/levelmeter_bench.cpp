// 64 level meters updated with SetLevels and repainted each frame through
// the root window and the JUCE renderer, against a hand-written
// juce::Component meter whose bar child gets its bounds and the page is
// repainted. Goal: within 2x.

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/LevelMeter.h"
#include "Controls/Panel.h"
#include "Renderer/JUCE/JUCERenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "BenchSupport.h"
#include "SimulatedGui.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace
{
using namespace KZ;
using KZBench::QuietStderr;

// Both benchmarks place 64 meters on the same grid and drive them with the same LevelAt() values,
// so they differ only in the control layer being measured. One builds its page from skin text
// through a control factory, then per frame sets the levels, takes the invalid region and paints
// it. The other uses RefPage and its RefMeter children, collects the meters' bounds and paints the
// page clipped to them. Geometry and colours come from the shared constants and from MeterX() and
// MeterY(), which keeps the two pictures alike.
constexpr int kColumns = 8, kRows = 8, kWidth = 1024, kHeight = 768;
constexpr int kMeterWidth = 120, kMeterHeight = 24;
constexpr juce::uint32 kBackground = 0xFF202020u, kMeter = 0xFF404040u, kBar = 0xFF30C040u, kClip = 0xFFC03030u;

// Index 9 is column 1, row 1, so it sits at x = 4 + 126 = 130 and y = 4 + 84 = 88. The last meter,
// 63, ends at (1006, 616), inside the 1024 by 768 page.
int MeterX (int index) { return 4 + (index % kColumns) * (kMeterWidth + 6); }
int MeterY (int index) { return 4 + (index / kColumns) * (kMeterHeight + 60); }

// The level of meter i in a frame: a different sweep for each.
double LevelAt (int frame, int index) { return 0.5 + 0.5 * std::sin (0.05 * frame + 0.3 * index); }

std::string Colourised (const char* name, juce::uint32 argb)
{
    // The cast picks the int overload, which prints the bit pattern and not a negative number:
    // 0xFF202020 gives "FF202020". Leading zeros would be lost, but the colours used here have an
    // alpha of FF and so keep all eight digits.
    return std::string ("<Colorizer Name=\"") + name + "\" ColorType=\"Color\" Color=\"0x"
           + juce::String::toHexString (static_cast<int> (argb)).toUpperCase().toStdString() + "\"/>";
}

std::string Look (const char* name, const char* part)
{
    return std::string ("<Look Name=\"") + name + "\"><ClientPart Name=\"" + part
           + "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/></Look>";
}

// The inner text lands after the Skin element as child controls. Names are inserted unescaped, so
// they must not contain quotes or markup.
std::string Control (const char* className, const std::string& name, int x, int y, int w, int h,
                     const char* lookList, const std::string& inner = "")
{
    return "<SubControl Class=\"" + std::string (className) + "\" Name=\"" + name + "\" XPositionAbs=\""
           + std::to_string (x) + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w)
           + "\" YSizeAbs=\"" + std::to_string (h) + "\"><Skin Name=\"s\" LookList=\"" + lookList + "\"/>" + inner
           + "</SubControl>";
}

std::string MeterSkin()
{
    std::string meters;
    // The names m0 to m63 are looked up again by KZ_MeterFrames(), so both places must use the
    // same pattern. The clip panel covers the last 6 units of the width, from 114 to 120, as
    // RefMeter::resized() does.
    for (int i = 0; i < kColumns * kRows; ++i)
        meters += Control (LLevelMeter::kClassName, "m" + std::to_string (i), MeterX (i), MeterY (i), kMeterWidth,
                           kMeterHeight, "LMeter",
                           Control ("Framework.Panel", "activeOverlay", 0, 0, kMeterWidth, kMeterHeight, "LBar")
                               + Control ("Framework.Panel", "clipButton", kMeterWidth - 6, 0, 6, kMeterHeight,
                                          "LClip"));
    // Each colour passes through a chain of names: colorizer "Bar", part "PBar", look "Bar", look
    // list "LBar". A control refers only to the last of these, so a new colour needs an entry at
    // every stage.
    std::string skin = "<R><Skins><Colorizers>" + Colourised ("Back", kBackground) + Colourised ("Meter", kMeter)
                       + Colourised ("Bar", kBar) + Colourised ("Clip", kClip) + "</Colorizers><Parts>";
    for (const char* part : { "Back", "Meter", "Bar", "Clip" })
        skin += std::string ("<Part Name=\"P") + part + "\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" "
                "ColorizerName=\"" + part + "\"/>";
    skin += "</Parts><Looks>" + Look ("Back", "PBack") + Look ("Meter", "PMeter") + Look ("Bar", "PBar")
            + Look ("Clip", "PClip") + "</Looks><LookLists>";
    for (const char* look : { "Back", "Meter", "Bar", "Clip" })
        skin += std::string ("<LookList Name=\"L") + look + "\" NumLooks=\"1\"><Look Name=\"" + look
                + "\" Index=\"0\"/></LookList>";
    return skin + "</LookLists><Skin Name=\"S\">"
           + Control ("Framework.Panel", "page", 0, 0, kWidth, kHeight, "LBack", meters) + "</Skin></Skins></R>";
}

// Puts itself in place as the application services while it lives and hands out the factory it
// holds. The former services are put back on destruction, so instances must be destroyed in the
// reverse order of their creation.
class BenchServices : public IApplicationServices
{
public:
    BenchServices() : mPrevious (Install (this)) {}
    ~BenchServices() override { Install (mPrevious); }
    RCPtr<LControlFactory> GetControlFactory() override { return factory; }

    RCPtr<LControlFactory> factory;

private:
    IApplicationServices* mPrevious;
};

void KZ_MeterFrames (benchmark::State& state)
{
    // Declared before the renderer, root window and meters, and therefore destroyed after them:
    // the factory stays reachable while the controls are released.
    BenchServices services;
    services.factory = new LControlFactory ("Bench");
    const std::string skin = MeterSkin();
    KZRESULT loaded = KZ_OK;
    RCPtr<LJUCERenderer> renderer (new LJUCERenderer);
    RCPtr<LRootWindow> root (new LRootWindow (RCPtr<LRenderer> (renderer), nullptr));
    {
        QuietStderr quiet;
        services.factory->LoadStringTablesFromText ("<S/>", 4, "<F/>", 4, 9);
        loaded = services.factory->LoadSkinsFromText (skin.data(), skin.size());
        services.factory->RegisterClass ("Framework.Panel", &ControlCreator<LPanel>);
        services.factory->RegisterClass (LLevelMeter::kClassName, &ControlCreator<LLevelMeter>);
        root->LoadControl ("page");
    }
    if (loaded < 0)
    {
        state.SkipWithError ("skin not loaded");
        return;
    }
    std::array<RCPtr<LLevelMeter>, kColumns * kRows> meters;
    // FindChild() may find nothing or a control of another type, so the pointers are checked
    // before the loop; the last one is taken as the sign that the grid was built.
    for (int i = 0; i < kColumns * kRows; ++i)
        meters[static_cast<std::size_t> (i)] = RCPtr<LLevelMeter> (root->GetRootControl()->FindChild (
            StringT::Format ("m%d", i)));
    if (meters.back() == nullptr)
    {
        state.SkipWithError ("meters not created");
        return;
    }
    RCPtr<LRenderContextInfo> context;
    renderer->CreateRenderContext (RectT<long> (0, 0, kWidth, kHeight), nullptr, true, context);

    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        // The first argument steps up once every 50 frames: it is 0 up to frame 49 and 1 from
        // frame 50.
        for (int i = 0; i < kColumns * kRows; ++i)
            meters[static_cast<std::size_t> (i)]->SetLevels (frame / 50, LevelAt (frame, i), 0.0);
        // The levels are set first, so that the region taken here covers what they invalidated in
        // this frame.
        RgnLight region;
        root->TakeInvalidRegion (region);
        renderer->RenderStart (context);
        root->Paint (region);
        renderer->RenderFinish (context);
    }
    state.SetItemsProcessed (state.iterations() * kColumns * kRows);
    // The page is detached while the renderer, the context and the services still exist.
    root->SetRootControl (nullptr);
}

using KZBench::GuiOnSimulatedBoard;

class RefMeter : public juce::Component
{
public:
    RefMeter()
    {
        bar.colour = juce::Colour (kBar);
        clip.colour = juce::Colour (kClip);
        // The bar starts hidden and SetLevels() shows it once it has a length; the clip mark is
        // visible from the start and is hidden through its alpha.
        addChildComponent (bar);
        addAndMakeVisible (clip);
    }

    // The clip mark is opaque only in a frame where the count differs from the previous call: with
    // frame / 50 it shows in frame 50 and is gone in frame 51. A level of 0.5 on a width of 120
    // gives a bar of 60, and one that rounds to 0 hides the bar.
    void SetLevels (int clipCount, double level)
    {
        clip.setAlpha (clipCount != mClipCount ? 1.0f : 0.0f);
        mClipCount = clipCount;
        const int length = juce::roundToInt (level * getWidth());
        bar.setVisible (length > 0);
        bar.setBounds (0, 0, length, getHeight());
        repaint();
    }

    void resized() override { clip.setBounds (getWidth() - 6, 0, 6, getHeight()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (kMeter)); }

private:
    struct Fill : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour;
    };
    // These are members, not heap objects: adding a child component does not pass ownership to the
    // parent.
    Fill bar, clip;
    int mClipCount = 0;
};

class RefPage : public juce::Component
{
public:
    RefPage()
    {
        for (int i = 0; i < kColumns * kRows; ++i)
        {
            // Setting the bounds calls resized(), which places the clip mark, so each meter is
            // complete before its first SetLevels().
            meters[static_cast<std::size_t> (i)].setBounds (MeterX (i), MeterY (i), kMeterWidth, kMeterHeight);
            addAndMakeVisible (meters[static_cast<std::size_t> (i)]);
        }
        setSize (kWidth, kHeight);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (kBackground)); }

    std::array<RefMeter, kColumns * kRows> meters;
};

void Ref_MeterFrames (benchmark::State& state)
{
    // Components may only be changed on the message thread; no platform
    // set-up is needed for that.
    GuiOnSimulatedBoard::Get (kWidth, kHeight);
    RefPage page;
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        // The list starts empty in every frame and ends up with all 64 meter rectangles, so the
        // background between the meters is clipped away.
        juce::RectangleList<int> dirty;
        for (int i = 0; i < kColumns * kRows; ++i)
        {
            page.meters[static_cast<std::size_t> (i)].SetLevels (frame / 50, LevelAt (frame, i));
            dirty.add (page.meters[static_cast<std::size_t> (i)].getBounds());
        }
        // Without a peer repaint() marks nothing: paint the meters' area, as
        // the peer would.
        juce::Graphics g (image);
        g.reduceClipRegion (dirty);
        page.paintEntireComponent (g, false);
    }
    state.SetItemsProcessed (state.iterations() * kColumns * kRows);
}

} // namespace

BENCHMARK (KZ_MeterFrames)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_MeterFrames)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return KZBench::RunBenchmarksOnSimulatedGui (argc, argv);
}
