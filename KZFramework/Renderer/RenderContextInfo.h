#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/CTTypes.h"
#include "Utilities/Graphics/RgnLight.h"

#include <deque>

namespace KZ
{

// Carried in the render state; does not change what is drawn. Looks create
// one of their own size.
class LStencil : public virtual LRefCountedObject
{
public:
    explicit LStencil (const SizeT<long>& size) : mSize (size), mRect (0, 0, size.width, size.height) {}
    static void Create (RCPtr<LStencil>& out, const SizeT<long>& size) { out = new LStencil (size); }

    const SizeT<long>& GetSize() const noexcept { return mSize; }
    const RectT<long>& GetRect() const noexcept { return mRect; }

private:
    SizeT<long> mSize;
    RectT<long> mRect;
};

// Origin and clip of one level of drawing; the clip is relative to the origin.
// The unclipped start values are single-precision numbers widened to double.
class RenderState
{
public:
    virtual ~RenderState() = default;

    PointT<double> origin { 0.0, 0.0 };
    RectT<double> clipRect { static_cast<double> (-5e15f), static_cast<double> (-5e15f), static_cast<double> (1e16f),
                             static_cast<double> (1e16f) };
    float opacity = 1.0f;
    bool hasStencil = false;
    RCPtr<LStencil> stencil;
};

// The target of one rendering pass. Its state and saved states persist
// between passes; balanced pushes and pops bring the state back.
class LRenderContextInfo : public LRefCountedObject
{
public:
    LRenderContextInfo (const RectT<long>& bounds, void* nativeHandle, bool offscreen)
        : mNativeHandle (nativeHandle), mIsOffscreen (offscreen), mBounds (bounds)
    {
    }
    ~LRenderContextInfo() override = default;

    virtual void GetMaxSurfaceSize (SizeT<long>& out) const = 0;
    // Writes the picture as "<baseName>.png".
    virtual KZRESULT SaveToFile (const StringT& baseName) = 0;

    void* GetNativeHandle() const noexcept { return mNativeHandle; }
    bool GetIsOffscreen() const noexcept { return mIsOffscreen; }

    RgnLight& GetRegion() noexcept { return mRegion; }
    const RectT<long>& GetBounds() const noexcept { return mBounds; }
    void SetBounds (const RectT<long>& bounds) noexcept { mBounds = bounds; }

    RenderState& GetState() noexcept { return mState; }
    std::deque<RenderState>& GetSavedStates() noexcept { return mSavedStates; }

private:
    void* mNativeHandle;
    bool mIsOffscreen;
    RgnLight mRegion;
    RectT<long> mBounds;
    RenderState mState;
    std::deque<RenderState> mSavedStates;
};

} // namespace KZ
