// Scanned-out frames as images: what the panel would show.

#include "SimState.h"

#include <juce_graphics/juce_graphics.h>

namespace KZ
{
namespace Sim
{

// Copies the framebuffer a connector scans out into a new image while holding the state lock; the
// PNG writer works from that copy, so encoding and disk output run after the lock is released.
juce::Image LDeviceSimulation::FrontBuffer (size_t connector) const
{
    std::lock_guard<std::recursive_mutex> l (state->lock);

    const auto* fb = state->scanoutOf (connector);
    const auto* buffer = fb != nullptr ? state->bufferOf (*fb) : nullptr;

    // Also covers a null fb, so fb can be dereferenced below.
    if (buffer == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, (int) fb->width, (int) fb->height, false);
    juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

    for (uint32_t y = 0; y < fb->height; ++y)
    {
        // Pitch counts bytes, so the row offset is added before the cast to 32-bit pixels.
        auto* src = reinterpret_cast<const uint32_t*> (buffer->memory.data() + (size_t) y * fb->pitch);

        // The scan-out format is XRGB8888: the top byte is not shown.
        for (uint32_t x = 0; x < fb->width; ++x)
            out.setPixelColour ((int) x, (int) y, juce::Colour (src[x] | 0xff000000u));
    }

    return image;
}

bool LDeviceSimulation::WriteFrontBufferPng (size_t connector, const std::string& path) const
{
    const auto image = FrontBuffer (connector);

    if (! image.isValid())
        return false;

    juce::File file (path);
    // FileOutputStream appends to an existing file, which would leave the old PNG in front.
    file.deleteFile();
    juce::FileOutputStream stream (file);

    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

} // namespace Sim
} // namespace KZ
