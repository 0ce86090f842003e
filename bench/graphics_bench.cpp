// A page-like scene (text in several sizes, filled and framed rectangles, a
// bitmap) drawn through LRenderer into an offscreen image, against drawing
// the same with juce::Graphics directly. Goal: within 1.3x.

#include "Renderer/JUCE/JUCERenderer.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

namespace
{
using namespace KZ;

// Both benchmarks draw the same 24 cells, one through LJUCERenderer and a render context, the
// other through juce::Graphics on an image. Fonts, bitmap and target are made before the timed
// loop, so a pass costs drawing only. The two loops have to stay in step: a change to a position,
// colour or font choice in one needs the same change in the other, or the ratio means nothing.
constexpr int kWidth = 800, kHeight = 480;
const char* const kFace = "DejaVu Sans";
// These are the sizes passed to LFont; the reference scales them by 96/72, so 9, 12 and 18 become
// heights of 12, 16 and 24.
const float kSizes[] = { 9.0f, 12.0f, 18.0f };

juce::Image MakePicture()
{
    juce::Image picture (juce::Image::ARGB, 64, 48, true);
    juce::Graphics g (picture);
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::purple, 64, 48, false));
    g.fillEllipse (0, 0, 64, 48);
    return picture;
}

void KZ_PageScene (benchmark::State& state)
{
    RCPtr<LJUCERenderer> renderer (new LJUCERenderer);
    RCPtr<LRenderContextInfo> context;
    renderer->CreateRenderContext (RectT<long> (0, 0, kWidth, kHeight), nullptr, true, context);
    RCPtr<LBitmap> bitmap = LBitmap::CreateSolid ({ 64, 48 }, Color());
    // The solid bitmap only provides an object of the right size; its image is replaced by the
    // shared picture.
    bitmap->GetImage() = MakePicture();
    RCPtr<LFont> fonts[3];
    for (int i = 0; i < 3; ++i)
        fonts[i] = LFont::FindOrCreate (kFace, 0, kSizes[i]);
    const Color background = Color::FromARGB (0xFFF0F0F0u), fill = Color::FromARGB (0xFF3060C0u);
    const Color frame = Color::FromARGB (0xFF000000u), ink = Color::FromARGB (0xFF202020u);

    for (auto _ : state)
    {
        renderer->RenderStart (context);
        renderer->FillRect ({ 0, 0, kWidth, kHeight }, background, true);
        for (int i = 0; i < 24; ++i)
        {
            // Six columns by four rows: cell 23 is column 5, row 3, at (660, 340), and ends at
            // (780, 440), inside the 800 by 480 target.
            const long x = 10 + (i % 6) * 130, y = 10 + (i / 6) * 110;
            // The clip also moves the origin, so the calls below use cell coordinates. It must
            // stay in scope until the cell is finished.
            ScopedPushClip clip (RCPtr<LRenderer> (renderer), RectT<double> (double (x), double (y), 120, 100), nullptr);
            renderer->FillAndFrameRect ({ 0, 0, 120, 100 }, fill, frame, 1.0f);
            renderer->DrawText ("Test", ConstRCPtr<LFont> (fonts[i % 3]), { 6, 4 }, ink);
            renderer->DrawText ("passed", ConstRCPtr<LFont> (fonts[(i + 1) % 3]), { 6, 30 }, ink);
            renderer->DrawBitmap (bitmap, { 50, 48, 64, 48 }, LRenderer::kResizeStretch);
        }
        renderer->RenderFinish (context);
    }
}

void Ref_PageScene (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, kWidth, kHeight, true);
    const juce::Image picture = MakePicture();
    juce::Font fonts[3];
    for (int i = 0; i < 3; ++i)
        fonts[i] = juce::Font (kFace, kSizes[i] * 96.0f / 72.0f, 0);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setColour (juce::Colour (0xFFF0F0F0u));
        g.fillRect (0, 0, kWidth, kHeight);
        for (int i = 0; i < 24; ++i)
        {
            const int x = 10 + (i % 6) * 130, y = 10 + (i / 6) * 110;
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (x, y);
            // This rectangle is relative to the origin set just before, so the two calls cannot be
            // swapped.
            g.reduceClipRegion (0, 0, 120, 100);
            g.setColour (juce::Colour (0xFF3060C0u));
            g.fillRect (0, 0, 120, 100);
            g.setColour (juce::Colours::black);
            g.drawRect (0, 0, 120, 100, 1);
            g.setColour (juce::Colour (0xFF202020u));
            g.setFont (fonts[i % 3]);
            // drawSingleLineText() takes a baseline, so the ascent is added to bring the top of
            // the text to y = 4, as in the other scene.
            g.drawSingleLineText ("Test", 6, 4 + (int) fonts[i % 3].getAscent());
            g.setFont (fonts[(i + 1) % 3]);
            g.drawSingleLineText ("passed", 6, 30 + (int) fonts[(i + 1) % 3].getAscent());
            g.drawImageAt (picture, 50, 48);
        }
    }
}

BENCHMARK (KZ_PageScene)->Unit (benchmark::kMicrosecond);
BENCHMARK (Ref_PageScene)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // JUCE's remaining shared objects are deleted only after the last benchmark, since drawing may
    // use them.
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
