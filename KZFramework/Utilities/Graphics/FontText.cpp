/*
 * Breaks a text into lines and places each line's rectangle in a box, using a measurement renderer
 * fetched at each request. GetLineCount drives two cached stages: ComputeLines fills mLines, then
 * LayoutLines fills mLineRects from them, and an empty array means that its stage still has to
 * run. GetLine, GetLineRect and GetExtent go through GetLineCount before they read the arrays.
 * GetTextWidth and CalcHeightForWidth use local line lists and leave the cached layout alone.
 */
#include "Utilities/Graphics/FontText.h"

#include "Application/FrameworkApp.h"
#include "ObjectBase/Assertion.h"
#include "Renderer/Renderer.h"
#include "Utilities/Storage/StringSplit.h"

#include <algorithm>
#include <cstring>

namespace KZ
{

namespace
{
const char* const kLineSeparator = "\n";

bool IsWrapSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

LFontText::LFontText (const StringT& t, const RCPtr<LFont>& f) : text (t), font (f) {}

void LFontText::Invalidate()
{
    mLines.RemoveAll();
    mLineRects.RemoveAll();
}

void LFontText::InvalidateRects() { mLineRects.RemoveAll(); }

RectT<float> LFontText::Measure (LMeasurementRenderer& renderer, const StringT& t, const RCPtr<LFont>& f)
{
    RectT<float> r = renderer.MeasureText (t, ConstRCPtr<LFont> (f));
    // Folds a horizontal offset of the measured rectangle into its width, so callers can take x as
    // 0: x 2 and width 10 become x 0 and width 12.
    if (r.x != 0.0f)
    {
        r.width += r.x;
        r.x = 0.0f;
    }
    return r;
}

// Returns how many leading characters of source go on the next line, cutting t back from its end
// until a piece fits or no break point is left. For non-empty source the result is at least 1,
// which WrapText needs to move forward.
int LFontText::FindBreak (LMeasurementRenderer& renderer, long width, const StringT& source) const
{
    StringT t = source;
    const float limit = static_cast<float> (width);
    if (Measure (renderer, t, font).width < limit)
        return t.GetLength();

    for (;;)
    {
        const int p = t.ReverseFind (' ');
        if (p > 0)
        {
            const StringT s = t.Mid (0, p);
            if (Measure (renderer, s, font).width > limit)
            {
                t = s;
                continue;
            }
            // A hyphen after the last space may keep more on this line. For "aa bb-cc" p is 2 and
            // h is 6: the result is 6 if "aa bb-" fits, else 2.
            const int h = t.ReverseFind ('-') + 1;
            if (h <= p)
                return p;
            return Measure (renderer, t.Mid (0, h), font).width <= limit ? h : p;
        }

        // The last character is left out of the search: a hyphen there would give the same t
        // again, and the loop would not end.
        const int h = t.Mid (0, t.GetLength() - 1).ReverseFind ('-') + 1;
        // A piece without a break point is returned whole, even when it is wider than the box.
        if (h <= 0)
            return t.GetLength();
        const StringT s = t.Mid (0, h);
        if (Measure (renderer, s, font).width > limit)
        {
            t = s;
            continue;
        }
        return h;
    }
}

void LFontText::WrapText (LMeasurementRenderer& renderer, long width, StringArrayT& out) const
{
    out.RemoveAll();
    StringArrayT paragraphs;
    SplitString (text, kLineSeparator, paragraphs);
    for (std::uint32_t i = 0; i < paragraphs.GetCount(); ++i)
    {
        const StringT& paragraph = paragraphs.GetAt (i);
        const int length = paragraph.GetLength();
        StringT remaining = paragraph;
        int n = FindBreak (renderer, width, remaining);
        StringT line = n < length ? remaining.Mid (0, n) : remaining;
        int pos = n;
        while (pos < length)
        {
            StringT rest = remaining.SubstringFrom (n);
            const char* r = rest.GetCString();
            int skip = 0;
            while (r[skip] != 0 && IsWrapSpace (r[skip]))
                ++skip;
            // Blanks at the break are dropped, but a rest made up of blanks alone is kept and
            // still laid out.
            if (r[skip] != 0)
                rest = rest.SubstringFrom (skip);
            remaining = rest;
            const int consumed = length - remaining.GetLength();
            if (consumed >= length)
                break;
            out.Add (line);
            n = FindBreak (renderer, width, remaining);
            line = remaining.Mid (0, n);
            // pos counts from the start of the paragraph, n from the start of remaining. "aa bb"
            // broken at 2 gives consumed 3, then n 2 and pos 5, which ends the loop with "bb"
            // still to be added.
            pos = n + consumed;
        }
        out.Add (line);
    }
}

void LFontText::ComputeLines (LMeasurementRenderer& renderer, long width, StringArrayT& out) const
{
    if (wrap)
        WrapText (renderer, width, out);
    else
        SplitString (text, kLineSeparator, out);
}

void LFontText::LayoutLines (LMeasurementRenderer& renderer)
{
    mLineRects.RemoveAll();
    std::uint32_t n = mLines.GetCount();
    if (n == 0)
    {
        // GetLineCount reads an empty mLines as not yet computed, so one empty line is put in and
        // both arrays end with the same non-zero count.
        KZ_ASSERT (false);
        mLines.Add (StringT());
        n = 1;
    }
    const std::uint32_t lineHeight = static_cast<std::uint32_t> (font->GetHeight());
    const float blockHeight = static_cast<float> (n * lineHeight);
    // The factor scales the free space: a box of height 100 with three lines of 20 at 0.5 gives
    // top 20.
    const float top = (static_cast<float> (boxHeight) - blockHeight) * verticalAlignment;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const RectT<float> extent = Measure (renderer, mLines.GetAt (i), font);
        RectT<float> r;
        r.x = (static_cast<float> (boxWidth) - extent.width) * horizontalAlignment;
        r.y = static_cast<float> (i * lineHeight) + top;
        r.width = extent.width;
        r.height = extent.height;
        mLineRects.Add (r);
    }
}

std::uint32_t LFontText::GetLineCount()
{
    if (mLines.GetCount() != 0 && mLineRects.GetCount() != 0)
        return mLineRects.GetCount();
    // Nothing to measure with before the first root window: stay uncomputed.
    RCPtr<LMeasurementRenderer> renderer = FrameworkApp::FindMeasurementRenderer();
    if (renderer == nullptr || font == nullptr)
        return mLineRects.GetCount();
    if (mLines.GetCount() == 0)
        ComputeLines (*renderer, boxWidth, mLines);
    if (mLineRects.GetCount() == 0)
        LayoutLines (*renderer);
    return mLineRects.GetCount();
}

StringT LFontText::GetLine (std::uint32_t index)
{
    if (index >= GetLineCount())
    {
        KZ_ASSERT (false);
        return StringT();
    }
    return mLines.GetAt (index);
}

RectT<float> LFontText::GetLineRect (std::uint32_t index)
{
    if (index >= GetLineCount())
    {
        KZ_ASSERT (false);
        return RectT<float>::Empty;
    }
    return mLineRects.GetAt (index);
}

SizeT<long> LFontText::GetExtent()
{
    const std::uint32_t n = GetLineCount();
    // Starting from 0 keeps the box origin in the extent: one line at x 60 with width 40 gives a
    // width of 100, not 40.
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const RectT<float>& r = mLineRects.GetAt (i);
        left = std::min (left, r.x);
        top = std::min (top, r.y);
        right = std::max (right, r.x + r.width);
        bottom = std::max (bottom, r.y + r.height);
    }
    const auto clampRound = [] (float v) {
        return static_cast<long> (RoundFloatToInt (std::min (std::max (v, -8388608.0f), 8388608.0f)));
    };
    return SizeT<long> (clampRound (right - left), clampRound (bottom - top));
}

long LFontText::GetTextWidth()
{
    RCPtr<LMeasurementRenderer> renderer = FrameworkApp::FindMeasurementRenderer();
    if (renderer == nullptr || font == nullptr)
        return 0;
    StringArrayT lines;
    SplitString (text, kLineSeparator, lines);
    float widest = 0.0f;
    for (std::uint32_t i = 0; i < lines.GetCount(); ++i)
        widest = std::max (widest, Measure (*renderer, lines.GetAt (i), font).width);
    // Adding 0.99 before the cut rounds up: 40.2 gives 41, while 40.0 stays 40.
    return static_cast<long> (widest + 0.99f);
}

long LFontText::CalcHeightForWidth (long width)
{
    RCPtr<LMeasurementRenderer> renderer = FrameworkApp::FindMeasurementRenderer();
    if (renderer == nullptr || font == nullptr)
        return 0;
    StringArrayT lines;
    ComputeLines (*renderer, width, lines);
    return static_cast<long> (font->GetHeight()) * static_cast<long> (lines.GetCount());
}

} // namespace KZ
