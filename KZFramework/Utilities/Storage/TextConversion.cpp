// Conversions of StringT and StringT16 between the Unicode encoding forms,
// and the hexadecimal and base64 encodings of byte blocks.

#include "Utilities/Storage/StringT.h"

#include "DebugTracer/DebugTracer.h"
#include "Utilities/Storage/ConvertUTF.h"

#include <cstring>

namespace KZ
{

namespace
{

template <typename In>
std::uint64_t UnitsBeforeZero (const In* text)
{
    std::uint64_t count = 0;
    while (text[count] != 0)
        ++count;
    return count;
}

// Converts count input units (a negative count: up to the 0 unit, which is
// not converted) into a buffer sized for the worst case, outPerIn output
// units per input unit plus the terminator; the result is cut to the text.
// Lenient, as every conversion of the string types.
template <class Target, typename In, typename Out>
KZRESULT ConvertInto (Target& target, const In* text, int count, std::uint64_t outPerIn,
                      ConversionResult (*convert) (const In**, const In*, Out**, Out*, ConversionFlags))
{
    typedef typename Target::CharType Unit;
    static_assert (sizeof (Unit) == sizeof (Out), "the target's units are the converter's output");

    if (text == nullptr || count == 0 || text[0] == 0)
    {
        target.Empty();
        return KZ_OK;
    }

    const std::uint64_t inputs = count < 0 ? UnitsBeforeZero (text) : static_cast<std::uint64_t> (count);
    const std::uint64_t units = outPerIn * inputs + 1;
    if (units * sizeof (Unit) > kMaxBufferSize)
        return KZ_E_NOROOM;

    Target converted;
    Unit* out = converted.GetBuffer (static_cast<std::uint32_t> (units));
    if (out == nullptr)
        return KZ_E_NOROOM;

    const In* source = text;
    Out* written = reinterpret_cast<Out*> (out);
    const ConversionResult result = convert (&source, text + inputs, &written,
                                             reinterpret_cast<Out*> (out) + units - 1, lenientConversion);
    *written = 0;
    converted.ReleaseBuffer();
    target = converted;
    return result == conversionOK ? KZ_OK : KZ_E_FAIL;
}

// Converts to UTF-8 strictly, writing U+FFFD for each unit the converter
// refuses (an unpaired surrogate, a value beyond U+10FFFF) and going on
// after it, as decoders do with errors replaced; sourceIllegal when anything
// was replaced. Valid text comes out as the converter writes it.
template <typename In, ConversionResult (*Convert) (const In**, const In*, UTF8**, UTF8*, ConversionFlags)>
ConversionResult ConvertToUTF8Replacing (const In** sourceStart, const In* sourceEnd, UTF8** targetStart,
                                         UTF8* targetEnd, ConversionFlags)
{
    bool replaced = false;
    for (;;)
    {
        const ConversionResult result = Convert (sourceStart, sourceEnd, targetStart, targetEnd, strictConversion);
        if (result == targetExhausted)
            return targetExhausted;
        if (result == conversionOK)
            return replaced ? sourceIllegal : conversionOK;
        replaced = true;
        // The converter replaced values beyond Unicode itself and read on.
        if (*sourceStart == sourceEnd)
            return sourceIllegal;
        // Stopped at a surrogate (a high one at the very end: exhausted).
        const UTF32 replacement = kReplacementCharacter;
        const UTF32* from = &replacement;
        if (ConvertUTF32toUTF8 (&from, from + 1, targetStart, targetEnd, strictConversion) != conversionOK)
            return targetExhausted;
        ++*sourceStart;
    }
}

//==============================================================================

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Padding = '=';

KZRESULT InvalidText()
{
    gDebugTracer.LogLine (1, "Invalid String passed to StringT::DecodeBinaryData");
    return KZ_E_FAIL;
}

// Makes buffer hold at least size bytes: a new zero-filled byte buffer when
// it is null, grown (zero-filled) when smaller; a larger one is left as it is.
bool EnsureSize (RCPtr<LIBuffer>& buffer, std::uint64_t size)
{
    if (size > kMaxBufferSize)
        return false;
    const std::uint32_t bytes = static_cast<std::uint32_t> (size);
    if (buffer.IsNull())
    {
        buffer = new LBufferT<1, 0, 8, char*> (bytes, 0, true);
        return buffer->GetSize() == bytes;
    }
    const std::uint32_t old = buffer->GetSize();
    if (old < bytes)
    {
        if (buffer->Resize (bytes) < 0)
            return false;
        // What decoding fails to reach reads as zeros, not as leftovers.
        buffer->Fill (0, old, -1);
    }
    return true;
}

int HexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int Base64Value (char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

StringT EncodeHex (const std::uint8_t* bytes, std::uint32_t count)
{
    StringT text;
    char* out = text.GetBuffer (2 * count + 1);
    if (out == nullptr)
        return text;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 15];
    }
    out[2 * count] = 0;
    text.ReleaseBuffer();
    return text;
}

StringT EncodeBase64 (const std::uint8_t* bytes, std::uint32_t count)
{
    StringT text;
    const std::uint32_t length = (count + 2) / 3 * 4;
    char* out = text.GetBuffer (length + 1);
    if (out == nullptr)
        return text;

    for (std::uint32_t i = 0; i < count; i += 3)
    {
        const std::uint32_t left = count - i;
        const std::uint8_t b0 = bytes[i];
        const std::uint8_t b1 = left > 1 ? bytes[i + 1] : 0;
        const std::uint8_t b2 = left > 2 ? bytes[i + 2] : 0;
        *out++ = kBase64Alphabet[b0 >> 2];
        *out++ = kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = left > 1 ? kBase64Alphabet[((b1 & 15) << 2) | (b2 >> 6)] : kBase64Padding;
        *out++ = left > 2 ? kBase64Alphabet[b2 & 63] : kBase64Padding;
    }
    *out = 0;
    text.ReleaseBuffer();
    return text;
}

KZRESULT DecodeHex (const char* text, std::uint32_t length, RCPtr<LIBuffer>& buffer, std::uint32_t offset)
{
    if (length % 2 != 0)
        return InvalidText();
    if (! EnsureSize (buffer, static_cast<std::uint64_t> (offset) + length / 2))
        return KZ_E_NOROOM;

    std::uint8_t* out = static_cast<std::uint8_t*> (buffer->GetData()) + offset;
    for (std::uint32_t i = 0; i < length; i += 2)
    {
        const int high = HexValue (text[i]);
        const int low = HexValue (text[i + 1]);
        if (high < 0 || low < 0)
            return InvalidText();
        out[i / 2] = static_cast<std::uint8_t> ((high << 4) | low);
    }
    return KZ_OK;
}

// Padding may only close the text: one "=" in the last place or two in the
// last two. Anything else outside the alphabet is malformed text, not the
// end of the data.
KZRESULT DecodeBase64 (const char* text, std::uint32_t length, RCPtr<LIBuffer>& buffer, std::uint32_t offset)
{
    if (length % 4 != 0)
        return InvalidText();
    if (! EnsureSize (buffer, static_cast<std::uint64_t> (offset) + length / 4 * 3))
        return KZ_E_NOROOM;

    std::uint8_t* out = static_cast<std::uint8_t*> (buffer->GetData()) + offset;
    std::uint32_t written = 0;
    std::uint32_t group[4];
    std::uint32_t inGroup = 0;

    std::uint32_t i = 0;
    for (; i < length && text[i] != kBase64Padding; ++i)
    {
        const int value = Base64Value (text[i]);
        if (value < 0)
            return InvalidText();
        group[inGroup++] = static_cast<std::uint32_t> (value);
        if (inGroup == 4)
        {
            out[written++] = static_cast<std::uint8_t> ((group[0] << 2) | (group[1] >> 4));
            out[written++] = static_cast<std::uint8_t> (((group[1] & 15) << 4) | (group[2] >> 2));
            out[written++] = static_cast<std::uint8_t> (((group[2] & 3) << 6) | group[3]);
            inGroup = 0;
        }
    }

    if (i < length)
    {
        // At the first "=": it must stand in the third or fourth place of
        // the last group, and only "=" may follow.
        if (length - i > 2 || inGroup < 2)
            return InvalidText();
        for (std::uint32_t j = i; j < length; ++j)
            if (text[j] != kBase64Padding)
                return InvalidText();
    }

    if (inGroup >= 2)
        out[written++] = static_cast<std::uint8_t> ((group[0] << 2) | (group[1] >> 4));
    if (inGroup == 3)
        out[written++] = static_cast<std::uint8_t> (((group[1] & 15) << 4) | (group[2] >> 2));

    if (buffer->Resize (offset + written) < 0)
        return KZ_E_NOROOM;
    return KZ_OK;
}

} // namespace

//==============================================================================

KZRESULT StringT::AssignUtf16 (const unsigned short* text, int length)
{
    // Up to 3 bytes per unit (U+FFFD for a surrogate); 4 for a pair, which is
    // two units.
    return ConvertInto (*this, text, length, 3, &ConvertToUTF8Replacing<UTF16, &ConvertUTF16toUTF8>);
}

StringT StringT::FromUtf16 (const StringT16& text)
{
    StringT result;
    result.AssignUtf16 (text.GetData(), -1);
    return result;
}

KZRESULT StringT::AssignUtf32 (const unsigned int* text, int length)
{
    return ConvertInto (*this, text, length, 4, &ConvertToUTF8Replacing<UTF32, &ConvertUTF32toUTF8>);
}

KZRESULT StringT16::AssignUtf8ToUtf16 (const char* text, int length)
{
    return ConvertInto (*this, reinterpret_cast<const UTF8*> (text), length, 1, &ConvertUTF8toUTF16);
}

KZRESULT StringT16::AssignUtf32ToUtf16 (const unsigned int* text, int length)
{
    return ConvertInto (*this, text, length, 2, &ConvertUTF32toUTF16);
}

StringT StringT::EncodeBinaryData (int format, const void* bytes, int count)
{
    if (count <= 0 || bytes == nullptr)
        return StringT();
    // Either form must fit one text buffer.
    if (static_cast<std::uint64_t> (count) * 2 + 4 > kMaxBufferSize)
        return StringT();

    const std::uint8_t* data = static_cast<const std::uint8_t*> (bytes);
    const std::uint32_t n = static_cast<std::uint32_t> (count);
    switch (format)
    {
        case kHexadecimal: return EncodeHex (data, n);
        case kBase64: return EncodeBase64 (data, n);
        default: return StringT();
    }
}

KZRESULT StringT::DecodeBinaryData (const StringT& text, int format, RCPtr<LIBuffer>& buffer, std::uint32_t offset)
{
    const std::uint32_t length = static_cast<std::uint32_t> (text.GetLength());
    switch (format)
    {
        case kHexadecimal: return DecodeHex (text.GetCString(), length, buffer, offset);
        case kBase64: return DecodeBase64 (text.GetCString(), length, buffer, offset);
        default: return KZ_E_INVALIDARG;
    }
}

KZRESULT StringT16::DecodeBinaryData (const StringT16& text, int format, RCPtr<LIBuffer>& buffer,
                                      std::uint32_t offset)
{
    return StringT::DecodeBinaryData (StringT::FromUtf16 (text), format, buffer, offset);
}

} // namespace KZ
