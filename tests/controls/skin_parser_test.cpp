/*
 * Feeds skin documents to a control factory and checks the descriptors that come out. Small
 * documents are written inline as XML strings, some through SkinWithChild, and go in through
 * LoadSkin; two tests load a whole fixture directory with LoadResources instead. Results are then
 * fetched by name through the factory's lookups, and where objects should be shared the tests
 * compare pointers, not contents. Each load goes into a factory of its own, so no test sees
 * definitions from another. The error tests also look at what stays reachable after a failed
 * parse.
 */
#include "ControlBase/ControlFactory.h"

#include "ControlsTestHelpers.h"
#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace skin_parser_test
{

using namespace KZ;
using KZTest::ControlsFixture;
using KZTest::LoadSkin;

namespace
{

// One skin with a top-level control "top" holding one child "c" with the
// given attributes and content (a child: its visibility and tab stop count).
std::string SkinWithChild (const std::string& childAttributes, const std::string& content = "")
{
    return "<R><Skins><Skin Name=\"S\"><SubControl Class=\"Framework.Panel\" Name=\"top\">"
           "<SubControl Class=\"Framework.Label\" Name=\"c\" "
           + childAttributes + ">" + content + "</SubControl></SubControl></Skin></Skins></R>";
}

// Gives a null pointer when "top" was not found or has no children, so callers test the result
// before using it.
RCPtr<LControlDescriptor> ChildOf (const LControlFactory& factory)
{
    RCPtr<LControlDescriptor> top = factory.FindControlDescriptor ("top");
    if (top == nullptr || top->Children.GetCount() == 0)
        return RCPtr<LControlDescriptor>();
    return top->Children.GetAt (0);
}

// The factory is local and gone when this returns, so the returned pointer alone keeps the layout
// alive. A failed load is recorded but does not stop the function; null comes back only when no
// child was found.
RCPtr<LLayoutDescriptor> ParsedLayout (const std::string& attributes)
{
    LControlFactory factory ("KZTest");
    KZTest::CapturedStderrOf ([&] { EXPECT_EQ (0, LoadSkin (factory, SkinWithChild (attributes))); });
    RCPtr<LControlDescriptor> child = ChildOf (factory);
    return child != nullptr ? child->Layout : RCPtr<LLayoutDescriptor>();
}

TEST (SkinDescriptors, DefaultsOfNewDescriptors)
{
    LLayoutDescriptor layout;
    // Rows and documents further down that leave attributes out rely on these defaults: a child
    // without IsVisible or ClipToParent is expected to have both set.
    EXPECT_EQ (16.0, layout.XSizeAbs);
    EXPECT_EQ (40.0, layout.YSizeAbs);
    EXPECT_EQ (LayoutReference::Self, layout.XSizeReference);
    EXPECT_EQ (LayoutReference::Self, layout.YSizeReference);
    EXPECT_EQ (0.0, layout.XPositionAbs);
    EXPECT_EQ (0.0, layout.YPositionAbs);
    EXPECT_EQ (LayoutReference::Client, layout.XPositionReference);
    EXPECT_EQ (LayoutReference::Client, layout.YPositionReference);
    EXPECT_TRUE (layout.IsVisible);
    EXPECT_TRUE (layout.IsEnabled);
    EXPECT_TRUE (layout.ClipToParent);
    EXPECT_EQ (TextOverflow::Clip, layout.TextOverflowX);
    // Pins the enum's storage to one byte, so changing its underlying type fails here.
    EXPECT_EQ (1u, sizeof (LimitReference));

    LSkinDescriptor skin ("s");
    EXPECT_TRUE (skin.FontName.IsEmpty());
    EXPECT_EQ (0.0f, skin.FontSize);
    // Starting at -1 keeps a style of 0 distinct from a style that was never given.
    EXPECT_EQ (-1, skin.FontStyle);
    EXPECT_FALSE (skin.FontInheritsFromParent);
    EXPECT_FALSE (skin.FontSizeIsRelative);
    EXPECT_EQ (nullptr, skin.LookList.Get());
}

TEST (SkinDescriptors, ConstructorsCheckSizesAndOffsets)
{
    // The image rectangle is 10 wide and 20 high, while the part below is told 5 by 5. The
    // mismatch is reported on stderr as an assertion, yet construction goes on, which is why the
    // sizes can be checked inside the lambda.
    BitmapReference image { "dir/a.png", 0, 0, 10, 20 };
    std::string written = KZTest::CapturedStderrOf ([&] {
        LVisualPartDescriptor part ("p", image, 5, 5, ResizeType::Tile, nullptr, 1.0f, BitmapReference());
        EXPECT_EQ (10, part.Width); // the image rectangle wins
        EXPECT_EQ (20, part.Height);
    });
    EXPECT_TRUE (KZTest::IsAssertionFrom (written, "VisualPartDescriptor.cpp")) << written;

    DockedPartOffsets offsets;
    // 16 is the first value above 15, which has all four low bits set; the constructor reports it
    // as an assertion.
    offsets.OffsetFlags = 16;
    written = KZTest::CapturedStderrOf ([&] { LDockedPart docked (nullptr, offsets); });
    EXPECT_TRUE (KZTest::IsAssertionFrom (written, "DockedPart.cpp")) << written;
}

TEST (SkinValueKinds, AttributesReadAsTheirKinds)
{
    const struct
    {
        const char* attributes;
        // Both flags default to true, so a false here proves that the attribute was read and
        // turned the flag off, not that it was skipped. The match is case-sensitive: "true" and
        // "TRUE" both count as false.
        bool visible;
        bool clip;
        // Reading stops at the first character that does not fit. 0x1F is 16 + 15 = 31; 0x12345
        // uses only 1234, which is 4096 + 512 + 48 + 4 = 4660; "12abc" stops at the a. A leading
        // blank and a sign are accepted.
        int layoutOrder;
    } cases[] = {
        { "IsVisible=\"true\" ClipToParent=\"true\"", false, false, 0 }, // only "True" is true
        { "IsVisible=\"True\" ClipToParent=\"TRUE\"", true, false, 0 },
        { "LayoutOrder=\"0x1F\"", true, true, 31 },
        { "LayoutOrder=\"0x12345\"", true, true, 4660 }, // four hex digits at most
        { "LayoutOrder=\"0X1F\"", true, true, 0 },       // no prefix and no decimal digits
        { "LayoutOrder=\"12abc\"", true, true, 12 },
        { "LayoutOrder=\" -7\"", true, true, -7 },
    };
    for (const auto& c : cases)
    {
        RCPtr<LLayoutDescriptor> layout = ParsedLayout (c.attributes);
        // Ends the whole test at the first row without a layout, since the checks below
        // dereference it; the streamed attributes tell which row it was.
        ASSERT_NE (nullptr, layout.Get()) << c.attributes;
        EXPECT_EQ (c.visible, layout->IsVisible) << c.attributes;
        EXPECT_EQ (c.clip, layout->ClipToParent) << c.attributes;
        EXPECT_EQ (c.layoutOrder, layout->LayoutOrder) << c.attributes;
    }
}

TEST (SkinValueKinds, ReferencesAndLimits)
{
    // The same word can be a keyword in one attribute and a control's name in another. "Self" is a
    // keyword for sizes and limits but a name for positions, and "Children" as a limit is just a
    // name. A name also fills the matching Control string, which the checks below read next to the
    // reference.
    RCPtr<LLayoutDescriptor> layout = ParsedLayout (
        "XPositionToControl=\"Screen\" YPositionToControl=\"Self\" XSizeToControl=\"Self\" YSizeToControl=\"label\" "
        "XMinSizeToControl=\"Children\" YMaxSizeToControl=\"Self\" XPositionAbs=\"12.9\" XSizeRel=\"0.25\" "
        "TextOverflowXType=\"Wrap\" TextOverflowYType=\"Wrap\" Z_Order=\"3\" TabStop=\"-1\"");
    ASSERT_NE (nullptr, layout.Get());
    EXPECT_EQ (LayoutReference::Parent, layout->XPositionReference);
    EXPECT_EQ (LayoutReference::PositionControl, layout->YPositionReference); // "Self" names a sibling here
    EXPECT_EQ ("Self", layout->YPositionControl);
    EXPECT_EQ (LayoutReference::Self, layout->XSizeReference);
    EXPECT_EQ (LayoutReference::SizeControl, layout->YSizeReference);
    EXPECT_EQ ("label", layout->YSizeControl);
    EXPECT_EQ (LimitReference::Control, layout->XMinSizeReference);
    EXPECT_EQ ("Children", layout->XMinSizeControl);
    EXPECT_EQ (LimitReference::Self, layout->YMaxSizeReference);
    // The text is cut at the point, so 12.9 gives 12 and is not rounded to 13, while the relative
    // size below keeps its fraction.
    EXPECT_EQ (12.0, layout->XPositionAbs); // a decimal
    EXPECT_EQ (0.25f, layout->XSizeRel);
    EXPECT_EQ (TextOverflow::Wrap, layout->TextOverflowX);
    EXPECT_EQ (TextOverflow::Clip, layout->TextOverflowY); // no wrapping vertically
    EXPECT_EQ (3, layout->Z_Order);
    EXPECT_EQ (-1, layout->TabStop);
}

TEST (SkinValueKinds, ColoursAndFonts)
{
    const struct
    {
        const char* color;
        // Alpha sits in the top byte. The number of digits decides which bytes are filled: eight
        // give alpha, red, green and blue, six leave alpha at 0, and two set alpha alone, so FF
        // becomes 0xFF000000.
        std::uint32_t argb;
    } colours[] = {
        { "FF0000", 0x00FF0000u },     // red, transparent
        { "0xFFFF0000", 0xFFFF0000u }, // opaque red
        { "0xFFF", 0x00000000u },      // three digits: nothing
        { "FF", 0xFF000000u },         // alpha only
    };
    for (const auto& c : colours)
    {
        // A new factory for each row, so that a "C" from an earlier row cannot answer the lookup.
        LControlFactory factory ("KZTest");
        const std::string text = std::string ("<R><Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"") + c.color
                                 + "\"/></Colorizers></R>";
        ASSERT_EQ (0, LoadSkin (factory, text));
        RCPtr<LColorizer> colorizer = factory.FindColorizer ("C");
        ASSERT_NE (nullptr, colorizer.Get()) << c.color;
        EXPECT_EQ (c.argb, colorizer->Color.GetARGB()) << c.color;
        EXPECT_EQ (ColorizerType::Color, colorizer->ColorType);
    }

    LControlFactory factory ("KZTest");
    // An ASSERT inside the lambda leaves only the lambda, not the test. The null checks after it
    // are therefore still needed before the child is used.
    KZTest::CapturedStderrOf ([&] {
        ASSERT_EQ (0, LoadSkin (factory, SkinWithChild ("FontSizeIsRelative=\"True\" FontStyle=\"0x3\"",
                                                        "<Skin Name=\"cs\"/>")));
    });
    RCPtr<LControlDescriptor> child = ChildOf (factory);
    ASSERT_NE (nullptr, child.Get());
    ASSERT_NE (nullptr, child->Skin.Get());
    // The attribute said True, but the flag is dropped because FontSize stayed at 0.
    EXPECT_FALSE (child->Skin->FontSizeIsRelative); // relative to nothing without a size
    EXPECT_EQ (0.0f, child->Skin->FontSize);
    EXPECT_EQ (3, child->Skin->FontStyle);
    // The name comes from the nested Skin element and the style from the SubControl's own
    // attribute; both end up in one descriptor.
    EXPECT_EQ ("cs", child->Skin->Name);
}

TEST (SkinStructure, ChildrenSortByLayoutOrderRootsKeepDocumentOrder)
{
    // The top-level controls have the orders 5, none and 1, so sorting them would give "top", "a",
    // "z". Inside "top" the highest order comes first in the text, so document order would fail
    // there.
    const std::string text = "<R><Skins><Skin Name=\"S\">"
                             "<SubControl Class=\"P\" Name=\"z\" LayoutOrder=\"5\"/>"
                             "<SubControl Class=\"P\" Name=\"top\">"
                             "<SubControl Class=\"L\" Name=\"two\" LayoutOrder=\"2\"/>"
                             "<SubControl Class=\"L\" Name=\"oneA\" LayoutOrder=\"1\"/>"
                             "<SubControl Class=\"L\" Name=\"oneB\" LayoutOrder=\"1\"/>"
                             "</SubControl>"
                             "<SubControl Class=\"P\" Name=\"a\" LayoutOrder=\"1\"/>"
                             "</Skin></Skins></R>";
    LControlFactory factory ("KZTest");
    KZTest::CapturedStderrOf ([&] { ASSERT_EQ (0, LoadSkin (factory, text)); });

    RCPtr<LControlDescriptor> root = factory.GetSkinRoot (0);
    ASSERT_NE (nullptr, root.Get());
    // The root stands for the skin itself and holds its top-level controls in the order they were
    // written.
    ASSERT_EQ (3u, root->Children.GetCount());
    EXPECT_EQ ("z", root->Children.GetAt (0)->Name);
    EXPECT_EQ ("top", root->Children.GetAt (1)->Name);
    EXPECT_EQ ("a", root->Children.GetAt (2)->Name);

    RCPtr<LControlDescriptor> top = root->Children.GetAt (1);
    ASSERT_EQ (3u, top->Children.GetCount());
    // "oneA" and "oneB" share order 1 and keep their document order, so the sort has to be stable.
    EXPECT_EQ ("oneA", top->Children.GetAt (0)->Name);
    EXPECT_EQ ("oneB", top->Children.GetAt (1)->Name);
    EXPECT_EQ ("two", top->Children.GetAt (2)->Name);
    // Parents lead from a child to "top", then to the skin's root, whose own parent is null; a
    // walk upwards ends there.
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ (top.Get(), top->Children.GetAt (i)->Parent);
    EXPECT_EQ (root.Get(), top->Parent);
    EXPECT_EQ (nullptr, root->Parent);
}

TEST (SkinStructure, FirstDefinitionsOfLooksAndLookListsStand)
{
    // The list is defined with two slots and one entry. The control then names the same list with
    // NumLooks 5 and an entry for "M" at index 1. "M" is a defined look, so a slot 1 that stays
    // empty shows that the entry was not read, rather than that its look was missing.
    const std::string text = "<R><Skins>"
                             "<Colorizers><Colorizer Name=\"C\" ColorType=\"Color\" Color=\"0xFF000000\"/></Colorizers>"
                             "<Parts><Part Name=\"P\" Width=\"1\" Height=\"1\" ResizeType=\"Tile\" ColorizerName=\"C\"/></Parts>"
                             "<Looks><Look Name=\"L\"/><Look Name=\"L\"><ClientPart Name=\"P\" OffsetLeft=\"0\" "
                             "OffsetTop=\"0\" OffsetRight=\"0\" OffsetBottom=\"0\"/></Look><Look Name=\"M\"/></Looks>"
                             "<LookLists><LookList Name=\"List\" NumLooks=\"2\"><Look Name=\"L\" Index=\"0\"/></LookList></LookLists>"
                             "<Skin Name=\"S\"><SubControl Class=\"P\" Name=\"top\"><Skin Name=\"t\"/>"
                             "<LookList Name=\"List\" NumLooks=\"5\"><Look Name=\"M\" Index=\"1\"/></LookList>"
                             "</SubControl></Skin></Skins></R>";
    LControlFactory factory ("KZTest");
    KZTest::CapturedStderrOf ([&] { ASSERT_EQ (0, LoadSkin (factory, text)); });

    RCPtr<LLookDescriptor> look = factory.FindLook ("L");
    ASSERT_NE (nullptr, look.Get());
    EXPECT_EQ (nullptr, look->ClientPart.Get()); // the second "L" got the part, but nothing reaches it

    RCPtr<LLookList> list = factory.FindLookList ("List");
    ASSERT_NE (nullptr, list.Get());
    // The count comes from NumLooks of the first definition, not from the number of entries, so a
    // slot without an entry exists and holds null.
    ASSERT_EQ (2u, list->GetCount());
    EXPECT_EQ (look.Get(), list->GetAt (0).Get());
    EXPECT_EQ (nullptr, list->GetAt (1).Get()); // the binding element's entries are ignored

    RCPtr<LControlDescriptor> top = factory.FindControlDescriptor ("top");
    ASSERT_NE (nullptr, top.Get());
    // The control points to the very list the factory holds, not to a copy.
    EXPECT_EQ (list.Get(), top->Skin->LookList.Get());
}

TEST (SkinLoading, FixtureSkinWithPartsLooksFontsAndSkins)
{
    LControlFactory factory ("KZTest");
    const std::string dir = ControlsFixture ("en");
    ASSERT_EQ (0, factory.LoadResources (dir.c_str(), 9)) << factory.GetLastErrorText().GetCString();
    // The directory went in without a closing slash; the base gets one, and the image paths below
    // start with it.
    EXPECT_EQ (dir + "/", factory.GetResourceBase().GetCString());
    ASSERT_EQ (2, factory.GetSkinCount());
    EXPECT_EQ (0, factory.GetCurrentSkinIndex());

    // Images go by lower-case name; masks as written.
    RCPtr<LVisualPartDescriptor> knob = factory.FindPart ("KnobFace");
    ASSERT_NE (nullptr, knob.Get());
    EXPECT_EQ (dir + "/knob.png", knob->Image.Path.GetCString());
    EXPECT_EQ (48, knob->Image.Y);
    EXPECT_EQ (48, knob->Image.Width);
    EXPECT_EQ (dir + "/Mask.PNG", knob->Mask.Path.GetCString());
    EXPECT_EQ (ResizeType::Center, knob->ResizeType);
    EXPECT_EQ (0.5f, knob->ColorizerAlphaMod);
    // Compares pointers: a part refers to the factory's own colorizer object.
    EXPECT_EQ (factory.FindColorizer ("Accent").Get(), knob->Colorizer.Get());

    RCPtr<LColorizer> fade = factory.FindColorizer ("Fade");
    ASSERT_NE (nullptr, fade.Get());
    EXPECT_EQ (ColorizerType::LinearGradient, fade->ColorType);
    EXPECT_EQ (0xFFFFFFFFu, fade->GradientEndColor.GetARGB());
    EXPECT_EQ (0.5f, fade->GradientEndY);

    RCPtr<LLookDescriptor> look = factory.FindLook ("Knob");
    ASSERT_NE (nullptr, look.Get());
    ASSERT_NE (nullptr, look->ClientPart.Get());
    EXPECT_EQ (knob.Get(), look->ClientPart->Part.Get());
    // 15 is 1 + 2 + 4 + 8, just below the 16 that ConstructorsCheckSizesAndOffsets sees reported.
    EXPECT_EQ (15, look->ClientPart->OffsetFlags);
    EXPECT_EQ (4, look->ClientPart->OffsetBottom);
    EXPECT_TRUE (look->HasTextProperties);
    EXPECT_EQ (-4, look->TextRightAbs);
    EXPECT_EQ (factory.FindPart ("Fill").Get(), look->TextForegroundPart.Get());
    ASSERT_EQ (1u, look->NonClientParts.GetCount());
    EXPECT_EQ (3, look->NonClientParts.GetAt (0)->OffsetFlags);
    EXPECT_TRUE (look->NonClientParts.GetAt (0)->HasHeight);
    EXPECT_FALSE (look->NonClientParts.GetAt (0)->HasWidth);

    // The skin font, translated for the loaded language; controls' fonts too.
    StringT fontName;
    // The outputs start at values other than the expected ones, so a match shows that the call
    // wrote them. It returns 0 here and 1 when there is no font to report, as
    // SkinFontWithoutSettingsLeavesOutputsAlone checks.
    float fontSize = 0.0f;
    std::int32_t fontStyle = 0;
    EXPECT_EQ (0, factory.GetSkinFont (fontName, fontSize, fontStyle));
    EXPECT_EQ ("DejaVu Sans", fontName);
    EXPECT_EQ (12.0f, fontSize);
    EXPECT_EQ (1, fontStyle);
    RCPtr<LControlDescriptor> main = factory.FindControlDescriptor ("mainControl");
    ASSERT_NE (nullptr, main.Get());
    EXPECT_EQ ("DejaVu Sans", main->Children.GetAt (0)->Skin->FontName);
    EXPECT_EQ (factory.FindLookList ("KnobLooks").Get(), main->Skin->LookList.Get());
    StringT value;
    ASSERT_NE (nullptr, main->CreateParams.Get());
    EXPECT_TRUE (main->CreateParams->GetString ("INITIAL_VALUE", value));
    EXPECT_EQ ("0.5", value);

    // Of two top-level controls of one name the later counts, in the current skin only.
    RCPtr<LControlDescriptor> dialog = factory.FindControlDescriptor ("dialog");
    ASSERT_NE (nullptr, dialog.Get());
    // The decoration text serves only as a mark to tell the two "dialog" controls apart.
    EXPECT_EQ ("second", dialog->Layout->TextDecoration);
    EXPECT_EQ (nullptr, factory.FindControlDescriptor ("largeOnly").Get());
    // Lookups by control name follow the current skin, so after the switch "largeOnly" appears and
    // "dialog" is gone. Code that holds names across a switch has to look them up again.
    factory.SetCurrentSkinIndex (1);
    EXPECT_NE (nullptr, factory.FindControlDescriptor ("largeOnly").Get());
    EXPECT_EQ (nullptr, factory.FindControlDescriptor ("dialog").Get());
}

TEST (SkinLookups, CloneSharesAllButNameAndLayout)
{
    LControlFactory factory ("KZTest");
    ASSERT_EQ (0, factory.LoadResources (ControlsFixture ("en").c_str(), 9));
    RCPtr<LControlDescriptor> main = factory.FindControlDescriptor ("mainControl");
    ASSERT_NE (nullptr, main.Get());
    RCPtr<LLayoutDescriptor> layout (new LLayoutDescriptor);
    RCPtr<LControlDescriptor> clone = factory.CloneDescriptor (main, layout, "item3");
    ASSERT_NE (nullptr, clone.Get());
    EXPECT_EQ ("item3", clone->Name);
    EXPECT_EQ (main->Class, clone->Class);
    EXPECT_EQ (main->Parent, clone->Parent);
    EXPECT_EQ (layout.Get(), clone->Layout.Get());
    // These are the same objects, so a change to the skin, the parameters or a child made through
    // the clone also shows in the original. Only the name and the layout can be changed
    // independently.
    EXPECT_EQ (main->Skin.Get(), clone->Skin.Get());
    EXPECT_EQ (main->CreateParams.Get(), clone->CreateParams.Get());
    ASSERT_EQ (main->Children.GetCount(), clone->Children.GetCount());
    EXPECT_EQ (main->Children.GetAt (0).Get(), clone->Children.GetAt (0).Get());
    // The clone has the original's parent, yet looking up the old name still finds the original.
    EXPECT_EQ (main.Get(), factory.FindControlDescriptor ("mainControl").Get()); // joins no list
}

TEST (SkinLookups, SkinFontWithoutSettingsLeavesOutputsAlone)
{
    LControlFactory factory ("KZTest");
    // A lone FontSize of 0.5 does not count as a font setting: the call returns 1 and writes none
    // of its outputs.
    ASSERT_EQ (0, LoadSkin (factory, "<R><Skins><Skin Name=\"S\" FontSize=\"0.5\"/></Skins></R>"));
    StringT name ("keep");
    float size = 7.0f;
    std::int32_t style = 2;
    EXPECT_EQ (1, factory.GetSkinFont (name, size, style));
    EXPECT_EQ ("keep", name);
    EXPECT_EQ (7.0f, size);
    EXPECT_EQ (2, style);
}

TEST (SkinParseErrors, BadSubControlEndsTheParseKeepingWhatCameBefore)
{
    // The middle control has no Class, which is the error; its neighbours show where parsing
    // stopped.
    const std::string text = "<R><Skins><Skin Name=\"S\">"
                             "<SubControl Class=\"P\" Name=\"before\"/>"
                             "<SubControl Name=\"noClass\"/>"
                             "<SubControl Class=\"P\" Name=\"after\"/>"
                             "</Skin></Skins></R>";
    LControlFactory factory ("KZTest");
    KZTest::CapturedStderrOf ([&] { EXPECT_EQ (static_cast<KZRESULT> (0x80000008u), LoadSkin (factory, text)); });
    // A failed load does not empty the factory: controls read before the error can still be found,
    // so callers must go by the result code.
    EXPECT_NE (nullptr, factory.FindControlDescriptor ("before").Get());
    EXPECT_EQ (nullptr, factory.FindControlDescriptor ("noClass").Get());
    EXPECT_EQ (nullptr, factory.FindControlDescriptor ("after").Get());
    // A find result of 0 means that the message starts with this text; what follows it is left
    // open.
    EXPECT_EQ (0u, std::string (factory.GetLastErrorText().GetCString()).find ("Runtime Error : Bad Subcontrol Element : "))
        << factory.GetLastErrorText().GetCString();
    EXPECT_EQ (1, factory.GetLastErrorLine());
}

TEST (SkinParseErrors, MalformedXmlKeepsTheParsersMessageAndLine)
{
    LControlFactory factory ("KZTest");
    const std::string text = "<R>\n<Skins>\n<Skin Name=\"S\">\n<SubControl Class=\"P\" Name=\"kept\"/>\n</Skins>\n</R>";
    // The result code is the same as for a bad SubControl, so only the text and the line tell the
    // two failures apart.
    KZTest::CapturedStderrOf ([&] { EXPECT_EQ (static_cast<KZRESULT> (0x80000008u), LoadSkin (factory, text)); });
    EXPECT_EQ ("mismatched tag", factory.GetLastErrorText());
    EXPECT_EQ (5, factory.GetLastErrorLine());
    // "kept" is reachable although its Skin element was never closed.
    EXPECT_NE (nullptr, factory.FindControlDescriptor ("kept").Get());
}

} // namespace

} // namespace skin_parser_test
