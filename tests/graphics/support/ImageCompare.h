// Reference pictures: a render is compared with a PNG kept in the fixtures
// folder. With KZ_WRITE_REFERENCE_IMAGES set, the render is written there
// instead (to be reviewed by eye before it is committed).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace KZTest
{

// folder: the fixtures folder of the suite.
inline juce::File ReferenceImageFile (const std::string& name, const std::string& folder = "graphics")
{
    return juce::File (juce::String (KZ_TEST_FIXTURES) + "/" + juce::String (folder) + "/" + juce::String (name));
}

inline juce::Image LoadPng (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}

// Number of pixels whose channels differ by more than tolerance.
inline int CountDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return a.getWidth() * a.getHeight() + 1;
    int different = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const juce::uint32 p = a.getPixelAt (x, y).getARGB(), q = b.getPixelAt (x, y).getARGB();
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs (int ((p >> shift) & 0xFF) - int ((q >> shift) & 0xFF)) > tolerance)
                {
                    ++different;
                    break;
                }
        }
    return different;
}

inline void ExpectMatchesReference (const juce::Image& render, const std::string& name,
                                    const std::string& folder = "graphics")
{
    const juce::File file = ReferenceImageFile (name, folder);
    if (std::getenv ("KZ_WRITE_REFERENCE_IMAGES") != nullptr)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (render, out);
        return;
    }
    const juce::Image reference = LoadPng (file);
    ASSERT_TRUE (reference.isValid()) << "missing reference " << name;
    EXPECT_EQ (0, CountDifferentPixels (render, reference, 2)) << name;
}

inline juce::uint32 PixelArgb (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

} // namespace KZTest
