/*
 * Shows a 1280 x 800 landscape image on a panel addressed as 1280 rows of 800 pixels, turning it a
 * quarter turn in the direction the device index calls for, and blanks the panel. Each drawing or
 * clearing call opens its own mapping of the device, writes straight into that memory and closes
 * it again. A FrameBufferMapping carries the descriptor, geometry and memory between these steps,
 * and CloseFrameBuffer accepts it however far the opening got.
 */
#include "PX04Common/Platform/PX04FrameBuffer.h"

#include "DebugTracer/DebugTracer.h"
#include "ObjectBase/Assertion.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/BoardPlatform.h"
#include "Utilities/Graphics/Bitmap.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cstring>

namespace KZ
{
namespace PX04
{

namespace
{

// The size as the image is seen, before turning: on the panel the width becomes the number of rows
// and the height the number of pixels in a row.
constexpr int kImageWidth = 1280;
constexpr int kImageHeight = 800;

inline void PutPixel (unsigned char* row, int column, std::uint32_t pixel)
{
    // Four bytes per pixel, in the order red, green, blue, zero: 0x112233 at column 2 puts 11 22
    // 33 00 at bytes 8 to 11 of the row.
    unsigned char* out = row + 4 * column;
    out[0] = static_cast<unsigned char> ((pixel >> 16) & 0xFF);
    out[1] = static_cast<unsigned char> ((pixel >> 8) & 0xFF);
    out[2] = static_cast<unsigned char> (pixel & 0xFF);
    out[3] = 0;
}

// A bitmap's pixels as the writer reads them: the pixel buffer's 32-bit
// 0xAARRGGBB words without their alpha.
class BitmapImage : public IFrameBufferImage
{
public:
    // Takes the size and the pixel buffer at construction and does not refer to the bitmap
    // afterwards.
    explicit BitmapImage (LBitmap& bitmap)
        : mWidth (static_cast<int> (bitmap.GetWidth())), mHeight (static_cast<int> (bitmap.GetHeight())),
          mPixels (bitmap.GetPixelBuffer())
    {
    }

    int GetWidth() const override { return mWidth; }
    int GetHeight() const override { return mHeight; }
    std::uint32_t GetPixel (int x, int y) const override
    {
        const void* pixel = mPixels->GetPixelPointerConst (x, y);
        // A position without a pixel reads as 0, black. Otherwise the mask drops the alpha:
        // 0xFF112233 becomes 0x112233.
        std::uint32_t word = 0;
        if (pixel != nullptr)
            std::memcpy (&word, pixel, sizeof (word));
        return word & 0x00FFFFFFu;
    }

private:
    int mWidth;
    int mHeight;
    RCPtr<LPixelBuffer<long>> mPixels;
};

} // namespace

// Reports its outcome through the mapping alone: a negative fd means the device did not open, a
// null memory that it could not be mapped. In the second case the descriptor is still open, so the
// caller must call CloseFrameBuffer even then.
void OpenFrameBuffer (FrameBufferMapping& mapping)
{
    BoardPlatform& platform = GetBoardPlatform();
    // Overwrites whatever the mapping held, so one that is still open must be closed before it is
    // passed in again.
    mapping = FrameBufferMapping();
    mapping.fd = platform.open (BoardPath (kFrameBufferDevice).GetCString(), O_RDWR);
    if (mapping.fd < 0)
    {
        gDebugTracer.LogLine (-1, "ERROR: Failed to open /dev/fb0: ret=%d", mapping.fd);
        return;
    }
    int ret = platform.ioctl (mapping.fd, FBIOGET_VSCREENINFO, &mapping.variable);
    // A failed query is only logged; the length computed from the geometry then decides whether
    // mapping is attempted.
    if (ret != 0)
        gDebugTracer.LogLine (-1, "ERROR: FBIOGET_VSCREENINFO (1) ioctl failed: ret=%d", ret);
    ret = platform.ioctl (mapping.fd, FBIOGET_FSCREENINFO, &mapping.fixed);
    if (ret != 0)
        gDebugTracer.LogLine (-1, "ERROR: FBIOGET_FSCREENINFO ioctl failed: ret=%d", ret);
    ret = platform.ioctl (mapping.fd, FBIOGET_VSCREENINFO, &mapping.variable);
    if (ret != 0)
        gDebugTracer.LogLine (-1, "ERROR: FBIOGET_VSCREENINFO (2) ioctl failed: ret=%d", ret);

    // Covers every virtual row at the device's own row length: 3200 bytes x 1280 rows are 4096000
    // bytes. A length of 0 is treated as a failed mapping without calling mmap, which rejects it.
    mapping.length = static_cast<std::size_t> (mapping.fixed.line_length) * mapping.variable.yres_virtual;
    void* memory = mapping.length > 0
                     ? platform.mmap (nullptr, mapping.length, PROT_READ | PROT_WRITE, MAP_SHARED, mapping.fd, 0)
                     : MAP_FAILED;
    if (memory == MAP_FAILED || memory == nullptr)
    {
        // mmap signals failure with MAP_FAILED, which is not null. Storing null leaves callers and
        // CloseFrameBuffer a single value to test.
        mapping.memory = nullptr;
        gDebugTracer.LogLine (-1, "ERROR: Failed to mmap /dev/fb0");
        return;
    }
    mapping.memory = static_cast<unsigned char*> (memory);
    gDebugTracer.LogLine (-1, "INFO: Framebuffer device /dev/fb0 opened");
}

void CloseFrameBuffer (FrameBufferMapping& mapping)
{
    BoardPlatform& platform = GetBoardPlatform();
    // Each part is released only if it was acquired and is then marked as gone, so a half-opened
    // mapping is accepted and a second call releases nothing twice. The length must still be the
    // one used for mapping.
    if (mapping.memory != nullptr)
    {
        const int ret = platform.munmap (mapping.memory, mapping.length);
        if (ret != 0)
            gDebugTracer.LogLine (-1, "ERROR: Failed to munmap /dev/fb0: ret=%d", ret);
        mapping.memory = nullptr;
    }
    if (mapping.fd >= 0)
    {
        const int ret = platform.close (mapping.fd);
        if (ret != 0)
            gDebugTracer.LogLine (-1, "ERROR: Failed to close /dev/fb0: ret= %d", ret);
        mapping.fd = -1;
    }
    gDebugTracer.LogLine (-1, "INFO: Framebuffer device /dev/fb0 closed");
}

void ShowImageOnFrameBuffer (const IFrameBufferImage& image)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    // The loops below run over the fixed 1280 x 800, not over the image's own size, so any other
    // size is turned away before the device is opened.
    if (width != kImageWidth)
    {
        KZ_ASSERT (false);
        return;
    }
    if (height != kImageHeight)
    {
        KZ_ASSERT (false);
        return;
    }

    FrameBufferMapping mapping;
    OpenFrameBuffer (mapping);
    if (mapping.fd < 0 || mapping.memory == nullptr)
    {
        CloseFrameBuffer (mapping);
        return;
    }
    gDebugTracer.LogLine (-1, "dstPtr=%p", static_cast<void*> (mapping.memory));

    // The panel must hold 1280 rows of 800 four-byte pixels; rows are as long
    // as the device says, which may be more than 3200 bytes.
    const std::size_t stride = mapping.fixed.line_length;
    // Together the two limits keep each write inside the mapping, whose length is the stride times
    // yres_virtual: the last pixel is row 1279, column 799, ending at byte 3200 of its row.
    if (stride < static_cast<std::size_t> (kImageHeight) * 4 || mapping.variable.yres_virtual < kImageWidth)
    {
        gDebugTracer.LogLine (-1, "ERROR: Frame buffer too small: line length %u, %u rows",
                              mapping.fixed.line_length, mapping.variable.yres_virtual);
        CloseFrameBuffer (mapping);
        return;
    }

    switch (GetDeviceIndex())
    {
        case 0:
            // 90 degrees clockwise: the top edge along the panel's right edge.
            for (int x = 0; x < kImageWidth; ++x)
            {
                // Each image column fills one panel row, read from the bottom up: pixel (x, y)
                // lands in row x, column 799 - y. The top left corner (0, 0) goes to row 0, column
                // 799, and (1279, 799) to row 1279, column 0.
                unsigned char* row = mapping.memory + static_cast<std::size_t> (x) * stride;
                for (int y = kImageHeight - 1, column = 0; y >= 0; --y, ++column)
                    PutPixel (row, column, image.GetPixel (x, y));
            }
            break;
        case 1:
        case 6:
        case 8:
            // 90 degrees counter-clockwise.
            for (int x = kImageWidth - 1, rowIndex = 0; x >= 0; --x, ++rowIndex)
            {
                // Here the columns are taken from right to left: pixel (x, y) lands in row 1279 -
                // x, column y, so (0, 0) goes to row 1279, column 0, and (1279, 0) to row 0,
                // column 0.
                unsigned char* row = mapping.memory + static_cast<std::size_t> (rowIndex) * stride;
                for (int y = 0; y < kImageHeight; ++y)
                    PutPixel (row, y, image.GetPixel (x, y));
            }
            break;
        default:
            // Nothing is drawn and the panel keeps its content, but the mapping is still closed
            // below.
            gDebugTracer.LogLine (-1, "ERROR: Unknown PX04 device");
            break;
    }
    CloseFrameBuffer (mapping);
}

void ShowImageOnFrameBuffer (const RCPtr<LBitmap>& bitmap)
{
    if (bitmap == nullptr)
    {
        KZ_ASSERT (false);
        return;
    }
    // The temporary lives until the call returns, which is long enough because the image is only
    // read during the call.
    ShowImageOnFrameBuffer (BitmapImage (*bitmap));
}

void ClearFrameBuffer()
{
    FrameBufferMapping mapping;
    OpenFrameBuffer (mapping);
    // Needs no minimum panel size, unlike drawing, since the loop below follows the geometry the
    // device reported.
    if (mapping.memory != nullptr)
    {
        const std::size_t stride = mapping.fixed.line_length;
        // Clears only the pixels of a row, never past its end: 800 pixels of 32 bits are 3200
        // bytes, so with a stride of 3328 the last 128 bytes are left alone.
        const std::size_t visible = std::min<std::size_t> (
            stride, static_cast<std::size_t> (mapping.variable.xres_virtual) * mapping.variable.bits_per_pixel / 8);
        for (unsigned row = 0; row < mapping.variable.yres_virtual; ++row)
            std::memset (mapping.memory + row * stride, 0, visible);
    }
    CloseFrameBuffer (mapping);
}

} // namespace PX04
} // namespace KZ
