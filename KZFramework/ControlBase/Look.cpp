/*
 * Lays out and paints one look: frame parts, a client part with an optional overlay, and a block
 * of text. SetDescriptor takes over the description and ends in SetSize, which turns edge offsets
 * into the rectangles and the text box that the draw methods and GetColorAt read, so a descriptor
 * and a size must come before drawing. The draw methods narrow the given clip with the look's own
 * region and then paint once per remaining clip rectangle. Text also depends on a foreground part
 * that is checked when it is set, not while painting.
 */
#include "ControlBase/Look.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "Renderer/Renderer.h"
#include "Utilities/Computation/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace KZ
{

namespace
{
std::int64_t Clamp64 (std::int64_t value, std::int64_t low, std::int64_t high) noexcept
{
    return std::max (low, std::min (value, high));
}

// Look coordinates can be anywhere a long reaches; colour queries take them
// as floats through the int32 range.
float OffsetToFloat (std::int64_t value) noexcept
{
    return IntToFloatClamped (static_cast<std::int32_t> (Clamp64 (value, INT32_MIN, INT32_MAX)));
}

// Toward zero, saturating at the int32 limits (with a report).
std::int32_t TruncateFloatToInt (float value) noexcept
{
    // -2147483904 is the next float below -2^31, so the test still lets -2^31 itself through,
    // while 2^31 is excluded because int32 ends one below it. NaN fails both comparisons and ends
    // as INT32_MIN.
    const bool inRange = value > -2147483904.0f && value < 2147483648.0f;
    KZ_ASSERT (inRange);
    if (! inRange)
        return value > 0.0f ? INT32_MAX : INT32_MIN;
    return static_cast<std::int32_t> (value);
}

const char* NameOf (const RCPtr<LLookDescriptor>& descriptor)
{
    return descriptor != nullptr ? descriptor->Name.GetCString() : "";
}

bool FontsEqual (const RCPtr<LFont>& a, const RCPtr<LFont>& b)
{
    if (a == nullptr || b == nullptr)
        return a == nullptr && b == nullptr;
    return a->GetFace() == b->GetFace() && a->GetSize() == b->GetSize() && a->GetStyle() == b->GetStyle();
}

// Calls draw once per clip rectangle that overlaps the target and the
// renderer's clip, inside a render state whose origin is the bounds'
// top-left corner and whose clip is that overlap (look coordinates).
template <class DrawFunction>
KZRESULT ForEachClipRect (const RCPtr<LRenderer>& renderer, const RgnLight& clip, const RectT<double>& target,
                          const RectT<double>& bounds, const RCPtr<LStencil>& stencil, DrawFunction&& draw)
{
    KZRESULT result = KZ_OK;
    const PointT<double> origin = renderer->GetOrigin();
    for (const RgnNode* node = clip.GetFirst(); node != nullptr; node = node->next)
    {
        const RgnRect& r = node->rect;
        // Clip nodes are not relative to the renderer's origin; subtracting it gives look
        // coordinates. With an origin x of 100, a node from 110 to 150 becomes x 10, width 40. One
        // edge is cast before the subtraction so that the width cannot overflow an integer.
        const RectT<double> rect (r.left - origin.x, r.top - origin.y, static_cast<double> (r.right) - r.left,
                                  static_cast<double> (r.bottom) - r.top);
        RectT<double> area;
        RectT<double> visible;
        if (! Intersect (area, rect, target) || ! Intersect (visible, area, renderer->GetClipRect()))
            continue;
        ScopedPushClip state (renderer, bounds, area, stencil, true);
        // One KZ_S_FALSE marks the whole result, and later passes do not reset it; other codes
        // from draw are dropped.
        if (draw() == KZ_S_FALSE)
            result = KZ_S_FALSE;
    }
    return result;
}

RectT<double> ToDouble (const RectT<long>& r)
{
    return RectT<double> (static_cast<double> (r.x), static_cast<double> (r.y), static_cast<double> (r.width),
                          static_cast<double> (r.height));
}

SizeT<float> SizeOf (const RectT<long>& r)
{
    return SizeT<float> (static_cast<float> (r.width), static_cast<float> (r.height));
}
} // namespace

LLook::LLook() = default;
LLook::~LLook() = default;

RCPtr<LLook> LLook::Create (const RCPtr<LLookDescriptor>& descriptor, bool wordWrap)
{
    RCPtr<LLook> look (new LLook());
    look->SetDescriptor (descriptor, wordWrap);
    return look;
}

// DrawText paints in one colour read from the part's pixel (0, 0), so only a plain colour part
// will do. The null test has to come first, since the later ones call through part.
bool LLook::CheckTextForeground (const RCPtr<LVisualPart>& part) const
{
    const char* problem = nullptr;
    if (part == nullptr)
        problem = "text without a drawable foreground part";
    else if (part->GetBitmap() != nullptr)
        problem = "text foreground from an image or gradient";
    else if (part->GetColorizer() == nullptr)
        problem = "text foreground without a colouriser";
    else if (part->GetColorizer()->ColorType != ColorizerType::Color)
        problem = "text foreground from a gradient";
    if (problem == nullptr)
        return true;
    KZ_ASSERT (false);
    gDebugTracer.LogLine (1, "Look \"%s\": %s; its text is not drawn", NameOf (mDescriptor), problem);
    return false;
}

// Parts and rectangles taken from the previous description are dropped first, whereas an overlay
// stays. Text and font survive as long as the new description has text properties; without them
// the text object goes, and a later description that has them starts with a new one.
KZRESULT LLook::SetDescriptor (const RCPtr<LLookDescriptor>& descriptor, bool wordWrap)
{
    mDescriptor = descriptor;
    mWordWrap = wordWrap;
    mTextForegroundPart = nullptr;
    mTextForegroundUsable = false;
    mClientPart = nullptr;
    mNonClientRects.RemoveAll();
    mNonClientParts.RemoveAll();

    if (descriptor != nullptr)
    {
        if (descriptor->TextForegroundPart != nullptr)
            mTextForegroundPart = descriptor->TextForegroundPart->GetVisualPart();

        if (descriptor->HasTextProperties)
        {
            if (mFontText == nullptr)
                mFontText = new LFontText (StringT(), nullptr);
            // Wrapping changes where lines break, so the whole layout is discarded; alignment
            // below only moves finished lines, so just their rectangles are discarded.
            if (mFontText->wrap != wordWrap)
            {
                mFontText->wrap = wordWrap;
                mFontText->Invalidate();
            }
            if (mFontText->horizontalAlignment != descriptor->TextHAlign
                || mFontText->verticalAlignment != descriptor->TextVAlign)
            {
                mFontText->horizontalAlignment = descriptor->TextHAlign;
                mFontText->verticalAlignment = descriptor->TextVAlign;
                mFontText->InvalidateRects();
            }
            mTextForegroundUsable = CheckTextForeground (mTextForegroundPart);
        }
        else
            mFontText = nullptr;

        if (descriptor->ClientPart != nullptr)
            mClientPart = descriptor->ClientPart->GetVisualPart();
        if (mClientPart == nullptr)
        {
            KZ_ASSERT (false);
            gDebugTracer.LogLine (1, "Look \"%s\": no drawable client part", NameOf (descriptor));
        }

        const std::uint32_t count = descriptor->NonClientParts.GetCount();
        // Both arrays get one slot per description entry, so one index serves both; SetSize fills
        // them, and a null entry leaves its slot without a part.
        mNonClientRects.SetCount (count);
        mNonClientParts.SetCount (count);
    }
    else
        mFontText = nullptr;

    // Resetting mSize gets past SetSize's equal-size exit, so an unchanged size other than (0, 0)
    // is still laid out for the new description.
    const SizeT<std::int32_t> size = mSize;
    mSize = SizeT<std::int32_t> (0, 0);
    SetSize (size);
    return KZ_OK;
}

KZRESULT LLook::SetSize (const SizeT<std::int32_t>& size)
{
    if (size == mSize)
        return KZ_S_FALSE;
    mSize = size;
    const std::int64_t w = size.width;
    const std::int64_t h = size.height;

    mClientRect = RectT<long> (0, 0, static_cast<long> (std::max<std::int64_t> (w, 0)),
                               static_cast<long> (std::max<std::int64_t> (h, 0)));
    if (mDescriptor != nullptr && mDescriptor->ClientPart != nullptr)
    {
        const LDockedPart& client = *mDescriptor->ClientPart;
        const std::int64_t cw = std::max<std::int64_t> (w, 0);
        const std::int64_t ch = std::max<std::int64_t> (h, 0);
        // The client offsets apply whatever the flags say. With a width of 100, OffsetLeft 10 and
        // OffsetRight -10, x is 10 and the width 100 - 10 - 10 = 80; the clamps keep the rectangle
        // inside the look, with a width of 0 when the edges cross.
        const std::int64_t x = Clamp64 (client.OffsetLeft, 0, cw);
        const std::int64_t y = Clamp64 (client.OffsetTop, 0, ch);
        mClientRect = RectT<long> (static_cast<long> (x), static_cast<long> (y),
                                   static_cast<long> (Clamp64 (cw + client.OffsetRight - x, 0, cw - x)),
                                   static_cast<long> (Clamp64 (ch + client.OffsetBottom - y, 0, ch - y)));
    }

    for (std::uint32_t i = 0; mDescriptor != nullptr && i < mNonClientRects.GetCount(); ++i)
    {
        const RCPtr<LDockedPart>& docked = mDescriptor->NonClientParts.GetAtConst (i);
        if (docked == nullptr)
            continue;
        const std::int32_t flags = docked->OffsetFlags;
        const std::int64_t pw = docked->GetWidth();
        const std::int64_t ph = docked->GetHeight();
        std::int64_t left = (flags & DockedPartOffsets::kOffsetLeft) != 0 ? docked->OffsetLeft : 0;
        std::int64_t top = (flags & DockedPartOffsets::kOffsetTop) != 0 ? docked->OffsetTop : 0;
        std::int64_t right = (flags & DockedPartOffsets::kOffsetRight) != 0 ? w + docked->OffsetRight : w;
        std::int64_t bottom = (flags & DockedPartOffsets::kOffsetBottom) != 0 ? h + docked->OffsetBottom : h;
        // A missing edge is derived from the opposite one and the part's own extent. For w = 200
        // and pw = 30, OffsetRight -5 alone gives right 195 and left 165; OffsetLeft 5 alone gives
        // left 5 and right 35; with both, the part stretches from 5 to 195 and pw is not used.
        if ((flags & DockedPartOffsets::kOffsetLeft) == 0)
            left = right - pw;
        if ((flags & DockedPartOffsets::kOffsetTop) == 0)
            top = bottom - ph;
        if ((flags & DockedPartOffsets::kOffsetRight) == 0)
            right = left + pw;
        if ((flags & DockedPartOffsets::kOffsetBottom) == 0)
            bottom = top + ph;
        // With neither edge given, the part is centred, replacing the values from the steps above:
        // (200 - 30) / 2 = 85, so it spans 85 to 115.
        if ((flags & (DockedPartOffsets::kOffsetLeft | DockedPartOffsets::kOffsetRight)) == 0)
        {
            left = (w - pw) / 2;
            right = left + pw;
        }
        if ((flags & (DockedPartOffsets::kOffsetTop | DockedPartOffsets::kOffsetBottom)) == 0)
        {
            top = (h - ph) / 2;
            bottom = top + ph;
        }
        mNonClientRects.GetAt (i) = RectT<long> (static_cast<long> (left), static_cast<long> (top),
                                                 static_cast<long> (right - left), static_cast<long> (bottom - top));
        mNonClientParts.GetAt (i) = docked->GetVisualPart();
    }

    if (mFontText != nullptr)
    {
        // mFontText exists only while a descriptor is set, because SetDescriptor drops it for a
        // null one, so mDescriptor is not null here.
        const LLookDescriptor& d = *mDescriptor;
        const float fw = IntToFloatClamped (size.width);
        const float fh = IntToFloatClamped (size.height);
        // An edge is a share of the size plus a pixel offset: at width 200, shares 0 and 1 with
        // offsets 4 and -4 give 4 and 196, a box width of 192.
        const float left = std::fma (fw, d.TextLeftRel, IntToFloatClamped (d.TextLeftAbs));
        const float right = std::fma (fw, d.TextRightRel, IntToFloatClamped (d.TextRightAbs));
        const float top = std::fma (fh, d.TextTopRel, IntToFloatClamped (d.TextTopAbs));
        const float bottom = std::fma (fh, d.TextBottomRel, IntToFloatClamped (d.TextBottomAbs));
        const std::int32_t boxWidth = RoundFloatToInt (right - left);
        const std::int32_t boxHeight = RoundFloatToInt (bottom - top);
        if (boxWidth != mFontText->boxWidth || boxHeight != mFontText->boxHeight)
        {
            mFontText->boxWidth = boxWidth;
            mFontText->boxHeight = boxHeight;
            mFontText->Invalidate();
        }
        mTextOrigin = PointT<std::int32_t> (TruncateFloatToInt (left), TruncateFloatToInt (top));
    }

    mClientClipRect = mClientRect;
    // The stencil is dropped with each new size, so a caller that wants one has to call
    // SetClientStencil after SetSize.
    mClientStencil = nullptr;
    return KZ_S_FALSE;
}

// KZ_OK means the text was already the same; a change gives KZ_S_FALSE, as does a look without a
// text object, where the text is not kept.
KZRESULT LLook::SetText (const StringT& text)
{
    if (mFontText == nullptr)
        return KZ_S_FALSE;
    if (mFontText->text == text)
        return KZ_OK;
    mFontText->text = text;
    mFontText->Invalidate();
    return KZ_S_FALSE;
}

KZRESULT LLook::SetFont (const RCPtr<LFont>& font)
{
    if (mFontText == nullptr)
        return KZ_S_FALSE;
    const bool same = FontsEqual (mFontText->font, font);
    mFontText->font = font;
    if (same)
        return KZ_OK;
    mFontText->Invalidate();
    return KZ_S_FALSE;
}

KZRESULT LLook::SetOverlayBitmap (const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType, bool replacesClientPart)
{
    if (bitmap == nullptr)
    {
        if (mOverlayPart == nullptr)
            return KZ_S_FALSE;
        mOverlayPart = nullptr;
        return KZ_OK;
    }
    const SizeT<std::int32_t> size (static_cast<std::int32_t> (bitmap->GetWidth()),
                                    static_cast<std::int32_t> (bitmap->GetHeight()));
    mOverlayPart = new LVisualPart (StringT(), bitmap, resizeType, 1.0f, nullptr, size, nullptr);
    mOverlayReplacesClientPart = replacesClientPart;
    return KZ_OK;
}

// Frame parts are asked in index order, then the overlay, then the client part; the first colour
// above kTransparent wins. The client part's answer is returned even when it is transparent.
std::uint32_t LLook::GetColorAt (const PointT<std::int32_t>& point) const
{
    const auto ask = [&point] (const RCPtr<LVisualPart>& part, const RectT<long>& rect) {
        // Makes the point relative to the part's corner: x 170 over a part at 165 asks for 5.
        // Subtracting in 64 bits keeps far-apart values from overflowing.
        const PointT<float> at (OffsetToFloat (static_cast<std::int64_t> (point.x) - rect.x),
                                OffsetToFloat (static_cast<std::int64_t> (point.y) - rect.y));
        return part->GetColorAt (at, SizeOf (rect));
    };

    for (std::uint32_t i = 0; i < mNonClientParts.GetCount(); ++i)
    {
        const RCPtr<LVisualPart>& part = mNonClientParts.GetAtConst (i);
        if (part == nullptr)
            continue;
        const std::uint32_t color = ask (part, mNonClientRects.GetAtConst (i));
        if (color > LVisualPart::kTransparent)
            return color;
    }
    if (mOverlayPart != nullptr)
    {
        const std::uint32_t color = ask (mOverlayPart, mClientRect);
        if (color > LVisualPart::kTransparent)
            return color;
    }
    if (mClientPart == nullptr)
        return LVisualPart::kTransparent;
    return ask (mClientPart, mClientRect);
}

std::int32_t LLook::GetNonClientPartCount() const
{
    return mDescriptor != nullptr ? static_cast<std::int32_t> (mDescriptor->NonClientParts.GetCount()) : 0;
}

// An unsuitable part is stored all the same and answered with KZ_OK, but DrawText then paints no
// text. Without a text object the check is skipped and the text counts as unusable.
KZRESULT LLook::SetTextForegroundPart (const RCPtr<LVisualPart>& part)
{
    if (part == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    mTextForegroundPart = part;
    mTextForegroundUsable = mFontText != nullptr && CheckTextForeground (part);
    return KZ_OK;
}

KZRESULT LLook::SetClientPart (const RCPtr<LVisualPart>& part)
{
    if (part == nullptr)
        return KZ_E_INVALIDARG;
    if (part == mClientPart)
        return KZ_S_FALSE;
    mClientPart = part;
    return KZ_OK;
}

void LLook::SetClientStencil (const RCPtr<LStencil>& stencil) { mClientStencil = stencil; }

RectT<long> LLook::GetNonClientRect (std::uint32_t index) const
{
    return index < mNonClientRects.GetCount() ? mNonClientRects.GetAtConst (index) : RectT<long>();
}

RCPtr<LVisualPart> LLook::GetNonClientPart (std::uint32_t index) const
{
    return index < mNonClientParts.GetCount() ? mNonClientParts.GetAtConst (index) : RCPtr<LVisualPart>();
}

// Returns either clip itself or scratch, so the caller has to pass an empty scratch that lives as
// long as the result is used. An empty mClipRegion means no narrowing, not that nothing is drawn.
const RgnLight& LLook::EffectiveClip (const RCPtr<LRenderer>& renderer, const RgnLight& clip, RgnLight& scratch) const
{
    if (mClipRegion.IsEmpty())
        return clip;
    const PointT<double>& origin = renderer->GetOrigin();
    scratch.AddRegion (mClipRegion);
    // Moves the look's region into the clip's coordinates: a left edge of 10 at origin 100 becomes
    // 110. A fractional origin is cut off toward zero.
    scratch.Offset (static_cast<std::int32_t> (origin.x), static_cast<std::int32_t> (origin.y));
    scratch.Intersect (clip);
    scratch.Optimize();
    return scratch;
}

KZRESULT LLook::DrawNonClientParts (const RCPtr<LRenderer>& renderer, const RgnLight& clip)
{
    RgnLight scratch;
    const RgnLight& region = EffectiveClip (renderer, clip, scratch);
    KZRESULT result = KZ_OK;
    for (std::uint32_t i = 0; i < mNonClientParts.GetCount(); ++i)
    {
        const RCPtr<LVisualPart> part = mNonClientParts.GetAt (i);
        if (part == nullptr)
            continue;
        const RectT<long>& rect = mNonClientRects.GetAtConst (i);
        const RectT<double> target = ToDouble (rect);
        // Target and bounds are the same, so the part draws from (0, 0) at its own corner; the
        // client stencil is not applied to frame parts.
        if (ForEachClipRect (renderer, region, target, target, nullptr,
                             [&] { return part->Draw (renderer, SizeOf (rect)); })
            == KZ_S_FALSE)
            result = KZ_S_FALSE;
    }
    return result;
}

KZRESULT LLook::DrawClientPart (const RCPtr<LRenderer>& renderer, const RgnLight& clip)
{
    RgnLight scratch;
    const RgnLight& region = EffectiveClip (renderer, clip, scratch);
    const RectT<double> target = ToDouble (mClientRect);
    const SizeT<float> size = SizeOf (mClientRect);
    return ForEachClipRect (renderer, region, target, target, mClientStencil, [&] {
        KZRESULT result = KZ_OK;
        const bool replaced = mOverlayPart != nullptr && mOverlayReplacesClientPart;
        if (mClientPart != nullptr && ! replaced && mClientPart->Draw (renderer, size) == KZ_S_FALSE)
            result = KZ_S_FALSE;
        if (mOverlayPart != nullptr && mOverlayPart->Draw (renderer, size) == KZ_S_FALSE)
            result = KZ_S_FALSE;
        return result;
    });
}

KZRESULT LLook::DrawText (const RCPtr<LRenderer>& renderer, const RgnLight& clip, const PointT<double>& textOffset)
{
    if (mFontText == nullptr)
        return KZ_S_FALSE;
    if (! mTextForegroundUsable)
        return KZ_OK; // reported when the look took its descriptor

    RgnLight scratch;
    const RgnLight& region = EffectiveClip (renderer, clip, scratch);
    const RectT<double> textRect (mTextOrigin.x, mTextOrigin.y, mFontText->boxWidth, mFontText->boxHeight);
    const RectT<double> whole (0.0, 0.0, mSize.width, mSize.height);
    // mTextForegroundPart is not null here: mTextForegroundUsable becomes true only when
    // CheckTextForeground has accepted the part.
    const Color color = Color::FromARGB (mTextForegroundPart->GetPixelColor (0, 0));
    return ForEachClipRect (renderer, region, textRect, whole, mClientStencil, [&] {
        // The outer state starts at the look's corner; this one moves the origin to the text box,
        // which the line positions are relative to, and clips to it, so scrolled lines do not
        // spill over.
        ScopedPushClip area (renderer, textRect, textRect, nullptr, true);
        const std::uint32_t lines = mFontText->GetLineCount();
        for (std::uint32_t i = 0; i < lines; ++i)
        {
            const RectT<float> line = mFontText->GetLineRect (i);
            // A positive offset scrolls the text up and to the left: a line at y 40 with an offset
            // of 15 is drawn at 25.
            const PointT<long> position (RoundDoubleToInt (FloatToDoubleClamped (line.x) - textOffset.x),
                                         RoundDoubleToInt (FloatToDoubleClamped (line.y) - textOffset.y));
            renderer->DrawText (mFontText->GetLine (i), mFontText->font, position, color);
        }
        return KZ_OK;
    });
}

} // namespace KZ
