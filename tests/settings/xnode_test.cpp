/*
 * Checks the settings tree from five sides: the example fixture, reading text, writing text,
 * saving to disk and changing nodes in memory. Most tests build a tree with path calls or parse
 * one, change or write it, and compare the result with an exact string, so a change in tabs,
 * attribute order or number format shows up as a failure. Reader and writer are often joined in a
 * round trip, where the second text must equal the first. Trees are held by Tree handles, while
 * nodes reached through them are plain pointers that stay valid only as long as a container or a
 * handle keeps them.
 */
#include "Settings/XNode.h"

#include "CoreTestHelpers.h"
#include "SettingsTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// The example tree, built with the setters in the order of the fixture.
Tree BuildExampleTree()
{
    Tree root (new XNode (nullptr, XNode::kDict));
    root->FindOrCreatePath ("Name")->SetString ("x&y");
    root->FindOrCreatePath ("Sub.N")->SetInteger (5);
    root->FindOrCreatePath ("Sub.R")->SetReal (0.5);
    XNode* list = root->FindOrCreatePath ("L");
    // A created leaf has no type yet. It becomes an array before it gets its item, because value
    // nodes such as strings refuse children.
    list->SetType (XNode::kArray);
    // The item is not deleted here: once added, it lives as long as something holds it, and the
    // list does.
    XNode* item = XNode::NewString ("a");
    list->AddChild (item);
    root->FindOrCreatePath ("E")->SetType (XNode::kDict);
    root->FindOrCreatePath ("T")->SetBool (true);
    return root;
}

// Reads the file afresh on each call. If it cannot be read the result is empty, which the first
// test below rules out explicitly.
std::string Fixture()
{
    return ReadFileBytes (FixturePath ("settings_example.plist"));
}

} // namespace

//==============================================================================
// The example property list

TEST (XNodeExample, BuiltTreeSavesToTheFixtureBytes)
{
    const std::string fixture = Fixture();
    // Tells an unreadable fixture apart from a difference in the written bytes.
    ASSERT_FALSE (fixture.empty());
    Tree root = BuildExampleTree();
    EXPECT_EQ (DocumentText (root.get()), fixture);
}

// Loads the fixture, checks each kind of value by path, and saves without any change. Since the
// bytes must come back the same, this ties the reader's and the writer's idea of the format
// together.
TEST (XNodeExample, LoadThenSaveIsTheIdentity)
{
    TempDir dir;
    Tree root (XNode::LoadFile (FixturePath ("settings_example.plist").c_str()));
    ASSERT_NE (root, nullptr);
    // Building nodes while loading must not count as a change: a freshly loaded tree starts clean,
    // and only later edits mark it.
    EXPECT_FALSE (root->IsDirty());

    EXPECT_STREQ (root->FindPath ("Name")->GetText(), "x&y");
    EXPECT_EQ (root->FindPath ("Sub.N")->GetInteger(), 5);
    EXPECT_FLOAT_EQ (root->FindPath ("Sub.R")->GetReal(), 0.5f);
    EXPECT_STREQ (root->FindPath ("L[0]")->GetText(), "a");
    EXPECT_EQ (root->FindPath ("E")->GetType(), XNode::kDict);
    EXPECT_TRUE (root->FindPath ("T")->GetBool());

    const std::string path = dir.File ("copy.plist");
    // Options of 0 still give the complete document. The fixture equals DocumentText of the built
    // tree, so SaveFile has to add the header and the closing line by itself.
    ASSERT_EQ (XNode::SaveFile (root.get(), path.c_str(), 0), 0);
    EXPECT_EQ (ReadFileBytes (path), Fixture());
}

TEST (XNodeExample, PathsMatchKeysWithoutRegardToCaseFirstMatchWins)
{
    // Two keys that differ only in case stay separate members. A lookup takes the first in
    // document order, so it finds 3 and not 4, and the key keeps the spelling it was read with.
    Tree root = ParseTree ("<dict><key>CurrentSkinIndex</key><integer>3</integer>"
                           "<key>currentskinindex</key><integer>4</integer></dict>");
    ASSERT_NE (root, nullptr);
    XNode* found = root->FindPath ("CURRENTSKININDEX");
    ASSERT_NE (found, nullptr);
    EXPECT_STREQ (found->GetKey(), "CurrentSkinIndex");
    EXPECT_EQ (found->GetInteger(), 3);
    EXPECT_EQ (root->FindChild ("currentSKINindex"), found);
    // The whole key has to match: neither a longer name nor a mere beginning of the key finds the
    // member.
    EXPECT_EQ (root->FindPath ("CurrentSkinIndexX"), nullptr);
    EXPECT_EQ (root->FindPath ("CurrentSkin"), nullptr);
}

TEST (XNodeExample, CreatedPathOfNamesMakesDictsAndATypelessLeaf)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    // Names on the way become dicts, because they have to hold the next name. The last one stays
    // typeless until a setter gives it a type.
    XNode* b = root->FindPath ("a.b", XNode::kPathCreate);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->GetType(), XNode::kNone);
    EXPECT_STREQ (b->GetKey(), "b");
    EXPECT_EQ (root->FindPath ("a")->GetType(), XNode::kDict);
    // The typeless b writes nothing, but it still counts as a child of a. That is why a is written
    // with an opening and a closing tag on separate lines and not as an empty dict element.
    EXPECT_EQ (DocumentText (root.get()), Document ("<dict>\n\t<key>a</key><dict>\n\t</dict>\n</dict>\n"));
}

TEST (XNodeExample, CreatedArrayPathMakesEmptyDictItems)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    // Index 2 needs three items, so 0 and 1 are filled with empty dicts as well. SetArrayItem
    // behaves differently: it leaves null gaps below the index it sets.
    XNode* third = root->FindPath ("list[2]", XNode::kPathCreate);
    XNode* list = root->FindPath ("list");
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->GetType(), XNode::kArray);
    ASSERT_EQ (list->GetChildCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (list->GetChild (i)->GetType(), XNode::kDict);
        EXPECT_EQ (list->GetChild (i)->GetChildCount(), 0u);
    }
    EXPECT_EQ (third, list->GetChild (2));

    // A lookup without the create option past the end must give null and not grow the list.
    // Comparing the text before and after also catches side effects elsewhere in the tree.
    const std::string before = DocumentText (root.get());
    EXPECT_EQ (root->FindPath ("list[9]"), nullptr);
    EXPECT_EQ (list->GetChildCount(), 3u);
    EXPECT_EQ (DocumentText (root.get()), before);

    // Items and names combine: 'm[1].x' is member x of the second item.
    XNode* x = root->FindPath ("m[1].x", XNode::kPathCreate);
    ASSERT_NE (x, nullptr);
    EXPECT_EQ (root->FindPath ("m")->GetChild (1)->FindChild ("x"), x);
    // The dot after a closing bracket may be left out; both spellings lead to the same node.
    EXPECT_EQ (root->FindPath ("m[1]x"), x);
}

TEST (XNodeExample, RemovePathTakesTheNodeOut)
{
    Tree root = ParseTree ("<dict><key>a</key><dict><key>b</key><integer>1</integer><key>c</key><integer>2</integer></dict></dict>");
    ASSERT_NE (root, nullptr);
    // A removal returns null even when it succeeds, so success can be seen only by looking the
    // path up again. The sibling c and the container a stay, and the freshly parsed, clean root
    // becomes dirty.
    EXPECT_EQ (root->FindPath ("a.b", XNode::kPathRemove), nullptr);
    EXPECT_EQ (root->FindPath ("a.b"), nullptr);
    EXPECT_EQ (root->FindPath ("a.c")->GetInteger(), 2);
    EXPECT_TRUE (root->IsDirty());
}

//==============================================================================
// Reading

struct MalformedCase
{
    // The document to parse, passed with its exact length.
    const char* text;
    // The bare reason, which the test builds into both the stderr line and the text of the error
    // node.
    const char* message;
    int line;
};

// A refused document is reported in two forms: a line on stderr made of name, line number and
// reason, and a string node with the reason in quotes followed by the line. Both are compared in
// full, so the wording is part of what callers can rely on.
TEST (XNodeReader, MalformedDocumentsGiveNoTreeTheLineAndTheErrorText)
{
    const MalformedCase cases[] = {
        { "<dict><key>a</key><string>v</dict>", "mismatched tag", 1 },
        { "", "no element found", 1 },
        { "<dict>\n<key>a</key>\n<string>&bogus;</string></dict>", "undefined entity", 3 },
        { "<dict><key>a</key><integer>1</integer></dict><dict/>", "junk after document element", 1 },
        { "<dict>\n<key>a<</key></dict>", "not well-formed (invalid token)", 2 },
        { "<dict><key>a</key>", "no element found", 1 },
    };
    for (const MalformedCase& c : cases)
    {
        // The cases share the same checks, so a failure has to name the document it belongs to.
        SCOPED_TRACE (c.text);
        XNode errorNode;
        XNode* root = nullptr;
        // Only the parse runs while stderr is captured. The root is declared outside so that the
        // lambda can hand it to the checks below.
        const std::string written = CapturedStderrOf ([&] {
            root = XNode::Parse (c.text, std::strlen (c.text), "file.plist", &errorNode);
        });
        EXPECT_EQ (root, nullptr);
        // Deleting null does nothing. This matters only when the check above has failed and there
        // is a tree to free.
        delete root;
        EXPECT_EQ (written, "file.plist:" + std::to_string (c.line) + ": " + c.message + "\n");
        EXPECT_EQ (errorNode.GetType(), XNode::kString);
        EXPECT_EQ (std::string (errorNode.GetText()),
                   std::string ("XML Load Error \"") + c.message + "\" line " + std::to_string (c.line));
    }

    // Without a name the message names the error itself.
    const std::string written = CapturedStderrOf ([] { EXPECT_EQ (XNode::Parse ("<a>", 0, nullptr, nullptr), nullptr); });
    EXPECT_EQ (written, "XML Load Error:1: no element found\n");
}

TEST (XNodeReader, MissingFileGivesNullSilentlyEmptyFileFailsToParse)
{
    TempDir dir;
    // A file that does not exist is no error worth a message: the caller gets null and stderr
    // stays empty.
    std::string written = CapturedStderrOf ([&] { EXPECT_EQ (XNode::LoadFile (dir.File ("none").c_str()), nullptr); });
    EXPECT_EQ (written, "");

    const std::string empty = dir.File ("empty.plist");
    // An empty file does exist, so it reaches the parser and is reported under its path like any
    // malformed document.
    WriteFileBytes (empty, "");
    written = CapturedStderrOf ([&] { EXPECT_EQ (XNode::LoadFile (empty.c_str()), nullptr); });
    EXPECT_EQ (written, empty + ":1: no element found\n");
}

TEST (XNodeReader, TwoKeysBeforeAValueMakeOneMemberWithTheLastKey)
{
    // The second key replaces the first while no value has come yet. One value makes one member,
    // so the key a leaves no trace.
    Tree root = ParseTree ("<dict><key>a</key><key>b</key><string>v</string></dict>");
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->GetChildCount(), 1u);
    EXPECT_STREQ (root->GetChild (0)->GetKey(), "b");
    EXPECT_STREQ (root->GetChild (0)->GetText(), "v");
}

TEST (XNodeReader, RootValueElementsAndUnknownElements)
{
    // The plist element is only a wrapper: the root is the value inside it, whatever its type. The
    // bare integer below shows that the wrapper may also be missing.
    Tree text = ParseTree ("<plist><string>hello</string></plist>");
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (text->GetType(), XNode::kString);
    EXPECT_STREQ (text->GetText(), "hello");

    Tree bare = ParseTree ("<integer>42</integer>");
    ASSERT_NE (bare, nullptr);
    EXPECT_EQ (bare->GetInteger(), 42);

    Tree plain = ParseTree ("<dict><key>a</key><integer>1</integer><key>b</key><true/></dict>");
    // The unknown elements stand before the first key or after a finished value, so no key is
    // waiting for them and they are dropped together with their text. With a key in front they
    // would be kept, as the last test of this file shows.
    Tree noisy = ParseTree ("<dict><note>x</note><key>a</key><integer>1</integer><extra/><key>b</key><true/><other/></dict>");
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (noisy, nullptr);
    EXPECT_EQ (DocumentText (noisy.get()), DocumentText (plain.get()));
}

// A plist element inside the tree is a stray element like any other: what
// follows it stays in its container, and a save writes the same nesting back.
TEST (XNodeReader, APlistElementInsideTheTreeLeavesTheNestingAsItIs)
{
    const char* plain = "<plist><dict><key>S</key><dict><key>L</key><array><string>a</string><string>b</string></array>"
                        "<key>Made</key><integer>7</integer></dict><key>T</key><true/></dict></plist>";
    // The extra plist element stands empty at the front of the array in the first document,
    // self-closed between items and between members in the second, and around a member's value in
    // the third.
    const char* nested[] = {
        "<plist><dict><key>S</key><dict><key>L</key><array><plist></plist><string>a</string><string>b</string></array>"
        "<key>Made</key><integer>7</integer></dict><key>T</key><true/></dict></plist>",
        "<plist><dict><key>S</key><dict><key>L</key><array><string>a</string><plist/><string>b</string></array>"
        "<plist/><key>Made</key><integer>7</integer></dict><key>T</key><true/></dict></plist>",
        "<plist><dict><key>S</key><dict><key>L</key><array><string>a</string><string>b</string></array>"
        "<key>Made</key><plist><integer>7</integer></plist></dict><key>T</key><true/></dict></plist>",
    };
    Tree expected = ParseTree (plain);
    ASSERT_NE (expected, nullptr);
    for (const char* document : nested)
    {
        Tree root = ParseTree (document);
        ASSERT_NE (root, nullptr) << document;
        EXPECT_EQ (root->FindPath ("S.L")->GetChildCount(), 2u) << document;
        ASSERT_NE (root->FindPath ("S.Made"), nullptr) << document;
        EXPECT_EQ (root->FindPath ("S.Made")->GetInteger(), 7) << document;
        // If the end of the inner plist closed a level of the tree, the dict S would end too early
        // and Made would land in the root. So it must be found under S and must not be found here.
        EXPECT_EQ (root->FindPath ("Made"), nullptr) << document;
        EXPECT_EQ (DocumentText (root.get()), DocumentText (expected.get())) << document;
    }
}

// Integers follow the C prefixes, so 0x10 is 16 and 010 is 8. Values beyond 32 bits are held at
// the nearest limit, and text without a number gives 0.
TEST (XNodeReader, NumbersBooleansAndDataFromText)
{
    Tree root = ParseTree ("<dict>"
                           "<key>hex</key><integer>0x10</integer>"
                           "<key>octal</key><integer>010</integer>"
                           "<key>big</key><integer>99999999999</integer>"
                           "<key>small</key><integer>-99999999999</integer>"
                           "<key>junk</key><integer>abc</integer>"
                           "<key>real</key><real> 2.5</real>"
                           "<key>yes</key><boolean>x</boolean>"
                           "</dict>");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->FindPath ("hex")->GetInteger(), 16);
    EXPECT_EQ (root->FindPath ("octal")->GetInteger(), 8);
    EXPECT_EQ (root->FindPath ("big")->GetInteger(), INT32_MAX);
    EXPECT_EQ (root->FindPath ("small")->GetInteger(), INT32_MIN);
    EXPECT_EQ (root->FindPath ("junk")->GetInteger(), 0);
    EXPECT_FLOAT_EQ (root->FindPath ("real")->GetReal(), 2.5f);
    // The notation of the source is not kept: the hexadecimal 0x10 is saved as decimal 16.
    EXPECT_NE (DocumentText (root.get()).find ("<key>hex</key><integer>16</integer>"), std::string::npos);

    // A boolean is true when its text starts with true in any case, whatever follows, so TRUEly
    // counts and yes does not.
    XNode flag (nullptr, XNode::kBoolean);
    flag.SetValueFromText ("TRUEly");
    EXPECT_TRUE (flag.GetBool());
    flag.SetValueFromText ("yes");
    EXPECT_FALSE (flag.GetBool());

    // Unlike an integer element with junk text, which reads as 0 above, a real keeps the value it
    // already has when nothing can be scanned.
    XNode real (nullptr, XNode::kReal);
    real.SetReal (1.5);
    real.SetValueFromText ("none");
    EXPECT_FLOAT_EQ (real.GetReal(), 1.5f); // nothing scanned: the value stays
}

TEST (XNodeReader, TextInSeveralPiecesIsJoined)
{
    // Expat hands text around an entity or a character reference over in pieces.
    Tree root = ParseTree ("<dict><key>a&amp;b</key><string>x&amp;y&lt;z</string>"
                           "<key>n</key><integer>1&#50;3</integer>"
                           "<key>d</key><data>QU&#66;D\nRUY=</data>"
                           "<key>f</key><true/></dict>");
    ASSERT_NE (root, nullptr);
    XNode* member = root->FindChild ("a&b");
    ASSERT_NE (member, nullptr);
    EXPECT_STREQ (member->GetText(), "x&y<z");
    // The reference stands for the digit 2 and arrives as a piece of its own between 1 and 3.
    // Converting each piece by itself would give a wrong number, so the digits have to be joined
    // first to make 123.
    EXPECT_EQ (root->FindPath ("n")->GetInteger(), 123);
    // Data stays the text that was read, line break included. The node does not decode it.
    EXPECT_STREQ (root->FindPath ("d")->GetText(), "QUBD\nRUY=");

    // And it saves and reads back whole.
    Tree again = ParseTree (DocumentText (root.get()));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (DocumentText (again.get()), DocumentText (root.get()));
    EXPECT_NE (again->FindChild ("a&b"), nullptr);
}

TEST (XNodeReader, VisibleAndLockedAttributes)
{
    // Attribute names and the value true match in any case, but no other word sets a flag: yes
    // leaves it off just as no does.
    Tree root = ParseTree ("<dict><key>a</key><string VISIBLE=\"TRUE\" Locked=\"true\">v</string>"
                           "<key>b</key><integer visible=\"yes\" locked=\"no\">1</integer>"
                           "<key>c</key><dict locked=\"true\"/></dict>");
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (root->FindPath ("a")->HasFlag (XNode::kVisible));
    EXPECT_TRUE (root->FindPath ("a")->HasFlag (XNode::kLocked));
    EXPECT_EQ (root->FindPath ("b")->GetFlags() & (XNode::kVisible | XNode::kLocked), 0);
    // Flags come back in one fixed form, in lower case with visible before locked, and a flag that
    // is off is not written. An empty dict carries its attribute in the short element.
    EXPECT_EQ (DocumentText (root.get()),
               Document ("<dict>\n"
                         "\t<key>a</key><string visible=\"true\" locked=\"true\">v</string>\n"
                         "\t<key>b</key><integer>1</integer>\n"
                         "\t<key>c</key><dict locked=\"true\"/>\n"
                         "</dict>\n"));
}

// The dirty and volatile marks describe a tree in memory, so they can be written out for
// inspection but must not come back from a file. The visible flag belongs to the document and does
// come back.
TEST (XNodeReader, StateAttributesAreWrittenWithOption2AndNotReadBack)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    root->FindOrCreatePath ("a")->SetInteger (1);
    root->FindOrCreateVolatilePath ("v")->SetString ("temp");
    root->FindPath ("a")->SetFlag (XNode::kVisible, true);

    const std::string state = WrittenText (root.get(), XNode::kWriteDocument | XNode::kWriteState | XNode::kWriteVolatile);
    // The root is dirty because the mark of a climbs to it. The volatile node shows no dirty mark
    // although its value was set, since changes to volatile nodes are not tracked.
    EXPECT_EQ (state, Document ("<dict dirty=\"true\">\n"
                                "\t<key>a</key><integer visible=\"true\" dirty=\"true\">1</integer>\n"
                                "\t<key>v</key><string volatile=\"true\">temp</string>\n"
                                "</dict>\n"));

    Tree read = ParseTree (state);
    ASSERT_NE (read, nullptr);
    // A deep walk starts with the node it is given, so the root's own flags are checked too.
    XNodeIterator walk (read.get(), true);
    while (XNode* node = walk.Next())
        EXPECT_EQ (node->GetFlags() & (XNode::kDirty | XNode::kVolatile), 0);
    EXPECT_TRUE (read->FindPath ("a")->HasFlag (XNode::kVisible));
}

TEST (XNodeReader, DocumentsNestedDeeperThanTheStackAreRefused)
{
    auto nested = [] (int dicts) {
        std::string text;
        for (int i = 0; i < dicts; ++i)
            text += "<dict><key>k</key>";
        text += "<integer>1</integer>";
        for (int i = 0; i < dicts; ++i)
            text += "</dict>";
        return text;
    };

    // 63 dicts hold the integer on level 63, the deepest there is.
    Tree deepest = ParseTree (nested (63));
    ASSERT_NE (deepest, nullptr);
    // One name plus 62 more from the loop make 63 steps, one for each dict.
    std::string path = "k";
    for (int i = 1; i < 63; ++i)
        path += ".k";
    EXPECT_EQ (deepest->FindPath (path.c_str())->GetInteger(), 1);
    // The writer has to accept the same depth as the reader, otherwise a document could be loaded
    // but not saved again.
    Tree again = ParseTree (DocumentText (deepest.get()));
    EXPECT_NE (again, nullptr);

    XNode errorNode;
    // One dict more would put the integer on level 64.
    const std::string text = nested (64);
    const std::string written = CapturedStderrOf ([&] {
        // With a length of 0 the text is read up to its terminator. The nesting could not be found
        // otherwise.
        EXPECT_EQ (XNode::Parse (text.c_str(), 0, "deep", &errorNode), nullptr);
    });
    EXPECT_EQ (written, "deep:1: document nested too deeply\n");
    EXPECT_STREQ (errorNode.GetText(), "XML Load Error \"document nested too deeply\" line 1");

    // Far deeper than the stack: refused all the same.
    const std::string far = nested (100000);
    // The message itself does not matter here and is thrown away; capturing it keeps the test log
    // clean.
    CapturedStderrOf ([&] { EXPECT_EQ (XNode::Parse (far.c_str(), 0, "far", nullptr), nullptr); });
}

TEST (XNodeReader, InternalDtdSubsetsAndEntityDeclarationsAreRefused)
{
    // Entity b stands for ten times the ten letters of a, so three characters would grow to 100,
    // and each further level would multiply that by ten.
    const char* expansion =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
        "<plist><string>&b;</string></plist>";
    const std::string written = CapturedStderrOf ([&] { EXPECT_EQ (XNode::Parse (expansion, 0, "dtd", nullptr), nullptr); });
    EXPECT_EQ (written, "dtd:2: internal DTD subset not allowed\n");

    const char* external =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE plist SYSTEM \"/etc/passwd\">\n"
        "<plist><string>&ext;</string></plist>";
    Tree root;
    // Both outcomes are accepted, a refusal or a root with empty text. What must not happen is
    // that text from outside the document ends up in the node.
    CapturedStderrOf ([&] { root.reset (XNode::Parse (external, 0, "ext", nullptr)); });
    // The external DTD is not loaded: the undeclared entity is skipped, never read.
    if (root != nullptr)
    {
        EXPECT_STREQ (root->GetText(), "");
    }
}

//==============================================================================
// Writing

TEST (XNodeWriter, EscapesTextAndReadsItBackUnchanged)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    root->FindOrCreatePath ("s")->SetString ("<a> & 'b' \"c\"");
    XNode* keyed = root->FindOrCreatePath ("plain");
    // A new key leaves the node in its place, so it is still child 1 when the text is read back.
    keyed->SetKey ("k<&>");
    keyed->SetString ("line1\nline2\r\tend");

    const std::string text = DocumentText (root.get());
    // The five characters with a meaning in XML become named entities, in keys as well as in
    // values. The carriage return needs a numeric reference, because an XML parser turns a raw one
    // into a line feed. Line feeds and tabs inside an element survive as they are.
    EXPECT_EQ (text, Document ("<dict>\n"
                               "\t<key>s</key><string>&lt;a&gt; &amp; &apos;b&apos; &quot;c&quot;</string>\n"
                               "\t<key>k&lt;&amp;&gt;</key><string>line1\nline2&#13;\tend</string>\n"
                               "</dict>\n"));
    Tree read = ParseTree (text);
    ASSERT_NE (read, nullptr);
    EXPECT_STREQ (read->FindPath ("s")->GetText(), "<a> & 'b' \"c\"");
    EXPECT_STREQ (read->GetChild (1)->GetKey(), "k<&>");
    EXPECT_STREQ (read->GetChild (1)->GetText(), "line1\nline2\r\tend");
}

TEST (XNodeWriter, DataIsWrittenAsStoredAndEscapedWhereItMustBe)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    // The characters are stored and written as given, with no encoding step: these 8 come out as
    // the same 8. The length does not include the terminator.
    root->FindOrCreatePath ("base64")->SetData ("QUJD+/==", 8);
    // Markup characters in data are escaped like those in strings. Otherwise the bracket would
    // open an element and the file could not be read again.
    root->FindOrCreatePath ("markup")->SetData ("a<b&c", 5);
    const std::string text = DocumentText (root.get());
    EXPECT_NE (text.find ("\t<key>base64</key><data>QUJD+/==</data>\n"), std::string::npos);
    EXPECT_NE (text.find ("\t<key>markup</key><data>a&lt;b&amp;c</data>\n"), std::string::npos);
    Tree read = ParseTree (text);
    ASSERT_NE (read, nullptr);
    // The type has to survive too, or data would turn into an ordinary string after one save.
    EXPECT_EQ (read->FindPath ("markup")->GetType(), XNode::kData);
    EXPECT_STREQ (read->FindPath ("markup")->GetText(), "a<b&c");
}

TEST (XNodeWriter, ValuesAsTextAndEmptyContainers)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    // Reals are written with six decimals, so 1.25 becomes 1.250000.
    root->FindOrCreatePath ("r")->SetReal (1.25);
    root->FindOrCreatePath ("i")->SetInteger (-7);
    root->FindOrCreatePath ("f")->SetBool (false);
    // An empty string keeps its opening and closing tag, while the empty array below shrinks to a
    // single short element.
    root->FindOrCreatePath ("s")->SetString ("");
    root->FindOrCreatePath ("a")->SetType (XNode::kArray);
    root->FindOrCreatePath ("n"); // typeless: nothing at all
    EXPECT_EQ (DocumentText (root.get()), Document ("<dict>\n"
                                                    "\t<key>r</key><real>1.250000</real>\n"
                                                    "\t<key>i</key><integer>-7</integer>\n"
                                                    "\t<key>f</key><false/>\n"
                                                    "\t<key>s</key><string></string>\n"
                                                    "\t<key>a</key><array/>\n"
                                                    "</dict>\n"));

    // Without the document option a root key is written, without tabs.
    XNode single (nullptr, XNode::kInteger);
    single.SetKey ("Count");
    single.SetInteger (3);
    EXPECT_EQ (WrittenText (&single, 0), "<key>Count</key><integer>3</integer>\n");
    // In a document the root's key is left out, so the plist element holds the bare value.
    EXPECT_EQ (DocumentText (&single), Document ("<integer>3</integer>\n"));
}

TEST (XNodeWriter, ArrayItemsNeverGetKeys)
{
    // The reader attaches the key to the array item, but the writer leaves it out, so it is gone
    // after one save and load.
    Tree root = ParseTree ("<array><key>ignored</key><string>a</string><integer>2</integer></array>");
    ASSERT_NE (root, nullptr);
    EXPECT_STREQ (root->GetChild (0)->GetKey(), "ignored");
    EXPECT_EQ (DocumentText (root.get()), Document ("<array>\n\t<string>a</string>\n\t<integer>2</integer>\n</array>\n"));
}

TEST (XNodeWriter, VolatileNodesAreLeftOutUnlessAsked)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    root->FindOrCreatePath ("keep")->SetInteger (1);
    // Only the last node of the path becomes volatile. The dict created on the way is an ordinary
    // node and is therefore saved, even though its one member is not.
    root->FindOrCreateVolatilePath ("only.temp")->SetInteger (2);
    XNode* only = root->FindPath ("only");
    ASSERT_NE (only, nullptr);
    EXPECT_FALSE (only->IsVolatile());
    // Without volatile nodes the dict counts as empty, which is why it appears below as a short
    // element; with them it is written open, with its member inside.
    EXPECT_EQ (only->CountChildren (false), 0u);
    EXPECT_EQ (only->CountChildren (true), 1u);
    EXPECT_EQ (root->CountChildren (false), 2u);

    EXPECT_EQ (DocumentText (root.get()), Document ("<dict>\n"
                                                    "\t<key>keep</key><integer>1</integer>\n"
                                                    "\t<key>only</key><dict/>\n"
                                                    "</dict>\n"));
    EXPECT_EQ (WrittenText (root.get(), XNode::kWriteDocument | XNode::kWriteVolatile),
               Document ("<dict>\n"
                         "\t<key>keep</key><integer>1</integer>\n"
                         "\t<key>only</key><dict>\n"
                         "\t\t<key>temp</key><integer>2</integer>\n"
                         "\t</dict>\n"
                         "</dict>\n"));
}

// A text that would make the file unreadable stops the write with an error code. Each one is tried
// as a value and as a key, since both end up in the document.
TEST (XNodeWriter, TextsThatXmlCannotCarryAreRefused)
{
    const char* bad[] = { "bell\x07", "\xff\xfe", "\xc3", "\xed\xa0\x80", "\xef\xbf\xbf" };
    for (const char* text : bad)
    {
        // Printing through googletest escapes unprintable bytes, so a failure stays readable in
        // the log.
        SCOPED_TRACE (testing::PrintToString (std::string (text)));
        Tree root (new XNode (nullptr, XNode::kDict));
        root->FindOrCreatePath ("s")->SetString (text);
        XNode::OutputBuffer out;
        EXPECT_EQ (XNode::Write (root.get(), out, XNode::kWriteDocument), XNode::kErrorBadText);

        Tree keyed (new XNode (nullptr, XNode::kDict));
        keyed->FindOrCreatePath ("s")->SetKey (text);
        // The node was created under a plain name and then renamed. None of these texts holds a
        // dot or a bracket, so the path lookup takes the text as one key.
        keyed->FindPath (text)->SetInteger (1);
        XNode::OutputBuffer keyOut;
        EXPECT_EQ (XNode::Write (keyed.get(), keyOut, XNode::kWriteDocument), XNode::kErrorBadText);
    }
    Tree fine (new XNode (nullptr, XNode::kDict));
    // Valid characters of several bytes pass through unescaped and come back byte for byte.
    fine->FindOrCreatePath ("s")->SetString ("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb8");
    Tree read = ParseTree (DocumentText (fine.get()));
    ASSERT_NE (read, nullptr);
    EXPECT_STREQ (read->FindPath ("s")->GetText(), "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x8e\xb8");
}

// The writer has the same limit as the reader: level 63 is the last one it accepts. The tree
// itself may grow deeper in memory; it is writing it that fails.
TEST (XNodeWriter, TreesDeeperThanTheStackAreRefused)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    std::string path = "k";
    for (int i = 1; i < 63; ++i)
        path += ".k";
    root->FindOrCreatePath (path.c_str())->SetInteger (1); // level 63: fine
    XNode::OutputBuffer ok;
    EXPECT_EQ (XNode::Write (root.get(), ok, XNode::kWriteDocument), 0);

    // The longer path goes on below the integer of level 63 and adds one more level, which is
    // enough to have the whole tree refused.
    root->FindOrCreatePath ((path + ".k").c_str())->SetInteger (1); // level 64
    XNode::OutputBuffer deep;
    EXPECT_EQ (XNode::Write (root.get(), deep, XNode::kWriteDocument), XNode::kErrorTooDeep);
    // A copy made by way of text meets the same limit and gives null.
    EXPECT_EQ (XNode::CloneByText (root.get()), nullptr);

    // A far deeper chain is still destroyed without trouble.
    Tree chain (new XNode (nullptr, XNode::kDict));
    // Each step starts from the newest node, so its path has one name however long the chain is.
    // The check is the end of the test, where the root is destroyed: with one nested call per
    // level, 200000 levels could use up the call stack.
    XNode* node = chain.get();
    for (int i = 0; i < 200000; ++i)
        node = node->FindOrCreatePath ("k");
}

TEST (XNodeWriter, BuffersGrowOrCutAndStayTerminated)
{
    Tree root = BuildExampleTree();
    std::size_t length = 0;
    // The caller owns the returned text and must release it with free. The reported length leaves
    // out the terminator, so it equals strlen.
    char* text = XNode::WriteToNewBuffer (root.get(), &length, XNode::kWriteDocument);
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (std::string (text, length), Fixture());
    EXPECT_EQ (std::strlen (text), length);
    std::free (text);

    // Room for 20 characters and the terminator. Filling the array with x first makes a missing
    // terminator show up, since the comparison would run on into the filling.
    char small[21];
    std::memset (small, 'x', sizeof (small));
    // Text that does not fit is cut, and the call still returns the buffer, so the return value
    // does not tell a caller that the text is incomplete.
    EXPECT_EQ (XNode::WriteToBuffer (root.get(), small, sizeof (small), XNode::kWriteDocument), small);
    EXPECT_STREQ (small, Fixture().substr (0, 20).c_str());

    // A typeless node writes nothing, yet the result is an allocated empty string and not null. It
    // has to be freed like any other.
    XNode typeless;
    text = XNode::WriteToNewBuffer (&typeless, &length, 0);
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (length, 0u);
    EXPECT_STREQ (text, "");
    std::free (text);
}

//==============================================================================
// Saving

TEST (XNodeSave, ReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string path = dir.File ("AppSettings.ini");
    WriteFileBytes (path, "old content");
    // An unusual mode is set beforehand, so that the last check can tell permissions that were
    // kept from default ones.
    chmod (path.c_str(), 0640);

    Tree root = BuildExampleTree();
    ASSERT_EQ (XNode::SaveFile (root.get(), path.c_str(), 0), 0);
    EXPECT_EQ (ReadFileBytes (path), Fixture());
    // The listing must hold the target alone; a temporary file left behind would appear as a
    // second name.
    EXPECT_EQ (dir.Listing(), std::vector<std::string> { "AppSettings.ini" });
    struct stat info;
    ASSERT_EQ (stat (path.c_str(), &info), 0);
    // The mask removes the bits for the file type and leaves the permissions.
    EXPECT_EQ (info.st_mode & 0777, 0640u);
}

TEST (XNodeSave, SavingThroughALinkUpdatesItsTarget)
{
    TempDir dir;
    const std::string target = dir.File ("real.ini");
    const std::string link = dir.File ("link.ini");
    WriteFileBytes (target, "old");
    ASSERT_EQ (symlink (target.c_str(), link.c_str()), 0);
    Tree root = BuildExampleTree();
    // Saving to a link has to change the file it points to. Putting a new file in the link's place
    // would leave the target with its old content.
    ASSERT_EQ (XNode::SaveFile (root.get(), link.c_str(), 0), 0);
    EXPECT_EQ (ReadFileBytes (target), Fixture());
    struct stat info;
    // lstat looks at the link itself. With stat the target would be examined and the check for a
    // link could not hold.
    ASSERT_EQ (lstat (link.c_str(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode));
}

TEST (XNodeSave, UnopenablePathGivesTheSystemErrorAndWritesNothing)
{
    TempDir dir;
    const std::string file = dir.File ("plain");
    WriteFileBytes (file, "x");
    Tree root = BuildExampleTree();
    // The path uses a plain file as a directory, and the next one names a directory that does not
    // exist. The return value is the system's error number, and SaveFile does not create missing
    // directories.
    EXPECT_EQ (XNode::SaveFile (root.get(), (file + "/settings.ini").c_str(), 0), ENOTDIR);
    EXPECT_EQ (XNode::SaveFile (root.get(), dir.File ("missing/settings.ini").c_str(), 0), ENOENT);
    EXPECT_EQ (dir.Listing(), std::vector<std::string> { "plain" });
}

TEST (XNodeSave, FailedWriteLeavesTheOldFileIntact)
{
    TempDir dir;
    const std::string path = dir.File ("settings.ini");
    const std::string old = Document ("<dict>\n\t<key>Old</key><integer>1</integer>\n</dict>\n");
    WriteFileBytes (path, old);

    // A file size limit makes the write itself fail, even for root.
    Tree root (new XNode (nullptr, XNode::kDict));
    // 20000 characters are far more than the limit of 4096 bytes set below, so the write cannot
    // complete.
    root->FindOrCreatePath ("Big")->SetString (std::string (20000, 'x').c_str());
    // Exceeding the limit raises this signal, which ends the process by default. When it is
    // ignored, the write fails with EFBIG, and that is the error to be returned.
    std::signal (SIGXFSZ, SIG_IGN);
    struct rlimit limit { 4096, 4096 };
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);

    EXPECT_EQ (XNode::SaveFile (root.get(), path.c_str(), 0), EFBIG);
    // The old file must be complete, not cut or half overwritten, and the listing below must show
    // no partial file beside it.
    EXPECT_EQ (ReadFileBytes (path), old);
    EXPECT_EQ (dir.Listing(), std::vector<std::string> { "settings.ini" });
}

//==============================================================================
// Tree operations

TEST (XNodeTree, DirtyMarksClimbToEveryParentAndStopAtVolatileNodes)
{
    Tree root = ParseTree ("<dict><key>a</key><dict><key>b</key><integer>1</integer></dict>"
                           "<key>c</key><dict/></dict>");
    ASSERT_NE (root, nullptr);
    XNode* b = root->FindPath ("a.b");
    b->SetInteger (1); // same value: no change
    EXPECT_FALSE (root->IsDirty());
    b->SetInteger (2);
    EXPECT_TRUE (b->IsDirty());
    EXPECT_TRUE (root->FindPath ("a")->IsDirty());
    EXPECT_TRUE (root->IsDirty());
    // Marks climb from the changed node to its containers and do not spread to siblings.
    EXPECT_FALSE (root->FindPath ("c")->IsDirty());

    // Clearing the root clears everything below it; the walk checks each node, the root included.
    root->MarkDirty (false);
    XNodeIterator walk (root.get(), true);
    while (XNode* node = walk.Next())
        EXPECT_FALSE (node->IsDirty());

    XNode* temp = root->FindOrCreateVolatilePath ("c.temp");
    // Clearing again after the node was created makes the next checks depend on the change of
    // value alone.
    root->MarkDirty (false);
    temp->SetInteger (5);
    EXPECT_FALSE (temp->IsDirty());
    EXPECT_FALSE (root->IsDirty());

    // A shared node marks both of its containers.
    XNode* shared = XNode::NewInteger (1);
    root->FindPath ("a")->AddChild (shared);
    root->FindPath ("c")->AddChild (shared);
    // Adding a child is a change of the container too, so the marks are cleared before the shared
    // node is set.
    root->MarkDirty (false);
    shared->SetInteger (9);
    EXPECT_TRUE (root->FindPath ("a")->IsDirty());
    EXPECT_TRUE (root->FindPath ("c")->IsDirty());
}

TEST (XNodeTree, SharedNodesLiveUntilTheirLastContainerLetsGo)
{
    Tree first (new XNode (nullptr, XNode::kArray));
    Tree second (new XNode (nullptr, XNode::kArray));
    XNode* shared = XNode::NewString ("both");
    // Setting item 2 of an empty array makes it three long, with null in slots 0 and 1.
    // GetChildCount counts these gaps and CountChildren does not, hence 3 and 1.
    EXPECT_TRUE (first->SetArrayItem (2, shared));
    EXPECT_EQ (first->GetChildCount(), 3u);
    EXPECT_EQ (first->GetChild (0), nullptr);
    EXPECT_EQ (first->CountChildren (true), 1u);
    EXPECT_TRUE (second->InsertArrayItem (0, shared));
    EXPECT_EQ (shared->GetRefCount(), 2);
    EXPECT_EQ (shared->GetParentCount(), 2);

    // Shortening the array lets go of the item in slot 2. The node lives on because the second
    // array still holds it.
    first->SetArrayCount (1);
    EXPECT_EQ (shared->GetRefCount(), 1);
    EXPECT_STREQ (second->GetChild (0)->GetText(), "both");

    {
        // A handle counts as a reference but not as a parent. After the removal the node has no
        // parent left and still exists.
        XNodeRef held (shared);
        EXPECT_TRUE (second->RemoveChild (shared));
        EXPECT_EQ (shared->GetParentCount(), 0);
        EXPECT_STREQ (held->GetText(), "both");
    } // the handle deletes it (ASan reports a leak or a use after free otherwise)
    EXPECT_EQ (second->GetChildCount(), 0u);
}

TEST (XNodeTree, ContainersRefuseChildrenThatWouldMakeACycle)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    XNode* inner = root->FindOrCreatePath ("a.b");
    inner->SetType (XNode::kArray);
    // The array is refused its root, itself and its direct container, through adding, setting and
    // inserting alike. Any of these would close a ring that references could never release.
    EXPECT_FALSE (inner->AddChild (root.get()));
    EXPECT_FALSE (inner->AddChild (inner));
    EXPECT_FALSE (inner->SetArrayItem (0, root->FindPath ("a")));
    EXPECT_FALSE (inner->InsertArrayItem (0, root->FindPath ("a")));
    EXPECT_EQ (root->FindPath ("a.b")->Replace (root.get()), nullptr);
    // A refused call must leave nothing behind: setting or inserting item 0 could otherwise have
    // made the array longer before failing.
    EXPECT_EQ (inner->GetChildCount(), 0u);
    EXPECT_EQ (root->GetParentCount(), 0);

    XNode value (nullptr, XNode::kString);
    XNode* child = XNode::NewInteger (1);
    EXPECT_FALSE (value.AddChild (child));
    // A refused child is not taken over, so the caller still owns it and has to delete it.
    delete child;
}

TEST (XNodeTree, InsertMovesItemsUp)
{
    Tree list = ParseTree ("<array><integer>0</integer><integer>1</integer></array>");
    ASSERT_NE (list, nullptr);
    // The item goes in at index 1 and the old item 1 moves to index 2, giving 0, 9, 1.
    list->InsertArrayItem (1, XNode::NewInteger (9));
    // Index 5 lies past the three items, so slots 3 and 4 become null gaps and the count rises to
    // 6.
    list->InsertArrayItem (5, XNode::NewInteger (5));
    ASSERT_EQ (list->GetChildCount(), 6u);
    EXPECT_EQ (list->GetChild (0)->GetInteger(), 0);
    EXPECT_EQ (list->GetChild (1)->GetInteger(), 9);
    EXPECT_EQ (list->GetChild (2)->GetInteger(), 1);
    EXPECT_EQ (list->GetChild (3), nullptr);
    EXPECT_EQ (list->GetChild (5)->GetInteger(), 5);
}

TEST (XNodeTree, ReplacePutsTheOtherNodeInEveryPlace)
{
    Tree root = ParseTree ("<dict><key>a</key><integer>1</integer><key>b</key><array/></dict>");
    ASSERT_NE (root, nullptr);
    XNode* a = root->FindPath ("a");
    // The node now stands in two places, as a member of the root and as an item of b. Replace has
    // to exchange it in both.
    root->FindPath ("b")->AddChild (a);
    root->MarkDirty (false);

    XNode* other = XNode::NewString ("new");
    // With both containers letting go, the old node loses its last holder and is deleted, so the
    // pointer a must not be used from here on.
    EXPECT_EQ (a->Replace (other), other); // a is gone now
    // The new node had no key and takes over the old one; without it the member could no longer be
    // found by its path.
    EXPECT_STREQ (other->GetKey(), "a");
    EXPECT_EQ (root->FindPath ("a"), other);
    EXPECT_EQ (root->FindPath ("b[0]"), other);
    EXPECT_EQ (other->GetParentCount(), 2);
    EXPECT_TRUE (root->IsDirty());

    XNode* b = root->FindPath ("b");
    // Replacing with null does not take the node out. It stays in its place without a type and
    // drops its children, which brings the parents of other from 2 down to 1.
    EXPECT_EQ (b->Replace (nullptr), nullptr);
    EXPECT_EQ (b->GetType(), XNode::kNone);
    EXPECT_EQ (other->GetParentCount(), 1);

    // A parentless node stays with its owner.
    XNode lonely (nullptr, XNode::kInteger);
    Tree replacement (XNode::NewInteger (2));
    // There is no place to exchange, so the call only hands the replacement back. One node lives
    // on the stack and the other belongs to a Tree, so Replace may delete neither.
    EXPECT_EQ (lonely.Replace (replacement.get()), replacement.get());
    EXPECT_EQ (lonely.GetType(), XNode::kInteger);
}

TEST (XNodeTree, MergeCombinesDictsAndSharesOtherMembers)
{
    Tree target = ParseTree ("<dict><key>keep</key><integer>1</integer>"
                             "<key>sub</key><dict><key>x</key><integer>1</integer></dict>"
                             "<key>over</key><string>old</string></dict>");
    Tree source = ParseTree ("<dict><key>sub</key><dict><key>y</key><integer>2</integer></dict>"
                             "<key>over</key><integer>7</integer><key>added</key><true/></dict>");
    ASSERT_NE (target, nullptr);
    ASSERT_NE (source, nullptr);
    // Dicts present on both sides are combined, so sub keeps x and gains y. For other members the
    // source wins: the string over gives way to the integer 7.
    target->Merge (source.get());
    EXPECT_EQ (target->FindPath ("keep")->GetInteger(), 1);
    EXPECT_EQ (target->FindPath ("sub.x")->GetInteger(), 1);
    EXPECT_EQ (target->FindPath ("sub.y")->GetInteger(), 2);
    EXPECT_EQ (target->FindPath ("over")->GetInteger(), 7);
    // The member is not copied: both trees hold the same node, so a later change made through one
    // of them shows in the other.
    EXPECT_EQ (target->FindPath ("over"), source->FindPath ("over"));
    EXPECT_TRUE (target->FindPath ("added")->GetBool());

    // Merging a tree into itself or into a part of itself ends and changes nothing harmful.
    const std::string before = DocumentText (target.get());
    target->Merge (target.get());
    EXPECT_EQ (DocumentText (target.get()), before);
    // Here the source contains the target. The check asks only that the merge ends and that y is
    // still in the tree.
    target->FindPath ("sub")->Merge (target.get());
    EXPECT_NE (DocumentText (target.get()).find ("<key>y</key>"), std::string::npos);
}

TEST (XNodeTree, ClonesCopyEverythingButVolatileNodesUnlessAsked)
{
    Tree root = BuildExampleTree();
    root->FindPath ("Sub")->SetFlag (XNode::kLocked, true);
    root->FindOrCreateVolatilePath ("Temp")->SetInteger (1);

    Tree copy (root->Clone (false));
    EXPECT_EQ (copy->GetParentCount(), 0);
    EXPECT_EQ (copy->FindPath ("Temp"), nullptr);
    EXPECT_TRUE (copy->FindPath ("Sub")->HasFlag (XNode::kLocked));
    // The texts agree although the copy lacks Temp, because a document leaves volatile nodes out
    // as well.
    EXPECT_EQ (DocumentText (copy.get()), DocumentText (root.get()));
    // A clone has nodes of its own, unlike a merge, which shares them.
    EXPECT_NE (copy->FindPath ("Name"), root->FindPath ("Name"));

    Tree full (root->Clone (true));
    EXPECT_NE (full->FindPath ("Temp"), nullptr);

    Tree byText (XNode::CloneByText (root.get()));
    ASSERT_NE (byText, nullptr);
    // Both sides are written with volatile nodes, so Temp has to be in the copy made from text or
    // the two would differ.
    EXPECT_EQ (WrittenText (byText.get(), XNode::kWriteDocument | XNode::kWriteVolatile),
               WrittenText (root.get(), XNode::kWriteDocument | XNode::kWriteVolatile));
}

TEST (XNodeTree, TextConstructorTakesOverTheParsedRoot)
{
    XNode node ("<dict><key>a</key><integer>1</integer><key>b</key><string>t</string></dict>");
    EXPECT_EQ (node.GetType(), XNode::kDict);
    ASSERT_EQ (node.GetChildCount(), 2u);
    // The children must point to this object and not to the root the parser made, or their dirty
    // marks would climb to the wrong node.
    EXPECT_EQ (node.GetChild (0)->GetParent (0), &node);
    EXPECT_EQ (node.FindPath ("a")->GetInteger(), 1);

    // A constructor cannot return an error, so the missing type is the sign that the text was
    // refused.
    XNode bad ("<dict>");
    EXPECT_EQ (bad.GetType(), XNode::kNone);
}

TEST (XNodeTree, MemoryUsageCountsSharedNodesOnce)
{
    Tree root (new XNode (nullptr, XNode::kDict));
    XNode* text = root->FindOrCreatePath ("abc");
    text->SetString ("12345");
    XNode* list = root->FindOrCreatePath ("l");
    list->SetType (XNode::kArray);
    // The string can now be reached through the dict and through the list, but it must count once:
    // root, abc and l make 3 nodes.
    list->AddChild (text);

    std::uint32_t nodes = 0;
    const std::size_t bytes = root->GetMemoryUsage (nodes);
    EXPECT_EQ (nodes, 3u);
    // Beyond the nodes themselves, each key adds its length plus 5 and the string its length plus
    // 4: 8 for abc, 9 for its text and 6 for l, together 23. The root has no key and adds nothing.
    EXPECT_EQ (bytes, 3 * sizeof (XNode) + (3 + 5) + (5 + 4) + (1 + 5));
}

TEST (XNodeTree, IteratorWalksDeepInPreOrderOrFlatOverChildren)
{
    Tree root = ParseTree ("<dict><key>a</key><dict><key>b</key><integer>1</integer></dict>"
                           "<key>c</key><integer>2</integer></dict>");
    ASSERT_NE (root, nullptr);
    std::string deep;
    XNodeIterator walk (root.get(), true);
    // The deep walk gives each node before its children, so b comes between a and c. The root has
    // no key, and its null must not be appended to a string.
    while (XNode* node = walk.Next())
        deep += node->GetKey() != nullptr ? node->GetKey() : "root";
    EXPECT_EQ (deep, "rootabc");

    std::string flat;
    XNodeIterator children (root.get(), false);
    // The flat walk leaves out both the starting node and the grandchild b. Both children have
    // keys, so no null check is needed.
    while (XNode* node = children.Next())
        flat += node->GetKey();
    EXPECT_EQ (flat, "ac");
}

TEST (XNodeTree, SettersReplaceValuesOfOtherTypes)
{
    XNode node (nullptr, XNode::kDict);
    node.FindOrCreatePath ("x")->SetInteger (1);
    EXPECT_EQ (node.SetType (XNode::kDict), 0);
    // A setter for another type discards what the node held, so the dict lets go of its member x.
    node.SetString ("now text");
    EXPECT_EQ (node.GetChildCount(), 0u);
    EXPECT_STREQ (node.GetText(), "now text");
    // The argument points into the text being replaced, so it has to be copied before the old
    // memory is released. Setting the key from its own second character below is the same case.
    node.SetString (node.GetText()); // its own text
    EXPECT_STREQ (node.GetText(), "now text");
    // For a string this call appends, where SetString replaces.
    node.SetValueFromText (" more");
    EXPECT_STREQ (node.GetText(), "now text more");
    // The length is given explicitly, since data need not end at a terminator.
    node.SetData ("\x01\x02", 2);
    EXPECT_EQ (node.GetType(), XNode::kData);
    EXPECT_EQ (node.GetDataLength(), 2u);
    node.SetKey ("key");
    node.SetKey (node.GetKey() + 1);
    EXPECT_STREQ (node.GetKey(), "ey");
    // An empty key is the same as no key: the pointer becomes null and the hash 0.
    node.SetKey ("");
    EXPECT_EQ (node.GetKey(), nullptr);
    EXPECT_EQ (node.GetKeyHash(), 0u);
}

// Members and items of kinds the reader does not interpret are kept through
// a load and a save, with their text; stray elements stay ignored.
TEST (XNodeReader, UninterpretedMembersSurviveLoadAndSave)
{
    const char* document = "<plist><dict>"
                           "<key>Created</key><date>2024-05-01T10:00:00Z</date>"
                           "<key>Name</key><string>n</string>"
                           "<key>Note</key><custom>a &amp; b</custom>"
                           "<key>Stamps</key><array><date>2020-01-01T00:00:00Z</date><integer>3</integer></array>"
                           "</dict></plist>";
    Tree root = ParseTree (document);
    ASSERT_NE (root, nullptr);
    // The path of each member with the element name and the text it must keep. The text is held
    // unescaped, so the entity of the document appears here as a plain ampersand.
    const struct
    {
        const char* path;
        const char* element;
        const char* text;
    } kept[] = {
        { "Created", "date", "2024-05-01T10:00:00Z" },
        { "Note", "custom", "a & b" },
        { "Stamps[0]", "date", "2020-01-01T00:00:00Z" },
    };
    for (const auto& k : kept)
    {
        const XNode* node = root->FindPath (k.path);
        ASSERT_NE (node, nullptr) << k.path;
        EXPECT_EQ (node->GetType(), XNode::kOther) << k.path;
        EXPECT_EQ (node->GetOtherName(), k.element) << k.path;
        EXPECT_EQ (node->GetOtherText(), k.text) << k.path;
    }
    EXPECT_STREQ (root->FindPath ("Name")->GetText(), "n");

    TempDir dir;
    const std::string path = dir.File ("kept.plist");
    ASSERT_EQ (XNode::SaveFile (root.get(), path.c_str(), 0), 0);
    const std::string saved = ReadFileBytes (path);
    EXPECT_NE (saved.find ("\t<key>Created</key><date>2024-05-01T10:00:00Z</date>\n"), std::string::npos) << saved;
    // The element name comes back as it was read, and the ampersand is escaped again on the way
    // out.
    EXPECT_NE (saved.find ("<key>Note</key><custom>a &amp; b</custom>\n"), std::string::npos) << saved;
    Tree again (XNode::LoadFile (path.c_str()));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (DocumentText (again.get()), DocumentText (root.get()));
    Tree copy (root->Clone (false));
    EXPECT_EQ (DocumentText (copy.get()), DocumentText (root.get()));

    // A name that is not a plain element name is never written out.
    XNode* bad = root->FindOrCreatePath ("Bad");
    // Written as it stands, this name would close its tag early and open another element. Write
    // has to refuse the whole tree, although its other members are fine.
    bad->SetOther ("x><evil", "t", 1);
    XNode::OutputBuffer out;
    EXPECT_EQ (XNode::Write (root.get(), out, XNode::kWriteDocument), XNode::kErrorBadText);
}
