/*
 * Checks looks built from skin text: how they place their client part, frame parts and text, which
 * colour they report at a point, when they lay text out again and what they draw. MakeLook wraps a
 * test's content in a skin with a fixed set of colorizers and parts, then creates the look and
 * gives it its size. Layout tests read rectangles back, while drawing tests pass the look a
 * recording renderer and compare the calls it received. Parts are placed in look coordinates but
 * clip regions come in window coordinates, and the drawing fixture sets the two apart.
 */
#include "LookTestHelpers.h"

#include "CoreTestHelpers.h"
#include "FakeMeasurer.h"

#include <string>

using namespace KZ;
using KZTest::CodedPixel;

namespace
{

// Holds the parts as well as the colorizers, so a skin only has to add its looks. Back is blue and
// Bar is red, so a colour tells which part was drawn. Invisible has no size, Flat is a gradient
// with two equal ends and Fade one with different ends; these serve the text foreground tests.
const char* const kColorizers =
    "<Colorizers>"
    "<Colorizer Name=\"Blue\" ColorType=\"Color\" Color=\"0xFF0000FF\"/>"
    "<Colorizer Name=\"Red\" ColorType=\"Color\" Color=\"0xFFFF0000\"/>"
    "<Colorizer Name=\"Ink\" ColorType=\"Color\" Color=\"0xFF102030\"/>"
    "<Colorizer Name=\"Flat\" ColorType=\"LinearGradient\" Color=\"0xFF00FF00\" GradientEndColor=\"0xFF00FF00\" "
    "GradientStartX=\"0\" GradientStartY=\"0\" GradientEndX=\"1\" GradientEndY=\"1\"/>"
    "<Colorizer Name=\"Fade\" ColorType=\"LinearGradient\" Color=\"0xFF000000\" GradientEndColor=\"0xFFFFFFFF\" "
    "GradientStartX=\"0\" GradientStartY=\"0\" GradientEndX=\"1\" GradientEndY=\"1\"/>"
    "</Colorizers><Parts>"
    "<Part Name=\"Back\" Width=\"4\" Height=\"4\" ResizeType=\"Stretch\" ColorizerName=\"Blue\"/>"
    "<Part Name=\"Bar\" Width=\"10\" Height=\"6\" ResizeType=\"Stretch\" ColorizerName=\"Red\"/>"
    "<Part Name=\"Ink\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"Ink\"/>"
    "<Part Name=\"Invisible\" Width=\"0\" Height=\"0\" ResizeType=\"Stretch\" ColorizerName=\"Ink\"/>"
    "<Part Name=\"FlatInk\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"Flat\"/>"
    "<Part Name=\"RampInk\" Width=\"1\" Height=\"1\" ResizeType=\"Stretch\" ColorizerName=\"Fade\"/>"
    "</Parts>";

// Each offset is added to its own edge of the look, so right and bottom offsets are negative to
// move inward. The default of four zeros makes the client part cover the whole look.
std::string ClientPart (const char* offsets = "OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"")
{
    return std::string ("<ClientPart Name=\"Back\" ") + offsets + "/>";
}

// The area gives only the left and right edges. Top and bottom are fixed at 0 and 1 times the
// height, so the text box is as tall as the look.
std::string TextProperties (const char* area, const char* foreground = "Ink")
{
    return std::string ("<TextProperties ") + area + " TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" "
         + "TextBottomRel=\"1\" TextBottomAbs=\"0\" TextVAlign=\"0\" TextForegroundPart=\"" + foreground + "\"/>";
}

// Each edge is Rel times the width plus Abs: from 2 to width - 2, which is 46 wide in a look of 50
// and 96 in a look of 100.
const char* const kWideText = "TextLeftRel=\"0\" TextLeftAbs=\"2\" TextRightRel=\"1\" TextRightAbs=\"-2\"";

// A skin with one look "L" of the given content; the look made from it.
RCPtr<LLook> MakeLook (const std::string& content, SizeT<std::int32_t> size, bool wrap = false)
{
    // The factory is gone when this returns, so the look has to live on what it holds itself.
    LControlFactory factory { "KZTest" };
    const std::string skin = std::string ("<R>") + kColorizers + "<Looks><Look Name=\"L\">" + content + "</Look></Looks></R>";
    KZTest::LoadSkinText (factory, skin);
    RCPtr<LLookDescriptor> descriptor = factory.FindLook ("L");
    // A function that returns a value cannot use ASSERT, and the one in LoadSkinText leaves only
    // that helper. After a parse failure the code therefore gets here, and the skin is printed
    // with the error.
    EXPECT_NE (nullptr, descriptor.Get()) << skin;
    RCPtr<LLook> look = LLook::Create (descriptor, wrap);
    // A new look is 0 x 0 and is laid out when it gets its size.
    look->SetSize (size);
    return look;
}

// Rectangles are compared as text so that a failure prints their numbers.
std::string Text (const RectT<long>& r)
{
    return "(" + std::to_string (r.x) + ", " + std::to_string (r.y) + ", " + std::to_string (r.width) + ", "
         + std::to_string (r.height) + ")";
}

TEST (LookLayout, ClientRectangleFromTheClientPartsOffsets)
{
    // The edges are computed first and then held within the 100 x 40 look. A left offset of 120
    // stops at 100 and leaves no width, a right offset of 5 stays at 100, and in the last case
    // left -4 becomes 0 while right is 100 - 90 = 10, giving a width of 10.
    const struct
    {
        const char* offsets;
        RectT<long> expected;
    } cases[] = {
        { "OffsetLeft=\"3\" OffsetTop=\"2\" OffsetRight=\"-3\" OffsetBottom=\"-2\"", { 3, 2, 94, 36 } },
        { "OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"", { 0, 0, 100, 40 } },
        { "OffsetLeft=\"120\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"", { 100, 0, 0, 40 } },
        { "OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"5\" OffsetBottom=\"9\"", { 0, 0, 100, 40 } },
        { "OffsetLeft=\"-4\" OffsetTop=\"50\" OffsetRight=\"-90\" OffsetBottom=\"0\"", { 0, 40, 10, 0 } },
    };
    for (const auto& c : cases)
    {
        RCPtr<LLook> look = MakeLook (ClientPart (c.offsets), { 100, 40 });
        EXPECT_EQ (Text (c.expected), Text (look->GetClientRect())) << c.offsets;
        EXPECT_EQ (Text (c.expected), Text (look->GetClientClipRect())) << c.offsets;
        EXPECT_EQ (nullptr, look->GetClientStencil().Get());
    }
}

TEST (LookLayout, NonClientPartsDockToTheEdgesTheirOffsetsName)
{
    // Bar is 10 x 6 and the look is 10 high. Without offsets on an axis the part is centred: (25 -
    // 10) / 2 = 7, and (5 - 10) / 2 = -2. One offset fixes that edge and keeps the size: a right
    // edge at 25 - 6 = 19 puts x at 9. Two offsets stretch the part: top 0 and bottom 10 - 3 = 7
    // make it 7 high. A Width or Height given here replaces the part's own.
    const struct
    {
        const char* attributes;
        std::int32_t width;
        RectT<long> expected;
    } cases[] = {
        { "", 25, { 7, 2, 10, 6 } },  // centred both ways
        { "", 5, { -2, 2, 10, 6 } },  // division toward zero, not clamped
        { "OffsetLeft=\"0\" OffsetRight=\"0\"", 25, { 0, 2, 25, 6 } },
        { "OffsetRight=\"-6\"", 25, { 9, 2, 10, 6 } },
        { "OffsetLeft=\"2\" OffsetTop=\"1\" Width=\"4\"", 25, { 2, 1, 4, 6 } },
        { "OffsetTop=\"0\" OffsetBottom=\"-3\" OffsetLeft=\"5\"", 25, { 5, 0, 10, 7 } },
        { "OffsetBottom=\"0\" Height=\"3\"", 25, { 7, 7, 10, 3 } },
    };
    for (const auto& c : cases)
    {
        const std::string content = ClientPart() + "<NonClientParts><NonClientPart Name=\"Bar\" " + c.attributes
                                  + "/></NonClientParts>";
        RCPtr<LLook> look = MakeLook (content, { c.width, 10 });
        // An assertion, because the lines below index the first part.
        ASSERT_EQ (1, look->GetNonClientPartCount()) << c.attributes;
        EXPECT_EQ (Text (c.expected), Text (look->GetNonClientRect (0))) << c.attributes;
        EXPECT_NE (nullptr, look->GetNonClientPart (0).Get());
    }
}

TEST (LookLayout, TextAreaOriginTruncatesWhileItsSizeRounds)
{
    // In the second case the left edge is 0.054 * 50 = 2.7: the origin truncates to 2, while the
    // width 50 - 2.7 = 47.3 rounds to 47. Taking the width from the truncated origin would give
    // 48. The third case runs from 25 - 5 = 20 to 25 + 5 = 30.
    const struct
    {
        const char* area;
        PointT<std::int32_t> origin;
        std::int32_t width;
    } cases[] = {
        { kWideText, { 2, 0 }, 46 },
        { "TextLeftRel=\"0.054\" TextLeftAbs=\"0\" TextRightRel=\"1\" TextRightAbs=\"0\"", { 2, 0 }, 47 },
        { "TextLeftRel=\"0.5\" TextLeftAbs=\"-5\" TextRightRel=\"0.5\" TextRightAbs=\"5\"", { 20, 0 }, 10 },
    };
    for (const auto& c : cases)
    {
        RCPtr<LLook> look = MakeLook (ClientPart() + TextProperties (c.area), { 50, 30 });
        ASSERT_NE (nullptr, look->GetFontText().Get()) << c.area;
        EXPECT_EQ (c.origin, look->GetTextOrigin()) << c.area;
        EXPECT_EQ (c.width, look->GetFontText()->boxWidth) << c.area;
        EXPECT_EQ (30, look->GetFontText()->boxHeight) << c.area;
    }
}

TEST (LookLayout, ANewLookWaitsForItsSizeAndATakenDescriptorKeepsIt)
{
    LControlFactory factory { "KZTest" };
    KZTest::LoadSkinText (factory, std::string ("<R>") + kColorizers + "<Looks><Look Name=\"A\">"
                                       + ClientPart ("OffsetLeft=\"1\" OffsetTop=\"1\" OffsetRight=\"-1\" OffsetBottom=\"-1\"")
                                       + "<NonClientParts><NonClientPart Name=\"Bar\"/></NonClientParts></Look>"
                                       + "<Look Name=\"B\">" + ClientPart() + "</Look></Looks></R>");
    // Created directly rather than by MakeLook, which would already have set a size.
    RCPtr<LLook> look = LLook::Create (factory.FindLook ("A"), false);
    EXPECT_EQ ((SizeT<std::int32_t> (0, 0)), look->GetSize());
    // The index is valid before the look has a size, but the part behind it is still null.
    EXPECT_EQ (nullptr, look->GetNonClientPart (0).Get());
    EXPECT_EQ (KZ_S_FALSE, look->SetSize ({ 30, 20 }));
    EXPECT_EQ (Text ({ 1, 1, 28, 18 }), Text (look->GetClientRect()));
    // SetSize gives the same result for a repeated size as for a new one, so a caller cannot tell
    // from it whether anything changed.
    EXPECT_EQ (KZ_S_FALSE, look->SetSize ({ 30, 20 }));

    // The new descriptor is laid out at once in the size the look already had, with no further
    // SetSize call.
    EXPECT_EQ (KZ_OK, look->SetDescriptor (factory.FindLook ("B"), false));
    EXPECT_EQ ((SizeT<std::int32_t> (30, 20)), look->GetSize());
    EXPECT_EQ (Text ({ 0, 0, 30, 20 }), Text (look->GetClientRect()));
    EXPECT_EQ (0, look->GetNonClientPartCount());

    // A null descriptor is accepted: it makes an empty look that can be sized and answers colour
    // queries with transparent white.
    RCPtr<LLook> placeholder = LLook::Create (nullptr, false);
    EXPECT_TRUE (placeholder->IsEmpty());
    placeholder->SetSize ({ 10, 10 });
    EXPECT_EQ (0x00FFFFFFu, placeholder->GetColorAt ({ 5, 5 }));
}

TEST (LookText, TextAndFontChangesDropTheLayoutOnlyWhenTheyDiffer)
{
    // Counts measuring calls, so the test can tell a kept layout from a repeated one.
    KZTest::ScopedMeasurer measurer;
    RCPtr<LLook> look = MakeLook (ClientPart() + TextProperties (kWideText), { 50, 30 });
    RCPtr<LFont> font = LFont::FindOrCreate ("Sans", 0, 12.0f);
    // For SetFont and SetText, KZ_S_FALSE means that the value changed and KZ_OK that it was the
    // same as before.
    EXPECT_EQ (KZ_S_FALSE, look->SetFont (font));
    EXPECT_EQ (KZ_S_FALSE, look->SetText ("ab"));
    ASSERT_EQ (1u, look->GetFontText()->GetLineCount());
    // Read after GetLineCount, which lays the text out, so the count already includes the first
    // layout.
    const int measured = measurer.measurer->measureCalls;

    EXPECT_EQ (KZ_OK, look->SetText ("ab"));
    // The name differs only in case and still counts as the same font.
    EXPECT_EQ (KZ_OK, look->SetFont (LFont::FindOrCreate ("SANS", 0, 12.0f)));
    EXPECT_EQ (KZ_S_FALSE, look->SetSize ({ 50, 30 }));
    EXPECT_EQ (1u, look->GetFontText()->GetLineCount());
    EXPECT_EQ (measured, measurer.measurer->measureCalls); // nothing was laid out again

    EXPECT_EQ (KZ_S_FALSE, look->SetFont (LFont::FindOrCreate ("Sans", 0, 13.0f)));
    // Null takes the font away, which is a change the first time and none the second.
    EXPECT_EQ (KZ_S_FALSE, look->SetFont (nullptr));
    EXPECT_EQ (KZ_OK, look->SetFont (nullptr));
    EXPECT_EQ (KZ_S_FALSE, look->SetText ("a\nb"));
    // The font has to come back before the lines are counted, since the text was changed while
    // there was none.
    look->SetFont (font);
    EXPECT_EQ (2u, look->GetFontText()->GetLineCount());
    EXPECT_LT (measured, measurer.measurer->measureCalls);

    // A look without text properties has no text object, yet it accepts text and a font. DrawText
    // then returns KZ_S_FALSE and sends nothing to the renderer.
    RCPtr<LLook> plain = MakeLook (ClientPart(), { 50, 30 });
    EXPECT_EQ (nullptr, plain->GetFontText().Get());
    EXPECT_EQ (KZ_S_FALSE, plain->SetText ("x"));
    EXPECT_EQ (KZ_S_FALSE, plain->SetFont (font));
    KZTest::DrawingPass pass;
    RgnLight clip;
    KZTest::FillRegion (clip, { { 0, 0, 200, 200 } });
    EXPECT_EQ (KZ_S_FALSE, plain->DrawText (pass.renderer, clip, {}));
    EXPECT_TRUE (pass.recorder->draws.empty());
}

TEST (LookColour, FramePartsFirstThenOverlayThenClient)
{
    // The client part covers 3, 2, 94, 36 and the bar 0, 0, 100, 6, so they overlap in rows 2 to
    // 5.
    RCPtr<LLook> look =
        MakeLook (ClientPart ("OffsetLeft=\"3\" OffsetTop=\"2\" OffsetRight=\"-3\" OffsetBottom=\"-2\"")
                      + "<NonClientParts><NonClientPart Name=\"Bar\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\"/>"
                        "</NonClientParts>",
                  { 100, 40 });
    // The first point lies in both parts, and the bar wins. The last has x = 100, just past a look
    // 100 wide, because the right edge is not part of it.
    const struct
    {
        PointT<std::int32_t> at;
        std::uint32_t expected;
    } plain[] = {
        { { 50, 3 }, 0xFFFF0000u },  // the bar, over the client part
        { { 50, 20 }, 0xFF0000FFu }, // the client part
        { { 1, 20 }, 0x00FFFFFFu },  // beside the client part
        { { 100, 20 }, 0x00FFFFFFu },
    };
    for (const auto& c : plain)
        EXPECT_EQ (c.expected, look->GetColorAt (c.at)) << c.at.x << "," << c.at.y;

    // A 2 x 2 overlay stretched over the 94 x 36 client rectangle, its
    // bottom-right pixel clear.
    EXPECT_EQ (KZ_OK, look->SetOverlayBitmap (KZTest::MakeCodedBitmap (2, 2, { { 1, 1 } }), ResizeType::Stretch, false));
    // Each overlay pixel covers 47 x 18. Point 10, 10 is 7, 8 inside the client rectangle and
    // reads pixel 0, 0; point 90, 30 is 87, 28 inside it and reads the clear pixel 1, 1, so the
    // client part shows through. At 10, 3 the bar still comes first.
    EXPECT_EQ (CodedPixel (0, 0), look->GetColorAt ({ 10, 10 }));
    EXPECT_EQ (0xFF0000FFu, look->GetColorAt ({ 90, 30 }));
    EXPECT_EQ (0xFFFF0000u, look->GetColorAt ({ 10, 3 }));

    EXPECT_EQ (KZ_OK, look->SetOverlayBitmap (nullptr, ResizeType::Stretch, false));
    // Here KZ_S_FALSE means that there was no overlay to remove, the reverse of its meaning for
    // SetText and SetFont.
    EXPECT_EQ (KZ_S_FALSE, look->SetOverlayBitmap (nullptr, ResizeType::Stretch, false));
    EXPECT_EQ (0xFF0000FFu, look->GetColorAt ({ 10, 10 }));
}

// Control at (10, 20), 100 x 40; the clip region is in window coordinates.
struct LookDrawing : testing::Test
{
    KZTest::DrawingPass pass;
    RgnLight clip;

    // Leaves one state pushed for the whole test, which the pass pops when it is destroyed. A
    // balanced draw call therefore ends at depth 1, not 0.
    void SetUp() override { pass.EnterControl ({ 10, 20, 100, 40 }); }

    // One line per recorded call: kind, rectangle, colour, origin, clip and, if there is any, the
    // text. The rectangle and clip are relative to the origin, which is in window coordinates.
    std::vector<std::string> Draws() const
    {
        std::vector<std::string> out;
        for (const auto& d : pass.recorder->draws)
        {
            char line[160];
            std::snprintf (line, sizeof (line), "%s %s %08X at %g,%g clip %g,%g,%g,%g%s%s", d.kind.c_str(),
                           Text (d.rect).c_str(), d.color.GetARGB(), d.origin.x, d.origin.y, d.clip.x, d.clip.y,
                           d.clip.width, d.clip.height, d.text.empty() ? "" : " ", d.text.c_str());
            out.push_back (line);
        }
        return out;
    }
};

TEST_F (LookDrawing, FramePartsInOrderPerClipRectangleInsideTheirOwnRectangles)
{
    RCPtr<LLook> look = MakeLook (ClientPart()
                                      + "<NonClientParts><NonClientPart Name=\"Bar\" OffsetLeft=\"0\" OffsetTop=\"0\" "
                                        "OffsetRight=\"0\"/><NonClientPart Name=\"Bar\" OffsetRight=\"-6\" "
                                        "OffsetBottom=\"0\"/></NonClientParts>",
                                  { 100, 40 });
    // The second bar's right edge is at 100 - 6 = 94 and its bottom at 40, so it starts at 84, 34.
    ASSERT_EQ (Text ({ 84, 34, 10, 6 }), Text (look->GetNonClientRect (1)));
    // Less the control's position of 10, 20, these are 0, 0 to 50, 10 and 80, 30 to 100, 40 in the
    // look. The first meets only the top bar and cuts it to 50 wide; the second meets only the
    // lower bar and holds all of it. Hence two fills and not four.
    KZTest::FillRegion (clip, { { 10, 20, 60, 30 }, { 90, 50, 110, 60 } });
    EXPECT_EQ (KZ_OK, look->DrawNonClientParts (pass.renderer, clip));
    const std::vector<std::string> expected = {
        "fill (0, 0, 100, 6) FFFF0000 at 10,20 clip 0,0,50,6",
        "fill (0, 0, 10, 6) FFFF0000 at 94,54 clip 0,0,10,6",
    };
    EXPECT_EQ (expected, Draws());
    EXPECT_EQ (1, pass.renderer->GetStateDepth()); // every push popped

    // The look's own region (look coordinates) narrows the clip further.
    pass.recorder->draws.clear();
    // With x ending at 20 the top bar shrinks to 20 wide, and the lower bar, starting at 84, is
    // not drawn at all.
    look->GetClipRegion().AddRect ({ 0, 0, 20, 40 });
    look->DrawNonClientParts (pass.renderer, clip);
    EXPECT_EQ (std::vector<std::string> { "fill (0, 0, 100, 6) FFFF0000 at 10,20 clip 0,0,20,6" }, Draws());
}

TEST_F (LookDrawing, ClientPartAndOverlay)
{
    RCPtr<LBitmap> overlay = KZTest::MakeCodedBitmap (2, 2);
    // The client rectangle begins at 3, 2 in the look, so its origin is 13, 22 in the window. A
    // tiled overlay still arrives as one call over the whole rectangle, not one per 2 x 2 tile.
    const struct
    {
        const char* what;
        bool overlay;
        bool replaces;
        std::vector<std::string> expected;
    } cases[] = {
        { "client part only", false, false, { "fill (0, 0, 94, 36) FF0000FF at 13,22 clip 0,0,94,36" } },
        { "overlay over the client part",
          true,
          false,
          { "fill (0, 0, 94, 36) FF0000FF at 13,22 clip 0,0,94,36", "bitmap (0, 0, 94, 36) 00000000 at 13,22 clip 0,0,94,36" } },
        { "overlay instead of the client part",
          true,
          true,
          { "bitmap (0, 0, 94, 36) 00000000 at 13,22 clip 0,0,94,36" } },
    };
    clip.AddRect ({ 0, 0, 200, 200 });
    for (const auto& c : cases)
    {
        // A new look for each case, so an overlay does not carry over to the next.
        RCPtr<LLook> look = MakeLook (ClientPart ("OffsetLeft=\"3\" OffsetTop=\"2\" OffsetRight=\"-3\" OffsetBottom=\"-2\""),
                                      { 100, 40 });
        if (c.overlay)
            look->SetOverlayBitmap (overlay, ResizeType::Tile, c.replaces);
        pass.recorder->draws.clear();
        look->DrawClientPart (pass.renderer, clip);
        EXPECT_EQ (c.expected, Draws()) << c.what;
        if (c.overlay)
        {
            // The text form does not say which bitmap was drawn, so the pointer is compared as
            // well.
            EXPECT_EQ (overlay.Get(), pass.recorder->draws.back().bitmap);
        }
    }
}

TEST_F (LookDrawing, TextLinesInTheTextAreaMovedBackByTheTextOffset)
{
    KZTest::ScopedMeasurer measurer;
    RCPtr<LLook> look = MakeLook (ClientPart() + TextProperties (kWideText), { 100, 40 });
    look->SetFont (LFont::FindOrCreate ("Sans", 0, 12.0f));
    look->SetText ("Hi");
    clip.AddRect ({ 0, 0, 200, 200 });
    ASSERT_EQ (1u, look->GetFontText()->GetLineCount());
    const RectT<float> line = look->GetFontText()->GetLineRect (0);

    EXPECT_EQ (KZ_OK, look->DrawText (pass.renderer, clip, {}));
    // The same text scrolled down by 12.5, to be compared with the unscrolled call before it.
    EXPECT_EQ (KZ_OK, look->DrawText (pass.renderer, clip, { 0.0, 12.5 }));
    ASSERT_EQ (2u, pass.recorder->draws.size());
    const KZTest::DrawCall& still = pass.recorder->draws[0];
    const KZTest::DrawCall& scrolled = pass.recorder->draws[1];
    EXPECT_EQ ("Hi", still.text);
    EXPECT_EQ (0xFF102030u, still.color.GetARGB());
    EXPECT_EQ (RoundFloatToInt (line.y), still.rect.y);
    // The line moves up by 13 whole pixels, since text is placed at rounded positions.
    EXPECT_EQ (still.rect.y - 13, scrolled.rect.y);
    EXPECT_EQ (still.rect.x, scrolled.rect.x);
    // The text area's corner is the origin and its box the clip.
    EXPECT_EQ ((PointT<double> (12, 20)), still.origin);
    // With kWideText the box is 100 - 2 - 2 = 96 wide, and its left edge is at 10 + 2 = 12 in the
    // window.
    EXPECT_EQ ((RectT<double> (0, 0, 96, 40)), still.clip);
}

TEST_F (LookDrawing, ATextForegroundOfNoSizeDrawsTheTextTransparent)
{
    KZTest::ScopedMeasurer measurer;
    RCPtr<LLook> look = MakeLook (ClientPart() + TextProperties (kWideText, "Invisible"), { 100, 40 });
    look->SetFont (LFont::FindOrCreate ("Sans", 0, 12.0f));
    look->SetText ("Hi");
    clip.AddRect ({ 0, 0, 200, 200 });
    look->DrawText (pass.renderer, clip, {});
    // The text is still sent to the renderer, but in a colour with no alpha, so a look of this
    // kind makes a draw call that shows nothing.
    ASSERT_EQ (1u, pass.recorder->draws.size());
    EXPECT_EQ (0x00FFFFFFu, pass.recorder->draws[0].color.GetARGB());
}

// Text foregrounds the text cannot be drawn with used to throw while
// painting: the look reports them when it takes its descriptor and leaves
// the text undrawn; the rest of the look still draws.
TEST_F (LookDrawing, UnusableTextForegroundIsReportedWhenBuiltAndDrawsNoText)
{
    KZTest::ScopedMeasurer measurer;
    const struct
    {
        const char* foreground;
        const char* assertionFrom;
    } cases[] = {
        { "FlatInk", "Look.cpp" },    // a gradient, made an image
        { "RampInk", "VisualPart.cpp" }, // a gradient of two colours: nothing to draw with
    };
    clip.AddRect ({ 0, 0, 200, 200 });
    for (const auto& c : cases)
    {
        RCPtr<LLook> look;
        // Only the building of the look is captured, so the report must come from taking the
        // descriptor and not from a later draw.
        const std::string written = KZTest::CapturedStderrOf (
            [&] { look = MakeLook (ClientPart() + TextProperties (kWideText, c.foreground), { 100, 40 }); });
        EXPECT_TRUE (KZTest::IsAssertionFrom (written, c.assertionFrom)) << c.foreground << ": " << written;
        // Look.cpp has to appear in both cases, even where the first assertion comes from
        // VisualPart.cpp.
        EXPECT_NE (std::string::npos, written.find ("Look.cpp")) << c.foreground << ": " << written;
        look->SetFont (LFont::FindOrCreate ("Sans", 0, 12.0f));
        look->SetText ("Hi");
        pass.recorder->draws.clear();
        EXPECT_NO_THROW (look->DrawText (pass.renderer, clip, {})) << c.foreground;
        look->DrawClientPart (pass.renderer, clip);
        // The client part's fill is the only call: the text is missing and the rest is unaffected.
        EXPECT_EQ (std::vector<std::string> { "fill (0, 0, 100, 40) FF0000FF at 10,20 clip 0,0,100,40" }, Draws())
            << c.foreground;
    }

    // A usable foreground handed over later lets the text draw.
    RCPtr<LLook> look;
    // The report is expected here, so it is captured and its text ignored.
    KZTest::CapturedStderrOf ([&] { look = MakeLook (ClientPart() + TextProperties (kWideText, "FlatInk"), { 100, 40 }); });
    look->SetFont (LFont::FindOrCreate ("Sans", 0, 12.0f));
    look->SetText ("Hi");
    KZRESULT refused = KZ_OK;
    // Null is refused with an error and a report.
    const std::string written = KZTest::CapturedStderrOf ([&] { refused = look->SetTextForegroundPart (nullptr); });
    EXPECT_EQ (KZ_E_INVALIDARG, refused);
    EXPECT_TRUE (KZTest::IsAssertionFrom (written, "Look.cpp")) << written;
    // A single plain colour in a part of 1 x 1, built by hand instead of coming from the skin.
    RCPtr<LColorizer> ink (new LColorizer ("i", ColorizerType::Color, Color::FromARGB (0xFF336699u), {}, {}, Color()));
    EXPECT_EQ (KZ_OK, look->SetTextForegroundPart (
                          RCPtr<LVisualPart> (new LVisualPart ("i", nullptr, ResizeType::Stretch, 1.0f, ink, { 1, 1 }, nullptr))));
    pass.recorder->draws.clear();
    look->DrawText (pass.renderer, clip, {});
    // The text and font set before the new foreground are still there, so nothing has to be set
    // again.
    ASSERT_EQ (1u, pass.recorder->draws.size());
    EXPECT_EQ (0xFF336699u, pass.recorder->draws[0].color.GetARGB());
}

TEST (LookParts, LooksOfOneSkinPartShareOnePart)
{
    LControlFactory factory { "KZTest" };
    KZTest::LoadSkinText (factory, std::string ("<R>") + kColorizers + "<Looks><Look Name=\"L\">" + ClientPart()
                                       + "</Look></Looks></R>");
    // Held through the whole test, so that the part it refers to can be checked after the looks
    // are gone.
    RCPtr<LVisualPartDescriptor> back = factory.FindPart ("Back");
    RCPtr<LLook> a = LLook::Create (factory.FindLook ("L"), false);
    // The other wrap setting shows that the part is shared even by looks that differ in how they
    // treat text.
    RCPtr<LLook> b = LLook::Create (factory.FindLook ("L"), true);
    // The client part exists without a SetSize call, whereas a frame part stays null until the
    // look has a size.
    ASSERT_NE (nullptr, a->GetClientPart().Get());
    EXPECT_EQ (a->GetClientPart().Get(), b->GetClientPart().Get());
    EXPECT_EQ (back->VisualPart.Get(), a->GetClientPart().Get());
    a = nullptr;
    // The second look still uses the part, so it must survive the first.
    EXPECT_NE (nullptr, back->VisualPart.Get());
    b = nullptr;
    // The descriptor does not keep the part alive by itself: once the last look lets go, its
    // reference reads as null.
    EXPECT_EQ (nullptr, back->VisualPart.Get());
}

} // namespace
