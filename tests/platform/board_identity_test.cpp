/*
 * Checks how the device index and the board revision are read from the device tree files of a
 * simulated board, and how the small file, directory and trimming helpers behave. The fixture's
 * Write, Read and Remove take paths as the board sees them, while the helpers under test need the
 * host path that Path returns. Tests rewrite the same file and ask again, so the identity
 * functions must read it afresh on each call.
 */
#include "PX04Common/Platform/BoardIdentity.h"

#include "BoardFixture.h"

#include "Utilities/Storage/StringArray.h"

using namespace KZ;
using namespace KZ::PX04;
using namespace KZTest;

namespace
{

class BoardIdentityTest : public BoardFixture
{
};

} // namespace

TEST_F (BoardIdentityTest, TheSimulatedBoardIsTheProductUnderTestAtRevisionD)
{
    // 10 is the index of the entry "korvane,qb17", and 2 stands for the revision letter D.
    EXPECT_EQ (10, GetDeviceIndex());
    EXPECT_EQ (2, GetPcbRevision());
}

TEST_F (BoardIdentityTest, DeviceIndexComesFromTheFirstTwelveCharactersOfTheFirstEntry)
{
    struct Case
    {
        // A std::string built with an explicit length keeps embedded null characters, at which a
        // plain literal would end.
        std::string content;
        int index;
    };
    // Twelve characters decide: "korvane,qb17-rev2" still gives 10, while "korvane,qb1" has only
    // eleven and gives 12, the result when nothing matches. Case matters, and a second entry after
    // a null is ignored.
    const Case cases[] = {
        { std::string ("korvane,kd31\0x", 14), 0 },
        { std::string ("korvane,kd32\0", 13), 1 },
        { "korvane,kd33", 2 },
        { "korvane,lm12", 3 },
        { "korvane,rv41", 4 },
        { "korvane,rv42", 5 },
        { "korvane,sw51", 6 },
        { "korvane,sw52", 7 },
        { "korvane,tn61", 8 },
        { "korvane,zeph", 8 },
        { "korvane,qb16", 9 },
        { std::string ("korvane,qb17\0korvane,px04\0", 26), 10 },
        { "korvane,qb17-rev2", 10 },
        { "korvane,kd34", 11 },
        { "korvane,qb1", 12 },
        { "KORVANE,QB17", 12 },
        { "", 12 },
        { std::string ("\0korvane,qb17", 13), 12 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.content);
        Write ("/sys/firmware/devicetree/base/compatible", c.content);
        EXPECT_EQ (c.index, GetDeviceIndex());
    }
    // A missing file gives the same result as an empty one.
    Remove ("/sys/firmware/devicetree/base/compatible");
    EXPECT_EQ (12, GetDeviceIndex());
}

TEST_F (BoardIdentityTest, PcbRevisionLetters)
{
    struct Case
    {
        std::string content;
        int revision;
    };
    // Exactly one letter counts: a trailing null or line end is tolerated, but "BB" and a lower
    // case "d" fall back to 5.
    const Case cases[] = {
        { "B", 0 }, { "C", 1 }, { std::string ("D\0", 2), 2 }, { "F\n", 3 }, { "H", 4 },
        { "d", 5 }, { "E", 5 }, { "", 5 }, { "BB", 5 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.content);
        Write ("/sys/firmware/devicetree/base/korvane,px04-pcb-rev", c.content);
        EXPECT_EQ (c.revision, GetPcbRevision());
    }
    Remove ("/sys/firmware/devicetree/base/korvane,px04-pcb-rev");
    EXPECT_EQ (5, GetPcbRevision());
}

TEST_F (BoardIdentityTest, ReadFirstWord)
{
    struct Case
    {
        std::string content;
        const char* word;
    };
    const Case cases[] = {
        { "  42\n", "42" },
        { "first second", "first" },
        { "\t\r\nword\n", "word" },
        { "", "" },
        { std::string ("ab\0cd", 5), "ab" },
    };
    for (const Case& c : cases)
    {
        Write ("/tmp/word", c.content);
        // The preset text separates two outcomes: an empty file succeeds and clears the word,
        // whereas a missing file fails and leaves it alone.
        StringT word ("unchanged");
        EXPECT_TRUE (ReadFirstWord (Path ("/tmp/word").c_str(), word));
        EXPECT_STREQ (c.word, word.GetCString());
    }
    StringT word ("unchanged");
    EXPECT_FALSE (ReadFirstWord (Path ("/tmp/missing").c_str(), word));
    EXPECT_STREQ ("unchanged", word.GetCString());
}

TEST_F (BoardIdentityTest, WriteTextFileReplacesTheContentWithoutALineEnd)
{
    // The old content is longer than the new, so a write that did not truncate would leave a
    // visible tail.
    Write ("/tmp/out", "a much longer old content");
    EXPECT_TRUE (WriteTextFile (Path ("/tmp/out").c_str(), "new"));
    EXPECT_EQ ("new", Read ("/tmp/out"));
    EXPECT_FALSE (WriteTextFile (Path ("/no/such/dir/file").c_str(), "x"));
    EXPECT_TRUE (IsFileReadWritable (Path ("/tmp/out").c_str()));
    EXPECT_FALSE (IsFileReadWritable (Path ("/tmp/missing").c_str()));
}

TEST_F (BoardIdentityTest, ListDirectoryByKindAndPrefix)
{
    StringArrayT list;
    ASSERT_TRUE (ListDirectory (Path ("/sys/class/gpio").c_str(), false, true, "gpiochip", list));
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i)
        names.push_back (list.GetAtConst (i).GetCString());
    // Directory order is unspecified, hence the sort. It compares text, so gpiochip128 comes
    // before gpiochip32.
    std::sort (names.begin(), names.end());
    const std::string base = Path ("/sys/class/gpio/");
    EXPECT_EQ ((std::vector<std::string> { base + "gpiochip0", base + "gpiochip128", base + "gpiochip160",
                                           base + "gpiochip32", base + "gpiochip64", base + "gpiochip96" }),
               names);

    // Files only: the export files, not the line or chip directories.
    ASSERT_TRUE (ListDirectory (Path ("/sys/class/gpio").c_str(), true, false, "", list));
    names.clear();
    for (std::uint32_t i = 0; i < list.GetCount(); ++i)
        names.push_back (list.GetAtConst (i).GetCString());
    std::sort (names.begin(), names.end());
    EXPECT_EQ ((std::vector<std::string> { base + "export", base + "unexport" }), names);

    // The extra entry proves that a failed call empties the list too, so a caller never sees
    // results of an earlier one.
    list.Add ("stale");
    EXPECT_FALSE (ListDirectory (Path ("/no/such").c_str(), true, true, "", list));
    EXPECT_EQ (0u, list.GetCount());
}

TEST (TrimTest, WhitespaceAndCharacterSets)
{
    struct Case
    {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        { "\t word \r\n", "word" },
        { "   ", "" },
        { "", "" },
        { "a b", "a b" },
        { "\n\nx", "x" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ (c.trimmed, TrimWhitespace (c.text).GetCString());
    // The second argument is a set of characters, not a suffix: the comma and both semicolons go,
    // although they stand in a different order. The left end stays untouched.
    EXPECT_STREQ ("value", TrimRight ("value;;,", ";,").GetCString());
    EXPECT_STREQ (" lead", TrimRight (" lead", ";").GetCString());
}
