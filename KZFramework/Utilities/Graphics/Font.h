#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{

// A font named by face, style and size, shared through a process-wide list:
// every request for the same (face, style, size) gives the one object, and
// fonts stay listed until the process ends. Metrics are measured by the
// application's measurement renderer on first use; while no renderer exists
// they stay unknown (-1) and are measured at a later request.
class LFont : public virtual LRefCountedObject
{
public:
    enum Style
    {
        kPlain = 0,
        kBold = 1,
        kItalic = 2,
        kUnderlined = 4
    };

    // Faces compare without regard to letter case.
    static RCPtr<LFont> FindOrCreate (const StringT& face, std::int32_t style, float size);
    static int Find (const StringT& face, std::int32_t style, float size);
    static RCPtr<LFont> FindById (std::int32_t id);
    static std::uint32_t GetListCount();

    std::int32_t GetHeight() const;
    std::int32_t GetAscent() const;
    std::int32_t GetDescent() const;
    bool IsMeasured() const noexcept { return mHeight >= 0; }

    KZRESULT RemoveContainedReferences() override;

    const StringT& GetFace() const noexcept { return mFace; }
    float GetSize() const noexcept { return mSize; }
    std::int32_t GetStyle() const noexcept { return mStyle; }
    std::int32_t GetId() const noexcept { return mId; }

private:
    LFont (const StringT& face, float size, std::int32_t style);
    void Measure() const;

    StringT mFace;
    float mSize;
    std::int32_t mStyle;
    mutable std::int32_t mHeight = -1;
    mutable std::int32_t mAscent = 0;
    mutable std::int32_t mDescent = 0;
    std::int32_t mId;
};

} // namespace KZ
