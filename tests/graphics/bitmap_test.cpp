/*
 * Exercises LBitmap end to end: loading PNG files through a cache keyed by path, cutting
 * sub-bitmaps, recolouring pixels and raising errors. The fixture writes a fresh PNG before each
 * test, and that file's path is the key the tests look up. The cache is shared by the whole
 * process and an entry lives only while some RCPtr holds its bitmap, so the tests that expect a
 * count of 0 or 1 rely on earlier tests having dropped their references.
 */
#include "Utilities/Graphics/Bitmap.h"

#include <juce_graphics/juce_graphics.h>

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace KZ;

namespace
{

// Wraps two ARGB words in a colorizer with fixed points (0, 0) and (1, 1), so the tests vary only
// the type and the colours.
RCPtr<LColorizer> MakeColorizer (ColorizerType type, std::uint32_t argb, std::uint32_t endArgb)
{
    return RCPtr<LColorizer> (new LColorizer ("c", type, Color::FromARGB (argb), PointT<float>(), PointT<float> (1.0f, 1.0f),
                                              Color::FromARGB (endArgb)));
}

// A 100 x 50 PNG: left half opaque blue, right half transparent, one red pixel at (15, 15).
struct BitmapFixture : testing::Test
{
    // Has a new random name for each test and deletes the file when the fixture goes, so one
    // test's path is not another's cache key.
    juce::TemporaryFile temp { ".png" };
    StringT path;

    void SetUp() override
    {
        // The last argument clears the image to transparent, which is why the right half needs no
        // drawing.
        juce::Image image (juce::Image::ARGB, 100, 50, true);
        image.clear ({ 0, 0, 50, 50 }, juce::Colour (0xFF0000FFu));
        image.setPixelAt (15, 15, juce::Colour (0xFFFF0000u));
        juce::FileOutputStream out (temp.getFile());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // missing file.
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
        // Pushes the buffered bytes to the file; the stream itself closes when SetUp returns,
        // before the test body opens the path.
        out.flush();
        path = StringT (temp.getFile().getFullPathName().toRawUTF8());
    }
};

// Follows entries from first load to removal. Two loads of one path must give the same object, a
// differently written path must give another, and dropping the last reference must remove the
// entry.
TEST_F (BitmapFixture, LoadedOncePerPathAndShared)
{
    RCPtr<LBitmap> a = LBitmap::FindOrLoad (path);
    ASSERT_NE (nullptr, a.Get());
    EXPECT_EQ (RectT<long> (0, 0, 100, 50), a->GetRect());
    RCPtr<LBitmap> b = LBitmap::FindOrLoad (path);
    EXPECT_EQ (a.Get(), b.Get());
    EXPECT_EQ (1u, LBitmap::GetCacheCount());

    // Case matters for the key; the differently written path is another file name here.
    const std::string upper = std::string (path.GetCString()).substr (0, std::string (path.GetCString()).size() - 3) + "PNG";
    ASSERT_TRUE (temp.getFile().copyFileTo (juce::File (upper)));
    RCPtr<LBitmap> c = LBitmap::FindOrLoad (StringT (upper.c_str()));
    ASSERT_NE (nullptr, c.Get());
    EXPECT_NE (a.Get(), c.Get());
    // Dropped here because the count of 0 expected further down includes this second entry.
    c = nullptr;
    juce::File (upper).deleteFile();

    // The cache alone keeps nothing alive; the next load reads the file again.
    const LBitmap* first = a.Get();
    a = nullptr;
    // One of two references is gone, but b still holds the bitmap, so the entry must stay.
    EXPECT_TRUE (LBitmap::IsCached (path));
    b = nullptr;
    EXPECT_FALSE (LBitmap::IsCached (path));
    EXPECT_EQ (0u, LBitmap::GetCacheCount());
    // With the file gone, a load can succeed only from memory, so the null result below shows that
    // nothing was kept.
    ASSERT_TRUE (temp.getFile().deleteFile());
    testing::internal::CaptureStderr();
    EXPECT_EQ (nullptr, LBitmap::FindOrLoad (path).Get());
    EXPECT_NE (std::string::npos, testing::internal::GetCapturedStderr().find ("Bitmap.cpp"));
    (void) first;
}

// A bitmap that something still holds at exit (a window nobody closed) goes
// after the cache's own static objects: its entry is still there to erase.
TEST_F (BitmapFixture, ABitmapHeldPastTheCachesStaticsAtExitErasesItsEntryCleanly)
{
    // Runs in a child process, so std::exit does not end the test run. It destroys static objects
    // there, and a crash while doing so would not give code 0; code 2 marks a load that failed
    // beforehand. std::exit does not destroy the fixture, hence the explicit deletion of the file.
    EXPECT_EXIT (
        {
            // Built before the cache's first use, so destroyed after it.
            static RCPtr<LBitmap> held;
            held = LBitmap::FindOrLoad (path);
            if (held == nullptr || ! LBitmap::IsCached (path))
                std::exit (2);
            temp.getFile().deleteFile();
            std::exit (0);
        },
        testing::ExitedWithCode (0), "");
}

TEST_F (BitmapFixture, ResourceNamesAndMissingFilesAreNotCached)
{
    // The messages are captured and dropped without a check; this only keeps them out of the test
    // log.
    testing::internal::CaptureStderr();
    EXPECT_EQ (nullptr, LBitmap::FindOrLoad ("::Images/Logo.png").Get());
    EXPECT_EQ (nullptr, LBitmap::FindOrLoad ("/nonexistent/none.png").Get());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ (0u, LBitmap::GetCacheCount());
}

// A PNG cut short anywhere, or with a corrupt block, loads as nothing (it
// once ended the process inside the PNG reader); its size is not read either.
TEST_F (BitmapFixture, DamagedPngFilesLoadAsNothing)
{
    juce::MemoryBlock whole;
    ASSERT_TRUE (temp.getFile().loadFileAsData (whole));
    juce::MemoryBlock corrupt (whole);
    // The closing IEND chunk takes 12 bytes and the checksum of the chunk before it 4, so 20 bytes
    // back falls in that chunk's data.
    static_cast<char*> (corrupt.getData())[whole.getSize() - 20] ^= 0x55; // inside the image data
    // A PNG signature and header chunk take 33 bytes, so the 40-byte case still holds the image
    // size and ReadImageSize must refuse it all the same. Cutting 12 bytes removes exactly the
    // closing chunk.
    const struct
    {
        const char* name;
        juce::MemoryBlock data;
    } cases[] = {
        { "header only", juce::MemoryBlock (whole.getData(), 40) },
        { "half", juce::MemoryBlock (whole.getData(), whole.getSize() / 2) },
        { "no end", juce::MemoryBlock (whole.getData(), whole.getSize() - 12) },
        { "corrupt data", corrupt },
    };
    juce::TemporaryFile damaged { ".png" };
    const StringT damagedPath (damaged.getFile().getFullPathName().toRawUTF8());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (damaged.getFile().replaceWithData (c.data.getData(), c.data.getSize()));
        SizeT<long> size (-1, -1);
        EXPECT_FALSE (LBitmap::ReadImageSize (damagedPath, size));
        const std::string written = KZTest::CapturedStderrOf ([&] { EXPECT_EQ (nullptr, LBitmap::FindOrLoad (damagedPath).Get()); });
        EXPECT_NE (std::string::npos, written.find ("Bitmap.cpp")) << written;
        // Each round reuses one path, so a failed load that left an entry behind would show up
        // here.
        EXPECT_EQ (0u, LBitmap::GetCacheCount());
    }
    // The counter-check: an intact file must give its size, otherwise a reader that refuses
    // everything would pass the loop above.
    SizeT<long> size;
    EXPECT_TRUE (LBitmap::ReadImageSize (path, size));
    EXPECT_EQ ((SizeT<long> (100, 50)), size);
}

TEST_F (BitmapFixture, SubBitmapsMapToTheirRoot)
{
    RCPtr<LBitmap> root = LBitmap::FindOrLoad (path);
    // An empty rectangle selects the whole parent, and the argument is written back with the area
    // chosen.
    RectT<long> whole (0, 0, 0, 0);
    RCPtr<LBitmap> all = LBitmap::CreateSubBitmap (*root, whole);
    EXPECT_EQ (RectT<long> (0, 0, 100, 50), whole);
    EXPECT_EQ (RectT<long> (0, 0, 100, 50), all->GetRect());

    RectT<long> at5 (5, 5, 30, 30);
    RCPtr<LBitmap> sub = LBitmap::CreateSubBitmap (*root, at5);
    // Relative to sub, not to the root: (5, 5) plus (10, 10) gives the (15, 15) expected below.
    RectT<long> inner (10, 10, 20, 20);
    RCPtr<LBitmap> subsub = LBitmap::CreateSubBitmap (*sub, inner);
    EXPECT_EQ (RectT<long> (15, 15, 20, 20), subsub->GetRect());
    // Nesting is flattened: the parent is the root even though the cut was made from sub.
    EXPECT_EQ (root.Get(), subsub->GetParent().Get());
    EXPECT_TRUE (subsub->IsValid());
    EXPECT_EQ (&root->GetImage(), &subsub->GetImage());

    EXPECT_EQ (0xFFFF0000u, subsub->GetPixel (0, 0).GetARGB());
    EXPECT_EQ (0xFF0000FFu, subsub->GetPixel (1, 0).GetARGB());
    // Reads outside the bitmap, past the right edge or at a negative position, give transparent
    // black instead of failing.
    EXPECT_EQ (Color (0, 0, 0, 0), root->GetPixel (200, 10));
    EXPECT_EQ (Color (0, 0, 0, 0), root->GetPixel (-1, 0));

    // Pixel buffers address the root's pixels.
    RCPtr<LPixelBuffer<long>> buffer = subsub->GetPixelBuffer();
    EXPECT_EQ (20, buffer->GetWidth());
    EXPECT_EQ (20, buffer->GetHeight());
    const auto* word = static_cast<const std::uint32_t*> (buffer->GetPixelPointerConst (0, 0));
    EXPECT_EQ (0xFFFF0000u, *word);
    RCPtr<LPixelBuffer<long>> rootBuffer = subsub->GetRootPixelBuffer();
    EXPECT_EQ (100, rootBuffer->GetWidth());
    // Compares addresses, not values: (0, 0) in the sub-bitmap's buffer and (15, 15) in the root's
    // are the same memory.
    EXPECT_EQ (word, rootBuffer->GetPixelPointerConst (15, 15));

    testing::internal::CaptureStderr();
    // Reaches to (110, 60), 10 past the root on both axes. That is reported on stderr, yet a
    // bitmap still comes back.
    RectT<long> outside (90, 40, 20, 20);
    RCPtr<LBitmap> over = LBitmap::CreateSubBitmap (*root, outside);
    EXPECT_NE (nullptr, over.Get());
    EXPECT_NE (std::string::npos, testing::internal::GetCapturedStderr().find ("Bitmap.cpp"));
}

TEST_F (BitmapFixture, RecolouringKeepsTheShape)
{
    RCPtr<LBitmap> root = LBitmap::FindOrLoad (path);
    RCPtr<LColorizer> red = MakeColorizer (ColorizerType::Color, 0xFFFF0000u, 0);

    // ApplyColorizer changes the bitmap it is given, so it works on a duplicate. Strength 0 must
    // leave both colours as they were.
    RCPtr<LBitmap> same = LBitmap::Duplicate (*root);
    LBitmap::ApplyColorizer (same, red, 0.0f);
    EXPECT_EQ (0xFF0000FFu, same->GetPixel (0, 0).GetARGB());
    EXPECT_EQ (0xFFFF0000u, same->GetPixel (15, 15).GetARGB());

    RCPtr<LBitmap> colored = LBitmap::CreateColorized (red, { 10, 10 }, root, 1.0f, nullptr);
    EXPECT_NE (&root->GetImage(), &colored->GetImage());
    EXPECT_EQ (0xFFFF0000u, colored->GetPixel (0, 0).GetARGB());
    EXPECT_EQ (0x00000000u, colored->GetPixel (70, 10).GetARGB()); // transparent stays transparent
    EXPECT_EQ (0xFF0000FFu, root->GetPixel (0, 0).GetARGB());      // the original is untouched

    // Half way: the colour moves, the alpha stays.
    RCPtr<LBitmap> half = LBitmap::CreateColorized (red, { 10, 10 }, nullptr, 0.5f, root);
    // Blue (0, 0, 1) moved half way to red (1, 0, 0) is (0.5, 0, 0.5); the tolerance allows for
    // 8-bit channels, where 128 / 255 is 0.502.
    const Color mixed = half->GetPixel (0, 0);
    EXPECT_NEAR (0.5f, mixed.red, 0.01f);
    EXPECT_NEAR (0.5f, mixed.blue, 0.01f);
    EXPECT_EQ (1.0f, mixed.alpha);

    // Neither bitmap nor mask: a solid fill with alpha scaled.
    RCPtr<LBitmap> solid = LBitmap::CreateColorized (red, { 4, 3 }, nullptr, 0.5f, nullptr);
    EXPECT_EQ (RectT<long> (0, 0, 4, 3), solid->GetRect());
    // Alpha 0.5 * 255 is 127.5, which rounds up to 128, or 0x80. The shift drops the colour bytes.
    EXPECT_EQ (0x80u, solid->GetPixel (3, 2).GetARGB() >> 24);
    // Stored premultiplied: red comes back within JUCE's unpremultiply rounding.
    EXPECT_NEAR (1.0f, solid->GetPixel (3, 2).red, 0.02f);
    EXPECT_EQ (0.0f, solid->GetPixel (3, 2).green);

    // A duplicated sub-bitmap names the same rectangle in a private copy.
    RectT<long> r (10, 10, 20, 20);
    RCPtr<LBitmap> sub = LBitmap::CreateSubBitmap (*root, r);
    RCPtr<LBitmap> copy = LBitmap::Duplicate (*sub);
    EXPECT_EQ (RectT<long> (10, 10, 20, 20), copy->GetRect());
    EXPECT_EQ (nullptr, copy->GetParent().Get());
    // The copy takes in the root's full width, not only the 20 pixels that the rectangle names.
    EXPECT_EQ (100, copy->GetImage().getWidth());
}

TEST_F (BitmapFixture, ErrorsOfTheFactories)
{
    RCPtr<LBitmap> root = LBitmap::FindOrLoad (path);
    RCPtr<LColorizer> gradient = MakeColorizer (ColorizerType::LinearGradient, 0xFFFF0000u, 0xFF0000FFu);
    RCPtr<LColorizer> flat = MakeColorizer (ColorizerType::RadialGradient, 0xFF00FF00u, 0xFF00FF00u);
    // Each action must throw, and its text must begin with the expected prefix: find returning 0
    // means a match at the very start. The action runs a second time only when a check fails, to
    // print the text.
    const struct
    {
        const char* name;
        std::function<void()> action;
        const char* expected;
    } cases[] = {
        { "solid without area", [] { LBitmap::CreateSolid ({ 0, 5 }, Color()); }, "Runtime Error :  : " },
        { "colorizer fill without area", [&] { LBitmap::CreateFromColorizer (*flat, { 5, -1 }, 1.0f); }, "Runtime Error :  : " },
        { "gradient", [&] { LBitmap::CreateFromColorizer (*gradient, { 5, 5 }, 1.0f); }, "Domain Error :  : " },
        { "gradient recolour", [&] { LBitmap::ApplyColorizer (LBitmap::Duplicate (*root), gradient, 1.0f); }, "Domain Error :  : " },
        { "empty bitmap", [&] { LBitmap::ApplyColorizer (nullptr, gradient, 1.0f); }, "Runtime Error :  : " },
        { "bitmap and mask", [&] { LBitmap::CreateColorized (flat, { 5, 5 }, root, 1.0f, root); }, "Domain Error :  : " },
        { "nothing to colour with", [&] { LBitmap::CreateColorized (nullptr, { 5, 5 }, nullptr, 1.0f, nullptr); }, "Runtime Error :  : " },
        { "writable with delegate",
          [&] {
              RCPtr<LPixelBuffer<long>> other = root->GetPixelBuffer();
              root->GetWritablePixelBuffer (other);
          },
          "Domain Error :  : " },
    };
    for (const auto& c : cases)
        EXPECT_EQ (0u, KZTest::ExceptionTextOf (c.action).find (c.expected)) << c.name << ": " << KZTest::ExceptionTextOf (c.action);

    // A gradient whose two colours are equal is a plain colour.
    RCPtr<LBitmap> green = LBitmap::CreateFromColorizer (*flat, { 2, 2 }, 1.0f);
    EXPECT_EQ (0xFF00FF00u, green->GetPixel (1, 1).GetARGB());
}

} // namespace
