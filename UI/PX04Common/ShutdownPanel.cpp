/*
 * Finds one bitmap for a panel from its look 0 and keeps it in mImage, so later calls return the
 * same object.
 */
#include "PX04Common/ShutdownPanel.h"

#include "ControlBase/Look.h"
#include "ControlBase/VisualPart.h"

namespace KZ
{

LShutdownPanel::LShutdownPanel (const RCPtr<LControl>& parent, const StringT& name) : LPanel (parent, name) {}

LShutdownPanel::~LShutdownPanel() { mImage = nullptr; }

RCPtr<LBitmap> LShutdownPanel::GetShutdownImage()
{
    if (mImage != nullptr)
        return mImage;
    if (const RCPtr<LBitmap> overlay = GetLookOverlayBitmap (0))
        return mImage = overlay;
    const RCPtr<LLook> look = HasLook (0) ? GetLook (0) : RCPtr<LLook>();
    const RCPtr<LVisualPart> part = look != nullptr ? look->GetClientPart() : RCPtr<LVisualPart>();
    // mImage is still null here: the caller gets an empty pointer and the next call searches
    // again.
    if (part == nullptr || ! part->IsDrawable())
        return mImage;
    if (part->GetBitmap() != nullptr)
        mImage = part->GetBitmap();
    else
    {
        // A colour has no size of its own; a zero or negative look size yields no bitmap.
        const SizeT<std::int32_t>& size = look->GetSize();
        if (size.width > 0 && size.height > 0)
            mImage = LBitmap::CreateFromColorizer (*part->GetColorizer(), SizeT<long> (size.width, size.height),
                                                   part->GetAlphaFactor());
    }
    return mImage;
}

} // namespace KZ
