// A skin page of controls drawn by the JUCE renderer into an offscreen image
// through the root window's paint, against a reference picture: looks with
// frame parts, centred texts in DejaVu Sans, children clipped to their
// parent's client area, a child drawn beyond its parent in the deferred
// pass, two visible looks, a tiled overlay bitmap and a look clip region.
#include "ControlTreeHelpers.h"
#include "FakeOSWindow.h"
#include "ImageCompare.h"

#include "Renderer/JUCE/JUCERenderer.h"

#include <gtest/gtest.h>

namespace control_pixels_test
{

using namespace KZ;
using namespace KZTest;
using KZTest::PixelArgb;

namespace
{

// Opaque colours that Colorizer writes into the skin and the probe table compares against, so a
// change here moves both sides together. The checker bitmap takes its white and ink from here too.
const juce::uint32 kBack = 0xFF202830u, kPanel = 0xFF3A4A5Au, kFrame = 0xFF8090A0u, kOff = 0xFFC03020u,
                   kOn = 0xFF20A040u, kWhite = 0xFFFFFFFFu, kBadge = 0xFFE0B020u, kInk = 0xFF101010u;

std::string Colorizer (const char* name, juce::uint32 argb)
{
    // The cast to int keeps the 32-bit pattern: 0xFF202830 is negative as an int yet still prints
    // as the eight digits "ff202830". Only the digits are upper-cased, as the "0x" stands outside
    // that call.
    return std::string ("<Colorizer Name=\"") + name + "\" ColorType=\"Color\" Color=\"0x"
           + juce::String::toHexString (static_cast<int> (argb)).toUpperCase().toStdString() + "\"/>";
}

// A stretched part fills the box it is given, so the 1 x 1 default serves whole areas. A frame bar
// passes its thickness on the axis its offsets leave open: PHBar is 2 high, PVBar 2 wide, PTopBar
// 3 high.
std::string Part (const char* name, const char* colorizer, int width = 1, int height = 1)
{
    return std::string ("<Part Name=\"") + name + "\" Width=\"" + std::to_string (width) + "\" Height=\""
           + std::to_string (height) + "\" ResizeType=\"Stretch\" ColorizerName=\"" + colorizer + "\"/>";
}

std::string Client (const char* part, int inset = 0)
{
    // Right and bottom offsets count from the far edges, so an inset needs the opposite sign
    // there: 2 gives "2" for left and top, "-2" for right and bottom. The 150 x 100 panel keeps a
    // client area of 146 x 96.
    const std::string in = std::to_string (inset), out = std::to_string (-inset);
    return std::string ("<ClientPart Name=\"") + part + "\" OffsetLeft=\"" + in + "\" OffsetTop=\"" + in
           + "\" OffsetRight=\"" + out + "\" OffsetBottom=\"" + out + "\"/>";
}

// Text over the whole look, aligned by the fractions, drawn with the part.
std::string Text (const char* part, float hAlign, int left = 0)
{
    return "<TextProperties TextLeftRel=\"0\" TextLeftAbs=\"" + std::to_string (left)
           + "\" TextRightRel=\"1\" TextRightAbs=\"0\" TextHAlign=\"" + std::to_string (hAlign)
           + "\" TextTopRel=\"0\" TextTopAbs=\"0\" TextBottomRel=\"1\" TextBottomAbs=\"0\" TextVAlign=\"0.5\" "
             "TextForegroundPart=\""
           + part + "\"/>";
}

std::string Look (const char* name, const std::string& inner)
{
    return std::string ("<Look Name=\"") + name + "\">" + inner + "</Look>";
}

std::string LookList (const char* name, std::initializer_list<const char*> looks)
{
    // NumLooks and the indices both come from the same list and so agree. The order matters to
    // callers: { "Off", "On" } makes Off index 0 and On index 1, which is what SelectLook (1)
    // relies on.
    std::string text = std::string ("<LookList Name=\"") + name + "\" NumLooks=\"" + std::to_string (looks.size()) + "\">";
    int index = 0;
    for (const char* look : looks)
        text += std::string ("<Look Name=\"") + look + "\" Index=\"" + std::to_string (index++) + "\"/>";
    return text + "</LookList>";
}

// The attributes go into the opening tag, nested controls after the Skin element. Positions count
// from the parent's client area, so a child's place on the page also includes its parent's inset.
std::string Control (const char* name, const char* looks, int x, int y, int w, int h, const std::string& attributes = "",
                     const std::string& inner = "")
{
    return std::string ("<SubControl Class=\"Test.Control\" Name=\"") + name + "\" XPositionAbs=\"" + std::to_string (x)
           + "\" YPositionAbs=\"" + std::to_string (y) + "\" XSizeAbs=\"" + std::to_string (w) + "\" YSizeAbs=\""
           + std::to_string (h) + "\" " + attributes + "><Skin Name=\"s\" LookList=\"" + looks + "\"/>" + inner
           + "</SubControl>";
}

// Each bar is pinned at three edges; the open fourth one leaves its thickness to the part. This
// string has to stay above kPageSkin, which reads it while the two are initialised in order of
// definition.
const std::string kFrameParts =
    "<NonClientParts>"
    "<NonClientPart Name=\"PHBar\" OffsetLeft=\"0\" OffsetRight=\"0\" OffsetTop=\"0\"/>"
    "<NonClientPart Name=\"PHBar\" OffsetLeft=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/>"
    "<NonClientPart Name=\"PVBar\" OffsetTop=\"0\" OffsetBottom=\"0\" OffsetLeft=\"0\"/>"
    "<NonClientPart Name=\"PVBar\" OffsetTop=\"0\" OffsetBottom=\"0\" OffsetRight=\"0\"/>"
    "</NonClientParts>";

// The panel's client area starts at 10 + 2, 30 + 2 = 12, 32 and ends at 158, 128. The stripe
// therefore spans x 112 to 192 and is cut at 158, while the badge, exempt from clipping, covers
// 122, 102 to 182, 142, past the panel's end at 160, 130.
const std::string kPageSkin =
    "<R><Skins><Colorizers>" + Colorizer ("Back", kBack) + Colorizer ("Panel", kPanel) + Colorizer ("Frame", kFrame)
    + Colorizer ("Off", kOff) + Colorizer ("On", kOn) + Colorizer ("White", kWhite) + Colorizer ("Badge", kBadge)
    + Colorizer ("Ink", kInk) + "</Colorizers><Parts>" + Part ("PBack", "Back") + Part ("PPanel", "Panel")
    + Part ("PHBar", "Frame", 1, 2) + Part ("PVBar", "Frame", 2, 1) + Part ("PTopBar", "Frame", 1, 3)
    + Part ("POff", "Off") + Part ("POn", "On") + Part ("PWhite", "White") + Part ("PBadge", "Badge")
    + Part ("PInk", "Ink") + "</Parts><Looks>"
    + Look ("Page", Client ("PBack")
                        + "<NonClientParts><NonClientPart Name=\"PTopBar\" OffsetLeft=\"0\" OffsetRight=\"0\" "
                          "OffsetTop=\"0\"/></NonClientParts>")
    + Look ("Title", Client ("PBack") + Text ("PWhite", 0.0f, 6)) + Look ("Panel", Client ("PPanel", 2) + kFrameParts)
    + Look ("Off", Client ("POff") + Text ("PWhite", 0.5f)) + Look ("On", Client ("POn") + Text ("PWhite", 0.5f))
    + Look ("Badge", Client ("PBadge") + Text ("PInk", 0.5f)) + Look ("Stripe", Client ("PWhite"))
    + Look ("Plain", Client ("PPanel")) + "</Looks><LookLists>" + LookList ("PageLooks", { "Page" })
    + LookList ("TitleLooks", { "Title" }) + LookList ("PanelLooks", { "Panel" })
    + LookList ("ButtonLooks", { "Off", "On" }) + LookList ("BadgeLooks", { "Badge" })
    + LookList ("StripeLooks", { "Stripe" }) + LookList ("PlainLooks", { "Plain" })
    + "</LookLists><Skin Name=\"S\" FontName=\"DejaVu Sans\" FontSize=\"11\">"
    + Control ("page", "PageLooks", 0, 0, 240, 160, "",
               Control ("title", "TitleLooks", 0, 3, 240, 22)
                   + Control ("panel", "PanelLooks", 10, 30, 150, 100, "",
                              Control ("ok", "ButtonLooks", 8, 8, 60, 24) + Control ("cancel", "ButtonLooks", 76, 8, 60, 24)
                                  + Control ("stripe", "StripeLooks", 100, 44, 80, 10)
                                  + Control ("badge", "BadgeLooks", 110, 70, 60, 40, "ClipToParent=\"False\""))
                   + Control ("blend", "ButtonLooks", 176, 30, 56, 40) + Control ("overlay", "PlainLooks", 176, 80, 56, 40))
    + "</Skin></Skins></R>";

class ControlPixels : public testing::Test
{
protected:
    // The class has to be registered before SetUp loads the page, since every SubControl in the
    // skin names "Test.Control".
    ControlPixels() : fixture (kPageSkin) { fixture.services.factory->RegisterClass ("Test.Control", &ControlCreator<LControl>); }

    void SetUp() override
    {
        FrameworkApp::AddRootWindow (root);
        ASSERT_EQ (KZ_OK, root->LoadControl ("page"));
        page = root->GetRootControl();
        ASSERT_NE (nullptr, page.Get());
    }
    void TearDown() override
    {
        // The control tree is let go first, while the root window is still registered with the
        // framework; this reverses the order of SetUp.
        root->SetRootControl (nullptr);
        FrameworkApp::RemoveRootWindow (root.Get());
    }

    RCPtr<LControl> Find (const char* path)
    {
        // Walks down from the page one name at a time, so "panel/ok" finds panel, then ok. Once a
        // name is missing the result stays null for the remaining names.
        RCPtr<LControl> control = page;
        juce::StringArray names = juce::StringArray::fromTokens (path, "/", "");
        for (const juce::String& name : names)
            control = control != nullptr ? control->FindChild (name.toRawUTF8()) : nullptr;
        return control;
    }

    // What the root window paints into an offscreen image of its size.
    juce::Image PaintWindow()
    {
        RCPtr<LRenderContextInfo> context;
        EXPECT_EQ (KZ_OK, renderer->CreateRenderContext (RectT<long> (0, 0, 240, 160), nullptr, true, context));
        // RgnRect takes left, top, right and bottom, whereas RectT above takes a position and a
        // size; with an origin of 0, 0 the numbers happen to be equal.
        RgnLight all;
        all.AddRect (RgnRect (0, 0, 240, 160));
        renderer->RenderStart (context);
        root->Paint (all);
        renderer->RenderFinish (context);
        // A juce::Image shares its pixels when copied, so createCopy detaches the result from the
        // context, which is released on return. The conversion to the JUCE context holds because
        // this renderer created it.
        return RCPtr<LJUCERenderContextInfo> (context)->GetImage()->createCopy();
    }

    // Members are destroyed in reverse order: the root window goes before the FakeOSWindow it
    // points to by raw address, so window must stay declared above root.
    ControlFixture fixture;
    RCPtr<LJUCERenderer> renderer { new LJUCERenderer };
    FakeOSWindow window { 240, 160 };
    RCPtr<LRootWindow> root { new LRootWindow (RCPtr<LRenderer> (renderer), &window) };
    RCPtr<LControl> page;
};

TEST_F (ControlPixels, SkinPageMatchesItsReference)
{
    Find ("title")->SetText ("Control page");
    Find ("panel/ok")->SetText ("OK");
    Find ("panel/ok")->SelectLook (1);
    Find ("panel/cancel")->SetText ("Cancel");
    Find ("panel/badge")->SetText ("New");
    RCPtr<LControl> blend = Find ("blend");
    blend->SetText ("Mix");
    // Look 0 stays selected and look 1 joins it at half weight, which makes both visible.
    blend->SetLookWeight (1, false, 0.5f);

    // A 4 x 4 checker tiled over the client part, shown on the left half only.
    RCPtr<LBitmap> checker = LBitmap::CreateSolid ({ 4, 4 }, Color::FromARGB (kWhite));
    // Ink goes where exactly one coordinate is below 2, giving two 2 x 2 ink squares: (2, 0) is
    // ink, (0, 0) and (2, 2) stay white.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((x < 2) != (y < 2))
                checker->GetImage().setPixelAt (x, y, juce::Colour (kInk));
    RCPtr<LControl> overlay = Find ("overlay");
    ASSERT_EQ (KZ_OK, overlay->SetLookPartBitmap (checker, ResizeType::Tile, 0, true));
    RgnLight left;
    // The region is in the control's own coordinates: 28 of its 56 columns, which on the page are
    // x 176 to 203.
    left.AddRect (RgnRect (0, 0, 28, 40));
    ASSERT_EQ (KZ_OK, overlay->SetLookClipRegion (0, left));

    const juce::Image image = PaintWindow();
    ASSERT_TRUE (image.isValid());

    // Probes sit right at the edges they check, and near corners where a control has text, clear
    // of the glyphs. For the overlay at 176, 80, pixel 202, 81 is tile position 26 % 4 = 2, 1 and
    // so ink; 204 is the first column outside the region.
    struct Expected
    {
        int x, y;
        juce::uint32 argb;
        const char* what;
    } expected[] = {
        { 1, 1, kFrame, "page's top bar" },
        { 1, 150, kBack, "page" },
        { 10, 30, kFrame, "panel frame, top left" },
        { 159, 31, kFrame, "panel frame, top right" },
        { 11, 129, kFrame, "panel frame, bottom left" },
        { 13, 33, kPanel, "panel client" },
        { 21, 41, kOn, "ok, selected look" },
        { 89, 41, kOff, "cancel" },
        { 157, 80, kWhite, "stripe inside the panel's client area" },
        { 158, 80, kFrame, "stripe clipped at the client edge" },
        { 165, 80, kBack, "stripe clipped at the client edge" },
        { 122, 102, kBadge, "badge inside the panel" },
        { 175, 135, kBadge, "badge beyond the panel's frame, deferred" },
        { 140, 131, kBadge, "badge below the panel, deferred" },
        // The renderer takes no opacity: the later look paints over.
        { 177, 31, kOn, "blend: on at half weight over off" },
        { 176, 80, kWhite, "overlay checker" },
        { 178, 80, kInk, "overlay checker" },
        { 201, 81, kWhite, "overlay checker, inside the clip region" },
        { 202, 81, kInk, "overlay checker, last columns of the region" },
        { 204, 81, kBack, "overlay outside its clip region" },
    };
    for (const Expected& e : expected)
        EXPECT_EQ (e.argb, PixelArgb (image, e.x, e.y)) << e.what << " at " << e.x << "," << e.y;

    // The probes tell which rule broke; the glyphs are covered only by this comparison of the
    // whole picture.
    ExpectMatchesReference (image, "skin_page.png", "controls");
}

} // namespace

} // namespace control_pixels_test
