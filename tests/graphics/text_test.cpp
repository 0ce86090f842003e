/*
 * Checks the shared font list, string splitting and the line layout of LFontText against exact
 * numbers. Fonts live in one list for the whole process, so what one test registers or measures is
 * still there for the next, and the first tests depend on running early. A ScopedMeasurer supplies
 * fixed text sizes while it is in scope; tests of the state without a root window make their
 * checks before declaring it. Layout is computed on the first query and then cached.
 */
#include "FakeMeasurer.h"
#include "Utilities/Graphics/FontText.h"
#include "Utilities/Storage/StringSplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KZ;
using KZTest::ScopedMeasurer;

namespace
{
// The ids and the final count hold only if no font was registered earlier in the process, so this
// test has to run before others that create fonts.
TEST (FontTest, SharedPerFaceStyleAndSizeIgnoringCase)
{
    RCPtr<LFont> a = LFont::FindOrCreate ("Arial", 0, 20.0f);
    EXPECT_EQ (1, a->GetId());
    EXPECT_EQ (a.Get(), LFont::FindOrCreate ("Arial", 0, 20.0f).Get());
    EXPECT_EQ (a.Get(), LFont::FindOrCreate ("ARIAL", 0, 20.0f).Get());
    // The face keeps the spelling of the call that created the font; the "ARIAL" lookup did not
    // change it.
    EXPECT_STREQ ("Arial", a->GetFace().GetCString());

    RCPtr<LFont> b = LFont::FindOrCreate ("Arial", 0, 20.5f);
    RCPtr<LFont> c = LFont::FindOrCreate ("Arial", 1, 20.0f);
    EXPECT_NE (a.Get(), b.Get());
    EXPECT_NE (a.Get(), c.Get());
    EXPECT_EQ (2, b->GetId());
    EXPECT_EQ (b.Get(), LFont::FindById (2).Get());
    EXPECT_EQ (nullptr, LFont::FindById (99).Get());
    // Find gives the zero-based place in the list, not the id: this font has id 2 and place 1.
    EXPECT_EQ (1, LFont::Find ("arial", 0, 20.5f));

    // The list keeps fonts alive after every outside reference is gone.
    const LFont* address = a.Get();
    a = nullptr;
    EXPECT_EQ (address, LFont::FindOrCreate ("arial", 0, 20.0f).Get());
    // Still just a, b and c, which shows the lookup above found the old font and did not add a new
    // one at the same address.
    EXPECT_EQ (3u, LFont::GetListCount());
}

// Needs a font that has not been measured yet, since metrics stay with the shared font once they
// are known.
TEST (FontTest, MetricsWaitForARootWindowThenMeasureOnce)
{
    RCPtr<LFont> font = LFont::FindOrCreate ("DejaVu Sans", 0, 12.0f);
    EXPECT_EQ (-1, font->GetHeight()); // no root window: stays unknown, nothing called
    EXPECT_FALSE (font->IsMeasured());

    ScopedMeasurer scope;
    EXPECT_EQ (20, font->GetHeight());
    EXPECT_EQ (-15, font->GetAscent());
    EXPECT_EQ (5, font->GetDescent());
    EXPECT_EQ (20, font->GetHeight());
    // Four getter calls led to one renderer call, which fills height, ascent and descent together.
    EXPECT_EQ (1, scope.measurer->metricCalls);
}

TEST (FontTest, MeasurementRendererNeedsARootWindow)
{
    // Capturing starts before the call because the missing renderer is reported on stderr as well
    // as by the null result.
    testing::internal::CaptureStderr();
    EXPECT_EQ (nullptr, FrameworkApp::GetMeasurementRenderer().Get());
    EXPECT_NE (std::string::npos, testing::internal::GetCapturedStderr().find ("FrameworkApp"));
    ScopedMeasurer scope;
    EXPECT_EQ (static_cast<LMeasurementRenderer*> (scope.measurer.Get()), FrameworkApp::GetMeasurementRenderer().Get());
}

//==============================================================================
TEST (SplitStringTest, PiecesBetweenDelimiters)
{
    // A delimiter ends a piece and does not open a new one at the end of the text, so "a\n" gives
    // one piece. Text that is empty still gives one empty piece.
    const struct
    {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        { "a\nb", { "a", "b" } }, { "a\n", { "a" } }, { "", { "" } },       { "abc", { "abc" } },
        { "\n", { "" } },          { "a\n\nb", { "a", "", "b" } },          { "\na", { "", "a" } },
    };
    for (const auto& c : cases)
    {
        StringArrayT out;
        // The old entry must vanish: SplitString replaces the contents of out and does not append.
        out.Add ("stale");
        EXPECT_EQ (c.pieces.size(), SplitString (c.text, "\n", out)) << c.text;
        std::vector<std::string> got;
        for (std::uint32_t i = 0; i < out.GetCount(); ++i)
            got.push_back (out.GetAt (i).GetCString());
        EXPECT_EQ (c.pieces, got) << c.text;
    }
}

//==============================================================================
std::vector<std::string> LinesOf (LFontText& t)
{
    // Asking for the line count triggers the layout, so wrap and boxWidth must be set before this
    // is called.
    std::vector<std::string> lines;
    for (std::uint32_t i = 0; i < t.GetLineCount(); ++i)
        lines.push_back (t.GetLine (i).GetCString());
    return lines;
}

struct WrapCase
{
    const char* name;
    const char* text;
    bool wrap;
    std::int32_t boxWidth;
    std::vector<std::string> lines;
};

TEST (FontTextTest, LinesWithAndWithoutWrap)
{
    ScopedMeasurer scope;
    RCPtr<LFont> font = LFont::FindOrCreate ("DejaVu Sans", 0, 12.0f);
    // At 10 pixels a character, "aaaa bbbb" is 90 wide and breaks at 60, losing the space, while
    // "abc-" keeps its hyphen. A word wider than the box stays whole, and trailing spaces that do
    // not fit form their own line. In "aa bb cc" the first two words take 50 of 55 pixels.
    const WrapCase cases[] = {
        { "two paragraphs", "Hello\nWorld", false, 0, { "Hello", "World" } },
        { "final break", "Hello\n", false, 0, { "Hello" } },
        { "empty", "", false, 0, { "" } },
        { "fits whole", "aa bb cc", true, 100, { "aa bb cc" } },
        { "break at space", "aaaa bbbb", true, 60, { "aaaa", "bbbb" } },
        { "break at hyphen", "abc-def", true, 50, { "abc-", "def" } },
        { "long word", "abcdefghij", true, 30, { "abcdefghij" } },
        { "trailing spaces", "aaaa   ", true, 45, { "aaaa", "   " } },
        { "exact width breaks", "aaaa", true, 40, { "aaaa" } },
        { "three words", "aa bb cc", true, 55, { "aa bb", "cc" } },
        { "paragraphs wrap apart", "aaaa bbbb\ncc", true, 60, { "aaaa", "bbbb", "cc" } },
    };
    for (const auto& c : cases)
    {
        RCPtr<LFontText> t (new LFontText (c.text, font));
        t->wrap = c.wrap;
        t->boxWidth = c.boxWidth;
        EXPECT_EQ (c.lines, LinesOf (*t)) << c.name;
    }
}

TEST (FontTextTest, AlignmentPlacesLineRectangles)
{
    ScopedMeasurer scope;
    RCPtr<LFontText> t (new LFontText ("abcd", LFont::FindOrCreate ("DejaVu Sans", 0, 12.0f)));
    t->boxWidth = 100;
    t->boxHeight = 100;
    t->horizontalAlignment = 0.5f;
    // The line is 40 wide in a box of 100, so half of the spare 60 puts it at x = 30.
    EXPECT_EQ (RectT<float> (30, 0, 40, 20), t->GetLineRect (0));

    t->text = "a\nb\nc";
    t->horizontalAlignment = 0.0f;
    t->verticalAlignment = 1.0f;
    // The old layout is cached, so new text needs a full Invalidate before the next query.
    t->Invalidate();
    ASSERT_EQ (3u, t->GetLineCount());
    // Three lines take 60 of 100 pixels; bottom alignment starts them at 40, and the third lies at
    // 40 + 2 * 20 = 80.
    EXPECT_EQ (RectT<float> (0, 40, 10, 20), t->GetLineRect (0));
    EXPECT_EQ (RectT<float> (0, 80, 10, 20), t->GetLineRect (2));
    EXPECT_EQ (SizeT<long> (10, 100), t->GetExtent());

    // An alignment change needs only the rectangles again.
    t->horizontalAlignment = 1.0f;
    t->InvalidateRects();
    // The spare width is 100 - 10 = 90, all of it now on the left; y is unchanged.
    EXPECT_EQ (RectT<float> (90, 40, 10, 20), t->GetLineRect (0));

    testing::internal::CaptureStderr();
    // Index 3 is one past the last line: it yields an empty rectangle and an empty string, and a
    // message on stderr.
    EXPECT_EQ (RectT<float>::Empty, t->GetLineRect (3));
    EXPECT_STREQ ("", t->GetLine (3).GetCString());
    EXPECT_NE (std::string::npos, testing::internal::GetCapturedStderr().find ("FontText"));
}

TEST (FontTextTest, MeasuredExtentsAreNormalised)
{
    ScopedMeasurer scope;
    scope.measurer->xOffset = 3.0f; // the measured box starts 3 pixels in
    RCPtr<LFontText> t (new LFontText ("abc", LFont::FindOrCreate ("DejaVu Sans", 0, 12.0f)));
    // The measurer returns x = 3 and width 30 - 3 = 27; the line spans from 0 to the right edge, 3
    // + 27 = 30.
    EXPECT_EQ (30.0f, t->GetLineRect (0).width);
    EXPECT_EQ (0.0f, t->GetLineRect (0).x);
}

TEST (FontTextTest, WidthsAndHeightForWidth)
{
    ScopedMeasurer scope;
    RCPtr<LFontText> t (new LFontText ("aaaa bbbb\ncc", LFont::FindOrCreate ("DejaVu Sans", 0, 12.0f)));
    t->wrap = true;
    t->boxWidth = 1000;
    EXPECT_EQ (2u, t->GetLineCount());
    EXPECT_EQ (60, t->CalcHeightForWidth (60)); // three lines at 60 pixels
    EXPECT_EQ (2u, t->GetLineCount());          // the cached layout is untouched

    // Widths are rounded up, but a tiny excess is forgiven: nine characters measure about 57.006,
    // 57.011 and 57.000002, and only the second becomes 58.
    const struct
    {
        float charWidth;
        long expected;
    } widths[] = { { 6.334f, 57 }, { 6.3345556f, 58 }, { 6.3333335f, 57 } };
    for (const auto& w : widths)
    {
        scope.measurer->charWidth = w.charWidth;
        // A new object for each width, since an existing one would keep its cached layout.
        RCPtr<LFontText> nine (new LFontText ("123456789\nab", LFont::FindOrCreate ("DejaVu Sans", 0, 12.0f)));
        EXPECT_EQ (w.expected, nine->GetTextWidth()) << w.charWidth;
    }
    scope.measurer->charWidth = 57.0f / 9.0f;
    EXPECT_EQ (57, RCPtr<LFontText> (new LFontText ("123456789", t->font))->GetTextWidth());
}

TEST (FontTextTest, NothingIsComputedBeforeARootWindow)
{
    RCPtr<LFontText> t (new LFontText ("Hello", LFont::FindOrCreate ("DejaVu Sans", 0, 12.0f)));
    EXPECT_EQ (0u, t->GetLineCount());
    EXPECT_EQ (0, t->GetTextWidth());
    EXPECT_EQ (0, t->CalcHeightForWidth (100));
    ScopedMeasurer scope;
    // The earlier zeros were not cached: the same object lays itself out now without an Invalidate
    // call.
    EXPECT_EQ (1u, t->GetLineCount());
    EXPECT_EQ (RectT<float> (0, 0, 50, 20), t->GetLineRect (0));
}
} // namespace
