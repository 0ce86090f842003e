#pragma once

#include "ControlBase/LookDescriptor.h"
#include "ControlBase/VisualPart.h"
#include "Utilities/Graphics/CTTypes.h"
#include "Utilities/Graphics/FontText.h"
#include "Utilities/Graphics/RgnLight.h"
#include "Renderer/RenderContextInfo.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <cstdint>

namespace KZ
{

class LRenderer;

// One way a control appears: the run-time instance of a look descriptor at
// the control's size. It places the client part, the docked frame parts and
// the text area, keeps the control's text laid out, answers colour queries
// and draws in three layers (client part, frame parts, text). Coordinates
// are relative to the control's top-left corner.
//
// A look made from an empty descriptor is a placeholder: it draws nothing
// and is transparent. Parts the skin describes but that yield nothing to
// draw, and a text foreground the text cannot be drawn with, are reported
// when the look takes its descriptor and are left out of the drawing.
class LLook : public virtual LRefCountedObject
{
public:
    static RCPtr<LLook> Create (const RCPtr<LLookDescriptor>& descriptor, bool wordWrap);
    ~LLook() override;

    // Takes the descriptor and lays the look out again at its size. Returns 0.
    KZRESULT SetDescriptor (const RCPtr<LLookDescriptor>& descriptor, bool wordWrap);
    // Lays the look out for the size; 1 always (nothing happens at the
    // present size).
    KZRESULT SetSize (const SizeT<std::int32_t>& size);
    // 1 when the text differs (the layout is dropped) or there is no text
    // area, 0 when equal.
    KZRESULT SetText (const StringT& text);
    // 1 when the font differs (same face, size and style count as equal) or
    // there is no text area, 0 when equal; the font is stored either way.
    KZRESULT SetFont (const RCPtr<LFont>& font);
    // A null bitmap removes the overlay (1 when there was none, else 0);
    // otherwise sets it and returns 0.
    KZRESULT SetOverlayBitmap (const RCPtr<LBitmap>& bitmap, KZ::ResizeType resizeType, bool replacesClientPart);
    // The colour shown at a point: the first opaque frame part, then the
    // overlay, then the client part.
    std::uint32_t GetColorAt (const PointT<std::int32_t>& point) const;
    std::int32_t GetNonClientPartCount() const;
    // A null part is refused with KZ_E_INVALIDARG.
    KZRESULT SetTextForegroundPart (const RCPtr<LVisualPart>& part);
    // Another look's background: 1 when it is the part already, a null part
    // is refused with KZ_E_INVALIDARG.
    KZRESULT SetClientPart (const RCPtr<LVisualPart>& part);

    // The clip region lists the rectangles to repaint in window coordinates;
    // the renderer's origin is the control's top-left corner. 1 when a part
    // reported 1, else 0. None of them throws for a skin mistake.
    virtual KZRESULT DrawNonClientParts (const RCPtr<LRenderer>& renderer, const RgnLight& clip);
    virtual KZRESULT DrawClientPart (const RCPtr<LRenderer>& renderer, const RgnLight& clip);
    // Line positions are moved back by the text offset (a scrolled text).
    virtual KZRESULT DrawText (const RCPtr<LRenderer>& renderer, const RgnLight& clip,
                               const PointT<double>& textOffset);

    const RCPtr<LLookDescriptor>& GetDescriptor() const noexcept { return mDescriptor; }
    bool IsEmpty() const noexcept { return mDescriptor == nullptr; }
    bool WrapsText() const noexcept { return mWordWrap; }

    const SizeT<std::int32_t>& GetSize() const noexcept { return mSize; }
    const RectT<long>& GetClientRect() const noexcept { return mClientRect; }
    RectT<long> GetNonClientRect (std::uint32_t index) const;
    RCPtr<LVisualPart> GetNonClientPart (std::uint32_t index) const;
    const RCPtr<LVisualPart>& GetClientPart() const noexcept { return mClientPart; }
    const RCPtr<LVisualPart>& GetOverlayPart() const noexcept { return mOverlayPart; }
    bool OverlayReplacesClientPart() const noexcept { return mOverlayReplacesClientPart; }
    const RCPtr<LVisualPart>& GetTextForegroundPart() const noexcept { return mTextForegroundPart; }

    // The rectangle (and stencil) the control clips its children to; every
    // layout resets them to the client rectangle and no stencil.
    const RectT<long>& GetClientClipRect() const noexcept { return mClientClipRect; }
    void SetClientClipRect (const RectT<long>& rect) noexcept { mClientClipRect = rect; }
    const RCPtr<LStencil>& GetClientStencil() const noexcept { return mClientStencil; }
    void SetClientStencil (const RCPtr<LStencil>& stencil);

    // Null when the descriptor has no text properties.
    const RCPtr<LFontText>& GetFontText() const noexcept { return mFontText; }
    const PointT<std::int32_t>& GetTextOrigin() const noexcept { return mTextOrigin; }

    // Outside this region (look coordinates) the look draws nothing; empty
    // means no restriction. The control sets and clears it.
    RgnLight& GetClipRegion() noexcept { return mClipRegion; }
    const RgnLight& GetClipRegion() const noexcept { return mClipRegion; }

protected:
    LLook();

private:
    // Whether the text can be drawn with the foreground part's colour;
    // reports why not.
    bool CheckTextForeground (const RCPtr<LVisualPart>& part) const;
    // The clip region to draw with: the one passed in, or its overlap with
    // this look's own region moved into window coordinates.
    const RgnLight& EffectiveClip (const RCPtr<LRenderer>& renderer, const RgnLight& clip, RgnLight& scratch) const;

    RCPtr<LLookDescriptor> mDescriptor;
    bool mWordWrap = false;
    RCPtr<LVisualPart> mTextForegroundPart;
    bool mTextForegroundUsable = false;
    SizeT<std::int32_t> mSize;
    RectT<long> mClientRect;
    Array<RectT<long>> mNonClientRects;
    RCPtrArray<LVisualPart> mNonClientParts;
    RCPtr<LVisualPart> mClientPart;
    RCPtr<LVisualPart> mOverlayPart;
    bool mOverlayReplacesClientPart = false;
    RectT<long> mClientClipRect;
    RCPtr<LStencil> mClientStencil;
    RCPtr<LFontText> mFontText;
    PointT<std::int32_t> mTextOrigin;
    RgnLight mClipRegion;
};

} // namespace KZ
