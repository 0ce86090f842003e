// Bad resource input: each case is reported, fails where it must, keeps what
// was read before and never crashes.

#include "Application/ApplicationPlatform.h"
#include "ControlBase/ControlFactory.h"
#include "Utilities/Graphics/Font.h"

#include "ControlsTestHelpers.h"
#include "CoreTestHelpers.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace resource_safety_test
{

using namespace KZ;
using KZTest::ControlsFixture;
using KZTest::LoadSkin;

namespace
{

// The exact code expected from a refused or failed load of skins, strings or resources. The image
// and font checks further down compare with KZ_E_FAIL instead.
const KZRESULT kFail = static_cast<KZRESULT> (0x80000008u);

// A count of 0 or less gives an empty text. Used to open a very long run of nested elements
// without closing them.
std::string Repeated (const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Builds a skin with one part "P" and a colouriser "C" that the attributes may name. Sizes and
// positions are fixed and valid, so only the image and mask names given by the caller decide
// whether the part is kept.
std::string PartWithImage (const std::string& attributes)
{
    return "<R><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF000000\"/></Colorizers><Parts>"
           "<Part Name=\"P\" Width=\"4\" Height=\"4\" ResizeType=\"Tile\" ImageLocX=\"0\" ImageLocY=\"0\" MaskLocX=\"0\" "
           "MaskLocY=\"0\" "
           + attributes + "/></Parts></R>";
}

TEST (ResourceSafety, ImageNamesStayInsideTheResourcesDirectory)
{
    const struct
    {
        // Names that climb with "..", start at the root or contain a backslash are refused.
        // Without a colouriser a part whose image is refused is dropped as a whole, which is why
        // those rows expect no part.
        const char* attributes;
        bool defined;
        // The expected path is the resource base followed by the name in lower case, so
        // "sub/Knob.png" becomes "/res/sub/knob.png". The two dots in "m..png" belong to a file
        // name and do not climb, so that mask is accepted.
        const char* image; // "" for none
        const char* mask;
    } cases[] = {
        { "ImageFile=\"sub/Knob.png\" ColorizerMaskFile=\"sub/m..png\"", true, "/res/sub/knob.png", "/res/sub/m..png" },
        { "ImageFile=\"../x.png\"", false, "", "" },
        { "ImageFile=\"sub/../../x.png\"", false, "", "" },
        { "ImageFile=\"/etc/x.png\"", false, "", "" },
        { "ImageFile=\"sub\\x.png\"", false, "", "" },
        { "ImageFile=\"..\"", false, "", "" },
        // With a colouriser the part stays, without the refused image or mask.
        { "ImageFile=\"../x.png\" ColorizerName=\"C\" ColorizerMaskFile=\"../m.png\"", true, "", "" },
        { "ColorizerName=\"C\" ColorizerMaskFile=\"/m.png\"", true, "", "" },
    };
    for (const auto& c : cases)
    {
        // A new factory for each row, so that a part "P" kept by an earlier row cannot be found in
        // place of a refused one.
        LControlFactory factory ("KZTest");
        // The resource base comes from a load; a missing directory still sets it.
        KZTest::CapturedStderrOf ([&] { factory.LoadResources ("/res", 9); });
        // The load returns 0 in every row: a refused name costs the part or its image, not the
        // whole skin.
        const std::string written = KZTest::CapturedStderrOf ([&] { EXPECT_EQ (0, LoadSkin (factory, PartWithImage (c.attributes))); });
        RCPtr<LVisualPartDescriptor> part = factory.FindPart ("P");
        ASSERT_EQ (c.defined, part != nullptr) << c.attributes;
        // The message is looked for only where the image was refused or absent and the attributes
        // contain "..". The rows with a leading slash or a backslash alone are checked by their
        // result, not by the text logged.
        if (std::string (c.image).empty() && std::string (c.attributes).find ("..") != std::string::npos)
        {
            EXPECT_NE (std::string::npos, written.find ("outside the resources directory")) << c.attributes << written;
        }
        if (part == nullptr)
            continue;
        EXPECT_STREQ (c.image, part->Image.Path.GetCString()) << c.attributes;
        EXPECT_STREQ (c.mask, part->Mask.Path.GetCString()) << c.attributes;
    }
}

TEST (ResourceSafety, DocumentTypeDeclarationsAndOversizedTextsAreRefused)
{
    const struct
    {
        const char* name;
        // The oversized text is the limit in blanks plus the 7 characters of its two tags. The
        // deep one has 100000 openings of 31 characters, about 3.1 million in all; it has to stay
        // within kMaxResourceSize, or the size would be the reason reported instead of the depth.
        std::string text;
        const char* reason;
        // Skins the factory still holds after the failed load. The plain doctype row defines a
        // complete skin "S" but keeps 0, since the declaration before it already ends the load. In
        // the deep row "S" is opened before the limit is reached, so 1 remains.
        int skinsKept;
    } cases[] = {
        { "entity expansion", "<!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><R>&b;</R>",
          "DOCTYPE not allowed", 0 },
        { "external entity", "<!DOCTYPE R SYSTEM \"/etc/passwd\"><R/>", "DOCTYPE not allowed", 0 },
        { "plain doctype", "<!DOCTYPE R><R><Skins><Skin Name=\"S\"/></Skins></R>", "DOCTYPE not allowed", 0 },
        { "too large", "<R>" + std::string (LControlFactory::kMaxResourceSize, ' ') + "</R>", "document too large", 0 },
        { "too deep", "<R><Skins><Skin Name=\"S\">" + Repeated ("<SubControl Class=\"P\" Name=\"n\">", 100000) + "</R>",
          "document nested too deeply", 1 }, // what came before stays
    };
    for (const auto& c : cases)
    {
        LControlFactory factory ("KZTest");
        KZTest::CapturedStderrOf ([&] { EXPECT_EQ (kFail, LoadSkin (factory, c.text)) << c.name; });
        EXPECT_EQ (c.reason, factory.GetLastErrorText()) << c.name;
        EXPECT_EQ (c.skinsKept, factory.GetSkinCount()) << c.name;

        // The same text must also be refused as a string table. A second factory keeps the result
        // apart from the failed skin load, and the framework text "<F/>" is well formed, so the
        // failure comes from the text under test.
        LControlFactory strings ("KZTest");
        KZTest::CapturedStderrOf ([&] { EXPECT_EQ (kFail, KZTest::LoadStrings (strings, c.text, "<F/>", 9)) << c.name; });
    }
}

TEST (ResourceSafety, MissingAndEmptyFilesFailTheLoad)
{
    const std::string empty = ControlsFixture ("empty");
    const std::string en = ControlsFixture ("en");
    LControlFactory factory ("KZTest");
    // All the failing calls go to one factory, so the checks at the end also show that none of
    // them left a skin or a framework table behind.
    std::string written = KZTest::CapturedStderrOf ([&] {
        EXPECT_EQ (kFail, factory.LoadSkins ((empty + "/Skins.xml").c_str()));
        EXPECT_EQ (kFail, factory.LoadSkins ((empty + "/NoSuchFile.xml").c_str()));
        EXPECT_EQ (kFail, factory.LoadSkins (empty.c_str())); // a directory reads as nothing
        // This call and the next each pair a file from the "empty" folder with one from "en", once
        // on either side: one file that cannot be used is enough to fail the load of both.
        EXPECT_EQ (kFail, factory.LoadStringTables ((empty + "/StringTables.xml").c_str(), (en + "/FrameworkStrings.xml").c_str(), 9));
        EXPECT_EQ (kFail, factory.LoadStringTables ((en + "/StringTables.xml").c_str(), (empty + "/Missing.xml").c_str(), 9));
        EXPECT_EQ (kFail, factory.LoadResources (empty.c_str(), 9));
        EXPECT_EQ (kFail, factory.LoadSkinsFromText ("", 0));
    });
    EXPECT_NE (std::string::npos, written.find ("empty file")) << written;
    EXPECT_NE (std::string::npos, written.find ("cannot open")) << written;
    // A file a damaged install lacks is logged, not reported as a fault of
    // the program; only the empty text given in memory is one.
    const std::size_t assertion = written.find ("Assertion failure");
    EXPECT_EQ (written.find ("Assertion failure in ControlFactory.cpp:"), assertion) << written;
    // The search starts one character past the first hit, so it would find a second assertion of
    // any origin. Together with the line above, this limits the output to one assertion, raised in
    // ControlFactory.cpp.
    EXPECT_EQ (std::string::npos, written.find ("Assertion failure", assertion + 1)) << written;
    // Searching from the assertion onwards ties the message to it. It also covers output without
    // any assertion: both searches above would then give npos and pass, while a search that starts
    // at npos finds nothing and fails here.
    EXPECT_NE (std::string::npos, written.find ("empty skin text", assertion)) << written;
    EXPECT_EQ (0, factory.GetSkinCount());
    EXPECT_EQ (nullptr, factory.GetFrameworkStringTable().Get());
}

TEST (ResourceSafety, LookCountsAndIndicesStayInsideTheList)
{
    // The counts lie on both sides of the limit: 0xFFFF is 65535 and is refused, as is -1, while
    // 1024 is accepted. In "Two" the valid indices are 0 and 1, so 2 is the first one past the end
    // and -1 lies before the start.
    const std::string text = "<R><Looks><Look Name=\"L\"/></Looks><LookLists>"
                             "<LookList Name=\"Huge\" NumLooks=\"0xFFFF\"><Look Name=\"L\" Index=\"0\"/></LookList>"
                             "<LookList Name=\"Negative\" NumLooks=\"-1\"/>"
                             "<LookList Name=\"Max\" NumLooks=\"1024\"/>"
                             "<LookList Name=\"Two\" NumLooks=\"2\"><Look Name=\"L\" Index=\"2\"/><Look Name=\"L\" Index=\"-1\"/>"
                             "<Look Name=\"L\" Index=\"1\"/></LookList>"
                             "<LookList NumLooks=\"2\"><Look Name=\"L\" Index=\"0\"/></LookList>"
                             "</LookLists></R>";
    LControlFactory factory ("KZTest");
    // Refused lists and entries are reported, but the load itself still succeeds and the valid
    // lists after them are read.
    const std::string written = KZTest::CapturedStderrOf ([&] { EXPECT_EQ (0, LoadSkin (factory, text)); });
    EXPECT_EQ (nullptr, factory.FindLookList ("Huge").Get());
    EXPECT_EQ (nullptr, factory.FindLookList ("Negative").Get());
    ASSERT_NE (nullptr, factory.FindLookList ("Max").Get());
    EXPECT_EQ (1024u, factory.FindLookList ("Max")->GetCount());
    RCPtr<LLookList> two = factory.FindLookList ("Two");
    ASSERT_NE (nullptr, two.Get());
    // The length comes from NumLooks, not from the entries read: one look is bound, yet the list
    // has 2 places, and the one without an entry holds null.
    ASSERT_EQ (2u, two->GetCount());
    EXPECT_EQ (nullptr, two->GetAt (0).Get()); // neither the refused entries nor the nameless list's entry land here
    EXPECT_EQ (factory.FindLook ("L").Get(), two->GetAt (1).Get());
    EXPECT_NE (std::string::npos, written.find ("look count outside")) << written;
    EXPECT_NE (std::string::npos, written.find ("index outside the list")) << written;
}

TEST (ResourceSafety, NoSkinOrAnIndexBeyondTheSkinsFindsNothing)
{
    LControlFactory factory ("KZTest");
    // The three variables start with known values, since GetSkinFont takes them as its outputs.
    // Where it finds no skin it returns 1, and the name must come through unchanged.
    StringT name ("keep");
    float size = 3.0f;
    std::int32_t style = 4;
    EXPECT_EQ (nullptr, factory.FindControlDescriptor ("x").Get());
    EXPECT_EQ (1, factory.GetSkinFont (name, size, style));

    // The skin names a font and a control, so the empty answers in the loop below come from the
    // index and not from missing content.
    ASSERT_EQ (0, LoadSkin (factory, "<R><Skins><Skin Name=\"S\" FontName=\"Sans\"><SubControl Class=\"P\" Name=\"x\"/>"
                                     "</Skin></Skins></R>"));
    // Found without any call to SetCurrentSkinIndex: the first skin loaded is the current one.
    EXPECT_NE (nullptr, factory.FindControlDescriptor ("x").Get());
    // With one skin only index 0 is valid. An index outside is not pulled back to the nearest
    // skin: if it were, "x" would still be found here.
    for (std::int32_t index : { 1, -1, 1000 })
    {
        factory.SetCurrentSkinIndex (index);
        EXPECT_EQ (nullptr, factory.FindControlDescriptor ("x").Get()) << index;
        EXPECT_EQ (1, factory.GetSkinFont (name, size, style)) << index;
        EXPECT_EQ (nullptr, factory.GetSkinRoot (index).Get()) << index;
    }
    // Four calls to GetSkinFont have found no skin by now, one before the load and three in the
    // loop, and none may have written to the name.
    EXPECT_EQ ("keep", name);
}

TEST (ResourceSafety, CreateParameterTextsAreJoined)
{
    const std::string text = "<R><Skins><Skin Name=\"S\"><SubControl Class=\"P\" Name=\"x\"><Skin Name=\"x\"/><CreateParamList>"
                             "<CreateParam ID=\"AMP\">a &amp; b</CreateParam>"
                             "<CreateParam ID=\"LINES\">\n      value\n    </CreateParam>"
                             "<CreateParam ID=\"ONE\">42</CreateParam>"
                             "<CreateParam ID=\"EMPTY\"></CreateParam>"
                             "<CreateParam>lost</CreateParam>"
                             "</CreateParamList></SubControl></Skin></Skins></R>";
    LControlFactory factory ("KZTest");
    // An ASSERT inside a lambda leaves only the lambda, not the test. After a failed load the test
    // would go on, and the null checks below stop it before "x" is used.
    KZTest::CapturedStderrOf ([&] { ASSERT_EQ (0, LoadSkin (factory, text)); });
    RCPtr<LControlDescriptor> x = factory.FindControlDescriptor ("x");
    ASSERT_NE (nullptr, x.Get());
    ASSERT_NE (nullptr, x->CreateParams.Get());
    // The entity must not cut the value short: the text before it, the decoded sign and the text
    // after it end up in one string.
    EXPECT_EQ ("a & b", x->CreateParams->strings["AMP"]);
    // Line breaks and blanks around the value are kept as written; nothing is trimmed.
    EXPECT_EQ ("\n      value\n    ", x->CreateParams->strings["LINES"]);
    EXPECT_EQ ("42", x->CreateParams->strings["ONE"]);
    EXPECT_FALSE (x->CreateParams->HasString ("EMPTY")); // no text, no value
    // Five parameters are given and three are kept: the one without text and the one without an ID
    // add no entry.
    EXPECT_EQ (3u, x->CreateParams->strings.size());
}

TEST (ResourceSafety, ElementsOutOfPlaceAreReportedAndIgnored)
{
    // Most elements here stand directly under Skins, where no Look, Skin or SubControl is open.
    // The FontXLat sits in a SubControl and is reported as well, although skin "S" is open further
    // out. The part "P" is in its proper place and only has an unknown resize type.
    const std::string text = "<R><Skins>"
                             "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Bogus\" ImageFile=\"p.png\" "
                             "ImageLocX=\"0\" ImageLocY=\"0\"/></Parts>"
                             "<ClientPart Name=\"P\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
                             "<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"0\" TextRightRel=\"0\" TextRightAbs=\"0\" "
                             "TextHAlign=\"0\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"0\" TextBottomAbs=\"0\" "
                             "TextVAlign=\"0\" TextForegroundPart=\"P\"/>"
                             "<NonClientPart Name=\"P\"/>"
                             "<SubControl Class=\"P\" Name=\"orphan\"/>"
                             "<Skin><SubControl Class=\"P\" Name=\"inNamelessSkin\"/></Skin>"
                             "<Skin Name=\"S\"><SubControl Class=\"P\" Name=\"x\"><FontXLat Name=\"a\" XLat=\"b\"/>"
                             "<LookList Name=\"NoSkinYet\" NumLooks=\"1\"/></SubControl>"
                             "<Bogus/></Skin>"
                             "<CreateParamList/>"
                             "</Skins></R>";
    LControlFactory factory ("KZTest");
    const std::string written = KZTest::CapturedStderrOf ([&] { EXPECT_EQ (0, LoadSkin (factory, text)); });
    // Each message must appear somewhere in the output; their order is not checked. One bad
    // element must not stop the reading, or the later messages would be absent.
    for (const char* report : { "ClientPart outside a Look", "TextProperties outside a Look", "NonClientPart outside a Look",
                                "SubControl outside a Skin", "Skin without Name", "FontXLat outside a Skin",
                                "LookList in a SubControl without Skin", "unknown skin element \"Bogus\"",
                                "CreateParamList outside a SubControl", "unknown ResizeType" })
        EXPECT_NE (std::string::npos, written.find (report)) << report << "\n" << written;

    // Only "S" counts. The skin without a name is not added, and its control cannot be found below
    // either.
    ASSERT_EQ (1, factory.GetSkinCount());
    EXPECT_EQ (nullptr, factory.FindControlDescriptor ("orphan").Get());
    EXPECT_EQ (nullptr, factory.FindControlDescriptor ("inNamelessSkin").Get());
    ASSERT_NE (nullptr, factory.FindControlDescriptor ("x").Get());
    EXPECT_EQ (nullptr, factory.FindControlDescriptor ("x")->Skin.Get());
    EXPECT_NE (nullptr, factory.FindLookList ("NoSkinYet").Get()); // defined, only not bound
    ASSERT_NE (nullptr, factory.FindPart ("P").Get());
    // An unknown resize type does not cost the part; it falls back to Stretch.
    EXPECT_EQ (ResizeType::Stretch, factory.FindPart ("P")->ResizeType);
}

// A resources folder of its own with a 4 x 4 PNG "good.png", a PNG cut
// short "cut.png" and a file that is no image "text.png".
struct ImageFolder
{
    // The folder's path is chosen by the member's initialiser, which runs before this body, so the
    // directory can be created here straight away.
    ImageFolder()
    {
        folder.createDirectory();
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        folder.getChildFile ("good.png").replaceWithData (png.getData(), png.getDataSize());
        // The first half of the same bytes as "good.png": the file starts like a real PNG and then
        // ends early, so looking at its beginning alone would not reveal the damage.
        folder.getChildFile ("cut.png").replaceWithData (png.getData(), png.getDataSize() / 2);
        folder.getChildFile ("text.png").replaceWithText ("not an image");
    }
    ~ImageFolder() { folder.deleteRecursively(); }

    // Picks a name that is not taken yet, so that folders left by other runs are not reused, and
    // the recursive delete in the destructor removes only this one.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("kz_skin_resources", "", false);
};

// The defaults cover the whole 4 x 4 image. With x = 2 and size 2 the part uses columns 2 and 3
// and still fits; with x = 1 and size 4 it would need column 4, one past the last. Without a mask
// the colouriser is left out too.
std::string ImagePart (const char* name, const char* file, int x = 0, int size = 4, const char* mask = nullptr)
{
    return std::string ("<Part Name=\"") + name + "\" Width=\"" + std::to_string (size) + "\" Height=\""
           + std::to_string (size) + "\" ResizeType=\"Tile\" ImageFile=\"" + file + "\" ImageLocX=\""
           + std::to_string (x) + "\" ImageLocY=\"0\""
           + (mask != nullptr ? std::string (" ColorizerName=\"C\" ColorizerMaskFile=\"") + mask
                                    + "\" MaskLocX=\"0\" MaskLocY=\"0\""
                              : std::string())
           + "/>";
}

// The skin font "Sans", translated to the face "Known Face", and a control
// with a face of its own.
std::string SkinWithParts (const std::string& parts, const char* controlFace)
{
    // "Sans" is not a face that KnowsOneFace accepts, so the checks pass only if the translation
    // for language 9 is applied. The control's own face has no translation and is asked for as
    // written.
    return "<R><Skins><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF000000\"/></Colorizers>"
           "<Parts>" + parts + "</Parts>"
           "<Skin Name=\"S\" FontName=\"Sans\" FontSize=\"20\" FontStyle=\"0\"><FontLocale LCID=\"9\">"
           "<FontXLat Name=\"Sans\" XLat=\"Known Face\"/></FontLocale>"
           "<SubControl Class=\"P\" Name=\"x\" FontName=\"" + controlFace + "\"><Skin Name=\"x\"/></SubControl>"
           "</Skin></Skins></R>";
}

// Takes the place of the platform's font lookup, so the result does not depend on the fonts
// installed. It accepts two faces, in style 0 only.
bool KnowsOneFace (const std::string& face, int style)
{
    return style == 0 && (face == "Known Face" || face == "Other Known Face");
}

TEST (ResourceSafety, EveryImageAndFontTheSkinNamesMustLoad)
{
    ImageFolder images;
    const std::string base = images.folder.getFullPathName().toStdString();
    // After the first row each one breaks a single kind of resource. The damaged images give two
    // lines, so the check has to go on after the first failure. "GOOD.png" in the first row loads
    // from "good.png", as image names are put in lower case.
    const struct
    {
        const char* name;
        std::string parts;
        const char* controlFace;
        // The lines logged, "" when everything loads.
        std::vector<std::string> logged;
    } cases[] = {
        { "all there", ImagePart ("Whole", "good.png") + ImagePart ("Corner", "GOOD.png", 2, 2)
                           + ImagePart ("Masked", "good.png", 0, 4, "good.png"),
          "Other Known Face", {} },
        { "missing image", ImagePart ("Lost", "gone.png"), "Other Known Face",
          { "the image \"" + base + "/gone.png\" of part \"Lost\" does not load" } },
        { "damaged images", ImagePart ("Cut", "cut.png") + ImagePart ("Text", "text.png"), "Other Known Face",
          { "the image \"" + base + "/cut.png\" of part \"Cut\" does not load",
            "the image \"" + base + "/text.png\" of part \"Text\" does not load" } },
        { "rectangle outside the image", ImagePart ("Beyond", "good.png", 1), "Other Known Face",
          { "the image \"" + base + "/good.png\" of part \"Beyond\" does not load" } },
        { "missing mask", ImagePart ("Masked", "good.png", 0, 4, "gone.png"), "Other Known Face",
          { "the mask \"" + base + "/gone.png\" of part \"Masked\" does not load" } },
        { "missing face", ImagePart ("Whole", "good.png"), "No Such Face",
          { "the font \"No Such Face\" (plain) that the skin names does not load" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LControlFactory factory ("KZTest");
        // The resource base comes from a load (the folder has no string
        // tables), the language of the font translation from the strings.
        KZTest::CapturedStderrOf ([&] {
            factory.LoadResources (base.c_str(), 9);
            KZTest::LoadStrings (factory, "<S/>", "<S/>", 9);
            ASSERT_EQ (0, LoadSkin (factory, SkinWithParts (c.parts, c.controlFace)));
        });
        KZRESULT result = KZ_OK;
        const std::string written
            = KZTest::CapturedStderrOf ([&] { result = factory.CheckSkinResources (&KnowsOneFace); });
        EXPECT_EQ (c.logged.empty() ? KZ_OK : KZ_E_FAIL, result);
        for (const std::string& line : c.logged)
            EXPECT_NE (std::string::npos, written.find ("Resources: " + line + "\n")) << line << "\n" << written;
        // Each line logged ends in a line break, so counting them shows that nothing was logged
        // beyond the expected lines, which the loop above alone would not notice.
        EXPECT_EQ (c.logged.size(), static_cast<std::size_t> (std::count (written.begin(), written.end(), '\n')))
            << written;
        // Files missing or damaged on disk are only logged; an assertion would mark them as a
        // fault of the program.
        EXPECT_EQ (std::string::npos, written.find ("Assertion failure")) << written;
        // Nothing to tell the faces by: only the images count.
        const bool imagesLoad = c.logged.empty() || std::string (c.name) == "missing face";
        // Runs the check again on the same factory: images that failed before must fail again, so
        // the first run may not leave them marked as dealt with. The "missing face" row now
        // succeeds.
        KZTest::CapturedStderrOf ([&] { result = factory.CheckSkinResources (nullptr); });
        EXPECT_EQ (imagesLoad ? KZ_OK : KZ_E_FAIL, result);
    }
}

// A skin whose controls give their faces in every way: the skin's own,
// a face and style of their own, a style only, inherited from the parent.
std::string SkinWithFaces (const std::string& controls)
{
    // Both translations give names unlike the originals, so a question about "Sans" or "Mono"
    // itself would show that the translation was skipped.
    return "<R><Skins><Skin Name=\"S\" FontName=\"Sans\" FontSize=\"20\" FontStyle=\"0\"><FontLocale LCID=\"9\">"
           "<FontXLat Name=\"Sans\" XLat=\"Skin Face\"/><FontXLat Name=\"Mono\" XLat=\"Mono Face\"/></FontLocale>"
           + controls + "</Skin></Skins></R>";
}

// The attributes are pasted in as they are, and an empty text leaves the font to the skin.
// Children are the results of further calls, nested inside this control.
std::string Control (const char* name, const std::string& fontAttributes, const std::string& children = "")
{
    return std::string ("<SubControl Class=\"P\" Name=\"") + name + "\" " + fontAttributes + "><Skin Name=\"" + name
           + "\"/>" + children + "</SubControl>";
}

// The check is given a plain function, which has no place for state of its own, so the questions
// go into this shared list. It lives as long as the process and has to be cleared before each
// check.
std::vector<std::pair<std::string, int>>& FacesAsked()
{
    static std::vector<std::pair<std::string, int>> asked;
    return asked;
}

// Every face loads but the bold "Mono Face"; each question is recorded.
bool LoadsButBoldMono (const std::string& face, int style)
{
    FacesAsked().emplace_back (face, style);
    return ! (face == "Mono Face" && style == 1);
}

// Each face a control draws with is checked once, family and style: a
// style alone keeps the face it starts from, a control that inherits starts
// from its parent's face, one that does not from the skin's, a translation
// applies; a face that does not load is named with its style.
TEST (ResourceSafety, EveryFaceAControlDrawsWithIsCheckedByFamilyAndStyle)
{
    const struct
    {
        const char* name;
        std::string controls;
        // The questions in the order asked: the skin's own face, then each control before its
        // children. In the "inherited" row "b" starts from its parent's "Mono Face" and sets style
        // 1, while "c", also inside "a", does not inherit and asks for "Skin Face" with style 3.
        // In the last row a style of -1 adds no question, as if none were given.
        std::vector<std::pair<std::string, int>> asked;
        const char* logged;
    } cases[] = {
        { "the skin's face only", Control ("a", ""), { { "Skin Face", 0 } }, nullptr },
        { "a style of its own", Control ("a", "FontStyle=\"1\""), { { "Skin Face", 0 }, { "Skin Face", 1 } }, nullptr },
        { "a translated face and a style", Control ("a", "FontName=\"Mono\" FontStyle=\"1\""),
          { { "Skin Face", 0 }, { "Mono Face", 1 } }, "the font \"Mono Face\" (bold) that the skin names does not load" },
        { "inherited from the parent",
          Control ("a", "FontName=\"Mono\" FontStyle=\"2\"",
                   Control ("b", "FontInheritsFromParent=\"True\" FontStyle=\"1\"")
                       + Control ("c", "FontStyle=\"3\"")),
          { { "Skin Face", 0 }, { "Mono Face", 2 }, { "Mono Face", 1 }, { "Skin Face", 3 } },
          "the font \"Mono Face\" (bold) that the skin names does not load" },
        { "each face once", Control ("a", "FontStyle=\"2\"") + Control ("b", "FontStyle=\"2\"") + Control ("c", "FontStyle=\"-1\""),
          { { "Skin Face", 0 }, { "Skin Face", 2 } }, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LControlFactory factory ("KZTest");
        KZTest::CapturedStderrOf ([&] {
            KZTest::LoadStrings (factory, "<S/>", "<S/>", 9);
            ASSERT_EQ (0, LoadSkin (factory, SkinWithFaces (c.controls)));
        });
        // Cleared after the load and right before the check, so the list holds the questions of
        // this check alone.
        FacesAsked().clear();
        KZRESULT result = KZ_OK;
        const std::string written
            = KZTest::CapturedStderrOf ([&] { result = factory.CheckSkinResources (&LoadsButBoldMono); });
        // Compares order and number as well as content, so a face asked for twice fails the row.
        EXPECT_EQ (c.asked, FacesAsked());
        EXPECT_EQ (c.logged == nullptr ? KZ_OK : KZ_E_FAIL, result);
        if (c.logged != nullptr)
            EXPECT_NE (std::string::npos, written.find (std::string ("Resources: ") + c.logged + "\n")) << written;
        else
            EXPECT_EQ ("", written);
    }
}

// A font folder of this case's own, before JUCE first lists the faces: the
// process lists them once, from JUCE_FONT_PATH.
struct FontFolder
{
    FontFolder()
    {
        folder.createDirectory();
        // The case needs the DejaVu files in this system directory. Without them the list of
        // families differs from the expected one and the case fails.
        const juce::File dejavu ("/usr/share/fonts/truetype/dejavu");
        // The regular sans face cut to a third, its bold face whole, the
        // regular mono face whole and no other.
        juce::MemoryBlock sans;
        dejavu.getChildFile ("DejaVuSans.ttf").loadFileAsData (sans);
        folder.getChildFile ("DejaVuSans.ttf").replaceWithData (sans.getData(), sans.getSize() / 3);
        dejavu.getChildFile ("DejaVuSans-Bold.ttf").copyFileTo (folder.getChildFile ("DejaVuSans-Bold.ttf"));
        dejavu.getChildFile ("DejaVuSansMono.ttf").copyFileTo (folder.getChildFile ("DejaVuSansMono.ttf"));
        // The last argument replaces a value already set, so a path from the surroundings cannot
        // bring in other fonts.
        setenv ("JUCE_FONT_PATH", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~FontFolder()
    {
        unsetenv ("JUCE_FONT_PATH");
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("kz_font_faces", "", false);
};

// The suite shares one process and JUCE lists the installed faces once per
// process: the case runs in a fresh one (the threadsafe death-test style
// starts this program anew for it), where its folder is the first listed.
std::string FacesNotLoadingAsExpected()
{
    // Must come before the first call into JUCE's fonts, because its constructor sets the path
    // they are listed from. It lives until the function returns, so the folder is there for all
    // the lookups below.
    FontFolder fonts;
    std::string failures;
    const juce::StringArray families = juce::Font::findAllTypefaceNames();
    // The bold and the cut regular file share the family "DejaVu Sans", so three files give two
    // names. Any further name means that the faces were listed from another folder, and the rows
    // below would prove nothing.
    if (juce::StringArray ({ "DejaVu Sans", "DejaVu Sans Mono" }) != families)
        failures += "the faces were listed before the case chose its folder: "
                    + families.joinIntoString (", ").toStdString() + "\n";
    // The platform's real lookup, called with a face and a style like the two replacement
    // functions above.
    const auto loads = GetApplicationPlatform().hasFontFace;
    const struct
    {
        std::string face;
        // Adding 4 to a style does not change the answer: kBold | 4 loads like bold, and 4 alone
        // like plain. Family names are compared with their case, so "dejavu sans mono" is not
        // found. There is no italic file, so italic does not load either.
        int style;
        bool loads;
    } cases[] = {
        { "DejaVu Sans", LFont::kPlain, false },
        { "DejaVu Sans", LFont::kBold, true },
        { "DejaVu Sans", LFont::kBold | 4, true },
        { "DejaVu Sans", LFont::kItalic, false },
        { "DejaVu Sans Mono", LFont::kPlain, true },
        { "DejaVu Sans Mono", 4, true },
        { "DejaVu Sans Mono", LFont::kBold, false },
        { "dejavu sans mono", LFont::kPlain, false },
        { "No Such Face", LFont::kPlain, false },
        { juce::Font::getDefaultMonospacedFontName().toStdString(), LFont::kPlain, true },
        { juce::Font::getDefaultSansSerifFontName().toStdString(), LFont::kBold, true },
    };
    // Collects every wrong answer instead of stopping at the first, as the text is all that the
    // separate process can show about the cause.
    for (const auto& c : cases)
        if (loads (c.face, c.style) != c.loads)
            failures += c.face + " style " + std::to_string (c.style) + (c.loads ? " does not load\n" : " loads\n");
    return failures;
}

// The folder is gone before the process ends without unwinding.
void CheckFacesLoadAsThemselves()
{
    const std::string failures = FacesNotLoadingAsExpected();
    std::fputs (failures.c_str(), stderr);
    // _Exit does not promise to write out buffered output, so the text is flushed first.
    std::fflush (stderr);
    // The exit code carries the verdict to the parent process: 0 when the list of failures is
    // empty, otherwise 1.
    std::_Exit (failures.empty() ? 0 : 1);
}

// JUCE's pick for a face whose own file is cut short is another face of its
// family (the bold one here): it does not load as itself. A face whose file
// is whole does, in its own style only; a family not installed, a style its
// family lacks and a default face's name resolved to a damaged face do not.
TEST (ResourceSafety, AFaceLoadsAsItselfOnlyFromItsOwnWholeFile)
{
    // Only the exit code decides, as the empty pattern matches any output. The changed font path
    // and JUCE's list of faces stay in the child process and do not reach the other tests.
    EXPECT_EXIT (CheckFacesLoadAsThemselves(), ::testing::ExitedWithCode (0), "");
}

} // namespace

} // namespace resource_safety_test
