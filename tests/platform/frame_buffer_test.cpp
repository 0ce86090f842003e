/*
 * Checks drawing a 1280x800 image onto a simulated 800x1280 frame buffer, and clearing that
 * buffer. A test picks a board by its compatible string or shapes the buffer, makes the call, then
 * reads the buffer memory and the captured log. The drawn image encodes its own coordinates in its
 * colours, so a few decoded pixels show which way it was turned. Memory filled with 0xEE
 * beforehand shows which bytes a call left alone. The fill and the board settings are shared
 * state, so they must be set before the call under test.
 */
#include "PX04Common/Platform/PX04FrameBuffer.h"

#include "Utilities/Graphics/Bitmap.h"

#include "BoardFixture.h"

#include <cstring>

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

// Every pixel tells where it came from: red and green the column, blue the row.
class CoordinateImage : public IFrameBufferImage
{
public:
    CoordinateImage (int w, int h) : width (w), height (h) {}
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    std::uint32_t GetPixel (int x, int y) const override
    {
        // The column needs two bytes: 1279 is 0x4FF, so red is 0x04 and green 0xFF. The row keeps
        // only its low byte, so 799 (0x31F) reads as 0x1F, the same as rows 31, 287 and 543.
        return 0xFF000000u | (static_cast<std::uint32_t> (x) << 8) | static_cast<std::uint32_t> (y & 0xFF);
    }
    int width, height;
};

// Reads pixels back as four bytes in the order red, green, blue, zero. The image's alpha of 0xFF
// must not reach memory, and a pixel never drawn fails on its fourth byte, which is still 0xEE.
class FrameBufferTest : public BoardFixture
{
protected:
    // The image pixel (x, y) that landed at destination row and column.
    static void Decode (const std::vector<std::uint8_t>& memory, std::size_t stride, int row, int column, int& x, int& yLow)
    {
        const std::uint8_t* p = memory.data() + row * stride + 4 * column;
        x = (p[0] << 8) | p[1];
        yLow = p[2];
        EXPECT_EQ (0, p[3]);
    }
};

} // namespace

TEST_F (FrameBufferTest, RotationByBoard)
{
    struct Case
    {
        const char* compatible;
        // Image pixel at the start and the end of the first and last rows.
        int firstRowStart[2], firstRowEnd[2], lastRowStart[2];
    };
    // Pairs are image x, then y. Clockwise, destination row r and column c show image pixel (r,
    // 799 - c), so row 0 starts at (0, 799). Counter-clockwise they show (1279 - r, c), so row 0
    // starts at (1279, 0).
    const Case cases[] = {
        { "korvane,kd31", { 0, 799 }, { 0, 0 }, { 1279, 799 } },   // clockwise
        { "korvane,kd32", { 1279, 0 }, { 1279, 799 }, { 0, 0 } },  // counter-clockwise
        { "korvane,sw51", { 1279, 0 }, { 1279, 799 }, { 0, 0 } },
        { "korvane,tn61", { 1279, 0 }, { 1279, 799 }, { 0, 0 } },
    };
    const CoordinateImage image (1280, 800);
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.compatible);
        SetCompatible (c.compatible);
        // Refilled for each board, so that pixels drawn for the previous one cannot satisfy the
        // checks.
        Board().FillFrameBuffer (0xEE);
        const std::string log = Captured ([&] { ShowImageOnFrameBuffer (image); });
        EXPECT_TRUE (Contains (log, "INFO: Framebuffer device /dev/fb0 opened"));
        EXPECT_TRUE (Contains (log, "dstPtr="));
        EXPECT_TRUE (Contains (log, "INFO: Framebuffer device /dev/fb0 closed"));
        const std::vector<std::uint8_t> memory = Board().GetFrameBufferMemory();
        int x = -1, y = -1;
        // The stride is 3200 bytes, 800 pixels of 4 bytes.
        Decode (memory, 3200, 0, 0, x, y);
        EXPECT_EQ (c.firstRowStart[0], x);
        EXPECT_EQ (c.firstRowStart[1] & 0xFF, y);
        Decode (memory, 3200, 0, 799, x, y);
        EXPECT_EQ (c.firstRowEnd[0], x);
        EXPECT_EQ (c.firstRowEnd[1] & 0xFF, y);
        Decode (memory, 3200, 1279, 0, x, y);
        EXPECT_EQ (c.lastRowStart[0], x);
        EXPECT_EQ (c.lastRowStart[1] & 0xFF, y);
    }
}

TEST_F (FrameBufferTest, ABitmapLandsRotatedLikeAnyImage)
{
    SetCompatible ("korvane,kd31");
    const CoordinateImage image (1280, 800);
    RCPtr<LBitmap> bitmap = LBitmap::CreateSolid ({ 1280, 800 }, Color::FromARGB (0xFF000000u));
    {
        RCPtr<LPixelBuffer<long>> pixels = bitmap->GetWritablePixelBuffer();
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 1280; ++x)
            {
                const std::uint32_t word = image.GetPixel (x, y);
                // Copies exactly the 32-bit word, because long, the buffer's element type, is 8
                // bytes wide on some platforms.
                std::memcpy (pixels->GetPixelPointer (x, y), &word, sizeof (word));
            }
    }
    Board().FillFrameBuffer (0xEE);
    Captured ([&] { ShowImageOnFrameBuffer (image); });
    const std::vector<std::uint8_t> expected = Board().GetFrameBufferMemory();
    // Wipes the first drawing; otherwise a bitmap that drew nothing would still match it.
    Board().FillFrameBuffer (0xEE);
    Captured ([&] { ShowImageOnFrameBuffer (bitmap); });
    const std::vector<std::uint8_t> memory = Board().GetFrameBufferMemory();
    EXPECT_TRUE (memory == expected);
    int x = -1, y = -1;
    // Two untouched buffers would also be equal, so one corner is decoded to show that the
    // clockwise drawing took place.
    Decode (memory, 3200, 0, 0, x, y);
    EXPECT_EQ (0, x);
    EXPECT_EQ (799 & 0xFF, y);

    // A bitmap of the wrong size, or none, draws nothing.
    Board().FillFrameBuffer (0xEE);
    const std::string log = Captured ([&] {
        // 800x1280 has as many pixels as 1280x800, so a check of the pixel count alone would let
        // it through.
        ShowImageOnFrameBuffer (LBitmap::CreateSolid ({ 800, 1280 }, Color::FromARGB (0xFFFFFFFFu)));
        ShowImageOnFrameBuffer (RCPtr<LBitmap>());
    });
    EXPECT_FALSE (Contains (log, "opened"));
    const std::vector<std::uint8_t> untouched = Board().GetFrameBufferMemory();
    EXPECT_EQ (untouched.size(), static_cast<std::size_t> (std::count (untouched.begin(), untouched.end(), 0xEE)));
}

TEST_F (FrameBufferTest, OtherBoardsDrawNothing)
{
    const CoordinateImage image (1280, 800);
    // The second name differs from the supported kd31 and kd32 only in its last digit, so matching
    // on a prefix would be caught here.
    for (const char* compatible : { "korvane,qb17", "korvane,kd33", "unknown,thing" })
    {
        SetCompatible (compatible);
        Board().FillFrameBuffer (0xEE);
        const std::string log = Captured ([&] { ShowImageOnFrameBuffer (image); });
        EXPECT_TRUE (Contains (log, "ERROR: Unknown PX04 device")) << compatible;
        const std::vector<std::uint8_t> memory = Board().GetFrameBufferMemory();
        EXPECT_EQ (memory.size(), static_cast<std::size_t> (std::count (memory.begin(), memory.end(), 0xEE)));
    }
}

TEST_F (FrameBufferTest, WrongImageSizesAreRefused)
{
    SetCompatible ("korvane,kd31");
    // One image has its sides swapped, the other is a single row short. The board is a supported
    // one, so only the size can be the reason to refuse.
    for (const CoordinateImage& image : { CoordinateImage (800, 1280), CoordinateImage (1280, 799) })
    {
        Board().FillFrameBuffer (0xEE);
        const std::string log = Captured ([&] { ShowImageOnFrameBuffer (image); });
        EXPECT_TRUE (Contains (log, "JUCE Assertion failure in PX04FrameBuffer.cpp"));
        EXPECT_FALSE (Contains (log, "opened"));
        const std::vector<std::uint8_t> memory = Board().GetFrameBufferMemory();
        EXPECT_EQ (memory.size(), static_cast<std::size_t> (std::count (memory.begin(), memory.end(), 0xEE)));
    }
}

TEST_F (FrameBufferTest, RowsFollowTheDevicesLineLength)
{
    SetCompatible ("korvane,kd31");
    // Each line is 3328 bytes: 3200 of pixels and 128 of padding. The test does no fill of its own
    // and relies on the configured memory starting as 0xEE.
    Board().ConfigureFrameBuffer (800, 1280, 3328, 32);
    ShowImageOnFrameBuffer (CoordinateImage (1280, 800));
    const std::vector<std::uint8_t> memory = Board().GetFrameBufferMemory();
    int x = -1, y = -1;
    // Had rows been written 3200 bytes apart, this offset, 6524, would hold row 2, column 31, and
    // x would read 2 instead of 1.
    Decode (memory, 3328, 1, 799, x, y);
    EXPECT_EQ (1, x);
    EXPECT_EQ (0, y);
    Decode (memory, 3328, 1279, 0, x, y);
    EXPECT_EQ (1279, x);
    EXPECT_EQ (799 & 0xFF, y);
    // The padding after each row is left alone.
    EXPECT_EQ (0xEE, memory[3200]);
    EXPECT_EQ (0xEE, memory[3327]);
}

TEST_F (FrameBufferTest, TooSmallOrUnmappableBuffersAreLeftAlone)
{
    SetCompatible ("korvane,kd31");
    // A line of 3000 bytes cannot hold 800 pixels of 4 bytes, which need 3200.
    Board().ConfigureFrameBuffer (800, 1280, 3000, 32);
    std::string log = Captured ([&] { ShowImageOnFrameBuffer (CoordinateImage (1280, 800)); });
    EXPECT_TRUE (Contains (log, "ERROR: Frame buffer too small"));
    std::vector<std::uint8_t> memory = Board().GetFrameBufferMemory();
    EXPECT_EQ (memory.size(), static_cast<std::size_t> (std::count (memory.begin(), memory.end(), 0xEE)));

    // The full line length is restored so that size no longer stops the call and the mapping
    // failure is what gets reported.
    Board().ConfigureFrameBuffer (800, 1280, 3200, 32);
    Board().SetFrameBufferMapFails (true);
    log = Captured ([&] { ShowImageOnFrameBuffer (CoordinateImage (1280, 800)); });
    EXPECT_TRUE (Contains (log, "ERROR: Failed to mmap /dev/fb0"));
    EXPECT_FALSE (Contains (log, "dstPtr="));
    memory = Board().GetFrameBufferMemory();
    EXPECT_EQ (memory.size(), static_cast<std::size_t> (std::count (memory.begin(), memory.end(), 0xEE)));

    // The mapping is still set to fail, so the open error expected here also shows that opening
    // comes first.
    Remove ("/dev/fb0");
    log = Captured ([&] { ShowImageOnFrameBuffer (CoordinateImage (1280, 800)); });
    EXPECT_TRUE (Contains (log, "ERROR: Failed to open /dev/fb0: ret=-1"));
}

TEST_F (FrameBufferTest, ClearWritesZeroOverTheVisibleRows)
{
    Board().ConfigureFrameBuffer (800, 1280, 3328, 32);
    ClearFrameBuffer();
    const std::vector<std::uint8_t> memory = Board().GetFrameBufferMemory();
    EXPECT_EQ (0, memory[0]);
    EXPECT_EQ (0, memory[3199]);
    EXPECT_EQ (0xEE, memory[3200]);
    EXPECT_EQ (0, memory[1279 * 3328 + 3199]);
    // The exact count, 4,096,000, covers the rows between the sampled bytes: one visible byte
    // missed or one padding byte cleared would change it.
    EXPECT_EQ (static_cast<std::size_t> (1280 * 3200), static_cast<std::size_t> (std::count (memory.begin(), memory.end(), 0)));
}
