/*
 * Keeps one shared list of fonts, so that asking for an equal face, style and size gives the same
 * object, and measures a font only when a metric is first needed. The list's counted reference
 * keeps a font alive until RemoveContainedReferences takes it out. The metric getters go through
 * Measure, which asks the measurement renderer and stores the answer in the font.
 */
#include "Utilities/Graphics/Font.h"

#include "Application/FrameworkApp.h"
#include "ObjectBase/Assertion.h"
#include "Renderer/Renderer.h"

#include <vector>

namespace KZ
{

namespace
{
std::vector<RCPtr<LFont>>& FontList()
{
    static std::vector<RCPtr<LFont>> list;
    return list;
}

// Raised before use, so the first font gets 1, and not lowered on removal, so a removed font's id
// is not handed out again.
std::int32_t gLastFontId = 0;

bool SameFace (const StringT& a, const StringT& b)
{
    return a.GetCString() == b.GetCString() || StringT::CompareText (a.GetCString(), b.GetCString(), false) == 0;
}
} // namespace

LFont::LFont (const StringT& face, float size, std::int32_t style)
    : mFace (face), mSize (size), mStyle (style), mId (++gLastFontId)
{
}

int LFont::Find (const StringT& face, std::int32_t style, float size)
{
    const auto& list = FontList();
    for (std::size_t i = list.size(); i-- > 0;)
    {
        const LFont& f = *list[i];
        // Sizes are compared exactly: 12.0 and 12.01 are two fonts.
        if (SameFace (f.mFace, face) && f.mSize == size && f.mStyle == style)
            return static_cast<int> (i);
    }
    return -1;
}

RCPtr<LFont> LFont::FindOrCreate (const StringT& face, std::int32_t style, float size)
{
    const int index = Find (face, style, size);
    if (index >= 0)
        return FontList()[static_cast<std::size_t> (index)];
    RCPtr<LFont> font (new LFont (face, size, style));
    FontList().push_back (font);
    return font;
}

RCPtr<LFont> LFont::FindById (std::int32_t id)
{
    const auto& list = FontList();
    for (std::size_t i = list.size(); i-- > 0;)
        if (list[i]->mId == id)
            return list[i];
    return nullptr;
}

std::uint32_t LFont::GetListCount() { return static_cast<std::uint32_t> (FontList().size()); }

void LFont::Measure() const
{
    if (mHeight >= 0)
        return;
    // Before the first root window there is nothing to measure with: the
    // values stay unknown and a later request measures.
    RCPtr<LMeasurementRenderer> renderer = FrameworkApp::FindMeasurementRenderer();
    if (renderer == nullptr)
        return;
    // Height starts at -1 so that a call which leaves it unset keeps the font unmeasured, and the
    // next getter tries again.
    std::int32_t height = -1, ascent = 0, descent = 0;
    const KZRESULT result = renderer->GetFontMetrics (ConstRCPtr<LFont> (this), &height, &ascent, &descent);
    KZ_ASSERT (result >= 0);
    KZ_ASSERT (height >= 0);
    mHeight = height;
    mAscent = ascent;
    mDescent = descent;
}

std::int32_t LFont::GetHeight() const
{
    Measure();
    // Still negative while no renderer has measured the font.
    return mHeight;
}

std::int32_t LFont::GetAscent() const
{
    Measure();
    return mAscent;
}

std::int32_t LFont::GetDescent() const
{
    Measure();
    return mDescent;
}

KZRESULT LFont::RemoveContainedReferences()
{
    const int index = Find (mFace, mStyle, mSize);
    if (index < 0)
    {
        KZ_ASSERT (false);
        return KZ_E_FAIL;
    }
    auto& list = FontList();
    // This drops the list's reference, perhaps the last one, so no member may be touched after it.
    list.erase (list.begin() + index);
    return KZ_OK;
}

} // namespace KZ
