/*
 * Checks how visual parts are built from skin descriptors or bitmaps, how they draw, and which
 * colour they report under a point. The drawing tests hand a part to a recording renderer and
 * compare the recorded calls, while the colour tests use bitmaps whose pixels encode their own
 * coordinates, so a wrong lookup shows up as a wrong value. Parts from the skin come through a
 * descriptor, which shares one part for as long as something outside holds it. A test must
 * therefore keep the returned pointer while it uses the part.
 */
#include "LookTestHelpers.h"

#include "CoreTestHelpers.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

using namespace KZ;
using KZTest::CodedPixel;

namespace
{

// Red carries alpha 0x80, so the expected alphas start from 128/255. Fade has two different end
// colours and Flat two equal ones; that difference decides whether a gradient part can be drawn.
// FlatNoSize pairs the good gradient with a zero width, so its failure can come from the size
// alone.
const char* const kPartSkin = "<R><Colorizers>"
                              "<Colorizer Name=\"Red\" ColorType=\"Color\" Color=\"0x80FF0000\"/>"
                              "<Colorizer Name=\"Fade\" ColorType=\"LinearGradient\" Color=\"0xFF000000\" "
                              "GradientEndColor=\"0xFFFFFFFF\" GradientStartX=\"0\" GradientStartY=\"0\" "
                              "GradientEndX=\"1\" GradientEndY=\"1\"/>"
                              "<Colorizer Name=\"Flat\" ColorType=\"LinearGradient\" Color=\"0xFF00FF00\" "
                              "GradientEndColor=\"0xFF00FF00\" GradientStartX=\"0\" GradientStartY=\"0\" "
                              "GradientEndX=\"1\" GradientEndY=\"1\"/>"
                              "</Colorizers><Parts>"
                              "<Part Name=\"Half\" Width=\"10\" Height=\"10\" ResizeType=\"Stretch\" ColorizerName=\"Red\" "
                              "ColorizerAlphaMod=\"0.5\"/>"
                              "<Part Name=\"Off\" Width=\"10\" Height=\"10\" ResizeType=\"Stretch\" ColorizerName=\"Red\" "
                              "ColorizerAlphaMod=\"0\"/>"
                              "<Part Name=\"Dot\" Width=\"4\" Height=\"4\" ResizeType=\"Center\" ColorizerName=\"Red\"/>"
                              "<Part Name=\"Ramp\" Width=\"4\" Height=\"4\" ResizeType=\"Stretch\" ColorizerName=\"Fade\"/>"
                              "<Part Name=\"FlatNoSize\" Width=\"0\" Height=\"4\" ResizeType=\"Stretch\" "
                              "ColorizerName=\"Flat\"/>"
                              "<Part Name=\"FlatRamp\" Width=\"3\" Height=\"2\" ResizeType=\"Tile\" ColorizerName=\"Flat\"/>"
                              "</Parts></R>";

struct PartSkin : testing::Test
{
    LControlFactory factory { "KZTest" };
    void SetUp() override { KZTest::LoadSkinText (factory, kPartSkin); }
    // A missing name is recorded as a non-fatal failure and the null pointer is still returned, so
    // a caller that dereferences the result at once relies on the name being in kPartSkin.
    RCPtr<LVisualPartDescriptor> Find (const char* name)
    {
        RCPtr<LVisualPartDescriptor> d = factory.FindPart (name);
        EXPECT_NE (nullptr, d.Get()) << name;
        return d;
    }
};

// Builds a part without descriptor, colouriser or mask, whose own size is that of the bitmap. The
// bitmap must not be null, since its width and height are read here.
RCPtr<LVisualPart> BitmapPart (const RCPtr<LBitmap>& bitmap, ResizeType type)
{
    return RCPtr<LVisualPart> (new LVisualPart ("b", bitmap, type, 1.0f, nullptr,
                                                { static_cast<std::int32_t> (bitmap->GetWidth()),
                                                  static_cast<std::int32_t> (bitmap->GetHeight()) },
                                                nullptr));
}

// Stretch fills the drawn size rounded to whole pixels: 9.5 x 20.4 becomes 10 x 20. Center keeps
// the part's size and splits the spare room: a 4 x 4 Dot in 11 x 10 starts at (3, 3), and in 2 x 2
// at (2 - 4) / 2 = -1, so it overhangs on each side. Half ends at alpha 128/255 * 0.5, about
// 0.251.
TEST_F (PartSkin, PlainColourFillsWithItsAlphaScaledByTheFactor)
{
    const struct
    {
        const char* part;
        SizeT<float> size;
        bool fills;
        RectT<long> rect;
        float alpha;
    } cases[] = {
        { "Half", { 10.0f, 10.0f }, true, { 0, 0, 10, 10 }, 128.0f / 255.0f * 0.5f },
        { "Half", { 9.5f, 20.4f }, true, { 0, 0, 10, 20 }, 128.0f / 255.0f * 0.5f },
        { "Off", { 10.0f, 10.0f }, false, {}, 0.0f },
        { "Dot", { 11.0f, 10.0f }, true, { 3, 3, 4, 4 }, 128.0f / 255.0f },
        { "Dot", { 2.0f, 2.0f }, true, { -1, -1, 4, 4 }, 128.0f / 255.0f },
    };
    for (const auto& c : cases)
    {
        // A fresh pass for each case keeps earlier calls out of the recorder, so the count and
        // index 0 refer to this case alone.
        KZTest::DrawingPass pass;
        RCPtr<LVisualPart> part = Find (c.part)->GetVisualPart();
        ASSERT_NE (nullptr, part.Get());
        EXPECT_EQ (KZ_OK, part->Draw (pass.renderer, c.size));
        // A factor of 0 makes the fill invisible: Draw still succeeds but issues no call, so there
        // is no draws[0] to look at.
        if (! c.fills)
        {
            EXPECT_TRUE (pass.recorder->draws.empty()) << c.part;
            continue;
        }
        ASSERT_EQ (1u, pass.recorder->draws.size()) << c.part;
        const KZTest::DrawCall& fill = pass.recorder->draws[0];
        EXPECT_EQ ("fill", fill.kind);
        EXPECT_EQ (c.rect, fill.rect) << c.part << " " << fill.rect.x << "," << fill.rect.y;
        EXPECT_NEAR (c.alpha, fill.color.alpha, 1e-6f) << c.part;
        // The mask drops the alpha byte, which was compared with a tolerance just above; scaling
        // must leave the colour itself untouched.
        EXPECT_EQ (0xFF0000u, fill.color.GetARGB() & 0xFFFFFFu);
    }
}

// With equal end colours each pixel is the same wherever it lies on the gradient, so (2, 1), the
// last pixel of the 3 x 2 bitmap, must be plain green. Drawing rounds 7.4 x 5.5 to 7 x 6 and
// passes Tile on to the renderer in a single call instead of issuing one call per tile.
TEST_F (PartSkin, GradientOfOneColourIsDrawnAsABitmapOfItsSize)
{
    KZTest::DrawingPass pass;
    RCPtr<LVisualPart> part = Find ("FlatRamp")->GetVisualPart();
    ASSERT_NE (nullptr, part->GetBitmap().Get());
    EXPECT_EQ ((SizeT<std::int32_t> (3, 2)), part->GetSize());
    EXPECT_EQ (0xFF00FF00u, part->GetPixelColor (2, 1));
    part->Draw (pass.renderer, { 7.4f, 5.5f });
    ASSERT_EQ (1u, pass.recorder->draws.size());
    EXPECT_EQ ("bitmap", pass.recorder->draws[0].kind);
    EXPECT_EQ ((RectT<long> (0, 0, 7, 6)), pass.recorder->draws[0].rect);
    EXPECT_EQ (static_cast<std::int32_t> (ResizeType::Tile), pass.recorder->draws[0].resizeType);
}

// Points are in drawn coordinates and are mapped back to the bitmap. At own size (1.5, 2.4) rounds
// to (2, 2); tiled, 9.6 lands on column 2, where truncation would give 1. Stretching 5 to 10
// halves the point, so (7, 9) gives (3.5, 4.5), truncated to (3, 4). Centring 4 x 4 in 10 x 8
// subtracts the offset (3, 2), so (5, 3) reads (2, 1).
TEST (VisualPartColour, AnswersThePixelTheResizeRuleShowsThere)
{
    const struct
    {
        const char* what;
        long width, height;
        ResizeType type;
        PointT<float> at;
        SizeT<float> drawn;
        // Outside points answer 0x00FFFFFF, white with zero alpha, so a caller can tell them by
        // the alpha byte.
        std::uint32_t expected;
    } cases[] = {
        { "own size rounds to the nearest pixel", 4, 4, ResizeType::Stretch, { 1.5f, 2.4f }, { 4, 4 }, CodedPixel (2, 2) },
        { "own size, right edge is outside", 4, 4, ResizeType::Stretch, { 4.0f, 0.0f }, { 4, 4 }, 0x00FFFFFFu },
        { "x = W is outside", 4, 4, ResizeType::Tile, { 10.0f, 1.0f }, { 10, 10 }, 0x00FFFFFFu },
        { "negative y is outside", 4, 4, ResizeType::Stretch, { 1.0f, -0.1f }, { 10, 10 }, 0x00FFFFFFu },
        { "tile repeats from the corner", 4, 4, ResizeType::Tile, { 9.6f, 0.0f }, { 10, 10 }, CodedPixel (2, 0) },
        { "stretched larger truncates", 5, 5, ResizeType::Stretch, { 7.0f, 9.0f }, { 10, 10 }, CodedPixel (3, 4) },
        { "centred is unscaled", 4, 4, ResizeType::Center, { 5.0f, 3.0f }, { 10, 8 }, CodedPixel (2, 1) },
        { "centred outside the part", 4, 4, ResizeType::Center, { 0.0f, 0.0f }, { 10, 8 }, 0x00FFFFFFu },
        { "stretched smaller reads a block", 20, 20, ResizeType::Stretch, { 3.0f, 4.0f }, { 10, 10 }, CodedPixel (6, 8) },
        { "only the vertical factor sizes the block", 20, 5, ResizeType::Stretch, { 3.0f, 4.0f }, { 10, 10 },
          CodedPixel (6, 2) },
    };
    for (const auto& c : cases)
    {
        RCPtr<LVisualPart> part = BitmapPart (KZTest::MakeCodedBitmap (c.width, c.height), c.type);
        EXPECT_EQ (c.expected, part->GetColorAt (c.at, c.drawn)) << c.what;
        // The static lookup takes the bitmap and resize rule directly and must agree with the
        // part's own answer, so a change to one has to hold for the other.
        EXPECT_EQ (c.expected, LVisualPart::GetBitmapColorAt (part->GetBitmap(), c.type, c.at, c.drawn)) << c.what;
    }
}

// The search runs down a column before moving right: (6, 8), (6, 9), (7, 8), (7, 9). Clearing only
// (6, 8) tells this from a row-by-row search, which would answer (7, 8) instead of (6, 9).
// Clearing both pixels of column 6 moves the search on to (7, 8).
TEST (VisualPartColour, SmallerStretchSkipsClearPixelsOfTheBlockColumnByColumn)
{
    // 20 x 20 at 10 x 10: the point (3, 4) covers pixels (6..7, 8..9).
    const struct
    {
        // Each list refers to an array that lives as long as the case holding it, because the
        // member is initialised directly from braces. A copy of the list would not extend that
        // lifetime.
        std::initializer_list<PointT<long>> clear;
        std::uint32_t expected;
    } cases[] = {
        { { { 6, 8 } }, CodedPixel (6, 9) },
        { { { 6, 8 }, { 6, 9 } }, CodedPixel (7, 8) },
    };
    for (const auto& c : cases)
    {
        RCPtr<LVisualPart> part = BitmapPart (KZTest::MakeCodedBitmap (20, 20, c.clear), ResizeType::Stretch);
        EXPECT_EQ (c.expected, part->GetColorAt ({ 3.0f, 4.0f }, { 10.0f, 10.0f }));
    }
    // With the whole block clear there is no visible pixel to fall back on, so only the alpha byte
    // is checked.
    RCPtr<LVisualPart> clear =
        BitmapPart (KZTest::MakeCodedBitmap (20, 20, { { 6, 8 }, { 6, 9 }, { 7, 8 }, { 7, 9 } }), ResizeType::Stretch);
    EXPECT_EQ (0u, clear->GetColorAt ({ 3.0f, 4.0f }, { 10.0f, 10.0f }) >> 24); // the last pixel read, clear
}

// Part and descriptor refer to each other, which would keep both alive for ever if the cache
// counted as a real holder. The test follows the counts through sharing, release and rebuilding to
// show that the cycle is broken.
TEST_F (PartSkin, OnePartPerDescriptorLivesAsLongAsAnOutsideHolder)
{
    RCPtr<LVisualPartDescriptor> descriptor = Find ("Half");
    // The baseline already includes the local pointer and any other holders, so later checks
    // compare against it and not against a fixed number.
    const std::int32_t descriptorRefs = descriptor->GetRefCount();
    ASSERT_EQ (nullptr, descriptor->VisualPart.Get());
    {
        RCPtr<LVisualPart> first = descriptor->GetVisualPart();
        RCPtr<LVisualPart> second = descriptor->GetVisualPart();
        ASSERT_NE (nullptr, first.Get());
        EXPECT_EQ (first.Get(), second.Get());
        EXPECT_EQ (first.Get(), descriptor->VisualPart.Get());
        EXPECT_EQ (descriptor.Get(), first->GetDescriptor().Get());
        // Two requests add one reference, not two, since both return the same part and that part
        // holds its descriptor once.
        EXPECT_EQ (descriptorRefs + 1, descriptor->GetRefCount());
        // Dropping one of two outside holders must not empty the cache; that happens when the last
        // one goes at the end of this block.
        second = nullptr;
        EXPECT_EQ (first.Get(), descriptor->VisualPart.Get());
    }
    // The cache never keeps a part alone; the part gave its descriptor back.
    EXPECT_EQ (nullptr, descriptor->VisualPart.Get());
    EXPECT_EQ (descriptorRefs, descriptor->GetRefCount());

    RCPtr<LVisualPart> rebuilt = descriptor->GetVisualPart();
    ASSERT_NE (nullptr, rebuilt.Get());
    EXPECT_EQ (descriptor.Get(), rebuilt->GetDescriptor().Get());
    // One reference is the local pointer and the other the descriptor's cache, so a count that
    // falls to one means nobody outside needs the part.
    EXPECT_EQ (2, rebuilt->GetRefCount());
}

// The region starts at (1, 1) and is 2 x 2, so the part's pixel (0, 0) is the image's (1, 1) and
// its (1, 1) is the image's (2, 2). A file that cannot be loaded gives no part at all, unlike the
// skin mistakes in the next test, which give a part that draws nothing.
TEST (VisualPartBuild, ImageRectangleAndMissingFile)
{
    juce::TemporaryFile temp { ".png" };
    {
        juce::Image image (juce::Image::ARGB, 4, 3, true);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                image.setPixelAt (x, y, juce::Colour (CodedPixel (x, y)));
        // The stream closes at the end of this block, which flushes the PNG to disk before the
        // descriptor reads it.
        juce::FileOutputStream out (temp.getFile());
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    BitmapReference region { StringT (temp.getFile().getFullPathName().toRawUTF8()), 1, 1, 2, 2 };
    RCPtr<LVisualPartDescriptor> cut (
        new LVisualPartDescriptor ("Cut", region, 2, 2, ResizeType::Stretch, nullptr, 1.0f, BitmapReference()));
    RCPtr<LVisualPart> part = cut->GetVisualPart();
    ASSERT_NE (nullptr, part.Get());
    EXPECT_EQ ((SizeT<std::int32_t> (2, 2)), part->GetSize());
    EXPECT_EQ (CodedPixel (1, 1), part->GetPixelColor (0, 0));
    EXPECT_EQ (CodedPixel (2, 2), part->GetPixelColor (1, 1));

    BitmapReference missing { "/nonexistent/part.png", 0, 0, 2, 2 };
    RCPtr<LVisualPartDescriptor> lost (
        new LVisualPartDescriptor ("Lost", missing, 2, 2, ResizeType::Stretch, nullptr, 1.0f, BitmapReference()));
    // Capturing stderr keeps the load failure's output out of the test log; the text itself is not
    // examined.
    KZTest::CapturedStderrOf ([&] { EXPECT_EQ (nullptr, lost->GetVisualPart().Get()); });
    EXPECT_EQ (nullptr, lost->VisualPart.Get());
}

// Skin mistakes that used to throw while painting: found when the part is
// built, reported, and the part draws nothing and is transparent.
TEST_F (PartSkin, MistakesAreReportedWhenBuiltAndDrawNothing)
{
    RCPtr<LColorizer> red (new LColorizer ("r", ColorizerType::Color, Color::FromARGB (0xFFFF0000u), {}, {}, Color()));
    const struct
    {
        const char* what;
        // Construction is deferred to a callable because mistakes are reported while the part is
        // built, and that has to happen inside the stderr capture.
        std::function<RCPtr<LVisualPart>()> build;
    } cases[] = {
        { "gradient of two colours", [&] { return Find ("Ramp")->GetVisualPart(); } },
        { "gradient without a width", [&] { return Find ("FlatNoSize")->GetVisualPart(); } },
        { "neither image nor colouriser",
          [] { return RCPtr<LVisualPart> (new LVisualPart ("n", nullptr, ResizeType::Stretch, 1.0f, nullptr, { 4, 4 },
                                                           nullptr)); } },
        { "colouriser with an image and a mask",
          [&] {
              return RCPtr<LVisualPart> (new LVisualPart ("m", KZTest::MakeCodedBitmap (4, 4), ResizeType::Stretch,
                                                          1.0f, red, { 4, 4 }, KZTest::MakeCodedBitmap (4, 4)));
          } },
    };
    for (const auto& c : cases)
    {
        RCPtr<LVisualPart> part;
        const std::string written = KZTest::CapturedStderrOf ([&] { part = c.build(); });
        // Checking the source of the assertion stops a report from elsewhere, such as the skin
        // loader, from passing for the expected one.
        EXPECT_TRUE (KZTest::IsAssertionFrom (written, "VisualPart.cpp")) << c.what << ": " << written;
        ASSERT_NE (nullptr, part.Get()) << c.what;
        EXPECT_FALSE (part->IsDrawable()) << c.what;

        KZTest::DrawingPass pass;
        // Draw reports success for a part that cannot be drawn, so a skin mistake does not appear
        // as a painting error.
        EXPECT_EQ (KZ_OK, part->Draw (pass.renderer, { 8.0f, 8.0f })) << c.what;
        EXPECT_TRUE (pass.recorder->draws.empty()) << c.what;
        EXPECT_EQ (0x00FFFFFFu, part->GetColorAt ({ 1.0f, 1.0f }, { 8.0f, 8.0f })) << c.what;
        EXPECT_EQ (0x00FFFFFFu, part->GetPixelColor (0, 0)) << c.what;
    }
}

} // namespace
