// The shutdown picture straight into /dev/fb0, rotated for the boards that
// have a frame buffer panel.
#pragma once

#include "ObjectBase/RefCountedObject.h"

#include <linux/fb.h>

#include <cstdint>

namespace KZ
{
class LBitmap;

namespace PX04
{

constexpr const char* kFrameBufferDevice = "/dev/fb0";

struct FrameBufferMapping
{
    fb_var_screeninfo variable {};
    fb_fix_screeninfo fixed {};
    unsigned char* memory = nullptr; // null when not mapped
    std::size_t length = 0;
    int fd = -1;
};

// What the writer reads of a picture: its size and 0x00RRGGBB pixels.
class IFrameBufferImage
{
public:
    virtual ~IFrameBufferImage() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual std::uint32_t GetPixel (int x, int y) const = 0;
};

void OpenFrameBuffer (FrameBufferMapping& mapping);
void CloseFrameBuffer (FrameBufferMapping& mapping);
// A 1280 x 800 picture, rotated into the 800-pixel-wide portrait panel.
void ShowImageOnFrameBuffer (const IFrameBufferImage& image);
// The same for a bitmap, read through its pixel buffer.
void ShowImageOnFrameBuffer (const RCPtr<LBitmap>& bitmap);
void ClearFrameBuffer();

} // namespace PX04
} // namespace KZ
