/*
 * Draws with the JUCE renderer into memory images and checks the resulting pixels, the cache
 * counters and the error reports. The fixture's Render wraps drawing calls in one pass on a fresh
 * offscreen context and hands back the picture, while tests about surfaces, nesting or
 * presentation run their passes themselves. The fixture also owns the clock the renderer reads,
 * which lets a test jump ahead by minutes. Bitmaps, native fonts and polyline paths stay cached in
 * the renderer between passes, so the expected counters depend on the order of the draws. Many
 * sampled pixels sit on either side of an edge to catch errors of a single pixel.
 */
#include "ImageCompare.h"
#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "Renderer/JUCE/JUCERenderer.h"
#include "Utilities/Graphics/FontText.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace renderer_test
{

using namespace KZ;
using KZTest::PixelArgb;

namespace
{
bool Contains (const std::string& text, const std::string& part) { return text.find (part) != std::string::npos; }

const StringT kFace ("DejaVu Sans");

struct JuceRendererFixture : testing::Test
{
    // Milliseconds. This must be declared before the renderer: members are initialised in
    // declaration order, and a new renderer already reports 5000 as its last release time.
    std::uint32_t now = 5000;
    // The lambda captures the fixture rather than the value, so a later change to now is seen the
    // next time the renderer asks for the time.
    RCPtr<LJUCERenderer> renderer { new LJUCERenderer ([this] { return now; }) };

    // The renderer hands out a base class pointer, which is converted here so that tests can reach
    // the surfaces and the image. Passing false for offscreen gives a window context, which needs
    // a Graphics to present to.
    RCPtr<LJUCERenderContextInfo> MakeContext (long w, long h, bool offscreen = true)
    {
        RCPtr<LRenderContextInfo> out;
        EXPECT_EQ (KZ_OK, renderer->CreateRenderContext (RectT<long> (0, 0, w, h), nullptr, offscreen, out));
        return RCPtr<LJUCERenderContextInfo> (out);
    }

    // One pass on an offscreen context; returns its picture.
    juce::Image Render (long w, long h, const std::function<void()>& draw)
    {
        RCPtr<LJUCERenderContextInfo> ctx = MakeContext (w, h);
        renderer->RenderStart (ctx);
        draw();
        renderer->RenderFinish (ctx);
        // A juce::Image is a counted handle to its pixels, so the returned copy stays valid after
        // the context is released here.
        return *ctx->GetImage();
    }

    // A size x size bitmap: opaque red, green top-left pixel, blue bottom-right.
    RCPtr<LBitmap> MakeBitmap (long size)
    {
        RCPtr<LBitmap> b = LBitmap::CreateSolid ({ size, size }, Color::FromARGB (0xFFFF0000u));
        // The two marked corners show where a copy of the bitmap starts and ends, which tells
        // tiling, centring and cropping apart in the pixel checks.
        b->GetImage().setPixelAt (0, 0, juce::Colour (0xFF00FF00u));
        b->GetImage().setPixelAt (int (size - 1), int (size - 1), juce::Colour (0xFF0000FFu));
        return b;
    }
};

TEST_F (JuceRendererFixture, CreatedByTypeThree)
{
    RCPtr<LRenderer> made;
    LRenderer::Create (made, 3, RectT<long> (0, 0, 1, 1), nullptr);
    ASSERT_NE (nullptr, made.Get());
    EXPECT_EQ (3, made->GetRendererType());
    EXPECT_NE (nullptr, dynamic_cast<LJUCERenderer*> (made.Get()));
    // A find result of 0 means the text starts with this prefix, which is stricter than Contains.
    // Type 2 is refused with an exception instead of an empty pointer.
    EXPECT_EQ (0u, KZTest::ExceptionTextOf ([] { RCPtr<LRenderer> r; LRenderer::Create (r, 2, RectT<long>(), nullptr); }).find ("Domain Error :  : "));
}

//==============================================================================
TEST_F (JuceRendererFixture, SurfacesGrowOnlyAndSwap)
{
    RCPtr<LJUCERenderContextInfo> ctx = MakeContext (100, 50);
    SizeT<long> max;
    ctx->GetMaxSurfaceSize (max);
    EXPECT_EQ (SizeT<long> (4096, 4096), max);
    EXPECT_EQ (SizeT<long> (100, 50), ctx->GetFrontSurface()->GetSize());
    EXPECT_EQ (SizeT<long> (100, 50), ctx->GetBackSurface()->GetSize());

    renderer->RenderStart (ctx);
    renderer->FillRect ({ 0, 0, 10, 10 }, Color::FromARGB (0xFFFFFFFFu), true);
    // The bounds shrink to 80 by 40 while the pass is still open. The next RenderStart meets
    // bounds smaller than its surfaces and must neither recreate nor clear them.
    renderer->SetContextBounds ({ 0, 0, 80, 40 });
    renderer->RenderFinish (ctx);

    // Shrinking keeps the surfaces and the picture.
    renderer->RenderStart (ctx);
    renderer->RenderFinish (ctx);
    EXPECT_EQ (SizeT<long> (100, 50), ctx->GetFrontSurface()->GetSize());
    // The second pass drew nothing, so this white pixel can only come from the first one.
    EXPECT_EQ (0xFFFFFFFFu, PixelArgb (*ctx->GetImage(), 5, 5));

    // Growing in one direction recreates both, cleared.
    ctx->SetBounds ({ 0, 0, 120, 40 });
    renderer->RenderStart (ctx);
    renderer->RenderFinish (ctx);
    // The new surfaces take the bounds as they are, not the larger of old and new in each
    // direction: the width grows from 100 to 120 while the height drops from 50 to 40.
    EXPECT_EQ (SizeT<long> (120, 40), ctx->GetFrontSurface()->GetSize());
    EXPECT_EQ (SizeT<long> (120, 40), ctx->GetBackSurface()->GetSize());
    EXPECT_EQ (0u, PixelArgb (*ctx->GetImage(), 5, 5));

    // The raw pointer serves only to compare identity, since the context keeps owning both
    // surfaces. The second swap puts them back in their first order before EndDraw.
    const LJUCERendererOffscreenSurface* front = ctx->GetFrontSurface().Get();
    ctx->BeginDraw();
    ctx->SwapSurfaces();
    EXPECT_NE (front, ctx->GetFrontSurface().Get());
    ctx->SwapSurfaces();
    EXPECT_EQ (front, ctx->GetFrontSurface().Get());
    ctx->EndDraw();
}

TEST_F (JuceRendererFixture, SaveToFileAppendsPng)
{
    // TemporaryFile supplies a unique path, which is then created as a directory. It has to be
    // removed recursively at the end, because JUCE's plain delete does not remove a directory that
    // still has files in it.
    juce::TemporaryFile dir;
    ASSERT_TRUE (dir.getFile().createDirectory());
    RCPtr<LJUCERenderContextInfo> ctx = MakeContext (30, 20);
    renderer->RenderStart (ctx);
    renderer->FillRect ({ 0, 0, 30, 20 }, Color::FromARGB (0xFF336699u), true);
    // Shrinking the bounds to 10 by 10 after the fill makes them differ from the surface, so the
    // checks on the saved size can tell which of the two was written.
    renderer->SetContextBounds ({ 0, 0, 10, 10 });
    renderer->RenderFinish (ctx);

    const std::string base = dir.getFile().getChildFile ("snap").getFullPathName().toStdString();
    EXPECT_EQ (KZ_OK, ctx->SaveToFile (StringT (base.c_str())));
    const juce::Image saved = KZTest::LoadPng (juce::File (base + ".png"));
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (30, saved.getWidth()); // the whole front image, not the bounds
    EXPECT_EQ (20, saved.getHeight());
    EXPECT_EQ (0xFF336699u, PixelArgb (saved, 29, 19));

    // The extension is appended even when the name already has it, so snap.png becomes
    // snap.png.png.
    EXPECT_EQ (KZ_OK, ctx->SaveToFile (StringT ((base + ".png").c_str())));
    EXPECT_TRUE (juce::File (base + ".png.png").existsAsFile());
    // An unwritable place reports nothing.
    EXPECT_EQ (KZ_OK, ctx->SaveToFile ("/nonexistent-dir/x"));
    dir.getFile().deleteRecursively();
}

TEST_F (JuceRendererFixture, WindowContextsPresentOnlyTheirRegion)
{
    // This cleared image plays the part of the window, so a pixel that was not presented reads as
    // 0.
    juce::Image window (juce::Image::ARGB, 40, 40, true);
    juce::Graphics windowGraphics (window);
    RCPtr<LJUCERenderContextInfo> ctx = MakeContext (40, 40, false);

    ctx->SetGraphics (&windowGraphics);
    renderer->RenderStart (ctx);
    renderer->FillRect ({ 0, 0, 40, 40 }, Color::FromARGB (0xFF00FF00u), true);
    renderer->RenderFinish (ctx); // empty region: nothing presented
    EXPECT_EQ (0u, PixelArgb (window, 20, 20));

    // The rectangles are given as left, top, right, bottom, with right and bottom excluded. The
    // first one covers 10 to 19 in both directions, so (19, 19) is presented and (20, 20) is not.
    ctx->GetRegion().AddRect (RgnRect (10, 10, 20, 20));
    ctx->GetRegion().AddRect (RgnRect (30, 0, 40, 5));
    // Nothing is drawn in this pass. The green left on the surface by the previous pass is what
    // gets presented, now that the region is no longer empty.
    renderer->RenderStart (ctx);
    renderer->RenderFinish (ctx);
    // The context holds a plain pointer to a local Graphics, so it is detached once the passes are
    // over.
    ctx->SetGraphics (nullptr);
    EXPECT_EQ (0xFF00FF00u, PixelArgb (window, 10, 10));
    EXPECT_EQ (0xFF00FF00u, PixelArgb (window, 19, 19));
    EXPECT_EQ (0xFF00FF00u, PixelArgb (window, 39, 4));
    EXPECT_EQ (0u, PixelArgb (window, 20, 20));
    EXPECT_EQ (0u, PixelArgb (window, 9, 10));

    testing::internal::CaptureStderr();
    // An offscreen context has no window to present to, so giving it a Graphics is reported on
    // stderr.
    RCPtr<LJUCERenderContextInfo> offscreen = MakeContext (5, 5);
    offscreen->SetGraphics (&windowGraphics);
    EXPECT_TRUE (Contains (testing::internal::GetCapturedStderr(), "JUCERenderContextInfo"));
    offscreen->SetGraphics (nullptr);
}

//==============================================================================
TEST_F (JuceRendererFixture, FontMetricsRoundAwayFromTheBaseline)
{
    // The expected heights fit adding 0.999 and cutting off the fraction: 15.0005 gives 15.9995
    // and stays 15, while 15.002 gives 16.001 and becomes 16. Tiny excesses are thus ignored and
    // larger ones take a whole extra pixel.
    const struct
    {
        float juceHeight;
        std::int32_t height;
    } cases[] = { { 15.0f, 15 }, { 15.0005f, 15 }, { 15.002f, 16 }, { 16.5f, 17 } };
    for (const auto& c : cases)
    {
        // A renderer each: sizes equal to three decimals share one native font.
        renderer = new LJUCERenderer ([this] { return now; });
        // LFont takes points and JUCE pixels, at 96 pixels to 72 points. A height of 15 is
        // requested as 11.25 points, and the assertion below confirms that it comes back as 15.
        RCPtr<LFont> font = LFont::FindOrCreate (kFace, 0, c.juceHeight * 72.0f / 96.0f);
        const juce::Font& native = renderer->GetNativeFont (ConstRCPtr<LFont> (font));
        ASSERT_NEAR (c.juceHeight, native.getHeight(), 1e-5f);
        std::int32_t h = 0, a = 0, d = 0;
        EXPECT_EQ (KZ_OK, renderer->GetFontMetrics (ConstRCPtr<LFont> (font), &h, &a, &d));
        EXPECT_EQ (c.height, h) << c.juceHeight;
        EXPECT_LT (a, 0);
        // The ascent is negative because it is measured up from the baseline. The cast cuts toward
        // zero after 0.999 has been taken off, so an ascent of 11.2 becomes -12.199 and then -12,
        // away from the baseline.
        EXPECT_EQ (static_cast<std::int32_t> (-native.getAscent() - 0.499f - 0.5f), a);
        EXPECT_GT (d, 0);
    }
}

TEST_F (JuceRendererFixture, MeasuresTextRelativeToTheBaseline)
{
    RCPtr<LFont> font = LFont::FindOrCreate (kFace, 0, 12.0f);
    // Empty text gives a rectangle with no height at all, not one as high as the font.
    EXPECT_EQ (RectT<float> (0, 0, 0, 0), renderer->MeasureText ("", ConstRCPtr<LFont> (font)));
    const RectT<float> one = renderer->MeasureText ("Hello", ConstRCPtr<LFont> (font));
    const RectT<float> two = renderer->MeasureText ("HelloHello", ConstRCPtr<LFont> (font));
    std::int32_t h = 0, a = 0, d = 0;
    renderer->GetFontMetrics (ConstRCPtr<LFont> (font), &h, &a, &d);
    EXPECT_EQ (0.0f, one.x);
    // The top of the rectangle is the font's ascent and its height the font's height, so both
    // depend on the font and not on which letters are measured.
    EXPECT_EQ (static_cast<float> (a), one.y);
    EXPECT_EQ (static_cast<float> (h), one.height);
    EXPECT_GT (one.width, 20.0f);
    // Doubling the text doubles the width to within 0.01, which would not hold in general if
    // widths were rounded to whole pixels first.
    EXPECT_NEAR (2.0f * one.width, two.width, 0.01f);
}

TEST_F (JuceRendererFixture, NativeFontsAreSharedByKey)
{
    // The key prints the size with three decimals, so 12.0004 and 12.0001 both read 12.000 and
    // share an entry, while 12.001 gets its own.
    const struct
    {
        float a, b;
        bool shared;
    } cases[] = { { 12.0004f, 12.0001f, true }, { 12.0f, 12.001f, false } };
    for (const auto& c : cases)
    {
        RCPtr<LFont> fa = LFont::FindOrCreate (kFace, 0, c.a), fb = LFont::FindOrCreate (kFace, 0, c.b);
        // Two separate LFont objects are required here, otherwise the sharing could come from the
        // font object instead of from the key.
        ASSERT_NE (fa.Get(), fb.Get());
        const StringT ka = LJUCERenderer::LCachedNativeFont::GetFontKey (ConstRCPtr<LFont> (fa));
        EXPECT_EQ (c.shared, ka == LJUCERenderer::LCachedNativeFont::GetFontKey (ConstRCPtr<LFont> (fb))) << c.a;
        renderer->GetNativeFont (ConstRCPtr<LFont> (fa));
        const int entry = renderer->GetFontCache().FindEntryIndex (ka);
        renderer->GetNativeFont (ConstRCPtr<LFont> (fb));
        EXPECT_EQ (c.shared, entry == renderer->GetFontCache().FindEntryIndex (
                                          LJUCERenderer::LCachedNativeFont::GetFontKey (ConstRCPtr<LFont> (fb))));
    }
    // This pins the key's layout: face name, size to three decimals, then the style as eight
    // hexadecimal digits.
    EXPECT_STREQ ("DejaVu Sans, Size:12.000, Style:0x00000002",
                  LJUCERenderer::LCachedNativeFont::GetFontKey (ConstRCPtr<LFont> (LFont::FindOrCreate (kFace, 2, 12.0f))).GetCString());
}

TEST_F (JuceRendererFixture, TextTakesTheMultiLinePathOnlyWithALineFeed)
{
    RCPtr<LFont> font = LFont::FindOrCreate (kFace, 0, 12.0f);
    // Tells whether some pixel in rows top to bottom - 1 has been touched, going by alpha, since
    // the surface starts out transparent.
    const auto inked = [] (const juce::Image& image, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return true;
        return false;
    };
    // At 12 points the font is 16 pixels high and starts at y = 2, so one line stays above row 22
    // and a second one reaches below it. Rows 20 and 21, where the two lines could meet, are left
    // unchecked.
    const juce::Image single = Render (120, 60, [&] { renderer->DrawText ("Hg", ConstRCPtr<LFont> (font), { 2, 2 }, Color::FromARGB (0xFF000000u)); });
    const juce::Image multi = Render (120, 60, [&] { renderer->DrawText ("Hg\nHg", ConstRCPtr<LFont> (font), { 2, 2 }, Color::FromARGB (0xFF000000u)); });
    EXPECT_TRUE (inked (single, 2, 20));
    EXPECT_FALSE (inked (single, 22, 60));
    EXPECT_TRUE (inked (multi, 22, 40));
    EXPECT_FALSE (inked (single, 0, 2)); // the text starts below position.y
}

//==============================================================================
TEST_F (JuceRendererFixture, PageSceneMatchesItsReference)
{
    RCPtr<LFont> big = LFont::FindOrCreate (kFace, LFont::kBold, 14.0f);
    RCPtr<LFont> small = LFont::FindOrCreate (kFace, 0, 9.0f);
    RCPtr<LBitmap> bitmap = MakeBitmap (8);
    // The background goes first because later calls are painted over it. After that the scene
    // covers text, frames, lines, polylines, both bitmap modes and colour bands in one picture.
    const juce::Image scene = Render (160, 100, [&] {
        renderer->FillRect ({ 0, 0, 160, 100 }, Color::FromARGB (0xFFF0F0F0u), true);
        renderer->DrawText ("Test 1", ConstRCPtr<LFont> (big), { 4, 2 }, Color::FromARGB (0xFF202020u));
        renderer->DrawText ("passed", ConstRCPtr<LFont> (small), { 4, 22 }, Color::FromARGB (0xFF008000u));
        renderer->FillAndFrameRect ({ 80, 4, 40, 20 }, Color::FromARGB (0xFF3060C0u), Color::FromARGB (0xFF000000u), 2.0f);
        renderer->FrameRect ({ 124, 4, 30, 20 }, Color::FromARGB (0xFFC03030u), 1.0f);
        renderer->DrawLine ({ 4.0f, 40.0f }, { 150.0f, 44.0f }, Color::FromARGB (0xFF000000u), 2.0f);
        PolylineT<float> round;
        round.AddRoundRect (RectT<float> (4, 50, 60, 40), 8);
        renderer->DrawPolyline (round, Color::FromARGB (0xFF0000FFu), { 0, 0 }, SizeT<float>::Unit, true);
        PolylineT<float> triangle;
        triangle.AddPoint ({ 0, 0 }, 0);
        triangle.AddPoint ({ 10, 0 }, 0);
        triangle.AddPoint ({ 5, 8 }, 0);
        // Points are scaled first and then moved: (10, 0) lands on (90, 52) and (5, 8) on (80,
        // 68). The colour is partly transparent, so blending is covered as well.
        renderer->FillPolygon (triangle, Color::FromARGB (0xC0FF8000u), { 70, 52 }, { 2.0f, 2.0f }, true);
        renderer->DrawBitmap (bitmap, { 100, 50, 24, 24 }, LRenderer::kResizeTile);
        renderer->DrawBitmap (bitmap, { 130, 50, 16, 16 }, LRenderer::kResizeStretch);
        ColorBandList bands;
        for (int i = 0; i < 4; ++i)
        {
            bands.rects.Add (RectT<float> (static_cast<float> (i) * 5.0f, 0.0f, 5.0f, 4.0f));
            // The red part runs through 0x3F, 0x7F, 0xBF and 0xFF as i goes from 0 to 3. The shift
            // binds tighter than the or, so only the red part is moved into place.
            bands.colors.Add (0xFF000000u | (0x40u * static_cast<std::uint32_t> (i + 1) - 1u) << 16);
        }
        // With scale 2 a band of 5 by 4 covers 10 by 8 pixels. The last one starts at 15, so it
        // spans x = 100 + 30 = 130 up to 139, where a pixel is checked below.
        bands.scale = { 2.0f, 2.0f };
        renderer->FillColorBands (bands, { 100.0, 82.0 });
    });
    KZTest::ExpectMatchesReference (scene, "page_scene.png");
    // A few exact pixels that do not depend on the font.
    EXPECT_EQ (0xFF000000u, PixelArgb (scene, 80, 4));   // frame over the fill
    EXPECT_EQ (0xFF3060C0u, PixelArgb (scene, 100, 14)); // fill inside
    EXPECT_EQ (0xFF3F0000u, PixelArgb (scene, 100, 82)); // first colour band
    EXPECT_EQ (0xFFFF0000u, PixelArgb (scene, 139, 84)); // last band, scaled 2x
}

// A root window with the renderer, registered with the application for a scope.
struct RegisteredRoot
{
    RCPtr<LRootWindow> root;
    explicit RegisteredRoot (const RCPtr<LRenderer>& r) : root (new LRootWindow (r, nullptr)) { FrameworkApp::AddRootWindow (root); }
    // Unregistering in the destructor also covers the early return of a failed ASSERT, so the root
    // does not stay registered for the tests that follow.
    ~RegisteredRoot() { FrameworkApp::RemoveRootWindow (root.Get()); }
};

TEST_F (JuceRendererFixture, LaidOutTextMatchesItsReference)
{
    // The renderer measures as the application's first root window's would.
    const RegisteredRoot registered { RCPtr<LRenderer> (renderer) };
    RCPtr<LFontText> text (new LFontText ("Wrapped and centred text-layout\nsecond", LFont::FindOrCreate (kFace, 0, 10.0f)));
    // Wrapping, box size and alignment are set before the first GetLineCount, so the layout is
    // first asked for with its final settings.
    text->wrap = true;
    text->boxWidth = 100;
    text->boxHeight = 90;
    text->horizontalAlignment = 0.5f;
    text->verticalAlignment = 0.5f;
    // In a box 100 wide the text breaks at a space, after the hyphen and at the line feed. The
    // space at a break belongs to neither line, while the hyphen stays on the first.
    ASSERT_EQ (4u, text->GetLineCount());
    EXPECT_STREQ ("Wrapped and", text->GetLine (0).GetCString());
    EXPECT_STREQ ("centred text-", text->GetLine (1).GetCString());
    EXPECT_STREQ ("layout", text->GetLine (2).GetCString());
    EXPECT_STREQ ("second", text->GetLine (3).GetCString());

    const juce::Image image = Render (120, 100, [&] {
        renderer->FillRect ({ 0, 0, 120, 100 }, Color::FromARGB (0xFFFFFFFFu), true);
        // The frame shows the 100 by 90 layout box, placed at (5, 5). Line rectangles are relative
        // to that box, so the same 5 is added when the lines are drawn.
        renderer->FrameRect ({ 5, 5, 100, 90 }, Color::FromARGB (0xFFC0C0C0u), 1.0f);
        for (std::uint32_t i = 0; i < text->GetLineCount(); ++i)
        {
            const RectT<float> r = text->GetLineRect (i);
            renderer->DrawText (text->GetLine (i), ConstRCPtr<LFont> (text->font),
                                { 5 + RoundFloatToInt (r.x), 5 + RoundFloatToInt (r.y) }, Color::FromARGB (0xFF000000u));
        }
    });
    KZTest::ExpectMatchesReference (image, "text_layout.png");
}

struct TileCase
{
    const char* name;
    long size;
    RectT<long> dest;
    std::int32_t type;
    // Sampled points with the colour expected there. With the bitmap's corner marks they show
    // which part of the source ended up where.
    std::vector<std::pair<PointT<int>, juce::uint32>> pixels; // in the destination
};

TEST_F (JuceRendererFixture, BitmapResizeTypes)
{
    const juce::uint32 red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, none = 0;
    // A tile of 10 across 100 repeats ten times, so the last copy starts green at 90 and ends blue
    // at 99. Across 25 the third copy is cut in half, which makes (24, 9) red instead of blue.
    // Centring 30 in 20 trims 5 from each side and loses the marked corners, while centring 10 in
    // 20 leaves a border of 5 untouched. At equal size the type is not looked at, so even 7 draws.
    const TileCase cases[] = {
        { "tile fill", 10, { 0, 0, 100, 10 }, LRenderer::kResizeTile, { { { 0, 0 }, green }, { { 90, 0 }, green }, { { 99, 9 }, blue }, { { 55, 5 }, red } } },
        { "tile blits", 10, { 0, 0, 25, 10 }, LRenderer::kResizeTile, { { { 10, 0 }, green }, { { 20, 0 }, green }, { { 24, 9 }, red }, { { 19, 9 }, blue } } },
        { "centre larger", 30, { 0, 0, 20, 20 }, LRenderer::kResizeCenter, { { { 0, 0 }, red }, { { 19, 19 }, red } } },
        { "centre smaller", 10, { 0, 0, 20, 20 }, LRenderer::kResizeCenter, { { { 5, 5 }, green }, { { 14, 14 }, blue }, { { 4, 4 }, none } } },
        { "same size, any type", 10, { 0, 0, 10, 10 }, 7, { { { 0, 0 }, green }, { { 9, 9 }, blue } } },
        { "stretch", 10, { 0, 0, 40, 40 }, LRenderer::kResizeStretch, { { { 20, 20 }, red } } },
    };
    for (const auto& c : cases)
    {
        RCPtr<LBitmap> bitmap = MakeBitmap (c.size);
        // The image is 4 pixels larger than the destination, so drawing does not coincide with the
        // edge of the surface.
        const juce::Image image = Render (c.dest.width + 4, c.dest.height + 4, [&] { renderer->DrawBitmap (bitmap, c.dest, c.type); });
        for (const auto& p : c.pixels)
            EXPECT_EQ (p.second, PixelArgb (image, p.first.x, p.first.y)) << c.name << " at " << p.first.x << "," << p.first.y;
    }

    RCPtr<LBitmap> bitmap = MakeBitmap (10);
    RCPtr<LJUCERenderContextInfo> ctx = MakeContext (30, 30);
    renderer->RenderStart (ctx);
    // The same type 7 that passed at equal size is refused here, because 10 by 10 into 20 by 20
    // makes the resize type matter.
    EXPECT_TRUE (Contains (KZTest::ExceptionTextOf ([&] { renderer->DrawBitmap (bitmap, { 0, 0, 20, 20 }, 7); }),
                           "Invalid Argument : Invalid ResizeType passed to DrawBitmap."));
    renderer->RenderFinish (ctx);
}

TEST_F (JuceRendererFixture, BitmapsRenderOncePerSizeAndBlitAfterwards)
{
    RCPtr<LBitmap> bitmap = MakeBitmap (10);
    const juce::Image image = Render (100, 40, [&] {
        // The second draw has the size of the first and reuses its scaled image, while the third
        // differs in width. Three draws therefore cost two renderings and leave two keys.
        renderer->DrawBitmap (bitmap, { 0, 0, 20, 20 }, LRenderer::kResizeStretch);
        renderer->DrawBitmap (bitmap, { 30, 0, 20, 20 }, LRenderer::kResizeStretch);
        renderer->DrawBitmap (bitmap, { 60, 0, 40, 20 }, LRenderer::kResizeStretch);
    });
    EXPECT_EQ (2u, renderer->GetBitmapRenderCount());
    EXPECT_EQ (2, renderer->GetBitmapCache().GetKeyCount());
    EXPECT_EQ (PixelArgb (image, 0, 0), PixelArgb (image, 30, 0));
    // This corner belongs to the draw that reused the cached image, which shows that the copy
    // carries the right pixels and not merely that the counter stayed low.
    EXPECT_EQ (0xFF00FF00u, PixelArgb (image, 30, 0));
}

TEST_F (JuceRendererFixture, UnusedBitmapsAreReleasedAfterFiveMinutes)
{
    RCPtr<LBitmap> a = MakeBitmap (10), b = MakeBitmap (10);
    // The bitmap and the destination are both 10 by 10, so the resize type passed here plays no
    // part. Each call is a complete pass of its own.
    const auto draw = [&] (const RCPtr<LBitmap>& bitmap) { Render (20, 20, [&] { renderer->DrawBitmap (bitmap, { 0, 0, 10, 10 }, 0); }); };
    EXPECT_EQ (5000u, renderer->GetLastReleaseTime());
    draw (a);
    draw (b);
    // Five minutes are 300000 milliseconds, so this goes just past the limit.
    now += 300001;
    draw (a); // first release: marks, releases nothing
    EXPECT_EQ (now, renderer->GetLastReleaseTime());
    // This draw comes after the marking and counts as a use of a. Nothing similar happens for b
    // before the next release.
    draw (a);
    now += 300001;
    draw (a); // b was not drawn since the mark: its image goes
    // The count is still 2, one rendering for each bitmap, so the repeated draws of a came from
    // the cache and its image survived both releases.
    EXPECT_EQ (3u, renderer->GetBitmapRenderCount() + 1u);
    draw (b);
    EXPECT_EQ (3u, renderer->GetBitmapRenderCount()); // rendered again into its kept entry
    // A release drops the image but keeps the key, so drawing b again fills its old entry instead
    // of adding a third.
    EXPECT_EQ (2, renderer->GetBitmapCache().GetKeyCount());
}

TEST_F (JuceRendererFixture, PolylinePathsAreCachedUntilTheyChange)
{
    PolylineT<float> line;
    for (int i = 0; i < 5; ++i)
        line.AddPoint ({ float (i * 10), float (i % 2) * 10.0f }, 0);
    const Color black = Color::FromARGB (0xFF000000u);
    Render (60, 20, [&] {
        // The same unchanged polyline is drawn twice in one pass, which must build its path a
        // single time.
        renderer->DrawLineSegments (line, black, { 0, 0 }, SizeT<float>::Unit, true);
        renderer->DrawLineSegments (line, black, { 0, 0 }, SizeT<float>::Unit, true);
    });
    EXPECT_EQ (1u, renderer->GetPathBuildCount());
    // Five points give two segments: the odd last point is ignored.
    RCPtr<LJUCERenderer::LGraphicsPath> path = renderer->GetPathCache().Get (line, false);
    ASSERT_NE (nullptr, path.Get());
    // The points lie at x = 0, 10, 20, 30 and 40 and are taken in pairs, so the segments run from
    // 0 to 10 and from 20 to 30. The tolerance leaves room for the line's thickness but would not
    // let the point at 40 through.
    EXPECT_NEAR (30.5f, path->path.getBounds().getRight(), 0.6f);

    // Thickness is part of the cached shape, so changing it has to discard the path even though
    // the points are the same. The next draw raises the build count from 1 to 2.
    line.SetThickness (3.0f);
    Render (60, 20, [&] { renderer->DrawLineSegments (line, black, { 0, 0 }, SizeT<float>::Unit, true); });
    EXPECT_EQ (2u, renderer->GetPathBuildCount());

    // With the last argument false nothing is cached: both draws build a path, taking the count
    // from 2 to 4, and the lookup afterwards finds no entry for this copy.
    PolylineT<float> uncached = line;
    Render (60, 20, [&] {
        renderer->DrawPolyline (uncached, black, { 0, 0 }, SizeT<float>::Unit, false);
        renderer->DrawPolyline (uncached, black, { 0, 0 }, SizeT<float>::Unit, false);
    });
    EXPECT_EQ (4u, renderer->GetPathBuildCount());
    EXPECT_EQ (nullptr, renderer->GetPathCache().Get (uncached, false).Get());

    PolylineT<float> single;
    single.AddPoint ({ 5, 5 }, 0);
    const juce::Image none = Render (20, 20, [&] { renderer->DrawLineSegments (single, black, { 0, 0 }, SizeT<float>::Unit, true); });
    // A single point gives no segment. It still gets a cache entry, and the path in that entry is
    // empty.
    EXPECT_TRUE (renderer->GetPathCache().Get (single, false)->path.isEmpty());
}

// A polyline that takes another's points (both drawn, so neither is marked)
// must not be drawn from the path cached for its old points.
TEST_F (JuceRendererFixture, AnAssignedPolylineIsDrawnFromItsNewPoints)
{
    const Color black = Color::FromARGB (0xFF000000u);
    PolylineT<float> shortLine, longLine;
    shortLine.AddPoint ({ 0, 5 }, 0);
    shortLine.AddPoint ({ 10, 5 }, 0);
    longLine.AddPoint ({ 0, 5 }, 0);
    longLine.AddPoint ({ 40, 5 }, 0);
    Render (60, 20, [&] {
        renderer->DrawLineSegments (shortLine, black, { 0, 0 }, SizeT<float>::Unit, true);
        renderer->DrawLineSegments (longLine, black, { 0, 0 }, SizeT<float>::Unit, true);
    });
    // The assignment happens after both lines have been drawn and have paths in the cache. From
    // here on shortLine must reach x = 40 instead of 10.
    shortLine = longLine;
    const juce::Image image = Render (60, 20, [&] { renderer->DrawLineSegments (shortLine, black, { 0, 0 }, SizeT<float>::Unit, true); });
    RCPtr<LJUCERenderer::LGraphicsPath> path = renderer->GetPathCache().Get (shortLine, false);
    ASSERT_NE (nullptr, path.Get());
    EXPECT_NEAR (40.0f, path->path.getBounds().getRight(), 0.6f);
    // x = 30 lies past the old end at 10 and before the new one at 40, so it is black only if the
    // new points were used.
    EXPECT_EQ (0xFF000000u, PixelArgb (image, 30, 5)) << "the new points are drawn";
}

TEST_F (JuceRendererFixture, PolylinesMoveByOriginAndScale)
{
    PolylineT<float> square;
    square.AddPoint ({ 0, 0 }, 0);
    square.AddPoint ({ 5, 0 }, 0);
    square.AddPoint ({ 5, 5 }, 0);
    square.AddPoint ({ 0, 5 }, 0);
    const juce::Image image = Render (40, 40, [&] {
        // The square from 0 to 5 is doubled and moved by 10, so it covers 10 to 20. The samples at
        // 11 and 19 are inside, those at 9 and 21 outside.
        renderer->FillPolygon (square, Color::FromARGB (0xFF0000FFu), { 10, 10 }, { 2.0f, 2.0f }, true);
        // The position given to the call applies to that call alone and must not remain in the
        // renderer's origin.
        EXPECT_EQ (PointT<double> (0, 0), renderer->GetOrigin());
    });
    EXPECT_EQ (0xFF0000FFu, PixelArgb (image, 11, 11));
    EXPECT_EQ (0xFF0000FFu, PixelArgb (image, 19, 19));
    EXPECT_EQ (0u, PixelArgb (image, 21, 21));
    EXPECT_EQ (0u, PixelArgb (image, 9, 9));
}

TEST_F (JuceRendererFixture, FillAndFrameSkipTransparentParts)
{
    const juce::uint32 fill = 0xFF00FF00u, frame = 0xFFFF0000u;
    // 0x00FFFFFF is white with zero alpha, so a part is skipped because of its alpha and not
    // because the whole value is 0. In the last case the edge shows the fill, which means the fill
    // reaches under the frame instead of stopping inside it.
    const struct
    {
        juce::uint32 fillColour, frameColour, edge, middle;
    } cases[] = { { fill, frame, frame, fill }, { 0x00FFFFFFu, frame, frame, 0 }, { fill, 0x00FFFFFFu, fill, fill } };
    for (const auto& c : cases)
    {
        const juce::Image image = Render (20, 20, [&] {
            renderer->FillAndFrameRect ({ 2, 2, 16, 16 }, Color::FromARGB (c.fillColour), Color::FromARGB (c.frameColour), 2.0f);
        });
        EXPECT_EQ (c.edge, PixelArgb (image, 3, 3));
        EXPECT_EQ (c.middle, PixelArgb (image, 10, 10));
        // (1, 1) lies just outside the rectangle, so the frame of width 2 grows inwards from the
        // edge and not to both sides of it.
        EXPECT_EQ (0u, PixelArgb (image, 1, 1));
    }
}

TEST_F (JuceRendererFixture, ClipAndOriginReachJuce)
{
    const juce::Image image = Render (50, 50, [&] {
        {
            // Besides clipping to 10 up to 29, the push moves the origin to (10, 10). The large
            // fill is cut to that square, and the small one at (0, 0) lands on (10, 10).
            ScopedPushClip clip (RCPtr<LRenderer> (renderer), RectT<double> (10, 10, 20, 20), nullptr);
            renderer->FillRect ({ -100, -100, 300, 300 }, Color::FromARGB (0xFF0000FFu), true);
            renderer->FillRect ({ 0, 0, 5, 5 }, Color::FromARGB (0xFFFF0000u), true);
        }
        // Back at the unclipped state everything is drawable again.
        renderer->FillRect ({ 45, 45, 5, 5 }, Color::FromARGB (0xFF00FF00u), true);
    });
    EXPECT_EQ (0xFFFF0000u, PixelArgb (image, 10, 10));
    EXPECT_EQ (0xFF0000FFu, PixelArgb (image, 29, 29));
    EXPECT_EQ (0u, PixelArgb (image, 30, 30));
    EXPECT_EQ (0u, PixelArgb (image, 9, 9));
    EXPECT_EQ (0xFF00FF00u, PixelArgb (image, 47, 47));
}

// Drawing calls leave their colour on the JUCE state, and origin and clip
// changes reach it only when something is drawn: neither may show in what a
// later call draws.
TEST_F (JuceRendererFixture, NoCallInheritsTheColourOrClipOfAnEarlierOne)
{
    // A separate pass prepares an opaque blue source. It is finished before the main pass so that
    // its picture is ready to be copied there.
    RCPtr<LJUCERenderContextInfo> surface = MakeContext (4, 4);
    renderer->RenderStart (surface);
    renderer->FillRect ({ 0, 0, 4, 4 }, Color::FromARGB (0xFF0000FFu), true);
    renderer->RenderFinish (surface);

    const juce::Image image = Render (60, 20, [&] {
        // Images after a half-transparent fill stay opaque.
        renderer->FillRect ({ 0, 0, 4, 4 }, Color::FromARGB (0x80FF0000u), true);
        renderer->DrawBitmap (MakeBitmap (4), { 0, 10, 4, 4 }, LRenderer::kResizeStretch);
        // The half-transparent fill is repeated because the bitmap draw in between may have
        // changed the colour. The surface copy needs its own test that an earlier alpha does not
        // weaken it.
        renderer->FillRect ({ 10, 0, 4, 4 }, Color::FromARGB (0x80FF0000u), true);
        EXPECT_EQ (KZ_OK, renderer->DrawOffscreenSurface (RCPtr<LRenderContextInfo> (surface), { 10, 10 }, { 0, 0, 4, 4 }));

        ScopedPushClip outer (RCPtr<LRenderer> (renderer), RectT<double> (20, 0, 20, 20), nullptr);
        renderer->FillRect ({ 0, 0, 5, 5 }, Color::FromARGB (0xFF00FF00u), true);
        {
            // Pushed and popped without drawing.
            ScopedPushClip idle (RCPtr<LRenderer> (renderer), RectT<double> (1, 1, 2, 2), nullptr);
        }
        // The origin is (20, 0), so this starts at (35, 15) and is cut at (40, 20). If the clip of
        // the idle push had survived, nothing would appear here.
        renderer->FillRect ({ 15, 15, 50, 50 }, Color::FromARGB (0xFF00FF00u), true);
        {
            ScopedPushClip inner (RCPtr<LRenderer> (renderer), RectT<double> (5, 0, 5, 5), nullptr);
            renderer->FillRect ({ -100, -100, 300, 300 }, Color::FromARGB (0xFFFFFF00u), true);
        }
        // With the inner push gone the origin is back at x = 20, so this covers 30 to 34. The
        // inner clip, 25 to 29, would have hidden it completely.
        renderer->FillRect ({ 10, 0, 5, 5 }, Color::FromARGB (0xFFFF00FFu), true);
    });
    // The first row covers the two images and the outer clip's edges. The inner clip is tested on
    // both sides of x = 30, and the two zero pixels at the end lie just past the last fill and
    // just below the inner clip.
    const struct
    {
        int x, y;
        juce::uint32 argb;
    } pixels[] = {
        { 1, 11, 0xFFFF0000u }, { 0, 10, 0xFF00FF00u }, { 11, 11, 0xFF0000FFu }, { 20, 0, 0xFF00FF00u },
        { 35, 15, 0xFF00FF00u }, { 39, 19, 0xFF00FF00u }, { 40, 19, 0u },        { 21, 1, 0xFF00FF00u },
        { 25, 0, 0xFFFFFF00u },  { 29, 4, 0xFFFFFF00u }, { 30, 0, 0xFFFF00FFu }, { 34, 4, 0xFFFF00FFu },
        { 35, 0, 0u },           { 25, 5, 0u },
    };
    for (const auto& p : pixels)
        EXPECT_EQ (p.argb, PixelArgb (image, p.x, p.y)) << p.x << "," << p.y;
}

TEST_F (JuceRendererFixture, ARelativeClipThatMissesDrawsNothing)
{
    // In the first case the outer clip contains both rectangles, so the result is empty only
    // because bounds ending at x = 400 miss a clip starting at 600. In the second the bounds start
    // at 500, past the outer clip's edge at 400.
    const struct
    {
        const char* name;
        RectT<double> outer, bounds, clip;
    } cases[] = {
        { "clip beside its bounds", { 0, 0, 800, 720 }, { 300, 650, 100, 50 }, { 600, 650, 100, 50 } },
        { "bounds outside the current clip", { 0, 0, 400, 720 }, { 500, 100, 50, 50 }, { 500, 100, 50, 50 } },
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        const juce::Image image = Render (800, 720, [&] {
            ScopedPushClip outer (RCPtr<LRenderer> (renderer), c.outer, nullptr);
            ScopedPushClip inner (RCPtr<LRenderer> (renderer), c.bounds, c.clip, nullptr);
            // This fill would cover the whole surface if the clip were lost, and counting painted
            // pixels over the full image finds a leak wherever it appears.
            renderer->FillRect ({ -1000, -1000, 3000, 3000 }, Color::FromARGB (0xFF0000FFu), true);
        });
        testing::internal::GetCapturedStderr();
        int painted = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                painted += PixelArgb (image, x, y) != 0u ? 1 : 0;
        EXPECT_EQ (0, painted) << c.name;
    }
}

TEST_F (JuceRendererFixture, UnblendedFillEmptiesWithinTheClip)
{
    const juce::Image image = Render (20, 20, [&] {
        renderer->FillRect ({ 0, 0, 20, 20 }, Color::FromARGB (0xFFFFFFFFu), true);
        ScopedPushClip clip (RCPtr<LRenderer> (renderer), RectT<double> (5, 5, 10, 10), nullptr);
        // Without blending the transparent colour replaces what is there and so erases it.
        // Blended, it would leave the white as it is.
        renderer->FillRect ({ -5, -5, 8, 8 }, Color (0, 0, 0, 0), false); // clipped to (5, 5)-(8, 8)
    });
    EXPECT_EQ (0u, PixelArgb (image, 5, 5));
    EXPECT_EQ (0u, PixelArgb (image, 7, 7));
    EXPECT_EQ (0xFFFFFFFFu, PixelArgb (image, 8, 8));
    EXPECT_EQ (0xFFFFFFFFu, PixelArgb (image, 4, 4));
}

TEST_F (JuceRendererFixture, NestedPassesRestoreTheOuterState)
{
    RCPtr<LJUCERenderContextInfo> outer = MakeContext (40, 40);
    RCPtr<LJUCERenderContextInfo> inner = MakeContext (10, 10);
    renderer->RenderStart (outer);
    renderer->PushClip ({ 20, 20, 10, 10 }, { 20, 20, 10, 10 }, nullptr, true);
    // The nested pass starts with its own unclipped state. The outer clip begins at 20, so if it
    // still applied, nothing would reach this 10 by 10 surface.
    renderer->RenderStart (inner);
    renderer->FillRect ({ 0, 0, 10, 10 }, Color::FromARGB (0xFFFF0000u), true);
    renderer->RenderFinish (inner);
    // Finishing the inner pass has to bring back the outer origin and clip. The fill spans 0 to 40
    // on the surface and is cut to 20 up to 29, which leaves (19, 19) empty.
    renderer->FillRect ({ -20, -20, 40, 40 }, Color::FromARGB (0xFF0000FFu), true);
    // The finished inner surface serves as a source here. Its 5 by 5 part lands on 20 to 24, so
    // (26, 26) still shows the blue beneath.
    EXPECT_EQ (KZ_OK, renderer->DrawOffscreenSurface (RCPtr<LRenderContextInfo> (inner), { 0, 0 }, { 0, 0, 5, 5 }));
    renderer->PopRenderState();
    renderer->RenderFinish (outer);
    const juce::Image& image = *outer->GetImage();
    EXPECT_EQ (0xFFFF0000u, PixelArgb (image, 20, 20));
    EXPECT_EQ (0xFF0000FFu, PixelArgb (image, 26, 26));
    EXPECT_EQ (0u, PixelArgb (image, 19, 19));
    EXPECT_EQ (0xFFFF0000u, PixelArgb (*inner->GetImage(), 9, 9));

    testing::internal::CaptureStderr();
    renderer->RenderStart (outer);
    // The source must be an offscreen context. A window context is turned down with an error code,
    // not an exception, and the pass can be finished as usual.
    EXPECT_EQ (KZ_E_INVALIDARG, renderer->DrawOffscreenSurface (RCPtr<LRenderContextInfo> (MakeContext (5, 5, false)), { 0, 0 }, { 0, 0, 1, 1 }));
    renderer->RenderFinish (outer);
    testing::internal::GetCapturedStderr();
}

TEST_F (JuceRendererFixture, AMismatchedFinishLeavesThePassIntact)
{
    RCPtr<LJUCERenderContextInfo> a = MakeContext (10, 10), b = MakeContext (10, 10);
    testing::internal::CaptureStderr();
    renderer->RenderStart (a);
    renderer->RenderStart (b);
    // b is the innermost pass, so finishing a throws. The count stays at 2 and b remains the
    // target, so the fill reaches b and leaves a empty.
    EXPECT_TRUE (Contains (KZTest::ExceptionTextOf ([&] { renderer->RenderFinish (a); }), "RenderFinish context does not match RenderStart context"));
    EXPECT_EQ (2u, renderer->GetContextCount());
    renderer->FillRect ({ 0, 0, 10, 10 }, Color::FromARGB (0xFF00FF00u), true); // still draws into b
    EXPECT_EQ (KZ_OK, renderer->RenderFinish (b));
    EXPECT_EQ (KZ_OK, renderer->RenderFinish (a));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ (0xFF00FF00u, PixelArgb (*b->GetImage(), 5, 5));
    EXPECT_EQ (0u, PixelArgb (*a->GetImage(), 5, 5));
}

TEST_F (JuceRendererFixture, FinishingWithNoPassUnderWayReportsAFailure)
{
    testing::internal::CaptureStderr();
    // With no pass open, a null context and a real one both give a negative result. That differs
    // from finishing the wrong context during a pass, which throws.
    EXPECT_LT (renderer->RenderFinish (nullptr), 0);
    EXPECT_LT (renderer->RenderFinish (RCPtr<LRenderContextInfo> (MakeContext (4, 4))), 0);
    EXPECT_TRUE (Contains (testing::internal::GetCapturedStderr(), "JUCERenderer"));
    EXPECT_EQ (0u, renderer->GetContextCount());

    // A pass afterwards works as ever.
    const juce::Image image = Render (4, 4, [&] { renderer->FillRect ({ 0, 0, 4, 4 }, Color::FromARGB (0xFF00FF00u), true); });
    EXPECT_EQ (0xFF00FF00u, PixelArgb (image, 2, 2));
}

TEST_F (JuceRendererFixture, ScrollingLeavesTheUncoveredStripTransparent)
{
    RCPtr<LJUCERenderContextInfo> ctx = MakeContext (100, 100);
    renderer->RenderStart (ctx);
    renderer->FillRect ({ 0, 0, 100, 100 }, Color::FromARGB (0xFF808080u), true);
    renderer->FillRect ({ 0, 10, 100, 1 }, Color::FromARGB (0xFFFF0000u), true);
    renderer->RenderFinish (ctx);

    // The picture moves up by 10: the red row goes from 10 to 0 and the last grey row from 99 to
    // 89. Rows 90 to 99 have no source and must be transparent instead of keeping their old grey.
    EXPECT_EQ (KZ_OK, renderer->ScrollOffscreenSurface (RCPtr<LRenderContextInfo> (ctx), { 0, -10 }));
    const juce::Image& image = *ctx->GetImage();
    EXPECT_EQ (0xFFFF0000u, PixelArgb (image, 50, 0));
    EXPECT_EQ (0xFF808080u, PixelArgb (image, 50, 89));
    EXPECT_EQ (0u, PixelArgb (image, 50, 90));
    EXPECT_EQ (0u, PixelArgb (image, 0, 99));

    renderer->RenderStart (ctx);
    testing::internal::CaptureStderr();
    // Scrolling a context whose pass is still open fails with the same message as starting it
    // twice, so it belongs between passes.
    EXPECT_TRUE (Contains (KZTest::ExceptionTextOf ([&] { renderer->ScrollOffscreenSurface (RCPtr<LRenderContextInfo> (ctx), { 0, 1 }); }),
                           "Render context reentered."));
    testing::internal::GetCapturedStderr();
    renderer->RenderFinish (ctx);
}

TEST_F (JuceRendererFixture, DrawingOutsideAPassOnlyReports)
{
    testing::internal::CaptureStderr();
    // These three calls return normally after writing to stderr, whereas DrawBitmap below throws
    // in the same situation.
    renderer->FillRect ({ 0, 0, 1, 1 }, Color(), true);
    renderer->DrawText ("x", ConstRCPtr<LFont> (LFont::FindOrCreate (kFace, 0, 10.0f)), { 0, 0 }, Color());
    renderer->DrawLine ({ 0, 0 }, { 1, 1 }, Color(), 1.0f);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_TRUE (Contains (written, "JUCERenderer"));
    testing::internal::CaptureStderr();
    EXPECT_EQ (0u, KZTest::ExceptionTextOf ([&] { renderer->DrawBitmap (MakeBitmap (2), { 0, 0, 2, 2 }, 0); }).find ("Runtime Error :  : "));
    testing::internal::GetCapturedStderr();

    // A missing bitmap inside a pass is reported and skipped.
    testing::internal::CaptureStderr();
    const juce::Image image = Render (4, 4, [&] { renderer->DrawBitmap (nullptr, { 0, 0, 2, 2 }, 0); });
    EXPECT_TRUE (Contains (testing::internal::GetCapturedStderr(), "JUCERenderer"));
    EXPECT_EQ (0u, PixelArgb (image, 0, 0));
    // Neither the refused draw outside a pass nor the one without a bitmap may count as a
    // rendering.
    EXPECT_EQ (0u, renderer->GetBitmapRenderCount());
}
} // namespace

} // namespace renderer_test
