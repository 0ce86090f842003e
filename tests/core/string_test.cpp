/*
 * Checks the UTF-8 string StringT and its 16-bit counterpart StringT16, both built on shared,
 * reference-counted buffers. Many tests compare buffer addresses and storage sizes as well as
 * text, because sharing, copying before a write and the one common empty buffer are part of the
 * behaviour checked. GetBuffer locks a string for direct writing until ReleaseBuffer; several
 * tests follow what assignment, copying and appending do in between. Calls that refuse their
 * arguments are run inside a capture of stderr, to see the assertion they write.
 */
#include "Utilities/Storage/StringT.h"

#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// Gives comparisons by content. EXPECT_EQ on two char pointers compares addresses, which the tests
// use on purpose to see if buffers are shared.
std::string Str (const StringT& s)
{
    return s.GetCString();
}

// Yields code units up to the first 0, so a character beyond U+FFFF appears as two of them.
std::u16string Units (const StringT16& s)
{
    std::u16string units;
    for (const unsigned short* p = s.GetData(); *p != 0; ++p)
        units.push_back (static_cast<char16_t> (*p));
    return units;
}

// The address of the shared empty buffer, to be compared as a pointer.
const char* EmptyData()
{
    return StringT::GetEmptyString().GetCString();
}

} // namespace

TEST (StringT, CopiesShareOneBufferUntilOneIsWritten)
{
    StringT original ("shared text");
    StringT copy (original);
    StringT assigned;
    assigned = original;
    EXPECT_EQ (original.GetCString(), copy.GetCString());
    EXPECT_EQ (original.GetCString(), assigned.GetCString());
    // One reference for each of original, copy and assigned.
    EXPECT_EQ (3, original.GetStorage().GetRefCount());

    // A write to a shared buffer first gives the writer its own, so the original keeps its text
    // and its count falls from 3 to 2.
    copy.Append (" and more");
    EXPECT_EQ ("shared text", Str (original));
    EXPECT_EQ ("shared text and more", Str (copy));
    EXPECT_NE (original.GetCString(), copy.GetCString());
    EXPECT_EQ (2, original.GetStorage().GetRefCount());

    assigned.ReplaceChars (" ", '_');
    EXPECT_EQ ("shared_text", Str (assigned));
    EXPECT_EQ ("shared text", Str (original));
    EXPECT_EQ (1, original.GetStorage().GetRefCount());
}

TEST (StringT, EveryEmptyStringSharesOneBuffer)
{
    StringT text ("abc");
    StringT cut = text.Mid (5, 1);
    StringT assigned ("x");
    assigned = "";
    StringT emptied ("y");
    emptied.Empty();
    StringT fromNull (static_cast<const char*> (nullptr));
    StringT limited ("abc", 0);
    StringT released;
    // Nothing is written into the buffer, so the release gives it up and returns to the common
    // empty one.
    released.GetBuffer (20);
    released.ReleaseBuffer();
    StringT formatted = StringT::Format ("%s", "");

    for (const StringT* s : { &cut, &assigned, &emptied, &fromNull, &limited, &released, &formatted })
    {
        EXPECT_EQ (EmptyData(), s->GetCString());
        EXPECT_TRUE (s->IsEmpty());
        EXPECT_EQ (0, s->GetLength());
    }
    EXPECT_EQ (EmptyData(), StringT().GetCString());

    // The character 0 makes a private one-byte buffer.
    StringT zero ('\0');
    EXPECT_NE (EmptyData(), zero.GetCString());
    EXPECT_TRUE (zero.IsEmpty());
    // Storage sizes include the terminator: 1 for no text, 2 for one letter.
    EXPECT_EQ (1u, zero.GetStorage().GetSize());
    StringT letter ('q');
    EXPECT_EQ ("q", Str (letter));
    EXPECT_EQ (2u, letter.GetStorage().GetSize());
}

TEST (StringT, AssignTakesAtMostMaxLength)
{
    StringT s ("before");
    s.Assign ("abcde", 3);
    EXPECT_EQ ("abc", Str (s));
    EXPECT_EQ (3, s.GetLength());
    EXPECT_EQ (4u, s.GetStorage().GetSize());
    // A limit beyond the end of the text just takes all of it.
    s.Assign ("abcde", 0xFFFFFFFFu);
    EXPECT_EQ ("abcde", Str (s));
    s.Assign (nullptr, 4);
    EXPECT_EQ (EmptyData(), s.GetCString());

    // A piece of its own text.
    s = "abcdef";
    // The source lies in the buffer being replaced, so that text must be copied before its block
    // is released or overwritten.
    s.Assign (s.GetCString() + 2, 3);
    EXPECT_EQ ("cde", Str (s));
}

TEST (StringT, GetBufferAndReleaseBuffer)
{
    StringT s ("abc");
    StringT sharer (s);
    // The size asked for includes the terminator, so 10 leaves room for 9 characters. Since sharer
    // uses the same text, s has to move to a buffer of its own before the caller may write.
    char* buffer = s.GetBuffer (10);
    ASSERT_NE (nullptr, buffer);
    EXPECT_TRUE (s.IsBufferLocked());
    EXPECT_EQ ("abc", std::string (buffer)); // the old text is still there
    EXPECT_EQ (10u, s.GetStorage().GetSize());
    EXPECT_EQ ("abc", Str (sharer));         // the sharer kept its own buffer

    std::memcpy (buffer, "1234567", 8);
    // The eight bytes copied are seven digits and the 0. The length follows them although no call
    // has told the string about the write.
    EXPECT_EQ (7, s.GetLength());

    // A locked buffer is never shared with this copy: whoever holds the pointer may still write
    // through it.
    StringT copyWhileLocked (s);
    EXPECT_NE (s.GetCString(), copyWhileLocked.GetCString());
    EXPECT_FALSE (copyWhileLocked.IsBufferLocked());
    EXPECT_EQ ("1234567", Str (copyWhileLocked));

    // A second GetBuffer is refused and changes nothing.
    char* again = buffer;
    const std::string reported = CapturedStderrOf ([&] { again = s.GetBuffer (4); });
    EXPECT_EQ (nullptr, again);
    EXPECT_TRUE (IsAssertionFrom (reported, "StringT.cpp")) << reported;
    EXPECT_EQ (10u, s.GetStorage().GetSize());

    EXPECT_EQ (KZ_OK, s.ReleaseBuffer());
    EXPECT_FALSE (s.IsBufferLocked());
    EXPECT_EQ ("1234567", Str (s));
    EXPECT_EQ (7, s.GetLength());
    // Releasing cuts the storage from 10 bytes to the 7 characters and their terminator.
    EXPECT_EQ (8u, s.GetStorage().GetSize());

    // With no lock to release, the call reports KZ_S_FALSE and not an error.
    EXPECT_EQ (KZ_S_FALSE, s.ReleaseBuffer());
}

TEST (StringT, ReleaseBufferAfterWritingNothingGivesTheEmptyString)
{
    StringT s ("text");
    // A size of 0 keeps the present one, here four characters and the terminator.
    char* buffer = s.GetBuffer (0);
    ASSERT_NE (nullptr, buffer);
    EXPECT_EQ (5u, s.GetStorage().GetSize());
    buffer[0] = 0;
    EXPECT_EQ (KZ_OK, s.ReleaseBuffer());
    EXPECT_EQ (EmptyData(), s.GetCString());
}

TEST (StringT, ReleaseBufferWhenTheTerminatorWasOverwritten)
{
    StringT s;
    char* buffer = s.GetBuffer (4);
    // Fills all four bytes and leaves no 0, so the length has to stop at the buffer's size.
    // Releasing then adds the terminator, which makes 5 bytes.
    std::memcpy (buffer, "wxyz", 4);
    EXPECT_EQ (4, s.GetLength());
    EXPECT_EQ (KZ_OK, s.ReleaseBuffer());
    EXPECT_EQ ("wxyz", Str (s));
    EXPECT_EQ (5u, s.GetStorage().GetSize());
}

TEST (StringT, WritingIntoALockedString)
{
    StringT s ("a longer text");
    // Locks the 13 characters and their terminator at 14 bytes.
    s.GetBuffer (0);
    s = "abc";
    EXPECT_EQ (3, s.GetLength());
    EXPECT_EQ ("abc", Str (s));
    EXPECT_EQ (14u, s.GetStorage().GetSize()); // the locked buffer keeps its size

    s = StringT ("0123456789ABCDEFG"); // cut to the locked buffer
    // Fourteen bytes hold 13 characters and the 0, so the last four of the 17 are lost.
    EXPECT_EQ ("0123456789ABC", Str (s));

    // Appending grows a locked buffer where assignment cuts the text: 13 and 2 characters are all
    // kept, and the lock stays.
    s.Append (StringT ("++"));
    EXPECT_EQ ("0123456789ABC++", Str (s));
    EXPECT_TRUE (s.IsBufferLocked());

    // Emptying leaves the lock in place too, so the string moves to the common empty buffer only
    // when it is released.
    s.Empty();
    EXPECT_TRUE (s.IsEmpty());
    EXPECT_TRUE (s.IsBufferLocked());
    EXPECT_EQ (KZ_OK, s.ReleaseBuffer());
    EXPECT_EQ (EmptyData(), s.GetCString());
}

TEST (StringT, Mid)
{
    const StringT s ("abcde");
    // A negative start counts from the end, a negative count means up to the end, and the window
    // is then cut to the text. For (-7, 3) the window runs from -2 to 1, which leaves "a". For
    // (INT_MIN, INT_MAX) the start becomes INT_MIN + 5 and the end 4, which leaves "abcd".
    const struct
    {
        int start;
        int count;
        const char* expected;
    } cases[] = {
        { 1, 100, "bcde" }, { 5, 1, "" },  { -2, 5, "de" }, { -3, 3, "cde" },    { 2, -1, "cde" },
        { 0, 0, "" },       { 0, 5, "abcde" }, { 6, 1, "" }, { -7, 3, "a" },     { -10, 3, "" },
        { -10, -1, "abcde" }, { 4, INT_MAX, "e" },
        // Extreme ends: no overflow on the way to the window.
        { -10, INT_MIN, "abcde" }, { INT_MIN, 3, "" }, { INT_MIN, INT_MAX, "abcd" }, { INT_MAX, INT_MIN, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.expected, Str (s.Mid (c.start, c.count))) << c.start << ", " << c.count;

    EXPECT_EQ ("cde", Str (s.SubstringFrom (2)));
    EXPECT_EQ ("de", Str (s.SubstringFrom (-2)));
    // A position before the beginning gives the whole text, and one at or past the end gives none.
    for (const int pos : { -5, -6, INT_MIN })
        EXPECT_EQ ("abcde", Str (s.SubstringFrom (pos))) << pos;
    for (const int pos : { 5, 6, INT_MAX })
        EXPECT_EQ ("", Str (s.SubstringFrom (pos))) << pos;
}

TEST (StringT, InsertAndDelete)
{
    // Positions 0 to 5 are valid, with 5 appending to the five characters. Others are refused with
    // an assertion, and the text stays as it was.
    const struct
    {
        int pos;
        const char* insert;
        KZRESULT result;
        const char* expected;
    } cases[] = {
        { 0, "<", KZ_OK, "<abcde" },   { 2, "--", KZ_OK, "ab--cde" }, { 5, "!", KZ_OK, "abcde!" },
        { 3, "", KZ_OK, "abcde" },     { 6, "x", KZ_E_INVALIDARG, "abcde" }, { -1, "x", KZ_E_INVALIDARG, "abcde" },
    };
    for (const auto& c : cases)
    {
        StringT s ("abcde");
        KZRESULT result = KZ_OK;
        const std::string reported = CapturedStderrOf ([&] { result = s.Insert (c.pos, StringT (c.insert)); });
        EXPECT_EQ (c.result, result) << c.pos;
        EXPECT_EQ (c.expected, Str (s)) << c.pos;
        EXPECT_EQ (c.result == KZ_E_INVALIDARG, IsAssertionFrom (reported, "StringT.cpp")) << reported;
    }

    StringT self ("abcde");
    // Source and target are one string: "ab", the whole old text, then "cde". The old text has to
    // be read before it is overwritten.
    EXPECT_EQ (KZ_OK, self.Insert (2, self));
    EXPECT_EQ ("ababcdecde", Str (self));

    StringT text ("xyz");
    EXPECT_EQ (KZ_OK, text.InsertText (1, "12345", 2));
    EXPECT_EQ ("x12yz", Str (text));
    // The limit is far larger than the two characters present. Adding it unreduced to the length
    // of 5 would overflow an int.
    EXPECT_EQ (KZ_OK, text.InsertText (0, "ab", 0x7ffffffe));
    EXPECT_EQ ("abx12yz", Str (text));
    EXPECT_EQ (KZ_OK, text.InsertText (7, text.GetCString(), 3)); // a piece of itself
    EXPECT_EQ ("abx12yzabx", Str (text));
    EXPECT_EQ (KZ_OK, text.AppendChar ('!'));
    EXPECT_EQ ("abx12yzabx!", Str (text));
    // Appending the character 0 succeeds but adds nothing, so the length stays 11.
    EXPECT_EQ (KZ_OK, text.AppendChar ('\0'));
    EXPECT_EQ (11, text.GetLength());

    // The position must be on a character and the range must end within the text. A count of 0
    // therefore works at 2 but not at 5, and (3, 3) is refused whole instead of being cut.
    const struct
    {
        int pos;
        int count;
        bool result;
        const char* expected;
    } deletes[] = {
        { 1, 2, true, "ade" }, { 0, 5, true, "" }, { 4, 1, true, "abcd" }, { 2, 0, true, "abcde" },
        { 5, 0, false, "abcde" }, { 3, 3, false, "abcde" }, { -1, 1, false, "abcde" },
    };
    for (const auto& d : deletes)
    {
        StringT s ("abcde");
        const StringT sharer (s);
        bool result = false;
        const std::string reported = CapturedStderrOf ([&] { result = s.Delete (d.pos, d.count); });
        EXPECT_EQ (d.result, result) << d.pos << ", " << d.count;
        EXPECT_EQ (d.expected, Str (s)) << d.pos << ", " << d.count;
        EXPECT_EQ ("abcde", Str (sharer));
        EXPECT_EQ (! d.result, IsAssertionFrom (reported, "StringT.cpp")) << reported;
    }
}

TEST (StringT, AppendToItselfAndConcatenate)
{
    StringT s ("ab");
    s.Append (s);
    EXPECT_EQ ("abab", Str (s));
    s += StringT ("c");
    EXPECT_EQ ("ababc", Str (s));
    EXPECT_EQ ("x-y", Str (StringT ("x") + StringT ("-") + StringT ("y")));
    StringT empty;
    // Nothing added to nothing must not allocate a buffer.
    empty.Append (StringT());
    EXPECT_EQ (EmptyData(), empty.GetCString());
}

TEST (StringT, TextBufferKeepsItsBlockWithinTheSlack)
{
    // The 299 characters and their terminator fill 300 bytes. Deleting 128 leaves 172 in use and
    // 128 spare, and the block is kept. One more makes 129 spare, and the text moves to a block of
    // exactly 171.
    StringT s (std::string (299, 'a').c_str());
    EXPECT_EQ (300u, s.GetStorage().GetCapacity());
    s.Delete (0, 128);
    EXPECT_EQ (300u, s.GetStorage().GetCapacity());
    EXPECT_EQ (172u, s.GetStorage().GetSize());
    s.Delete (0, 1);
    EXPECT_EQ (171u, s.GetStorage().GetCapacity());
}

TEST (StringT, FormatCutsAtItsBufferSize)
{
    EXPECT_EQ ("7 apples, 2.50 each", Str (StringT::Format ("%d %s, %.2f each", 7, "apples", 2.5)));

    const std::string long20000 (20000, 'z');
    const StringT cut = StringT::Format ("%s", long20000.c_str());
    // The result is cut to 16383 characters, which with the terminator fill 16384.
    EXPECT_EQ (16383, cut.GetLength());
    EXPECT_EQ (long20000.substr (0, 16383), Str (cut));

    StringT into ("old");
    // Text passed as an argument is copied as it stands, so its percent signs are not read as
    // conversions.
    const std::string outside = "100% %s %n";
    into.FormatInto ("[%s]", outside.c_str());
    EXPECT_EQ ("[100% %s %n]", Str (into));
}

TEST (StringT, NumberFormatting)
{
    EXPECT_EQ ("2.50", Str (StringT::FormatFloat (2, 2.5f)));
    // A negative number of digits falls back to the six decimals printf uses by default.
    EXPECT_EQ ("2.500000", Str (StringT::FormatFloat (-1, 2.5f)));
    EXPECT_EQ ("3", Str (StringT::FormatFloat (0, 3.25f)));
    EXPECT_EQ ("-0.125", Str (StringT::FormatDouble (3, -0.125)));
    EXPECT_EQ ("0.333333", Str (StringT::FormatDouble (-1, 1.0 / 3.0)));

    // The second argument says how many of the last digits go behind the point: 12345 with 2 gives
    // 123.45. Missing decimals are filled with zeros, but no 0 is put before the point, so 5 gives
    // .05 and -5 gives -.05. With 0 decimals there is no point at all. INT_MIN and LLONG_MIN are
    // included because their magnitude does not fit their own type, so a plain negation would
    // overflow.
    const struct
    {
        StringT text;
        const char* expected;
    } cases[] = {
        { StringT::FormatFixedPoint (12345, 2), "123.45" },
        { StringT::FormatFixedPoint (5, 2), ".05" },
        { StringT::FormatFixedPoint (7, 0), "7" },
        { StringT::FormatFixedPoint (0, 2), ".00" },
        { StringT::FormatFixedPoint (-5, 2), "-.05" },
        { StringT::FormatFixedPoint (-12345, 2), "-123.45" },
        { StringT::FormatFixedPoint (-7, 0), "-7" },
        { StringT::FormatFixedPoint (INT_MIN, 3), "-2147483.648" },
        { StringT::FormatFixedPoint (4294967295u, 4), "429496.7295" },
        { StringT::FormatFixedPoint (-1234567890123L, 6), "-1234567.890123" },
        { StringT::FormatFixedPoint (9876543210UL, 1), "987654321.0" },
        { StringT::FormatFixedPoint (LLONG_MIN, 1), "-922337203685477580.8" },
        { StringT::FormatFixedPoint (42LL, 5), ".00042" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.expected, Str (c.text));
}

TEST (StringT, Comparison)
{
    const StringT hello ("HELLO");
    const StringT copy (hello);
    EXPECT_EQ (0, hello.Compare (copy, true));
    EXPECT_TRUE (hello == copy);
    EXPECT_FALSE (hello < copy);

    const StringT lower ("hello");
    EXPECT_EQ (0, hello.Compare (lower, false));
    // With case counted, capitals sort before small letters, as their codes are lower.
    EXPECT_LT (hello.Compare (lower, true), 0);
    EXPECT_GT (StringT::CompareText ("b", "A", false), 0);
    // When one text is the beginning of the other, the shorter comes first.
    EXPECT_LT (StringT::CompareText ("abc", "ABCD", false), 0);
    EXPECT_FALSE (hello == lower);
    EXPECT_TRUE (hello < lower);
    EXPECT_TRUE (hello != lower);

    const StringT empty;
    // A null pointer compares as empty text.
    EXPECT_TRUE (empty.Equals (nullptr));
    EXPECT_TRUE (empty.Equals (""));
    EXPECT_FALSE (empty.Equals ("a"));
    EXPECT_FALSE (hello.Equals (""));
    EXPECT_FALSE (hello.Equals (nullptr));
    EXPECT_TRUE (hello == "HELLO");
    // Two separate buffers with the same text, so an address comparison alone would not do.
    EXPECT_TRUE (StringT ("abc") == StringT ("abc"));
}

TEST (StringT, Searching)
{
    const StringT s ("a,b;c,d");
    EXPECT_EQ (2, s.Find (StringT ("b;c")));
    EXPECT_EQ (-1, s.Find (StringT ("x")));
    EXPECT_EQ (1, s.FindChar (',', 0));
    EXPECT_EQ (5, s.FindChar (',', 2));
    // A negative start counts from the end: -3 in seven characters is index 4, and the comma found
    // is at 5. Results are counted from the beginning of the text, whatever the start.
    EXPECT_EQ (5, s.FindChar (',', -3));
    EXPECT_EQ (-1, s.FindChar (',', 6));
    EXPECT_EQ (-1, s.FindChar (',', 100));
    EXPECT_EQ (5, s.ReverseFind (','));
    EXPECT_EQ (-1, s.ReverseFind ('x'));
}

TEST (StringT, ConversionsAndCharacterOperations)
{
    EXPECT_EQ (-42, StringT ("-42abc").ToInt());
    EXPECT_DOUBLE_EQ (2.5, StringT ("2.5").ToDouble());
    EXPECT_EQ ("mixed case 1", Str (StringT ("MiXeD Case 1").ToLower()));

    StringT path ("a/b\\c:d");
    StringT sharer (path);
    path.ReplaceChars ("/\\:", '_');
    EXPECT_EQ ("a_b_c_d", Str (path));
    EXPECT_EQ ("a/b\\c:d", Str (sharer));
    // A replacement of 0 is ignored, since it would end the text at the first match.
    sharer.ReplaceChars ("/", 0);
    EXPECT_EQ ("a/b\\c:d", Str (sharer));
}

TEST (StringT, SplitFirst)
{
    // Leading separators are skipped, the string keeps the first piece, and the return value is
    // what follows the next separator. Later separators stay in it, as in "v=w".
    const struct
    {
        const char* text;
        const char* first;
        const char* rest;
    } cases[] = {
        { ",,a,b", "a", "b" }, { "abc", "abc", "" }, { ",,,", "", "" }, { "", "", "" },
        { "k=v=w", "k", "v=w" }, { "a,", "a", "" },
    };
    for (const auto& c : cases)
    {
        StringT s (c.text);
        StringT rest = s.SplitFirst (c.text[0] == 'k' ? "=" : ",");
        EXPECT_EQ (c.first, Str (s)) << c.text;
        EXPECT_EQ (c.rest, Str (rest)) << c.text;
    }
}

TEST (StringT, ReverseKeepsCharactersWhole)
{
    // Works on whole characters: the bytes of each UTF-8 sequence keep their order while the
    // sequences change places. The literals below are split before "a" and "b" because both are
    // hex digits and would join the escape in front of them.
    EXPECT_EQ ("cba", Str (StringT ("abc").Reverse()));
    // "a", U+00E9, U+1F600, "b"
    EXPECT_EQ ("b\xF0\x9F\x98\x80\xC3\xA9" "a", Str (StringT ("a\xC3\xA9\xF0\x9F\x98\x80" "b").Reverse()));
    EXPECT_EQ (EmptyData(), StringT().Reverse().GetCString());
}

TEST (StringT, CopiesOnManyThreads)
{
    const StringT shared ("text shared by threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&shared] {
            for (int i = 0; i < 10000; ++i)
            {
                StringT copy (shared);
                // The copy leaves the shared buffer here, so 22 characters become 23 in the
                // thread's own copy alone.
                copy.Append (StringT ("!"));
                ASSERT_EQ (23, copy.GetLength());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Every thread's reference has been returned, leaving the one held by shared.
    EXPECT_EQ (1, shared.GetStorage().GetRefCount());
    EXPECT_EQ ("text shared by threads", Str (shared));
}

TEST (StringT16, ConvertsUtf8AndBack)
{
    // "a", U+00E9, U+20AC, U+1F600
    const StringT utf8 ("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    const StringT16 wide (utf8);
    EXPECT_EQ (u"a\u00E9\u20AC\U0001F600", Units (wide));
    // The first three characters take one unit each and the last a surrogate pair. With the
    // terminator that is 6 units, or 12 bytes.
    EXPECT_EQ (5, wide.GetLength());
    EXPECT_EQ (12u, wide.GetStorage().GetSize());
    EXPECT_EQ (Str (utf8), Str (StringT::FromUtf16 (wide)));

    const StringT16 copy (wide);
    EXPECT_EQ (wide.GetData(), copy.GetData());
    // The pair stays in its order when the text is reversed, or it would no longer be a character.
    EXPECT_EQ (u"\U0001F600\u20AC\u00E9a", Units (wide.Reverse()));
}

TEST (StringT16, IllFormedUtf8KeepsWhatCameBefore)
{
    // In turn an overlong form, an encoded surrogate and a code point above U+10FFFF. Conversion
    // stops there, so "cd" is not reached.
    const char* const illFormed[] = { "ab\xC0\x80" "cd", "ab\xED\xA0\x80" "cd", "ab\xF4\x90\x80\x80" "cd" };
    for (const char* text : illFormed)
    {
        StringT16 wide;
        EXPECT_EQ (KZ_E_FAIL, wide.AssignUtf8ToUtf16 (text, -1));
        EXPECT_EQ (u"ab", Units (wide));
    }

    StringT narrow;
    const unsigned short loneHigh[] = { 'x', 0xD800, 'y', 0 };
    // In this direction the conversion goes on: the lone surrogate becomes U+FFFD and the text
    // after it is kept, but the call still returns KZ_E_FAIL.
    EXPECT_EQ (KZ_E_FAIL, narrow.AssignUtf16 (loneHigh, -1));
    EXPECT_EQ ("x\xEF\xBF\xBDy", Str (narrow));
    // Has no terminator, so the length passed below is what ends the reading.
    const unsigned short endsHigh[] = { 'x', 0xD800 };
    EXPECT_EQ (KZ_E_FAIL, narrow.AssignUtf16 (endsHigh, 2));
    EXPECT_EQ ("x\xEF\xBF\xBD", Str (narrow));
}

TEST (StringT16, EmptyStringsShareOneBuffer)
{
    const StringT16 a;
    const StringT16 b (StringT (""));
    StringT16 c (static_cast<const unsigned short*> (nullptr));
    EXPECT_EQ (StringT16::GetEmptyString().GetData(), a.GetData());
    EXPECT_EQ (a.GetData(), b.GetData());
    EXPECT_EQ (a.GetData(), c.GetData());
    // One 0 unit, so 2 bytes. This buffer is not the one the 8-bit strings share.
    EXPECT_EQ (2u, a.GetStorage().GetSize());
    EXPECT_TRUE (a.IsEmpty());
    EXPECT_NE (static_cast<const void*> (a.GetData()), static_cast<const void*> (EmptyData()));
}

TEST (StringT16, AssignCopiesUnitsAndCutsIntoALockedBuffer)
{
    const unsigned short text[] = { 'w', 'x', 'y', 'z', 0 };
    StringT16 s (text, 3);
    EXPECT_EQ (u"wxy", Units (s));
    EXPECT_EQ (8u, s.GetStorage().GetSize());

    // The size counts units, not bytes: 3 units make the 6 bytes seen after the release.
    unsigned short* buffer = s.GetBuffer (3);
    ASSERT_NE (nullptr, buffer);
    s = text;
    EXPECT_EQ (u"wx", Units (s)); // 3 units of room: 2 and the 0
    EXPECT_EQ (KZ_OK, s.ReleaseBuffer());
    EXPECT_EQ (6u, s.GetStorage().GetSize());
}

TEST (StringT16, FormattingAndReplacement)
{
    EXPECT_EQ (u"-123.45", Units (StringT16::FormatFixedPoint (-12345, 2)));
    EXPECT_EQ (u"1.50", Units (StringT16::FormatFloat (2, 1.5f)));
    EXPECT_EQ (u"0.250", Units (StringT16::FormatDouble (3, 0.25)));

    // Spelled as an array because a u"" literal has the type char16_t, not unsigned short.
    const unsigned short format[] = { '%', 'd', 0 };
    const std::string formatText = ExceptionTextOf ([&format] { StringT16::Format (format, 1); });
    // Searching backwards from position 0 can match only at the beginning, so this tests the
    // prefix.
    EXPECT_EQ (0u, formatText.rfind ("Domain Error :  vsnwprintf only supported on Windows :  : ", 0)) << formatText;
    StringT16 s (StringT ("abc"));
    EXPECT_THROW (s.FormatInto (format, 1), std::domain_error);

    const unsigned short set[] = { 'b', 0 };
    // A replacement of 0 returns before the part that throws, as the call with 'x' does.
    s.ReplaceChars (set, 0);
    EXPECT_EQ (u"abc", Units (s));
    const std::string replaceText = ExceptionTextOf ([&] { s.ReplaceChars (set, 'x'); });
    EXPECT_EQ (0u, replaceText.rfind ("Domain Error : Not implemented. :  : ", 0)) << replaceText;
}
