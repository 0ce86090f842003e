/*
 * Loads string tables and small skins into a control factory and checks which texts come out.
 * Texts arrive from fixture directories or from XML written in the test, pass through the
 * factory's choice of language, and are read back with TextOf from the application's, the
 * framework's or a named table. Most cases build a fresh factory, because a load leaves its
 * language, application name and tables behind in it. Cases that expect a complaint run the load
 * inside a capture of stderr or of the exception text. LStringTable is also tested on its own,
 * without a factory.
 */
#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"

#include "ControlsTestHelpers.h"
#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace string_table_test
{

using namespace KZ;
using KZTest::ControlsFixture;
using KZTest::LoadStrings;
using KZTest::TextOf;

namespace
{

// One table "|KZTest" with one string whose Locale elements are given.
std::string StringsWith (const std::string& locales, const std::string& tableId = "|KZTest", const std::string& id = "TITLE")
{
    return "<StringTables><StringTable ID=\"" + tableId + "\"><String ID=\"" + id + "\">" + locales
           + "</String></StringTable></StringTables>";
}

// The smallest framework file that satisfies an English load. Tests about application texts pass
// it so that the framework's side does not trigger a fallback of its own.
const std::string kEnglishFramework = "<F><StringTable ID=\"Framework\"><String ID=\"CANCEL\">"
                                      "<Locale LCID=\"9\">Cancel</Locale></String></StringTable></F>";

TEST (StringTableLoading, EnglishFilesServeARegionalEnglishRequest)
{
    LControlFactory factory ("KZTest");
    // 1033 is US English. Its low ten bits are the primary language, 1033 - 1024 = 9, and that is
    // the code the fixture's texts are reached under.
    ASSERT_EQ (0, factory.LoadResources (ControlsFixture ("en").c_str(), 1033));
    EXPECT_EQ (9, factory.GetCurrentLCID());
    EXPECT_EQ ("Production Test", TextOf (factory.GetApplicationStringTable(), "TITLE"));
    EXPECT_EQ ("Cancel", TextOf (factory.GetFrameworkStringTable(), "CANCEL"));
}

// The primary language of the regional codes is 4 in both cases: 3076 is 3 * 1024 + 4 and 2052 is
// 2 * 1024 + 4. That alone would merge Traditional with Simplified, so Traditional regions have to
// go to 31748 instead.
TEST (StringTableLoading, ChineseFallsBackByRegion)
{
    const struct
    {
        int requested;
        int reached;
        const char* title;
        const char* cancel;
    } cases[] = {
        { 3076, 31748, "zh-Hant title", "zh-Hant cancel" }, // Traditional regions share the region-less texts
        { 2052, 4, "zh-Hans title", "zh-Hans cancel" },     // others take their primary language
        { 31748, 31748, "zh-Hant title", "zh-Hant cancel" },
    };
    for (const auto& c : cases)
    {
        // A new factory for each case keeps the language and texts reached by the previous request
        // from hiding a failed load.
        LControlFactory factory ("KZTest");
        const std::string dir = ControlsFixture ("zh");
        ASSERT_EQ (0, factory.LoadStringTables ((dir + "/StringTables.xml").c_str(), (dir + "/FrameworkStrings.xml").c_str(),
                                                c.requested));
        // The code reported is the one whose texts were found, not the one requested.
        EXPECT_EQ (c.reached, factory.GetCurrentLCID()) << c.requested;
        EXPECT_EQ (c.title, TextOf (factory.GetApplicationStringTable(), "TITLE")) << c.requested;
        EXPECT_EQ (c.cancel, TextOf (factory.GetFrameworkStringTable(), "CANCEL")) << c.requested;
    }
}

TEST (StringTableLoading, FrameworkWithoutTheApplicationsLanguageFallsBackToEnglish)
{
    // 1031 is German. The application file has German texts and the framework file does not, so
    // the two tables end up in different languages after one load.
    LControlFactory factory ("KZTest");
    const std::string dir = ControlsFixture ("de");
    const std::string written = KZTest::CapturedStderrOf ([&] {
        // The fallback is no error: the load still returns 0 and the gap is only written to
        // stderr.
        EXPECT_EQ (0, factory.LoadStringTables ((dir + "/StringTables.xml").c_str(), (dir + "/FrameworkStrings.xml").c_str(),
                                                1031));
    });
    EXPECT_EQ ("Produktionstest", TextOf (factory.GetApplicationStringTable(), "TITLE"));
    EXPECT_EQ ("Cancel", TextOf (factory.GetFrameworkStringTable(), "CANCEL"));
    EXPECT_EQ (9, factory.GetCurrentLCID()); // the skin then takes the English font translations
    EXPECT_NE (std::string::npos, written.find ("no framework texts")) << written;
}

TEST (StringTableLoading, LocaleCodesAndJoinedTexts)
{
    {
        // 0x409 is 1033, so the application's hexadecimal and the framework's decimal code have to
        // match the same request.
        SCOPED_TRACE ("hexadecimal LCID");
        LControlFactory factory ("KZTest");
        ASSERT_EQ (0, LoadStrings (factory, StringsWith ("<Locale LCID=\"0x409\">US</Locale>"),
                                   StringsWith ("<Locale LCID=\"1033\">US framework</Locale>", "Framework", "CANCEL"), 1033));
        EXPECT_EQ (1033, factory.GetCurrentLCID());
        EXPECT_EQ ("US", TextOf (factory.GetApplicationStringTable(), "TITLE"));
        EXPECT_EQ ("US framework", TextOf (factory.GetFrameworkStringTable(), "CANCEL"));
    }
    {
        SCOPED_TRACE ("two texts of one string, lines kept, text after a nested element dropped");
        LControlFactory factory ("KZTest");
        // For language 9 the pieces are "one &", " two", a line break, "  three" and "kept". They
        // are joined in file order with nothing between them; the "x" of language 7 is skipped,
        // and "lost" falls away because it follows the nested element.
        const std::string locales = "<Locale LCID=\"9\">one &amp;</Locale><Locale LCID=\"7\">x</Locale>"
                                    "<Locale LCID=\"9\"> two\n  three</Locale><Locale LCID=\"9\">kept<b/>lost</Locale>";
        ASSERT_EQ (0, LoadStrings (factory, StringsWith (locales), kEnglishFramework, 9));
        EXPECT_EQ ("one & two\n  threekept", TextOf (factory.GetApplicationStringTable(), "TITLE"));
    }
    {
        SCOPED_TRACE ("one table and id in both files");
        LControlFactory factory ("KZTest");
        // Both files define "ID" in the table "Shared". Neither replaces the other: the
        // application's text comes first and the framework's is appended.
        const std::string both = StringsWith ("<Locale LCID=\"9\">[app]</Locale>", "Shared", "ID");
        const std::string framework = StringsWith ("<Locale LCID=\"9\">[framework]</Locale>", "Shared", "ID");
        ASSERT_EQ (0, LoadStrings (factory, both, framework, 9));
        EXPECT_EQ ("[app][framework]", TextOf (factory.GetStringTable ("Shared"), "ID"));
    }
    {
        SCOPED_TRACE ("a String without ID adds to the previous string");
        LControlFactory factory ("KZTest");
        // The second String has no ID, so its "b" goes to "A", the string before it, and gives
        // "ab".
        const std::string text = "<S><StringTable ID=\"T\"><String ID=\"A\"><Locale LCID=\"9\">a</Locale></String>"
                                 "<String><Locale LCID=\"9\">b</Locale></String></StringTable></S>";
        // The capture only keeps messages out of the test's output; its result is not looked at.
        KZTest::CapturedStderrOf ([&] { ASSERT_EQ (0, LoadStrings (factory, text, kEnglishFramework, 9)); });
        EXPECT_EQ ("ab", TextOf (factory.GetStringTable ("T"), "A"));
    }
}

TEST (StringTableEntries, ByPrefixAndInIdOrder)
{
    LStringTable table;
    table.SetString ("LABEL", "Label");
    table.SetString ("GHK.HELP", "F1");
    table.SetString ("GHK.EXIT", "Ctrl+Q");
    table.SetString ("XGHK", "not a prefix match");

    StringPairArray entries;
    // The leftover entry shows that the call replaces what is in the array. If it appended, the
    // count below would be 3.
    entries.Add (Pair<StringT, StringT> ("stale", "entry"));
    EXPECT_EQ (0, table.GetEntriesWithPrefix ("GHK", entries));
    ASSERT_EQ (2u, entries.GetCount());
    // HELP was set before EXIT, so this order comes from sorting by id, not from insertion. "XGHK"
    // contains the prefix but does not start with it.
    EXPECT_EQ ((Pair<StringT, StringT> ("GHK.EXIT", "Ctrl+Q")), entries.GetAt (0));
    EXPECT_EQ ((Pair<StringT, StringT> ("GHK.HELP", "F1")), entries.GetAt (1));

    EXPECT_EQ (0, table.GetEntries (entries));
    ASSERT_EQ (4u, entries.GetCount());
    // The same array is filled again, now with all four entries, and the two from the prefix query
    // are not kept in addition.
    const char* const order[] = { "GHK.EXIT", "GHK.HELP", "LABEL", "XGHK" };
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ (order[i], entries.GetAt (i).first.GetCString());

    StringT text ("unchanged");
    // A miss returns false and leaves the caller's string alone, so a default can be put there
    // beforehand.
    EXPECT_FALSE (table.GetString ("MISSING", text));
    EXPECT_EQ ("unchanged", text);
    EXPECT_TRUE (table.HasString ("LABEL"));
}

TEST (StringTableLookup, TableIdsOfControlsAndTheApplication)
{
    LControlFactory factory ("KZTest");
    ASSERT_EQ (0, factory.LoadResources (ControlsFixture ("en").c_str(), 9));

    // Without an owner: application name, "|", name; with one: the owner's class.
    EXPECT_EQ ("Main", TextOf (factory.GetControlStringTable ("mainControl"), "CAPTION"));
    EXPECT_EQ ("OK", TextOf (factory.GetControlStringTableOfClass ("Framework.Panel", "okButton"), "TEXT"));
    // "okButton" has a table only under the class of its owner, "Framework.Panel". Without an
    // owner, or with another class, the result is null rather than an empty table.
    EXPECT_EQ (nullptr, factory.GetControlStringTable ("okButton").Get());
    EXPECT_EQ (nullptr, factory.GetControlStringTableOfClass ("Framework.Dialog", "okButton").Get());

    // Each result is a copy: changing it leaves the store alone.
    RCPtr<LStringTable> copy = factory.GetControlStringTable ("mainControl");
    // The text is changed in the returned table only; a second lookup of the same control still
    // has to give "Main".
    copy->SetString ("CAPTION", "changed");
    EXPECT_EQ ("Main", TextOf (factory.GetControlStringTable ("mainControl"), "CAPTION"));
}

TEST (StringTableLookup, AnApplicationElementRenamesTheApplication)
{
    LControlFactory factory ("KZTest");
    // The factory is built as "KZTest", but the Application element takes over. The table is
    // therefore looked up as "|Other", which is the id used here.
    const std::string strings = "<S><Application Name=\"Other\"/><StringTable ID=\"|Other\"><String ID=\"TITLE\">"
                                "<Locale LCID=\"9\">Other title</Locale></String></StringTable></S>";
    ASSERT_EQ (0, LoadStrings (factory, strings, kEnglishFramework, 9));
    EXPECT_EQ ("Other", factory.GetApplicationName());
    EXPECT_EQ ("Other title", TextOf (factory.GetApplicationStringTable(), "TITLE"));

    // In a skin file the same element names the root of the skin: its Name is the application's
    // "Other", not the skin's "S", and its Class is "Application".
    LControlFactory skinned ("KZTest");
    ASSERT_EQ (0, KZTest::LoadSkin (skinned, "<R><Application Name=\"Other\"/><Skins><Skin Name=\"S\"/></Skins></R>"));
    ASSERT_EQ (1, skinned.GetSkinCount());
    EXPECT_EQ ("Other", skinned.GetSkinRoot (0)->Name);
    EXPECT_EQ ("Application", skinned.GetSkinRoot (0)->Class);
}

TEST (StringTableLoading, ContainerNamesAreRefusedBeforeAnythingLoads)
{
    LControlFactory factory ("KZTest");
    // Here even the directory is a container name, so the load throws instead of returning an
    // error code.
    EXPECT_NE (std::string::npos, KZTest::ExceptionTextOf ([&] { factory.LoadResources ("::", 9); }).find ("Bad Resource Path"));

    // The application's file is a good one and only the framework's name is refused. The
    // application table must still be null afterwards, which shows that both names are checked
    // before the first file is read.
    const std::string en = ControlsFixture ("en");
    const std::string text = KZTest::ExceptionTextOf (
        [&] { factory.LoadStringTables ((en + "/StringTables.xml").c_str(), "::FRAMEWORK_STRINGS", 9); });
    EXPECT_EQ (0u, text.find ("Runtime Error : Bad Resource Path : ")) << text;
    EXPECT_EQ (nullptr, factory.GetApplicationStringTable().Get());
    EXPECT_NE (std::string::npos, KZTest::ExceptionTextOf ([&] { factory.LoadSkins ("::APP_SKINS"); }).find ("Bad Resource Path"));
    // A refused skin file leaves no half-loaded skin behind.
    EXPECT_EQ (0, factory.GetSkinCount());
}

TEST (StringTableLoading, OutOfPlaceElementsAreReportedAndIgnored)
{
    LControlFactory factory ("KZTest");
    // Two faults in one text: a String ahead of any table, and a Locale without a code. The good
    // Locale after the second one must still be taken.
    const std::string text = "<S><String ID=\"EARLY\"><Locale LCID=\"9\">early</Locale></String>"
                             "<StringTable ID=\"T\"><String ID=\"A\"><Locale>no code</Locale>"
                             "<Locale LCID=\"9\">a</Locale></String></StringTable></S>";
    // Misplaced elements do not fail the load, which returns 0; they show up only in the messages
    // on stderr.
    const std::string written = KZTest::CapturedStderrOf ([&] { EXPECT_EQ (0, LoadStrings (factory, text, kEnglishFramework, 9)); });
    EXPECT_NE (std::string::npos, written.find ("String outside a StringTable")) << written;
    EXPECT_NE (std::string::npos, written.find ("Locale without LCID")) << written;
    EXPECT_EQ (nullptr, factory.GetStringTable ("").Get());
    EXPECT_EQ ("a", TextOf (factory.GetStringTable ("T"), "A"));
    // TextOf gives "(absent)" for an id the table lacks. The early string must not drift into the
    // table that opens after it.
    EXPECT_EQ ("(absent)", TextOf (factory.GetStringTable ("T"), "EARLY"));
}

} // namespace

} // namespace string_table_test
