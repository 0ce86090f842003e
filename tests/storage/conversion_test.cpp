/*
 * Checks conversions between UTF-8, UTF-16 and UTF-32 and the hexadecimal and Base64 encodings of
 * bytes. The bare converters run through Convert, which turns the pointers they move into written
 * output and a count of consumed input, so a test can check where a conversion stopped as well as
 * its result code. The string tests go through StringT and StringT16, where ill-formed UTF-16 and
 * UTF-32 is replaced and compared with Python's decoders, while ill-formed UTF-8 cuts the text at
 * its valid prefix. The byte tests decode into an LIBuffer at an offset and capture stderr to
 * compare the logged message. The tests share no state, but one of them needs a working python3.
 */
#include "Utilities/Storage/ConvertUTF.h"
#include "Utilities/Storage/StringT.h"

#include "CommandOutput.h"
#include "CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace KZ;
using namespace KZTest;

namespace
{

// The element types must be exactly those in the converters' signatures, because Convert deduces
// In and Out from the function pointer and the vector together.
typedef std::vector<UTF8> Bytes8;
typedef std::vector<UTF16> Units16;
typedef std::vector<UTF32> Units32;

Bytes8 B (const char* text)
{
    // The string ends at the first zero byte of the literal, so inputs made with B cannot contain
    // U+0000.
    const std::string s (text);
    return Bytes8 (s.begin(), s.end());
}

// Runs one converter over the whole input into a target of room units and
// reports the result, what was written and how much input was consumed.
template <typename In, typename Out>
struct Run
{
    ConversionResult result;
    std::vector<Out> written;
    // Counted in elements of In, not in bytes: for UTF-16 input a surrogate pair counts as 2.
    std::size_t consumed;
};

// The converter gets the addresses of in and out and moves both as it goes. Their final positions
// give the output and the consumed count, so a converter that moved a pointer past a character it
// did not finish would show up in the tests.
template <typename In, typename Out>
Run<In, Out> Convert (ConversionResult (*convert) (const In**, const In*, Out**, Out*, ConversionFlags),
                      const std::vector<In>& input, std::size_t room, ConversionFlags flags = lenientConversion)
{
    // Exact sizes, so that the sanitizer sees any access outside them.
    std::vector<In> source (input);
    // The one element past room is a guard. The converter is told that the target ends before it,
    // so it must still hold 0x5A afterwards. It also keeps target[room] a valid element when room
    // is 0.
    std::vector<Out> target (room + 1, Out (0x5A));
    const In* in = source.data();
    Out* out = target.data();
    Run<In, Out> run;
    run.result = convert (&in, source.data() + source.size(), &out, target.data() + room, flags);
    run.written.assign (target.data(), out);
    run.consumed = static_cast<std::size_t> (in - source.data());
    EXPECT_EQ (Out (0x5A), target[room]) << "wrote past the end of the target";
    return run;
}

std::string Str (const StringT& s)
{
    // Reads up to the terminator only, so anything stored behind it stays unseen; the tests
    // compare the storage size separately for that.
    return s.GetCString();
}

Units16 Units (const StringT16& s)
{
    // Takes GetLength units, so the terminator is left out and a zero unit inside the text would
    // be kept.
    return Units16 (s.GetData(), s.GetData() + s.GetLength());
}

std::vector<unsigned char> BytesOf (const RCPtr<LIBuffer>& buffer)
{
    // The buffer is dereferenced here, so callers that expect a decoder to have created it check
    // IsNull first. The copy covers the whole buffer, including the bytes before the decoding
    // offset.
    const unsigned char* data = static_cast<const unsigned char*> (buffer->GetData());
    return std::vector<unsigned char> (data, data + buffer->GetSize());
}

// Encodes every byte value, checks that decoding gives them back and
// returns the length of the text.
int RoundTripOfEveryByte (int format)
{
    std::vector<unsigned char> all (256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t> (i)] = static_cast<unsigned char> (i);
    // The count has to be passed because the data starts with a zero byte and is not a C string.
    const StringT text = StringT::EncodeBinaryData (format, all.data(), 256);
    RCPtr<LIBuffer> decoded;
    EXPECT_EQ (KZ_OK, StringT::DecodeBinaryData (text, format, decoded, 0));
    EXPECT_EQ (all, BytesOf (decoded));
    return text.GetLength();
}

} // namespace

//==============================================================================
// The converters

TEST (ConvertUTF, EveryFormRoundTripsThroughTheOthers)
{
    struct Case
    {
        UTF32 codePoint;
        Bytes8 utf8;
        Units16 utf16;
    };
    // The values sit on both sides of each change in UTF-8 length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000, then the last code point. For the surrogate pairs take 0x1F600: less
    // 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D and whose lower ten bits 0x200
    // give 0xDE00.
    const Case cases[] = {
        { 0x41, B ("A"), { 0x41 } },
        { 0x7F, B ("\x7F"), { 0x7F } },
        { 0x80, B ("\xC2\x80"), { 0x80 } },
        { 0xE9, B ("\xC3\xA9"), { 0xE9 } },
        { 0x7FF, B ("\xDF\xBF"), { 0x7FF } },
        { 0x800, B ("\xE0\xA0\x80"), { 0x800 } },
        { 0x20AC, B ("\xE2\x82\xAC"), { 0x20AC } },
        { 0xFFFF, B ("\xEF\xBF\xBF"), { 0xFFFF } },
        { 0x10000, B ("\xF0\x90\x80\x80"), { 0xD800, 0xDC00 } },
        { 0x1F600, B ("\xF0\x9F\x98\x80"), { 0xD83D, 0xDE00 } },
        { 0x10FFFF, B ("\xF4\x8F\xBF\xBF"), { 0xDBFF, 0xDFFF } },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.codePoint);
        const Units32 utf32 { c.codePoint };

        // The rooms used in this loop are the most one character can need: 2 units of UTF-16, 1 of
        // UTF-32, 4 bytes of UTF-8. The longest cases fill the target exactly, which must count as
        // success and not as targetExhausted.
        const auto to16 = Convert (&ConvertUTF8toUTF16, c.utf8, 2);
        EXPECT_EQ (conversionOK, to16.result);
        EXPECT_EQ (c.utf16, to16.written);
        EXPECT_EQ (c.utf8.size(), to16.consumed);

        const auto to32 = Convert (&ConvertUTF8toUTF32, c.utf8, 1);
        EXPECT_EQ (conversionOK, to32.result);
        EXPECT_EQ (utf32, to32.written);

        const auto from16 = Convert (&ConvertUTF16toUTF8, c.utf16, 4);
        EXPECT_EQ (conversionOK, from16.result);
        EXPECT_EQ (c.utf8, from16.written);

        const auto from16to32 = Convert (&ConvertUTF16toUTF32, c.utf16, 1);
        EXPECT_EQ (conversionOK, from16to32.result);
        EXPECT_EQ (utf32, from16to32.written);

        const auto from32 = Convert (&ConvertUTF32toUTF8, utf32, 4);
        EXPECT_EQ (conversionOK, from32.result);
        EXPECT_EQ (c.utf8, from32.written);

        const auto from32to16 = Convert (&ConvertUTF32toUTF16, utf32, 2);
        EXPECT_EQ (conversionOK, from32to16.result);
        EXPECT_EQ (c.utf16, from32to16.written);

        EXPECT_TRUE (IsLegalUTF8 (c.utf8.data(), static_cast<int> (c.utf8.size())));
    }
}

TEST (ConvertUTF, IllFormedUtf8StopsAtTheBadSequenceInEveryMode)
{
    struct Case
    {
        const char* what;
        Bytes8 input;
    };
    // The bad sequence lies between "ab" and "cd" to show what is kept before it and that nothing
    // after it is converted. The literals are split because c and d are hexadecimal digits and
    // would otherwise become part of the preceding \x escape.
    const Case cases[] = {
        { "overlong two-byte form, lead C0", B ("ab\xC0\x80" "cd") },
        { "overlong two-byte form, lead C1", B ("ab\xC1\xBF" "cd") },
        { "overlong three-byte form", B ("ab\xE0\x80\x80" "cd") },
        { "overlong four-byte form", B ("ab\xF0\x80\x80\x80" "cd") },
        { "encoded high surrogate", B ("ab\xED\xA0\x80" "cd") },
        { "encoded low surrogate", B ("ab\xED\xBF\xBF" "cd") },
        { "above U+10FFFF", B ("ab\xF4\x90\x80\x80" "cd") },
        { "lead byte F5", B ("ab\xF5\x80\x80\x80" "cd") },
        { "five-byte lead", B ("ab\xF8\x88\x80\x80\x80" "cd") },
        { "stray continuation byte", B ("ab\x80" "cd") },
        { "missing continuation byte", B ("ab\xE2\x82" "cd") },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Strictness makes no difference for UTF-8 input: even the encoded surrogates, which the
        // lenient converters can write, are refused when read.
        for (ConversionFlags flags : { lenientConversion, strictConversion })
        {
            const auto to16 = Convert (&ConvertUTF8toUTF16, c.input, 16, flags);
            EXPECT_EQ (sourceIllegal, to16.result);
            EXPECT_EQ ((Units16 { 'a', 'b' }), to16.written);
            // The source pointer is left on the lead byte of the bad sequence, so a caller can
            // tell from it where the text went wrong.
            EXPECT_EQ (2u, to16.consumed);

            const auto to32 = Convert (&ConvertUTF8toUTF32, c.input, 16, flags);
            EXPECT_EQ (sourceIllegal, to32.result);
            EXPECT_EQ ((Units32 { 'a', 'b' }), to32.written);
            EXPECT_EQ (2u, to32.consumed);
        }
        // Skips "ab" so that the check starts at the bad sequence itself.
        EXPECT_FALSE (IsLegalUTF8Sequence (c.input.data() + 2, c.input.data() + c.input.size()));
    }
}

TEST (ConvertUTF, InputEndingInsideASequenceIsExhausted)
{
    // Each input lacks exactly one byte: C3 announces two bytes, E2 three and F0 four. The test
    // above has E2 82 followed by "c", which is illegal because a wrong byte is there; here there
    // is no byte at all, so more input could still complete the character.
    for (const Bytes8& input : { B ("ab\xC3"), B ("ab\xE2\x82"), B ("ab\xF0\x9F\x98") })
    {
        const auto to16 = Convert (&ConvertUTF8toUTF16, input, 16);
        EXPECT_EQ (sourceExhausted, to16.result);
        EXPECT_EQ (2u, to16.consumed);
        const auto to32 = Convert (&ConvertUTF8toUTF32, input, 16);
        EXPECT_EQ (sourceExhausted, to32.result);
        EXPECT_EQ ((Units32 { 'a', 'b' }), to32.written);
        EXPECT_FALSE (IsLegalUTF8Sequence (input.data() + 2, input.data() + input.size()));
    }
}

TEST (ConvertUTF, FullTargetStopsBeforeTheCharacterThatDoesNotFit)
{
    // Each input is "a" and U+1F600; the target has room for "a" and a part
    // of the second character only.
    auto expectStopAfterA = [] (const auto& run) {
        // The lambda is generic because each converter yields another Run type. It must return
        // void, since ASSERT_EQ leaves it with a plain return; that ends only the lambda, and the
        // calls after it still run.
        EXPECT_EQ (targetExhausted, run.result);
        ASSERT_EQ (1u, run.written.size());
        EXPECT_EQ ('a', run.written[0]);
        EXPECT_EQ (1u, run.consumed);
    };
    const Bytes8 utf8 = B ("a\xF0\x9F\x98\x80");
    const Units16 utf16 { 'a', 0xD83D, 0xDE00 };
    const Units32 utf32 { 'a', 0x1F600 };

    // Each room is one unit short of the whole text: it takes 3 units of UTF-16, 2 of UTF-32 and 5
    // bytes of UTF-8. A consumed count of 1 means the second character can be converted again into
    // a new target.
    expectStopAfterA (Convert (&ConvertUTF8toUTF16, utf8, 2));
    expectStopAfterA (Convert (&ConvertUTF8toUTF32, utf8, 1));
    expectStopAfterA (Convert (&ConvertUTF16toUTF8, utf16, 4));
    expectStopAfterA (Convert (&ConvertUTF16toUTF32, utf16, 1));
    expectStopAfterA (Convert (&ConvertUTF32toUTF16, utf32, 2));
    expectStopAfterA (Convert (&ConvertUTF32toUTF8, utf32, 4));
}

TEST (ConvertUTF, UnpairedSurrogatesInUtf16)
{
    const Units16 loneHigh { 'x', 0xD800, 'y' };
    const Units16 loneLow { 'x', 0xDC00, 'y' };
    const Units16 highAtEnd { 'x', 0xD800 };

    // Lenient: the surrogate value is passed on as it is.
    EXPECT_EQ (B ("x\xED\xA0\x80y"), Convert (&ConvertUTF16toUTF8, loneHigh, 16).written);
    // 0xDC00 in the three-byte pattern: the upper four bits 0xD give ED, the middle six 0x30 give
    // B0 and the lower six 0 give 80.
    EXPECT_EQ (B ("x\xED\xB0\x80y"), Convert (&ConvertUTF16toUTF8, loneLow, 16).written);
    EXPECT_EQ ((Units32 { 'x', 0xD800, 'y' }), Convert (&ConvertUTF16toUTF32, loneHigh, 16).written);

    // Strict mode consumes only the "x" and leaves the source pointer on the surrogate, whichever
    // half it is.
    for (const Units16* input : { &loneHigh, &loneLow })
    {
        const auto strict = Convert (&ConvertUTF16toUTF8, *input, 16, strictConversion);
        EXPECT_EQ (sourceIllegal, strict.result);
        EXPECT_EQ (1u, strict.consumed);
        EXPECT_EQ (sourceIllegal, Convert (&ConvertUTF16toUTF32, *input, 16, strictConversion).result);
    }

    // A high surrogate as the last unit may still get its low half from further input, so it is
    // exhausted and not illegal, even in lenient mode. It stays unconsumed, and nothing is written
    // for it.
    for (ConversionFlags flags : { lenientConversion, strictConversion })
    {
        const auto to8 = Convert (&ConvertUTF16toUTF8, highAtEnd, 16, flags);
        EXPECT_EQ (sourceExhausted, to8.result);
        EXPECT_EQ (B ("x"), to8.written);
        EXPECT_EQ (1u, to8.consumed);
        EXPECT_EQ (sourceExhausted, Convert (&ConvertUTF16toUTF32, highAtEnd, 16, flags).result);
    }
}

TEST (ConvertUTF, Utf32OutOfRangeAndSurrogateValues)
{
    const Units32 tooLarge { 'a', 0x110000, 'b' };
    const Units32 surrogate { 'a', 0xDC00, 'b' };

    // Above U+10FFFF: replaced and reported, and conversion goes on.
    const auto to8 = Convert (&ConvertUTF32toUTF8, tooLarge, 16);
    EXPECT_EQ (sourceIllegal, to8.result);
    EXPECT_EQ (B ("a\xEF\xBF\xBD" "b"), to8.written);
    // All three values are consumed, so sourceIllegal from this converter does not mean that it
    // stopped. EF BF BD in the output is U+FFFD.
    EXPECT_EQ (3u, to8.consumed);
    const auto to8Strict = Convert (&ConvertUTF32toUTF8, tooLarge, 16, strictConversion);
    EXPECT_EQ (sourceIllegal, to8Strict.result);
    EXPECT_EQ (B ("a\xEF\xBF\xBD" "b"), to8Strict.written);

    // The UTF-16 converter treats the same value differently. Lenient mode writes U+FFFD and
    // reports success; strict mode writes nothing for the value, still converts the "b" and
    // reports sourceIllegal.
    const auto to16 = Convert (&ConvertUTF32toUTF16, tooLarge, 16);
    EXPECT_EQ (conversionOK, to16.result);
    EXPECT_EQ ((Units16 { 'a', 0xFFFD, 'b' }), to16.written);
    const auto to16Strict = Convert (&ConvertUTF32toUTF16, tooLarge, 16, strictConversion);
    EXPECT_EQ (sourceIllegal, to16Strict.result);
    EXPECT_EQ ((Units16 { 'a', 'b' }), to16Strict.written);

    // Surrogate values: lenient UTF-8 encodes them, lenient UTF-16 replaces
    // them; strict mode stops at them.
    EXPECT_EQ (B ("a\xED\xB0\x80" "b"), Convert (&ConvertUTF32toUTF8, surrogate, 16).written);
    EXPECT_EQ ((Units16 { 'a', 0xFFFD, 'b' }), Convert (&ConvertUTF32toUTF16, surrogate, 16).written);
    for (auto run : { Convert (&ConvertUTF32toUTF8, surrogate, 16, strictConversion).consumed,
                      Convert (&ConvertUTF32toUTF16, surrogate, 16, strictConversion).consumed })
        EXPECT_EQ (1u, run);
}

TEST (ConvertUTF, IsLegalUTF8ChecksTheSecondByteByLead)
{
    struct Case
    {
        Bytes8 bytes;
        bool legal;
    };
    // Most cases probe the limits of the second byte. E0 9F 80 would decode to 0x7C0, which fits
    // in two bytes; ED A0 80 to the surrogate 0xD800; F0 8F 80 80 to 0xF000, which fits in three
    // bytes; and F4 90 80 80 to 0x110000, just past the last code point.
    const Case cases[] = {
        { B ("\x7F"), true },          { B ("\x80"), false },          { B ("\xC2\x80"), true },
        { B ("\xC2\x7F"), false },     { B ("\xC2\xC0"), false },      { B ("\xE0\xA0\x80"), true },
        { B ("\xE0\x9F\x80"), false }, { B ("\xED\x9F\xBF"), true },   { B ("\xED\xA0\x80"), false },
        { B ("\xF0\x90\x80\x80"), true }, { B ("\xF0\x8F\x80\x80"), false }, { B ("\xF4\x8F\x80\x80"), true },
        { B ("\xF4\x90\x80\x80"), false }, { B ("\xE2\x82\x2C"), false }, { B ("\xF5\x80\x80\x80"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ (c.legal, IsLegalUTF8 (c.bytes.data(), static_cast<int> (c.bytes.size())))
            << static_cast<int> (c.bytes[0]) << " length " << c.bytes.size();

    // The length argument is tested as well: neither 5 nor 0 can be the length of a legal
    // sequence.
    const UTF8 five[] = { 0xF8, 0x88, 0x80, 0x80, 0x80 };
    EXPECT_FALSE (IsLegalUTF8 (five, 5));
    EXPECT_FALSE (IsLegalUTF8 (five, 0));
}

//==============================================================================
// String conversions

TEST (StringConversion, Utf32ToUtf8AndUtf16)
{
    const unsigned int text[] = { 'a', 0xE9, 0x20AC, 0x1F600, 0 };
    StringT narrow;
    // A length of -1 means up to the zero at the end of the array.
    EXPECT_EQ (KZ_OK, narrow.AssignUtf32 (text, -1));
    EXPECT_EQ ("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", Str (narrow));
    // 1 + 2 + 3 + 4 bytes of text and the terminator.
    EXPECT_EQ (11u, narrow.GetStorage().GetSize());

    StringT16 wide;
    EXPECT_EQ (KZ_OK, wide.AssignUtf32ToUtf16 (text, -1));
    EXPECT_EQ ((Units16 { 'a', 0xE9, 0x20AC, 0xD83D, 0xDE00 }), Units (wide));
    // Storage is measured in bytes: five units and the terminator, two bytes each.
    EXPECT_EQ (12u, wide.GetStorage().GetSize());

    // An explicit length converts that many values.
    EXPECT_EQ (KZ_OK, narrow.AssignUtf32 (text, 2));
    EXPECT_EQ ("a\xC3\xA9", Str (narrow));

    const unsigned int tooLarge[] = { 'x', 0x110000, 'y', 0 };
    // The result reports the loss, but the string still holds the whole text with the replacement
    // in it, so a failure here does not mean an empty string.
    EXPECT_EQ (KZ_E_FAIL, narrow.AssignUtf32 (tooLarge, -1));
    EXPECT_EQ ("x\xEF\xBF\xBDy", Str (narrow));
    // UTF-16 replaces it leniently, which is not a failure.
    EXPECT_EQ (KZ_OK, wide.AssignUtf32ToUtf16 (tooLarge, -1));
    EXPECT_EQ ((Units16 { 'x', 0xFFFD, 'y' }), Units (wide));

    // A null source is no error. It empties the string, which still held the text of the previous
    // call.
    EXPECT_EQ (KZ_OK, narrow.AssignUtf32 (nullptr, -1));
    EXPECT_TRUE (narrow.IsEmpty());
}

namespace
{

// Writes the high digit of each byte first and in lower case, as 0xE9 to "e9". The case matters
// because the result is compared as text with the lines from Python.
std::string Hex (const void* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Read as unsigned so that bytes from 0x80 on do not become negative and index before the
        // digit table.
        const unsigned char byte = static_cast<const unsigned char*> (bytes)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// What Python's decoder of codec makes of each input (hexadecimal bytes)
// with errors replaced: the text's UTF-8 bytes in hexadecimal. One
// interpreter run for all inputs; empty when Python cannot be run.
std::vector<std::string> DecodedByPython (const std::vector<std::pair<std::string, std::string>>& inputs)
{
    // Each input adds two arguments, the codec and the hexadecimal bytes. Single quotes are enough
    // because the caller passes only codec names and hexadecimal digits, none of which contains a
    // quote.
    std::string command = std::string ("python3 '") + KZ_DECODE_REPLACING_SCRIPT + "'";
    for (const auto& input : inputs)
        command += " '" + input.first + "' '" + input.second + "'";
    std::vector<std::string> lines;
    std::string out;
    if (! OutputOfCommand (command, out))
        return lines;
    // A line counts only once its newline is found. Empty lines are kept, so an input that decodes
    // to nothing does not shift the results of the ones after it.
    for (std::size_t at = 0, end; (end = out.find ('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back (out.substr (at, end - at));
    return lines;
}

} // namespace

// Unpaired surrogates and values beyond U+10FFFF each become U+FFFD, the
// conversion goes on and the lossy text fails; valid text is kept exactly.
// The text must be what Python's own decoders make of the same input with
// errors replaced.
TEST (StringConversion, IllFormedUtf16AndUtf32BecomeWhatPythonReadsWithReplacement)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned int> units; // UTF-16 units, or UTF-32 values
        bool utf32;
        KZRESULT result;
    };
    // In "high before a pair" only the first 0xD800 is replaced and the pair after it must
    // survive. The valid values include 0xFFFD itself, which must not be mistaken for a
    // replacement and turn the result into a failure.
    const Case cases[] = {
        { "lone high", { 'x', 0xD800, 'y' }, false, KZ_E_FAIL },
        { "lone low", { 'x', 0xDC00, 'y' }, false, KZ_E_FAIL },
        { "reversed pair", { 'x', 0xDC00, 0xD800, 'y' }, false, KZ_E_FAIL },
        { "high at the end", { 'x', 0xDBFF }, false, KZ_E_FAIL },
        { "high before a pair", { 0xD800, 0xD83D, 0xDE00 }, false, KZ_E_FAIL },
        { "valid pairs", { 0xD800, 0xDC00, 'a', 0xE9, 0xDBFF, 0xDFFF }, false, KZ_OK },
        { "0x110000", { 'x', 0x110000, 'y' }, true, KZ_E_FAIL },
        { "largest value", { 0xFFFFFFFF }, true, KZ_E_FAIL },
        { "high surrogate value", { 'x', 0xD800, 'y' }, true, KZ_E_FAIL },
        { "low surrogate value", { 0xDFFF, 'y' }, true, KZ_E_FAIL },
        { "reversed pair values", { 0xDC00, 0xD800 }, true, KZ_E_FAIL },
        { "valid values", { 'a', 0xE9, 0xFFFD, 0x10000, 0x10FFFF }, true, KZ_OK },
    };

    std::vector<std::pair<std::string, std::string>> inputs;
    // Each unit is split with its low byte first, as 0xD83D to 3D D8, to match the little-endian
    // codecs. Naming the byte order also stops Python from looking for a byte order mark.
    for (const Case& c : cases)
    {
        std::vector<unsigned char> bytes;
        for (unsigned int unit : c.units)
            for (int i = 0; i < (c.utf32 ? 4 : 2); ++i)
                bytes.push_back (static_cast<unsigned char> (unit >> (8 * i)));
        inputs.emplace_back (c.utf32 ? "utf-32-le" : "utf-16-le", Hex (bytes.data(), bytes.size()));
    }
    const std::vector<std::string> expected = DecodedByPython (inputs);
    // Has to end the test, because the loop below reads expected[i] for every case.
    ASSERT_EQ (std::size (cases), expected.size()) << "python3 did not decode the inputs";

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE (c.name);
        StringT narrow;
        KZRESULT result;
        if (c.utf32)
        {
            result = narrow.AssignUtf32 (c.units.data(), static_cast<int> (c.units.size()));
        }
        else
        {
            const std::vector<unsigned short> units (c.units.begin(), c.units.end());
            result = narrow.AssignUtf16 (units.data(), static_cast<int> (units.size()));
        }
        // StringT is stricter than the lenient converters here: they pass a lone 0xD800 on as ED
        // A0 80, while the string gets U+FFFD and the call fails.
        EXPECT_EQ (c.result, result);
        EXPECT_EQ (expected[i], Hex (narrow.GetCString(), static_cast<std::size_t> (narrow.GetLength())));
        // The storage must fit the final text and its terminator exactly, also where a replacement
        // took three bytes.
        EXPECT_EQ (static_cast<std::uint32_t> (narrow.GetLength() + 1), narrow.GetStorage().GetSize());
    }
}

TEST (StringConversion, Utf16AndUtf8RoundTrip)
{
    const StringT utf8 ("\xF0\x9F\x98\x80 smile");
    const StringT16 wide = StringT16::FromUtf8 (utf8);
    const Units16 expected { 0xD83D, 0xDE00, ' ', 's', 'm', 'i', 'l', 'e' };
    EXPECT_EQ (expected, Units (wide));
    // The emoji takes two units and " smile" six, so with the terminator there are nine units; the
    // division turns bytes into units.
    EXPECT_EQ (expected.size() + 1, wide.GetStorage().GetSize() / 2);

    const StringT back = StringT::FromUtf16 (wide);
    EXPECT_EQ (Str (utf8), Str (back));
    EXPECT_EQ (static_cast<std::uint32_t> (utf8.GetLength() + 1), back.GetStorage().GetSize());
}

TEST (StringConversion, NegativeLengthStopsBeforeTheTerminator)
{
    // The terminator is not text: a high surrogate right before it is
    // unpaired, as with an explicit length, and not read as if a unit followed.
    const unsigned short highBeforeEnd[] = { 'x', 0xD800, 0 };
    StringT narrow;
    EXPECT_EQ (KZ_E_FAIL, narrow.AssignUtf16 (highBeforeEnd, -1));
    EXPECT_EQ ("x\xEF\xBF\xBD", Str (narrow));
    EXPECT_EQ (KZ_E_FAIL, narrow.AssignUtf16 (highBeforeEnd, 2));
    EXPECT_EQ ("x\xEF\xBF\xBD", Str (narrow));

    // UTF-8 cut inside a sequence right before the 0: exhausted, not illegal,
    // and the prefix is kept either way.
    StringT16 wide;
    EXPECT_EQ (KZ_E_FAIL, wide.AssignUtf8ToUtf16 ("ab\xE2\x82", -1));
    EXPECT_EQ ((Units16 { 'a', 'b' }), Units (wide));
    // The string call above returns the same KZ_E_FAIL for both causes, so the converter is called
    // directly to tell them apart. source + 4 leaves out the terminator; with it included, the 0
    // would be read as a bad continuation byte and the result would be illegal.
    const UTF8* source = reinterpret_cast<const UTF8*> ("ab\xE2\x82");
    UTF16 out[8];
    UTF16* target = out;
    EXPECT_EQ (sourceExhausted, ConvertUTF8toUTF16 (&source, source + 4, &target, out + 8, lenientConversion));

    const unsigned int values[] = { 'o', 'k', 0 };
    EXPECT_EQ (KZ_OK, narrow.AssignUtf32 (values, -1));
    EXPECT_EQ ("ok", Str (narrow));
    EXPECT_EQ (3u, narrow.GetStorage().GetSize());
}

TEST (StringConversion, IllFormedUtf8FailsAndKeepsTheValidPrefix)
{
    // An overlong form, a surrogate, a value past U+10FFFF, a byte that cannot start a sequence,
    // and a sequence cut off by the end of the text.
    const char* const illFormed[] = { "ok\xC0\x80" "cd", "ok\xED\xA0\x80" "cd", "ok\xF4\x90\x80\x80" "cd",
                                      "ok\xFF" "cd", "ok\xC3" };
    for (const char* text : illFormed)
    {
        StringT16 wide;
        EXPECT_EQ (KZ_E_FAIL, wide.AssignUtf8ToUtf16 (text, -1)) << text;
        EXPECT_EQ ((Units16 { 'o', 'k' }), Units (wide));
        // FromUtf8 returns the string and no result code, so the shortened text is the only sign
        // of the failure.
        EXPECT_EQ ((Units16 { 'o', 'k' }), Units (StringT16::FromUtf8 (StringT (text))));
    }
}

//==============================================================================
// Byte encodings

TEST (BinaryEncoding, HexadecimalBothWays)
{
    // 0x00 and 0x09 show that leading zeros are written, which keeps every byte at two digits.
    const unsigned char bytes[] = { 0x00, 0xAB, 0xFF, 0x10, 0x09 };
    EXPECT_EQ ("00ABFF1009", Str (StringT::EncodeBinaryData (StringT::kHexadecimal, bytes, 5)));
    EXPECT_EQ ("", Str (StringT::EncodeBinaryData (StringT::kHexadecimal, bytes, 0)));

    // Lower case is read too; the bytes go to offset on in a new zero-filled buffer.
    RCPtr<LIBuffer> buffer;
    EXPECT_EQ (KZ_OK, StringT::DecodeBinaryData (StringT ("00abFf1009"), StringT::kHexadecimal, buffer, 2));
    ASSERT_FALSE (buffer.IsNull());
    EXPECT_EQ ((std::vector<unsigned char> { 0, 0, 0x00, 0xAB, 0xFF, 0x10, 0x09 }), BytesOf (buffer));

    // A larger buffer keeps its size and the bytes outside the decoded range.
    RCPtr<LIBuffer> larger (new LBufferT<1, 0, 8, char*> (6));
    // Fills the whole buffer with a value that is not in the text, so that untouched bytes can be
    // told from decoded ones and from zeros.
    larger->Fill (0x77, 0, -1);
    EXPECT_EQ (KZ_OK, StringT::DecodeBinaryData (StringT ("0102"), StringT::kHexadecimal, larger, 1));
    EXPECT_EQ ((std::vector<unsigned char> { 0x77, 1, 2, 0x77, 0x77, 0x77 }), BytesOf (larger));

    // Two digits for each of the 256 bytes.
    EXPECT_EQ (512, RoundTripOfEveryByte (StringT::kHexadecimal));
}

TEST (BinaryEncoding, MalformedHexadecimalLogsAndFails)
{
    RCPtr<LIBuffer> buffer;
    std::string log = CapturedStderrOf ([&buffer] {
        // An odd number of digits is refused before a buffer is created, so the pointer stays
        // null. A bad digit, as below, is found only after that.
        EXPECT_EQ (KZ_E_FAIL, StringT::DecodeBinaryData (StringT ("ABC"), StringT::kHexadecimal, buffer, 0));
    });
    EXPECT_EQ ("Invalid String passed to StringT::DecodeBinaryData\n", log);
    EXPECT_TRUE (buffer.IsNull());

    // A bad digit stops decoding; the bytes before it stay.
    log = CapturedStderrOf ([&buffer] {
        EXPECT_EQ (KZ_E_FAIL, StringT::DecodeBinaryData (StringT ("0A0BXY0C"), StringT::kHexadecimal, buffer, 0));
    });
    EXPECT_EQ ("Invalid String passed to StringT::DecodeBinaryData\n", log);
    ASSERT_FALSE (buffer.IsNull());
    // The eight digits make a buffer of four bytes up front. 0A and 0B are stored, "XY" stops the
    // loop, and the valid "0C" behind it is not decoded.
    EXPECT_EQ ((std::vector<unsigned char> { 0x0A, 0x0B, 0, 0 }), BytesOf (buffer));

    // A buffer grown for the text reads zeros where decoding stopped.
    RCPtr<LIBuffer> small (new LBufferT<1, 0, 8, char*> (1));
    small->Fill (0x77, 0, -1);
    CapturedStderrOf ([&small] { StringT::DecodeBinaryData (StringT ("0102ZZ0304"), StringT::kHexadecimal, small, 1); });
    // Ten digits at offset 1 need 1 + 5 = 6 bytes, so the buffer grows from one byte. Its old
    // first byte is carried over and the last three were not reached.
    EXPECT_EQ ((std::vector<unsigned char> { 0x77, 1, 2, 0, 0, 0 }), BytesOf (small));
}

TEST (BinaryEncoding, Base64MatchesTheStandardVectors)
{
    struct Case
    {
        const char* bytes;
        const char* text;
    };
    // Lengths 0 to 6 cover each kind of padding twice or more. FB FF is there for the last two
    // characters of the alphabet: its bits split into 111110, 111111 and 1111 filled up with 00,
    // that is 62, 63 and 60, or "+", "/" and "8".
    const Case cases[] = {
        { "", "" },         { "f", "Zg==" },        { "fo", "Zm8=" },         { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
        { "\xFB\xFF", "+/8=" },
    };
    for (const Case& c : cases)
    {
        // The length is taken from the C string, so no case may contain a zero byte; the single
        // zero is tested separately below.
        const int count = static_cast<int> (std::string (c.bytes).size());
        EXPECT_EQ (c.text, Str (StringT::EncodeBinaryData (StringT::kBase64, c.bytes, count)));

        // The buffer ends up exactly offset + the decoded bytes long.
        RCPtr<LIBuffer> buffer;
        ASSERT_EQ (KZ_OK, StringT::DecodeBinaryData (StringT (c.text), StringT::kBase64, buffer, 3)) << c.text;
        const std::vector<unsigned char> decoded = BytesOf (buffer);
        // Padding must not count as data: "Zg==" has room for three bytes but yields one, so the
        // buffer has 3 + 1 = 4. The empty text still gives a buffer of the 3 offset bytes.
        ASSERT_EQ (3u + static_cast<unsigned> (count), decoded.size()) << c.text;
        EXPECT_EQ (std::string (c.bytes), std::string (decoded.begin() + 3, decoded.end()));
    }

    const unsigned char zero = 0;
    EXPECT_EQ ("AA==", Str (StringT::EncodeBinaryData (StringT::kBase64, &zero, 1)));

    // 256 bytes are 85 groups of three and one byte over, so 86 groups of four characters.
    EXPECT_EQ (344, RoundTripOfEveryByte (StringT::kBase64));
}

TEST (BinaryEncoding, MalformedBase64LogsAndFails)
{
    // A character outside the alphabet is an error, not the end of the data.
    const char* const malformed[] = {
        "Zm9",       // length not a multiple of 4
        "Zm9v!mFy",  // invalid character
        "Zm 9",      // white space
        "Zm9v\xC3\xA9==", // non-ASCII
        "Zg=a",      // data after padding
        "Zg==Zm9v",  // padding in the middle
        "Z===",      // padding after one character
        "====",      // padding only
        "Zm9vY===",  // three padding characters
    };
    for (const char* text : malformed)
    {
        // A new buffer for each text, so that nothing carries over. Apart from "Zm9", the texts
        // have a length that is a multiple of 4 and must fail for the reason noted beside them and
        // not for their length.
        RCPtr<LIBuffer> buffer;
        const std::string log = CapturedStderrOf ([&buffer, text] {
            EXPECT_EQ (KZ_E_FAIL, StringT::DecodeBinaryData (StringT (text), StringT::kBase64, buffer, 0)) << text;
        });
        EXPECT_EQ ("Invalid String passed to StringT::DecodeBinaryData\n", log) << text;
    }

    // The groups before the bad character stay decoded.
    RCPtr<LIBuffer> buffer;
    // Captured only to keep the expected message out of the test output; the result code for this
    // text was checked in the loop.
    CapturedStderrOf ([&buffer] { StringT::DecodeBinaryData (StringT ("Zm9v!mFy"), StringT::kBase64, buffer, 0); });
    ASSERT_FALSE (buffer.IsNull());
    EXPECT_EQ ("foo", std::string (static_cast<const char*> (buffer->GetData()), 3));
}

TEST (BinaryEncoding, OtherFormatsAreRefused)
{
    const unsigned char bytes[] = { 1, 2 };
    // EncodeBinaryData returns only the text, so an unknown format, null data and a negative count
    // all show as an empty string.
    EXPECT_EQ ("", Str (StringT::EncodeBinaryData (2, bytes, 2)));
    EXPECT_EQ ("", Str (StringT::EncodeBinaryData (StringT::kHexadecimal, nullptr, 2)));
    EXPECT_EQ ("", Str (StringT::EncodeBinaryData (StringT::kHexadecimal, bytes, -1)));

    RCPtr<LIBuffer> none;
    EXPECT_EQ (KZ_E_INVALIDARG, StringT::DecodeBinaryData (StringT ("0102"), 2, none, 0));
    EXPECT_TRUE (none.IsNull());

    RCPtr<LIBuffer> kept (new LBufferT<1, 0, 8, char*> (1, 0, true));
    // Offset 4 and two decoded bytes would need six bytes. The size staying 1 shows that the
    // format is refused before the buffer is resized.
    EXPECT_EQ (KZ_E_INVALIDARG, StringT::DecodeBinaryData (StringT ("0102"), -1, kept, 4));
    EXPECT_EQ (1u, kept->GetSize());
}

TEST (BinaryEncoding, Utf16TextDecodesAsItsUtf8)
{
    const StringT16 hex = StringT16::FromUtf8 (StringT ("CAFE"));
    RCPtr<LIBuffer> buffer;
    EXPECT_EQ (KZ_OK, StringT16::DecodeBinaryData (hex, StringT::kHexadecimal, buffer, 0));
    EXPECT_EQ ((std::vector<unsigned char> { 0xCA, 0xFE }), BytesOf (buffer));

    const StringT16 base64 = StringT16::FromUtf8 (StringT ("yv4="));
    // Both texts decode to CA FE, so without this reset the check below would also pass on bytes
    // left from the hexadecimal text.
    buffer = nullptr;
    EXPECT_EQ (KZ_OK, StringT16::DecodeBinaryData (base64, StringT::kBase64, buffer, 0));
    EXPECT_EQ ((std::vector<unsigned char> { 0xCA, 0xFE }), BytesOf (buffer));

    // Needs the closing 0 because the StringT16 below is built from the pointer alone.
    const unsigned short accented[] = { 'C', 0xE9, 0 };
    buffer = nullptr;
    CapturedStderrOf ([&buffer, &accented] {
        // "C" and a two-byte character: three UTF-8 bytes, an odd length.
        EXPECT_EQ (KZ_E_FAIL, StringT16::DecodeBinaryData (StringT16 (accented), StringT::kHexadecimal, buffer, 0));
    });
}
