#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Graphics/CTTypes.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace KZ
{

// One image buffer of a render context; a graphics exists only while a pass
// draws into it.
class LJUCERendererOffscreenSurface : public virtual LRefCountedObject
{
public:
    static void Create (RCPtr<LJUCERendererOffscreenSurface>& out, const SizeT<long>& size, void* nativeHandle);
    ~LJUCERendererOffscreenSurface() override;

    SizeT<long> GetSize() const;
    juce::Graphics* GetGraphics() const;
    juce::Image* GetImage() const;
    void BeginDraw();
    void EndDraw();
    // Only while idle; the new image is cleared.
    KZRESULT SetSize (const SizeT<long>& size);

private:
    // The native handle is not kept: JUCE's images need none.
    explicit LJUCERendererOffscreenSurface (const SizeT<long>& size);

    std::unique_ptr<juce::Graphics> mGraphics;
    std::unique_ptr<juce::Image> mImage;
};

} // namespace KZ
