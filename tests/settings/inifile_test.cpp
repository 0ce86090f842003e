/*
 * Drives LIniFileManager through its public calls and compares the files it leaves on disk, often
 * byte for byte. A test opens a path to get a handle, changes values in memory through that
 * handle, and expects the disk to change at Save, Close with true or CloseAll, and then just for
 * files with unsaved changes. Result codes carry much of the contract: 0 for success, 1 for a path
 * already open, -1 for a refused or failed request, -3 for a handle the manager does not know.
 * Getters are also checked for what they leave in their output argument when they fail.
 */
#include "Settings/IniFileManager.h"

#include "CoreTestHelpers.h"
#include "SettingsTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace KZ;
using namespace KZTest;

namespace
{

// GoogleTest builds a new fixture for each test, so no handle or open file carries over from one
// test to the next.
class IniFileTest : public testing::Test
{
protected:
    IniFileTest() : mManager (new LIniFileManager())
    {
        EXPECT_EQ (mManager->Initialize (""), 0);
    }

    // Opens a file of the temporary directory with section "1_0_0" and no application name.
    IniFileHandle OpenFile (const std::string& name, const char* section = "1_0_0", const char* application = "")
    {
        IniFileHandle handle = nullptr;
        // Expects 0, so this helper does not suit a path that is already open (answer 1) or an
        // Open meant to fail; those tests call Open directly. EXPECT does not stop the test, so a
        // null handle would still be returned.
        EXPECT_EQ (mManager->Open (mDir.File (name).c_str(), section, application, handle), 0);
        EXPECT_NE (handle, nullptr);
        return handle;
    }

    // The default of -99 marks a missing key: a result of 0 then means the key is there but holds
    // nothing numeric.
    std::int32_t IntOf (IniFileHandle handle, const char* key, std::int32_t defaultValue = -99)
    {
        // Preset to a value no test expects, so a GetInt that answers 0 without writing its output
        // is noticed.
        std::int32_t value = 12345;
        EXPECT_EQ (mManager->GetInt (handle, key, defaultValue, value), 0);
        return value;
    }

    // A missing key gives "default", while a value that has no text form gives an empty string;
    // the preset "junk" exposes an output left unwritten.
    std::string StringOf (IniFileHandle handle, const char* key, const char* defaultValue = "default")
    {
        StringT value ("junk");
        EXPECT_EQ (mManager->GetString (handle, key, defaultValue, value), 0);
        return value.GetCString();
    }

    // For keys that hold an array. A missing key or another type answers -1 and would fail the
    // expectation here, so those cases call GetArrayCount directly.
    std::int32_t ArrayCountOf (IniFileHandle handle, const char* key)
    {
        std::int32_t count = -1;
        EXPECT_EQ (mManager->GetArrayCount (handle, key, count), 0);
        return count;
    }

    // The index must lie inside the array, since anything else answers -1 and fails the
    // expectation.
    std::string ArrayStringOf (IniFileHandle handle, const char* key, std::int32_t index)
    {
        StringT value;
        EXPECT_EQ (mManager->GetArrayString (handle, key, index, value), 0);
        return value.GetCString();
    }

    TempDir mDir;
    // Declared after mDir and so destroyed before it: members go in reverse order, and the manager
    // is released while the directory member still exists.
    RCPtr<LIniFileManager> mManager;
};

// Builds the whole expected file: the Application entry comes first, then the section text as
// given. The caller supplies the section's own tabs and line ends, starting at one tab, because
// the result is compared byte for byte.
std::string SettingsDocument (const std::string& application, const std::string& section)
{
    return Document ("<dict>\n"
                     "\t<key>Application</key><string>" + application + "</string>\n"
                     + section + "</dict>\n");
}

} // namespace

TEST_F (IniFileTest, MissingFileThenSetIntAndSaveGivesExactlyTheseBytes)
{
    IniFileHandle handle = OpenFile ("AppSettings.ini");
    // Reading a missing key hands back the caller's default without storing it; the KeyExists
    // answer of 0 and the Save that writes no file both depend on that.
    EXPECT_EQ (IntOf (handle, "CurrentSkinIndex", 7), 7);
    EXPECT_EQ (mManager->KeyExists (handle, "CurrentSkinIndex"), 0);
    EXPECT_EQ (mManager->Save (handle), 0); // nothing changed: nothing written
    EXPECT_FALSE (FileExists (mDir.File ("AppSettings.ini")));

    EXPECT_EQ (mManager->SetInt (handle, "CurrentSkinIndex", 2), 0);
    EXPECT_EQ (mManager->Save (handle), 0);
    // The section dict did not exist before SetInt, so this also shows that the first write
    // creates it, named after the section given to Open.
    EXPECT_EQ (ReadFileBytes (mDir.File ("AppSettings.ini")),
               SettingsDocument ("", "\t<key>1_0_0</key><dict>\n"
                                     "\t\t<key>CurrentSkinIndex</key><integer>2</integer>\n"
                                     "\t</dict>\n"));
    EXPECT_EQ (mManager->Close (handle, true), 0);

    // Opened again, the value reads back, under any letter case.
    handle = OpenFile ("AppSettings.ini");
    EXPECT_EQ (IntOf (handle, "currentskinindex"), 2);
    EXPECT_EQ (mManager->KeyExists (handle, "CURRENTSKININDEX"), 1);
}

TEST_F (IniFileTest, OpeningAnOpenPathAnswersOneWithTheFirstHandle)
{
    IniFileHandle first = OpenFile ("UserSettings.ini");
    IniFileHandle second = nullptr;
    // The different section and application are ignored here: answer 1 means the path was already
    // open, and the caller still gets a usable handle.
    EXPECT_EQ (mManager->Open (mDir.File ("UserSettings.ini").c_str(), "2.0.0", "Other", second), 1);
    EXPECT_EQ (second, first);

    // The file keeps the section it was first opened with.
    EXPECT_EQ (mManager->SetInt (second, "X", 1), 0);
    // Both variables hold the same handle, so this one Close ends it for first as well.
    EXPECT_EQ (mManager->Close (second, true), 0);
    EXPECT_NE (ReadFileBytes (mDir.File ("UserSettings.ini")).find ("\t<key>1_0_0</key><dict>\n"), std::string::npos);

    // Paths compare byte for byte.
    IniFileHandle other = OpenFile ("usersettings.ini");
    EXPECT_NE (other, first);
}

TEST_F (IniFileTest, UnknownAndClosedHandlesAnswerMinusThree)
{
    // Its address is a non-null pointer the manager never gave out, so a handle has to be
    // recognised before anything is read through it.
    int notAFile = 0;
    IniFileHandle closed = OpenFile ("a.ini");
    EXPECT_EQ (mManager->Close (closed, false), 0);

    for (IniFileHandle handle : { static_cast<IniFileHandle> (&notAFile), closed, static_cast<IniFileHandle> (nullptr) })
    {
        // Presets that must be overwritten even on -3: GetInt and GetString store the caller's
        // default, the count calls store 0, and the key and array text calls store an empty
        // string.
        std::int32_t number = 42;
        StringT text ("kept");
        EXPECT_EQ (mManager->Save (handle), -3);
        EXPECT_EQ (mManager->Close (handle, true), -3);
        // KeyExists has a plain yes or no answer, so an unknown handle gives 0 here and not -3.
        EXPECT_EQ (mManager->KeyExists (handle, "k"), 0);
        EXPECT_EQ (mManager->GetInt (handle, "k", 5, number), -3);
        EXPECT_EQ (number, 5);
        EXPECT_EQ (mManager->SetInt (handle, "k", 1), -3);
        EXPECT_EQ (mManager->GetString (handle, "k", "dflt", text), -3);
        EXPECT_STREQ (text.GetCString(), "dflt");
        EXPECT_EQ (mManager->SetString (handle, "k", "v"), -3);
        EXPECT_EQ (mManager->GetChildCount (handle, "", number), -3);
        EXPECT_EQ (number, 0);
        // Set again because GetChildCount has just stored 0, which would hide a GetArrayCount that
        // writes nothing.
        number = 42;
        EXPECT_EQ (mManager->GetArrayCount (handle, "k", number), -3);
        EXPECT_EQ (number, 0);
        EXPECT_EQ (mManager->GetChildKey (handle, "", 0, text), -3);
        EXPECT_STREQ (text.GetCString(), "");
        text = "kept";
        EXPECT_EQ (mManager->GetArrayString (handle, "k", 0, text), -3);
        EXPECT_STREQ (text.GetCString(), "");
        EXPECT_EQ (mManager->SetArrayCount (handle, "k", 1), -3);
        EXPECT_EQ (mManager->SetArrayString (handle, "k", 0, "v"), -3);
        EXPECT_EQ (mManager->RemoveArrayItem (handle, "k", 0), -3);
    }
    // The manager stays usable after all the refused calls: a second Initialize and a CloseAll
    // with no file open both answer 0.
    EXPECT_EQ (mManager->Initialize ("anything"), 0);
    EXPECT_EQ (mManager->CloseAll(), 0);
}

TEST_F (IniFileTest, ValuesConvertByTheStoredType)
{
    const std::string path = mDir.File ("typed.ini");
    WriteFileBytes (path, Document ("<dict><key>1_0_0</key><dict>"
                                    "<key>Text</key><string>abc</string>"
                                    "<key>Empty</key><string></string>"
                                    "<key>Real</key><real>2.9</real>"
                                    "<key>Negative</key><real>-2.9</real>"
                                    "<key>Huge</key><real>1e30</real>"
                                    "<key>Yes</key><true/><key>No</key><false/>"
                                    "<key>Int</key><integer>17</integer>"
                                    "<key>Bytes</key><data>QUJD</data>"
                                    "<key>Dict</key><dict><key>In</key><integer>3</integer></dict>"
                                    "</dict></dict>"));
    IniFileHandle handle = OpenFile ("typed.ini");

    struct IntCase { const char* key; std::int32_t value; };
    // Reals are cut toward zero (2.9 gives 2, -2.9 gives -2) and 1e30, too large for 32 bits,
    // stops at INT32_MAX. Text and dicts give 0, not the default, which is kept for keys that are
    // absent. "Dict.In" steps into the nested dict and finds 3.
    const IntCase ints[] = { { "Text", 0 }, { "Real", 2 }, { "Negative", -2 }, { "Huge", INT32_MAX }, { "Yes", 1 },
                             { "No", 0 }, { "Int", 17 }, { "Dict", 0 }, { "Dict.In", 3 }, { "Missing", -99 } };
    for (const IntCase& c : ints)
        EXPECT_EQ (IntOf (handle, c.key), c.value) << c.key;

    struct TextCase { const char* key; const char* text; };
    // Numbers are not turned into text: Int holds 17 yet reads as an empty string. Data comes back
    // in the encoded form it has in the file.
    const TextCase texts[] = { { "Text", "abc" }, { "Empty", "" }, { "Int", "" }, { "Bytes", "QUJD" },
                               { "Dict", "" }, { "Missing", "default" }, { "Dict.Missing", "default" } };
    for (const TextCase& c : texts)
        EXPECT_EQ (StringOf (handle, c.key), c.text) << c.key;

    // Reading changed nothing: saving writes nothing.
    const std::string before = ReadFileBytes (path);
    // Saving is requested, but nothing was changed. The input dict sits on one line, unlike the
    // tabbed layout a save produces, so a needless rewrite would alter the bytes.
    EXPECT_EQ (mManager->Close (handle, true), 0);
    EXPECT_EQ (ReadFileBytes (path), before);
}

TEST_F (IniFileTest, SectionsReplaceDotsAndKeysArePaths)
{
    // Dots in the section name become underscores, so "a.b.c" is stored as the single key a_b_c.
    // Dots in a value's key keep their meaning as path separators, and SetString creates the
    // missing Group dict on the way.
    IniFileHandle dotted = OpenFile ("dotted.ini", "a.b.c", "App");
    EXPECT_EQ (mManager->SetString (dotted, "Group.Name", "value"), 0);
    EXPECT_EQ (mManager->SetInt (dotted, "Group.Count", 3), 0);
    EXPECT_EQ (mManager->SetInt (dotted, "Group.Count", 4), 0);
    // Setting a key again replaces its value and may change its type: Count goes from integer 3 to
    // 4 to a string, and the file holds one entry for it.
    EXPECT_EQ (mManager->SetString (dotted, "Group.Count", "now text"), 0);
    EXPECT_EQ (mManager->Save (dotted), 0);
    EXPECT_EQ (ReadFileBytes (mDir.File ("dotted.ini")),
               SettingsDocument ("App", "\t<key>a_b_c</key><dict>\n"
                                        "\t\t<key>Group</key><dict>\n"
                                        "\t\t\t<key>Name</key><string>value</string>\n"
                                        "\t\t\t<key>Count</key><string>now text</string>\n"
                                        "\t\t</dict>\n"
                                        "\t</dict>\n"));

    IniFileHandle versioned = OpenFile ("versioned.ini", "1.0.0");
    EXPECT_EQ (mManager->SetInt (versioned, "K", 1), 0);
    EXPECT_EQ (mManager->Save (versioned), 0);
    EXPECT_NE (ReadFileBytes (mDir.File ("versioned.ini")).find ("\t<key>1_0_0</key><dict>\n"), std::string::npos);
}

TEST_F (IniFileTest, EmptyKeyNamesTheSectionDict)
{
    IniFileHandle handle = OpenFile ("members.ini");
    std::int32_t count = -1;
    EXPECT_EQ (mManager->GetChildCount (handle, "", count), -1); // no section dict yet
    mManager->SetInt (handle, "First", 1);
    mManager->SetString (handle, "Second", "2");
    EXPECT_EQ (mManager->GetChildCount (handle, "", count), 0);
    EXPECT_EQ (count, 2);
    // A plain value counts as having no children and still succeeds, unlike the absent section
    // dict above, which answers -1.
    EXPECT_EQ (mManager->GetChildCount (handle, "First", count), 0);
    EXPECT_EQ (count, 0);

    StringT key;
    EXPECT_EQ (mManager->GetChildKey (handle, "", 0, key), 0);
    EXPECT_STREQ (key.GetCString(), "First");
    EXPECT_EQ (mManager->GetChildKey (handle, "", 1, key), 0);
    EXPECT_STREQ (key.GetCString(), "Second");
    EXPECT_EQ (mManager->GetChildKey (handle, "", 2, key), -1);
    EXPECT_EQ (mManager->GetChildKey (handle, "", -1, key), -1);
    EXPECT_EQ (mManager->GetChildKey (handle, "First", 0, key), -1);
    EXPECT_EQ (mManager->GetChildKey (handle, "Missing", 0, key), -1);

    mManager->SetArrayCount (handle, "List", 1);
    // Success with an empty key, so callers need the return code to tell an array item from an
    // index out of range.
    EXPECT_EQ (mManager->GetChildKey (handle, "List", 0, key), 0);
    EXPECT_STREQ (key.GetCString(), ""); // array items have no keys
}

TEST_F (IniFileTest, ArraysGrowShrinkAndFillWithEmptyStrings)
{
    const std::string path = mDir.File ("arrays.ini");
    IniFileHandle handle = OpenFile ("arrays.ini");
    // Writing past the end creates the array and pads it: index 3 on a missing key gives four
    // items, with 0 to 2 empty.
    EXPECT_EQ (mManager->SetArrayString (handle, "List", 3, "x"), 0);
    ASSERT_EQ (ArrayCountOf (handle, "List"), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (ArrayStringOf (handle, "List", i), "");
    EXPECT_EQ (ArrayStringOf (handle, "List", 3), "x");

    EXPECT_EQ (mManager->SetArrayString (handle, "List", 0, "first"), 0);
    // Shrinking cuts from the end, so "first" at index 0 survives and the other three items go.
    EXPECT_EQ (mManager->SetArrayCount (handle, "List", 1), 0);
    EXPECT_EQ (ArrayCountOf (handle, "List"), 1);
    EXPECT_EQ (ArrayStringOf (handle, "List", 0), "first"); // kept
    EXPECT_EQ (mManager->SetArrayCount (handle, "List", 3), 0);
    EXPECT_EQ (ArrayStringOf (handle, "List", 0), "first");
    EXPECT_EQ (ArrayStringOf (handle, "List", 2), "");

    StringT text ("junk");
    EXPECT_EQ (mManager->GetArrayString (handle, "List", 3, text), -1);
    EXPECT_STREQ (text.GetCString(), "");
    EXPECT_EQ (mManager->GetArrayString (handle, "List", -1, text), -1);
    // Preset to 9 to show that a failed count is reset to 0.
    std::int32_t count = 9;
    EXPECT_EQ (mManager->GetArrayCount (handle, "Missing", count), -1);
    EXPECT_EQ (count, 0);
    mManager->SetInt (handle, "Number", 1);
    // A number is not an array, so this is refused, although GetChildCount accepts a plain value
    // and reports 0.
    EXPECT_EQ (mManager->GetArrayCount (handle, "Number", count), -1);
    EXPECT_EQ (mManager->GetArrayString (handle, "Number", 0, text), -1);

    // Removing moves the later items down.
    mManager->SetArrayString (handle, "List", 1, "second");
    mManager->SetArrayString (handle, "List", 2, "third");
    EXPECT_EQ (mManager->RemoveArrayItem (handle, "List", 1), 0);
    EXPECT_EQ (ArrayCountOf (handle, "List"), 2);
    EXPECT_EQ (ArrayStringOf (handle, "List", 1), "third");

    EXPECT_EQ (mManager->Save (handle), 0);
    // List still comes before Number although its items were changed after Number was added:
    // editing an array keeps its place in the dict.
    EXPECT_EQ (ReadFileBytes (path), SettingsDocument ("", "\t<key>1_0_0</key><dict>\n"
                                                           "\t\t<key>List</key><array>\n"
                                                           "\t\t\t<string>first</string>\n"
                                                           "\t\t\t<string>third</string>\n"
                                                           "\t\t</array>\n"
                                                           "\t\t<key>Number</key><integer>1</integer>\n"
                                                           "\t</dict>\n"));
}

TEST_F (IniFileTest, RefusedArrayChangesLeaveTheFileUnchanged)
{
    const std::string path = mDir.File ("refused.ini");
    IniFileHandle handle = OpenFile ("refused.ini");
    // Creates two items, an empty one and "b", so index 2 below is the first one past the end.
    mManager->SetArrayString (handle, "List", 1, "b");
    ASSERT_EQ (mManager->Save (handle), 0);
    const std::string saved = ReadFileBytes (path);
    // With the file gone, any write becomes visible: if a refused call marked the file as changed,
    // the next Save would create it again.
    std::remove (path.c_str());

    // Each is refused, marks nothing changed, and so the next save writes nothing.
    EXPECT_EQ (mManager->RemoveArrayItem (handle, "List", 2), -1);
    EXPECT_EQ (mManager->RemoveArrayItem (handle, "List", -1), -1);
    EXPECT_EQ (mManager->RemoveArrayItem (handle, "Missing", 0), -1);
    EXPECT_EQ (mManager->SetArrayCount (handle, "List", -1), -1);
    EXPECT_EQ (mManager->SetArrayString (handle, "List", -1, "x"), -1);
    EXPECT_EQ (ArrayCountOf (handle, "List"), 2);
    EXPECT_EQ (mManager->Save (handle), 0);
    EXPECT_FALSE (FileExists (path));

    // The counterpart to the refusals: a valid removal does mark a change, so Save brings the file
    // back, now with "b" alone in the list.
    EXPECT_EQ (mManager->RemoveArrayItem (handle, "List", 0), 0);
    EXPECT_EQ (mManager->Save (handle), 0);
    EXPECT_TRUE (FileExists (path));
    EXPECT_NE (ReadFileBytes (path), saved);
}

TEST_F (IniFileTest, CloseWithoutSaveLosesChangesAndCloseAllSavesThem)
{
    IniFileHandle dropped = OpenFile ("dropped.ini");
    mManager->SetInt (dropped, "K", 1);
    EXPECT_EQ (mManager->Close (dropped, false), 0);
    EXPECT_FALSE (FileExists (mDir.File ("dropped.ini")));

    IniFileHandle first = OpenFile ("first.ini");
    IniFileHandle second = OpenFile ("second.ini");
    // Opened but not changed, so CloseAll closes it without creating a file.
    IniFileHandle untouched = OpenFile ("untouched.ini");
    mManager->SetInt (first, "K", 1);
    mManager->SetInt (second, "K", 2);
    EXPECT_EQ (mManager->CloseAll(), 0);
    EXPECT_TRUE (FileExists (mDir.File ("first.ini")));
    EXPECT_TRUE (FileExists (mDir.File ("second.ini")));
    EXPECT_FALSE (FileExists (mDir.File ("untouched.ini")));
    // CloseAll ends the handles too, whether or not their file needed saving.
    EXPECT_EQ (mManager->Save (first), -3);
    EXPECT_EQ (mManager->Save (untouched), -3);

    // Destroying the manager saves nothing.
    IniFileHandle last = OpenFile ("last.ini");
    mManager->SetInt (last, "K", 1);
    // Drops the fixture's reference while last.ini has an unsaved change. This has to come at the
    // end, as the helpers use mManager.
    mManager = nullptr;
    EXPECT_FALSE (FileExists (mDir.File ("last.ini")));
}

TEST_F (IniFileTest, FailedSaveKeepsTheChangesForALaterSave)
{
    // A path whose parent is a regular file cannot be written, even by root.
    const std::string blocker = mDir.File ("config");
    WriteFileBytes (blocker, "not a directory");
    IniFileHandle handle = nullptr;
    // Open succeeds even though the path cannot be written; the problem first shows at Save.
    ASSERT_EQ (mManager->Open ((blocker + "/settings.ini").c_str(), "1_0_0", "", handle), 0);
    mManager->SetInt (handle, "K", 5);
    // The failed Save must leave the file marked as changed. Otherwise the later Save would find
    // nothing to do, answer 0 and write no file.
    EXPECT_EQ (mManager->Save (handle), -1);

    std::remove (blocker.c_str());
    // A directory replaces the regular file under the same name, which makes the path of the open
    // handle writable without opening it again.
    ASSERT_EQ (mkdir (blocker.c_str(), 0755), 0);
    EXPECT_EQ (mManager->Save (handle), 0);
    EXPECT_NE (ReadFileBytes (blocker + "/settings.ini").find ("<key>K</key><integer>5</integer>"), std::string::npos);
    EXPECT_EQ (mManager->Save (handle), 0);
}

TEST_F (IniFileTest, CloseThatCannotSaveLogsThePathAndAnswersMinusOne)
{
    const std::string blocker = mDir.File ("config");
    WriteFileBytes (blocker, "not a directory");
    const std::string path = blocker + "/settings.ini";
    IniFileHandle handle = nullptr;
    ASSERT_EQ (mManager->Open (path.c_str(), "1_0_0", "", handle), 0);
    mManager->SetString (handle, "K", "v");

    std::int32_t result = 0;
    // Capturing around this one call ties the message to Close. The result leaves through the
    // reference capture so that it can be checked afterwards.
    const std::string written = CapturedStderrOf ([&] { result = mManager->Close (handle, true); });
    EXPECT_EQ (result, -1);
    EXPECT_EQ (written, "Settings file " + path + " could not be saved: its changes are lost\n");
    // Unlike a failed Save, a failed Close still ends the handle, so there is no second try and
    // the changes are gone.
    EXPECT_EQ (mManager->Save (handle), -3);

    // CloseAll reports the same way.
    ASSERT_EQ (mManager->Open (path.c_str(), "1_0_0", "", handle), 0);
    mManager->SetInt (handle, "K", 1);
    // CloseAll answers 0 even when a file could not be saved, so the logged line is the sole sign
    // of the loss here.
    const std::string all = CapturedStderrOf ([&] { EXPECT_EQ (mManager->CloseAll(), 0); });
    EXPECT_EQ (all, "Settings file " + path + " could not be saved: its changes are lost\n");
}

TEST_F (IniFileTest, MalformedFileOpensEmptyAndTheNextSaveReplacesIt)
{
    const std::string path = mDir.File ("broken.ini");
    WriteFileBytes (path, "<dict><key>Old</key><integer>1</integer>");
    IniFileHandle handle = nullptr;
    const std::string written = CapturedStderrOf ([&] {
        EXPECT_EQ (mManager->Open (path.c_str(), "1_0_0", "App", handle), 0);
    });
    EXPECT_EQ (written, path + ":1: no element found\n");
    // Nothing read before the error is kept: Old was complete in the text but reads as missing.
    EXPECT_EQ (IntOf (handle, "Old"), -99);
    mManager->SetInt (handle, "New", 2);
    EXPECT_EQ (mManager->Save (handle), 0);
    EXPECT_EQ (ReadFileBytes (path), SettingsDocument ("App", "\t<key>1_0_0</key><dict>\n"
                                                              "\t\t<key>New</key><integer>2</integer>\n"
                                                              "\t</dict>\n"));
}

TEST_F (IniFileTest, ApplicationNameIsEscapedIntoTheFile)
{
    // Covers the ampersand, both angle brackets and the double quote, each of which must appear as
    // an entity in the saved file.
    IniFileHandle handle = OpenFile ("named.ini", "1_0_0", "A&B <Test> \"q\"");
    mManager->SetInt (handle, "K", 1);
    EXPECT_EQ (mManager->Save (handle), 0);
    EXPECT_NE (ReadFileBytes (mDir.File ("named.ini"))
                   .find ("\t<key>Application</key><string>A&amp;B &lt;Test&gt; &quot;q&quot;</string>\n"),
               std::string::npos);

    // A name no XML text can hold still fails cleanly.
    IniFileHandle bad = &handle;
    // The handle starts as a non-null value, so the null check afterwards shows that a failed Open
    // clears it. Character 7 is not allowed in XML 1.0, even as a character reference, so escaping
    // cannot help.
    CapturedStderrOf ([&] {
        EXPECT_EQ (mManager->Open (mDir.File ("bad.ini").c_str(), "1_0_0", "bell\x07", bad), -1);
    });
    EXPECT_EQ (bad, nullptr);
}
