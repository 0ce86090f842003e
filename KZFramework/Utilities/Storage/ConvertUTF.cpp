#include "Utilities/Storage/ConvertUTF.h"

namespace KZ
{

namespace
{

constexpr UTF32 kHighSurrogateFirst = 0xD800;
constexpr UTF32 kHighSurrogateLast = 0xDBFF;
constexpr UTF32 kLowSurrogateFirst = 0xDC00;
constexpr UTF32 kLowSurrogateLast = 0xDFFF;

// Subtracted after accumulating a sequence of 1 to 6 bytes (removes the
// lead-byte marks and the continuation bits in one step).
constexpr UTF32 kSequenceOffsets[6] = { 0x00000000u, 0x00003080u, 0x000E2080u,
                                        0x03C82080u, 0xFA082080u, 0x82082080u };

// Lead-byte marks by sequence length.
constexpr UTF8 kLeadByteMarks[7] = { 0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC };

bool IsSurrogate (UTF32 c)
{
    return c >= kHighSurrogateFirst && c <= kLowSurrogateLast;
}

} // namespace

int GetUTF8TrailingBytes (UTF8 leadByte)
{
    if (leadByte < 0xC0)
        return 0;
    if (leadByte < 0xE0)
        return 1;
    if (leadByte < 0xF0)
        return 2;
    if (leadByte < 0xF8)
        return 3;
    if (leadByte < 0xFC)
        return 4;
    return 5;
}

bool IsLegalUTF8 (const UTF8* source, int length)
{
    if (length < 1 || length > 4)
        return false;

    const UTF8 lead = source[0];
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4)
        return false;

    if (length >= 2)
    {
        // The second byte's range depends on the lead byte: this is what
        // excludes overlong forms, surrogates and values above U+10FFFF.
        UTF8 low = 0x80;
        UTF8 high = 0xBF;
        switch (lead)
        {
            case 0xE0: low = 0xA0; break;
            case 0xED: high = 0x9F; break;
            case 0xF0: low = 0x90; break;
            case 0xF4: high = 0x8F; break;
            default: break;
        }
        if (source[1] < low || source[1] > high)
            return false;
    }

    for (int i = 2; i < length; ++i)
        if (source[i] < 0x80 || source[i] > 0xBF)
            return false;

    return true;
}

bool IsLegalUTF8Sequence (const UTF8* source, const UTF8* sourceEnd)
{
    const int length = GetUTF8TrailingBytes (*source) + 1;
    if (length > sourceEnd - source)
        return false;
    return IsLegalUTF8 (source, length);
}

ConversionResult ConvertUTF8toUTF16 (const UTF8** sourceStart, const UTF8* sourceEnd,
                                     UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;

    while (source < sourceEnd)
    {
        const int trailing = GetUTF8TrailingBytes (*source);
        if (trailing >= sourceEnd - source)
        {
            result = sourceExhausted;
            break;
        }
        if (! IsLegalUTF8 (source, trailing + 1))
        {
            result = sourceIllegal;
            break;
        }

        const UTF8* const sequenceStart = source;
        UTF32 c = 0;
        for (int i = 0; i <= trailing; ++i)
            c = (c << 6) + *source++;
        c -= kSequenceOffsets[trailing];

        if (target >= targetEnd)
        {
            source = sequenceStart;
            result = targetExhausted;
            break;
        }

        if (c <= 0xFFFF)
        {
            if (IsSurrogate (c))
            {
                if (flags == strictConversion)
                {
                    source = sequenceStart;
                    result = sourceIllegal;
                    break;
                }
                *target++ = static_cast<UTF16> (kReplacementCharacter);
            }
            else
            {
                *target++ = static_cast<UTF16> (c);
            }
        }
        else if (c > kMaxCodePoint)
        {
            if (flags == strictConversion)
            {
                source = sequenceStart;
                result = sourceIllegal;
                break;
            }
            *target++ = static_cast<UTF16> (kReplacementCharacter);
        }
        else
        {
            if (targetEnd - target < 2)
            {
                source = sequenceStart;
                result = targetExhausted;
                break;
            }
            c -= 0x10000;
            *target++ = static_cast<UTF16> ((c >> 10) + kHighSurrogateFirst);
            *target++ = static_cast<UTF16> ((c & 0x3FF) + kLowSurrogateFirst);
        }
    }

    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8 (const UTF16** sourceStart, const UTF16* sourceEnd,
                                     UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;

    while (source < sourceEnd)
    {
        const UTF16* const unitStart = source;
        UTF32 c = *source++;

        if (c >= kHighSurrogateFirst && c <= kHighSurrogateLast)
        {
            if (source >= sourceEnd)
            {
                source = unitStart;
                result = sourceExhausted;
                break;
            }
            const UTF32 next = *source;
            if (next >= kLowSurrogateFirst && next <= kLowSurrogateLast)
            {
                c = ((c - kHighSurrogateFirst) << 10) + (next - kLowSurrogateFirst) + 0x10000;
                ++source;
            }
            else if (flags == strictConversion)
            {
                source = unitStart;
                result = sourceIllegal;
                break;
            }
        }
        else if (flags == strictConversion && c >= kLowSurrogateFirst && c <= kLowSurrogateLast)
        {
            source = unitStart;
            result = sourceIllegal;
            break;
        }

        int bytes;
        if (c < 0x80)
            bytes = 1;
        else if (c < 0x800)
            bytes = 2;
        else if (c < 0x10000)
            bytes = 3;
        else
            bytes = 4;

        if (targetEnd - target < bytes)
        {
            source = unitStart;
            result = targetExhausted;
            break;
        }

        for (int i = bytes - 1; i > 0; --i)
        {
            target[i] = static_cast<UTF8> ((c & 0x3F) | 0x80);
            c >>= 6;
        }
        target[0] = static_cast<UTF8> (c | kLeadByteMarks[bytes]);
        target += bytes;
    }

    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // namespace KZ
