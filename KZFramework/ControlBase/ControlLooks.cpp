// LControl: values, texts, looks and their weights, fonts and tool tips.
#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"

#include <cmath>

namespace KZ
{

namespace
{

bool IsUsableLook (const RCPtr<LLook>& look) { return look != nullptr && ! look->IsEmpty(); }

bool SameFont (const LFont& a, const LFont& b)
{
    return &a == &b
           || (a.GetFace().Compare (b.GetFace(), false) == 0 && a.GetSize() == b.GetSize()
               && a.GetStyle() == b.GetStyle());
}

} // namespace

//==============================================================================
// Values

double LControl::SetValue (double normalizedValue)
{
    // Clamping first keeps mValue within 0 to 1, the range in which NormalizedToValue stays
    // between the two bounds. For example, 1.2 becomes 1 and -0.3 becomes 0, each after an
    // assertion.
    double x = normalizedValue;
    // The test is negated because a comparison with NaN is false, so NaN enters this branch too.
    if (! (x >= 0.0 && x <= 1.0))
    {
        KZ_ASSERT (false);
        // NaN counts as below the range.
        x = x > 1.0 ? 1.0 : 0.0;
    }
    if (x == mValue)
        return mValue;
    // The value is stored before anyone is told, so two controls linked to each other settle: A
    // takes 0.5 and notifies B, B takes 0.5 and notifies A, and A stops at the equality test
    // above. If a listener sets another value meanwhile, the caller gets back the one held at the
    // end.
    mValue = x;
    OnValueChanged();
    RCPtr<LValueParam> param (new LValueParam (mValue, NormalizedToValue (mValue)));
    Distribute (LNotification::Create ("NID_VALUE_CHANGE", param.Get()));
    return mValue;
}

// Changes only the mapping: the normalized value stays, no notification goes out, and the same
// position now stands for another plain value. The minimum may lie above the maximum, which gives
// a reversed scale.
KZRESULT LControl::SetValueRange (int scaleType, double minimum, double maximum)
{
    // Type 1 is logarithmic and divides the bounds by each other, so both must be above zero; type
    // 0 is linear and takes any bounds.
    if (scaleType != 0 && ! (scaleType == 1 && minimum > 0.0 && maximum > 0.0))
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    mScaleType = scaleType;
    mMinValue = minimum;
    mMaxValue = maximum;
    return KZ_OK;
}

double LControl::NormalizedToValue (double x) const
{
    // Equal steps of x multiply the value by equal factors: with bounds 20 and 20000, x = 0.5
    // gives 20 * sqrt (1000), about 632.
    if (mScaleType == 1)
        return mMinValue * std::pow (mMaxValue / mMinValue, x);
    KZ_ASSERT (mScaleType == 0);
    return mMinValue + (mMaxValue - mMinValue) * x;
}

// Inverse of NormalizedToValue, with the value first clamped to the range. It also serves reversed
// ranges: from 10 down to 0, the value 4 gives (4 - 10) / (0 - 10) = 0.6.
double LControl::ValueToNormalized (double v) const
{
    const double min = mMinValue;
    const double max = mMaxValue;
    // The upper clamp uses the larger bound, whichever member holds it; the branches below clamp
    // to the smaller one.
    v = std::min (v, std::max (min, max));
    if (min < max)
        v = std::max (v, min);
    else if (min == max)
        return 0.0;
    else
        v = std::max (v, max);
    if (mScaleType == 1)
        return std::log (v / min) / std::log (max / min);
    KZ_ASSERT (mScaleType == 0);
    return (v - min) / (max - min);
}

KZRESULT LControl::LinkValue (const RCPtr<LNotificationDistributor>& source, const char* name)
{
    if (source == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // The handler object is made on first need and then kept; the hot keys of the context menu
    // register with the same one.
    if (mHandler == nullptr)
        mHandler = new Handler (this);
    if (mHandler->AddHandler (&LControl::OnLinkedValue, source, name) < 0)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    return KZ_S_FALSE;
}

KZRESULT LControl::UnlinkValue (const RCPtr<LNotificationDistributor>& source, const char* name)
{
    if (source == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    if (mHandler == nullptr || mHandler->UnregisterHandler (source, name) < 0)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    return KZ_S_FALSE;
}

NotificationHandlerResultCode LControl::OnLinkedValue (const RCPtr<LNotificationDistributor>&,
                                                       const ConstRCPtr<LNotification>& notification)
{
    RCPtr<LValueParam> param;
    if (notification != nullptr)
        param = notification->GetPayload();
    // Only the normalized position is taken over, so each control applies its own range: a source
    // at 0.5 of 0 to 10 puts a control with the range 0 to 100 at 50.
    if (param == nullptr)
        KZ_ASSERT (false);
    else
        SetValue (param->normalizedValue);
    return 1;
}

//==============================================================================
// Texts

KZRESULT LControl::SetText (const StringT& text)
{
    // Unchanged text ends here, which spares the looks, the layout and a redraw.
    if (mText == text)
        return KZ_S_FALSE;
    // A control without a parent that has a root window is the top of that window, so its text
    // doubles as the window title.
    if (mParent == nullptr && mRootWindow != nullptr && mRootWindow->GetServices() != nullptr)
        mRootWindow->GetServices()->SetWindowTitle (text);
    mText = text;
    for (std::uint32_t i = mLooks.GetCount(); i-- > 0;)
        if (IsUsableLook (mLooks.GetAt (i)))
            mLooks.GetAt (i)->SetText (mText);
    // The size depends on the text only if, on the same axis, overflow is not clipped and the
    // minimum size refers to the control itself. Other layouts keep their rectangle and are just
    // redrawn.
    if (mLayout != nullptr
        && ((mLayout->TextOverflowX != TextOverflow::Clip && mLayout->XMinSizeReference == LimitReference::Self)
            || (mLayout->TextOverflowY != TextOverflow::Clip && mLayout->YMinSizeReference == LimitReference::Self)))
        RecalculateRect();
    Invalidate();
    return KZ_OK;
}

StringT LControl::GetString (const StringT& id) const
{
    StringT text;
    RCPtr<LStringTable> table = GetStringTable();
    if (table == nullptr || ! table->GetString (id, text))
        KZ_ASSERT (false);
    return text;
}

// Compares the width of the text area with the first laid-out line only; further lines and the
// height play no part.
bool LControl::IsTextTruncated()
{
    // The index -1 is never in range, so GetLook falls back to the active look, or else to the
    // first usable one.
    RCPtr<LLook> look = GetLook (-1);
    if (look == nullptr)
    {
        KZ_ASSERT (false);
        return false;
    }
    float width = 0.0f;
    const RCPtr<LLookDescriptor>& d = look->GetDescriptor();
    if (d != nullptr && d->HasTextProperties)
    {
        const float w = static_cast<float> (mRect.width);
        width = (d->TextRightRel * w + static_cast<float> (d->TextRightAbs))
                - (d->TextLeftRel * w + static_cast<float> (d->TextLeftAbs));
    }
    const RCPtr<LFontText>& fontText = look->GetFontText();
    // With no laid-out text to measure, any text counts as truncated, and empty text does so only
    // if the area's edges have crossed.
    if (fontText == nullptr)
        return ! mText.IsEmpty() || width < 0.0f;
    if (fontText->GetLineCount() == 0)
        return false;
    return width < fontText->GetLineRect (0).width;
}

//==============================================================================
// Looks

std::uint32_t LControl::GetLookCount() const
{
    // Looks and weights are parallel arrays: the same index must mean the same look in both.
    KZ_ASSERT (mLooks.GetCount() == mLookWeights.GetCount());
    return mLooks.GetCount();
}

// Strict test for one index, without the fallback of GetLook. The sign is checked before the cast,
// as a negative index would turn into a huge unsigned one.
bool LControl::HasLook (int index) const
{
    return index >= 0 && static_cast<std::uint32_t> (index) < mLooks.GetCount()
           && IsUsableLook (mLooks.GetAtConst (static_cast<std::uint32_t> (index)));
}

// An index in range returns its entry as it is, even a null or empty one, so callers still have to
// test the result. Any other index asks for a fallback: the active look, then the first usable
// look, then null.
RCPtr<LLook> LControl::GetLook (int index) const
{
    const std::uint32_t count = mLooks.GetCount();
    if (count == 0)
    {
        KZ_ASSERT (false);
        return nullptr;
    }
    if (index >= 0 && static_cast<std::uint32_t> (index) < count)
        return mLooks.GetAtConst (static_cast<std::uint32_t> (index));
    const std::int32_t active = GetActiveLookIndex();
    if (active >= 0)
        return mLooks.GetAtConst (static_cast<std::uint32_t> (active));
    for (std::uint32_t i = 0; i < count; ++i)
        if (IsUsableLook (mLooks.GetAtConst (i)))
            return mLooks.GetAtConst (i);
    return nullptr;
}

// The active look is the usable one with the lowest index and a weight above zero, not the one
// with the largest weight: weights of 0.2 and 1.0 give index 0. Returns -1 if no look qualifies.
std::int32_t LControl::GetActiveLookIndex() const
{
    for (std::uint32_t i = 0; i < mLooks.GetCount() && i < mLookWeights.GetCount(); ++i)
        if (IsUsableLook (mLooks.GetAtConst (i)) && mLookWeights.GetAtConst (i) > 0.0f)
            return static_cast<std::int32_t> (i);
    return -1;
}

float LControl::GetLookWeight (int index) const
{
    if (index < 0 || static_cast<std::uint32_t> (index) >= mLookWeights.GetCount())
    {
        KZ_ASSERT (false);
        return 0.0f;
    }
    return mLookWeights.GetAtConst (static_cast<std::uint32_t> (index));
}

// Several looks may have a weight above zero at once; with exclusive set, the others drop to zero.
// The index is checked against the weights, not the looks.
KZRESULT LControl::SetLookWeight (int index, bool exclusive, float weight)
{
    if (index < 0 || static_cast<std::uint32_t> (index) >= mLookWeights.GetCount())
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    bool changed = false;
    float& stored = mLookWeights.GetAt (static_cast<std::uint32_t> (index));
    // A weight outside 0 to 1, NaN included, asserts and leaves the stored weight alone, while the
    // steps below still run.
    if (weight >= 0.0f && weight <= 1.0f)
    {
        changed = stored != weight;
        stored = weight;
    }
    else
        KZ_ASSERT (false);
    if (exclusive)
        for (std::uint32_t i = 0; i < mLookWeights.GetCount(); ++i)
            if (i != static_cast<std::uint32_t> (index) && mLookWeights.GetAt (i) != 0.0f)
            {
                mLookWeights.GetAt (i) = 0.0f;
                changed = true;
            }
    if (changed)
        Invalidate();
    // At least one look should stay visible after each call. When moving from one look to another
    // in separate calls, raise the new one before the old one goes to zero, or this asserts.
    bool anyVisible = false;
    for (std::uint32_t i = 0; i < mLookWeights.GetCount(); ++i)
        anyVisible = anyVisible || mLookWeights.GetAt (i) > 0.0f;
    KZ_ASSERT (anyVisible);
    return KZ_OK;
}

// Turns weights of 0.3, 0.7 and 0 into 0, 0 and 1 for index 2.
KZRESULT LControl::SelectLook (int lookIndex) { return SetLookWeight (lookIndex, true, 1.0f); }

// Appends the look and returns its index, or the negative error code of the insertion. A new
// weight starts at zero, so the look stays hidden until SelectLook or SetLookWeight raises it.
int LControl::AddLook (const RCPtr<LLook>& look)
{
    const std::uint32_t index = mLooks.GetCount();
    const KZRESULT inserted = mLooks.Insert (index, look);
    if (inserted < 0)
        return inserted;
    // A weight is added only when one is missing, so that the two arrays end up equally long.
    if (mLookWeights.GetCount() < mLooks.GetCount())
        mLookWeights.Add (0.0f);
    KZ_ASSERT (mLookWeights.GetCount() == mLooks.GetCount());
    // SetText, SetFont and SizeLooks reach only looks that are already in the array, so a late one
    // has to catch up here. A null or empty look still takes up its index.
    if (IsUsableLook (look))
    {
        look->SetSize (SizeT<std::int32_t> (static_cast<std::int32_t> (std::round (mRect.width)),
                                            static_cast<std::int32_t> (std::round (mRect.height))));
        look->SetText (mText);
        if (mFont != nullptr)
            look->SetFont (mFont);
    }
    return static_cast<int> (index);
}

// Rounds the size just as AddLook does, so old and new looks agree: a width of 99.5 gives 100 in
// both.
void LControl::SizeLooks()
{
    const SizeT<std::int32_t> size (static_cast<std::int32_t> (std::round (mRect.width)),
                                    static_cast<std::int32_t> (std::round (mRect.height)));
    for (std::uint32_t i = 0; i < mLooks.GetCount(); ++i)
        if (IsUsableLook (mLooks.GetAt (i)))
            mLooks.GetAt (i)->SetSize (size);
}

// One visible look with a colour there is enough to make the point solid; looks of weight zero are
// ignored.
bool LControl::IsTransparentAt (const PointT<double>& point)
{
    // The limit tests whether the top byte, the alpha, is nonzero: 0x00FFFFFF is still
    // transparent, 0x01000000 is not. The colour that GetLookColorAt gives for an unusable look
    // therefore counts as transparent.
    for (std::uint32_t i = 0; i < mLooks.GetCount() && i < mLookWeights.GetCount(); ++i)
        if (mLookWeights.GetAt (i) > 0.0f && GetLookColorAt (point, static_cast<int> (i)) >= 0x01000000u)
            return false;
    return true;
}

std::uint32_t LControl::GetLookColorAt (const PointT<double>& point, int lookIndex)
{
    RCPtr<LLook> look = GetLook (lookIndex);
    if (! IsUsableLook (look))
        return 0x00FFFFFFu;
    // Rounding down keeps points just left of or above the control outside: -0.5 becomes -1, where
    // a plain cast would give pixel 0.
    return look->GetColorAt (PointT<std::int32_t> (static_cast<std::int32_t> (std::floor (point.x)),
                                                   static_cast<std::int32_t> (std::floor (point.y))));
}

RectT<double> LControl::GetClientRect (int lookIndex) const
{
    // The count is tested first because GetLook asserts on a control without looks, which is a
    // normal case here.
    RCPtr<LLook> look = mLooks.GetCount() > 0 ? GetLook (lookIndex) : RCPtr<LLook>();
    // Without a usable look the whole control is the client area, with its origin at 0, 0 and not
    // at the control's place in its parent.
    if (! IsUsableLook (look))
        return RectT<double> (0.0, 0.0, mRect.width, mRect.height);
    const RectT<long>& r = look->GetClientRect();
    return RectT<double> (static_cast<double> (r.x), static_cast<double> (r.y), static_cast<double> (r.width),
                          static_cast<double> (r.height));
}

//==============================================================================
// Overlays, text foregrounds and clip regions of single looks

KZRESULT LControl::SetLookPartBitmap (const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType, int lookIndex,
                                      bool replacesClientPart)
{
    // An index out of range asserts and then falls back to the active look; if there is none, the
    // index is -1 and the call fails below.
    int index = lookIndex;
    if (index < 0 || static_cast<std::uint32_t> (index) >= mLooks.GetCount())
    {
        KZ_ASSERT (false);
        index = GetActiveLookIndex();
    }
    RCPtr<LLook> look = index >= 0 ? mLooks.GetAt (static_cast<std::uint32_t> (index)) : RCPtr<LLook>();
    if (! IsUsableLook (look))
        return KZ_E_FAIL;
    const KZRESULT result = look->SetOverlayBitmap (bitmap, resizeType, replacesClientPart);
    // This result means that nothing changed, so no redraw is needed.
    if (result == KZ_S_FALSE)
        return result;
    if (index == GetActiveLookIndex())
        Invalidate();
    return result;
}

// Gives every usable look the same overlay and redraws at most once, after the loop. The looks are
// visited from the last to the first, and the result is that of the last one visited.
KZRESULT LControl::SetOverlayBitmapForAllLooks (const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType,
                                                bool replacesClientPart)
{
    const std::int32_t active = GetActiveLookIndex();
    bool activeChanged = false;
    KZRESULT result = KZ_OK;
    for (std::uint32_t i = mLooks.GetCount(); i-- > 0;)
    {
        const RCPtr<LLook>& look = mLooks.GetAt (i);
        if (! IsUsableLook (look))
            continue;
        result = look->SetOverlayBitmap (bitmap, resizeType, replacesClientPart);
        // A failure ends the loop, but looks already visited keep the new overlay, and the redraw
        // below still happens if the active one was among them.
        if (result < 0)
            break;
        activeChanged = activeChanged || (static_cast<std::int32_t> (i) == active && result == KZ_OK);
    }
    if (activeChanged)
        Invalidate();
    return result;
}

// Null stands both for an unusable look and for a look without an overlay.
RCPtr<LBitmap> LControl::GetLookOverlayBitmap (int lookIndex) const
{
    if (! HasLook (lookIndex))
        return nullptr;
    const RCPtr<LVisualPart>& overlay = mLooks.GetAtConst (static_cast<std::uint32_t> (lookIndex))->GetOverlayPart();
    return overlay != nullptr ? overlay->GetBitmap() : RCPtr<LBitmap>();
}

KZRESULT LControl::SetLookTextForegroundPart (const RCPtr<LVisualPart>& part, int lookIndex)
{
    if (! HasLook (lookIndex))
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    // A null part is refused, so this call cannot be used to remove a text foreground.
    if (part == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    const KZRESULT result = mLooks.GetAt (static_cast<std::uint32_t> (lookIndex))->SetTextForegroundPart (part);
    if (result >= 0 && lookIndex == GetActiveLookIndex())
        Invalidate();
    return result;
}

KZRESULT LControl::SetLookClipRegion (int lookIndex, const RgnLight& region)
{
    if (! HasLook (lookIndex))
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    // This is a reference to the look's own region, so changing it takes effect on the look
    // directly.
    RgnLight& clip = mLooks.GetAt (static_cast<std::uint32_t> (lookIndex))->GetClipRegion();
    clip.Clear();
    clip.AddRegion (region);
    Invalidate();
    return KZ_OK;
}

KZRESULT LControl::ClearLookClipRegion (int lookIndex)
{
    if (! HasLook (lookIndex))
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RgnLight& clip = mLooks.GetAt (static_cast<std::uint32_t> (lookIndex))->GetClipRegion();
    // An empty region means there is nothing to clear, so no redraw is caused.
    if (clip.IsEmpty())
        return KZ_S_FALSE;
    clip.Clear();
    Invalidate();
    return KZ_OK;
}

void LControl::ClearLookClipRegions()
{
    for (std::uint32_t i = 0; i < mLooks.GetCount(); ++i)
        if (IsUsableLook (mLooks.GetAt (i)))
            ClearLookClipRegion (static_cast<int> (i));
}

// Clips look a to the part of the control that look b's region leaves free. In a control 100 wide,
// a region of b over the left 40 leaves a the right 60; an empty region of b leaves a the whole
// area.
KZRESULT LControl::SetLookClipRegionExcluding (int lookA, int lookB)
{
    if (! HasLook (lookA) || ! HasLook (lookB))
    {
        KZ_ASSERT (false);
        return KZ_E_INVALIDARG;
    }
    RgnLight whole;
    whole.AddRect (RgnRect (0, 0, static_cast<std::int32_t> (std::round (mRect.width)),
                            static_cast<std::int32_t> (std::round (mRect.height))));
    // Look b's region is read before look a's is replaced: they may be one.
    whole.SubtractRegion (mLooks.GetAt (static_cast<std::uint32_t> (lookB))->GetClipRegion());
    whole.Optimize();
    RgnLight& clip = mLooks.GetAt (static_cast<std::uint32_t> (lookA))->GetClipRegion();
    clip.Clear();
    clip.AddRegion (whole);
    Invalidate();
    return KZ_OK;
}

//==============================================================================
// Fonts

void LControl::ApplyLookTextAndFont (const LSkinDescriptor& skin)
{
    // Set before SetFontSettings runs, because GetBaseFont reads this flag to choose between the
    // parent's font and the default one.
    mFontInheritsFromParent = skin.FontInheritsFromParent;
    mFontSizeIsRelative = skin.FontSizeIsRelative;
    // The looks are new: they take the present font and text whatever the
    // settings give.
    for (std::uint32_t i = mLooks.GetCount(); i-- > 0;)
        if (IsUsableLook (mLooks.GetAt (i)))
        {
            mLooks.GetAt (i)->SetText (mText);
            if (mFont != nullptr)
                mLooks.GetAt (i)->SetFont (mFont);
        }
    SetFontSettings (skin.FontName, skin.FontStyle, skin.FontSizeIsRelative, skin.FontSize);
}

// Only the direct parent is asked: its font already includes whatever it took from further up.
RCPtr<LFont> LControl::GetBaseFont() const
{
    if (mFontInheritsFromParent && mParent != nullptr && mParent->mFont != nullptr)
        return mParent->mFont;
    return IApplicationServices::Get().GetDefaultFont();
}

// Builds a font from the base font and the given settings, where an empty face, a style of -1 or a
// size of zero or less means taking that property from the base. What was inherited is remembered
// so that UpdateFont can repeat the work later.
KZRESULT LControl::SetFontSettings (const StringT& face, std::int32_t style, bool sizeIsRelative, float size)
{
    RCPtr<LFont> base = GetBaseFont();
    if (base == nullptr)
        return KZ_E_FAIL;
    const StringT name = face.IsEmpty() ? base->GetFace() : face;
    float factor = 1.0f;
    float height = base->GetSize();
    if (size > 0.0f)
    {
        // A relative size is a factor: a base of 12 with 1.5 gives 18. An absolute size replaces
        // the base size, and the factor stays 1.
        if (sizeIsRelative)
        {
            factor = size;
            height = base->GetSize() * size;
        }
        else
            height = size;
    }
    const std::int32_t fontStyle = style == -1 ? base->GetStyle() : style;

    RCPtr<LFont> font;
    // If nothing differs from the base, its font object is shared instead of looking one up.
    if (name.Compare (base->GetFace(), false) == 0 && height == base->GetSize() && fontStyle == base->GetStyle())
        font = base;
    else
        font = LFont::FindOrCreate (name, fontStyle, height);
    if (font == nullptr)
        return KZ_E_FAIL;
    const KZRESULT result = SetFont (font);
    if (result < 0)
        return result;
    // These flags must be stored after SetFont, which clears the first three whenever the font
    // changes; stored earlier, the control would stop following its parent.
    mFontNameInherited = face.IsEmpty();
    mFontSizeRelative = size <= 0.0f || sizeIsRelative;
    mFontStyleInherited = style == -1;
    mFontSizeIsRelative = sizeIsRelative;
    mFontSizeFactor = factor;
    return result;
}

// Sets a fixed font: called directly, it ends the inheritance of face, size and style once the
// font differs from the present one. The change then passes down the tree through UpdateFont of
// each child.
KZRESULT LControl::SetFont (const RCPtr<LFont>& font)
{
    if (font == nullptr)
        return KZ_E_INVALIDARG;
    // The looks get the font before the equality test, so a look that lacks it is served even if
    // the control's own font stays the same.
    for (std::uint32_t i = 0; i < mLooks.GetCount(); ++i)
        if (IsUsableLook (mLooks.GetAt (i)))
            mLooks.GetAt (i)->SetFont (font);
    if (mFont != nullptr && SameFont (*mFont, *font))
        return KZ_S_FALSE;
    mFont = font;
    mFontNameInherited = mFontSizeRelative = mFontStyleInherited = false;
    OnFontChanged();
    // Keeps the control alive while its children update. With a count of zero, as during
    // construction, no reference is taken, since releasing it would bring the count back to zero
    // and delete the control.
    RCPtr<LControl> keep (GetRefCount() > 0 ? this : nullptr);
    for (std::uint32_t i = 0; i < mChildren.GetCount(); ++i)
        mChildren.GetAt (i)->UpdateFont();
    RecalculateRect();
    Invalidate();
    return KZ_OK;
}

// Repeats SetFontSettings against the parent's present font, with inherited properties passed as
// their inherit marks and the others as fixed values. If the parent goes from 12 to 16, a child
// with a factor of 1.5 goes from 18 to 24.
KZRESULT LControl::UpdateFont()
{
    if (! mFontInheritsFromParent || ! (mFontNameInherited || mFontSizeRelative || mFontStyleInherited)
        || mFont == nullptr)
        return KZ_OK;
    const StringT face = mFontNameInherited ? StringT() : mFont->GetFace();
    const std::int32_t style = mFontStyleInherited ? -1 : mFont->GetStyle();
    float size = mFont->GetSize();
    // Zero makes SetFontSettings take the base size; the stored factor is passed only if the size
    // was given as relative.
    if (mFontSizeRelative)
        size = mFontSizeIsRelative ? mFontSizeFactor : 0.0f;
    SetFontSettings (face, style, mFontSizeIsRelative, size);
    return KZ_OK;
}

//==============================================================================
// Tool tips

RCPtr<LControl> LControl::GetToolTipOwner()
{
    // Climbs the parents until a control has a text of its own or does not defer to its parent; at
    // the top, the control itself is the answer.
    if (GetToolTipText().IsEmpty() && mUseParentToolTip)
    {
        if (mParent == nullptr)
        {
            KZ_ASSERT (false);
            return RCPtr<LControl> (this);
        }
        return mParent->GetToolTipOwner();
    }
    return RCPtr<LControl> (this);
}

// Uses this control's own text and does not climb to a parent; GetToolTipOwner finds the control
// whose text applies.
KZRESULT LControl::ShowToolTip (bool show)
{
    RCPtr<LControl> keep (this);
    if (! show)
    {
        RCPtr<LControl> child = FindChild ("toolTip");
        // The cast gives null both when there is no such child and when it is of another class, so
        // hiding twice does no harm.
        if (IToolTip* tip = dynamic_cast<IToolTip*> (child.Get()))
            tip->Hide();
        return KZ_OK;
    }
    const StringT text = GetToolTipText();
    if (text.IsEmpty())
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    RCPtr<LControlFactory> factory = IApplicationServices::Get().GetControlFactory();
    RCPtr<LControlDescriptor> descriptor = factory != nullptr ? factory->FindControlDescriptor ("toolTip") : nullptr;
    if (descriptor == nullptr)
    {
        KZ_ASSERT (false);
        return KZ_OK;
    }
    RCPtr<LControl> made = factory->CreateControl (descriptor, keep);
    IToolTip* tip = dynamic_cast<IToolTip*> (made.Get());
    if (tip == nullptr)
    {
        KZ_ASSERT (false);
        // A control of the wrong class would sit under the name for good.
        if (made != nullptr && made->mParent.Get() == this)
            made->Detach();
        return KZ_OK;
    }
    // The text has to be in place before Start, which shows what the tool tip has been given.
    made->SetText (text);
    tip->Start();
    return KZ_OK;
}

} // namespace KZ
