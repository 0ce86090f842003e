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

namespace
{

bool IsHighSurrogate (UTF32 c)
{
    return c >= kHighSurrogateFirst && c <= kHighSurrogateLast;
}

bool IsLowSurrogate (UTF32 c)
{
    return c >= kLowSurrogateFirst && c <= kLowSurrogateLast;
}

// Reads the sequence at source into c and moves source past it. On any
// other result than conversionOK, source is left at the lead byte. Ill-formed
// sequences are refused in lenient mode too.
ConversionResult ReadUTF8 (const UTF8*& source, const UTF8* sourceEnd, UTF32& c)
{
    const int trailing = GetUTF8TrailingBytes (*source);
    if (trailing >= sourceEnd - source)
        return sourceExhausted;
    if (! IsLegalUTF8 (source, trailing + 1))
        return sourceIllegal;

    c = 0;
    for (int i = 0; i <= trailing; ++i)
        c = (c << 6) + *source++;
    c -= kSequenceOffsets[trailing];
    return conversionOK;
}

// Reads one character (a unit or a surrogate pair) into c and moves source
// past it; on failure source stays. Lenient mode passes unpaired surrogates on.
ConversionResult ReadUTF16 (const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags, UTF32& c)
{
    c = *source;
    if (IsHighSurrogate (c))
    {
        if (sourceEnd - source < 2)
            return sourceExhausted;
        const UTF32 next = source[1];
        if (IsLowSurrogate (next))
        {
            c = ((c - kHighSurrogateFirst) << 10) + (next - kLowSurrogateFirst) + 0x10000;
            source += 2;
            return conversionOK;
        }
        if (flags == strictConversion)
            return sourceIllegal;
    }
    else if (flags == strictConversion && IsLowSurrogate (c))
    {
        return sourceIllegal;
    }
    ++source;
    return conversionOK;
}

// Writes c as 1 to 4 bytes; false, with nothing written, when they do not fit.
bool WriteUTF8 (UTF32 c, UTF8*& target, UTF8* targetEnd)
{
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
        return false;

    for (int i = bytes - 1; i > 0; --i)
    {
        target[i] = static_cast<UTF8> ((c & 0x3F) | 0x80);
        c >>= 6;
    }
    target[0] = static_cast<UTF8> (c | kLeadByteMarks[bytes]);
    target += bytes;
    return true;
}

} // namespace

namespace
{

// What a step returns for a value it replaced (or skipped) and reported, the
// conversion going on; never returned by a converter.
constexpr ConversionResult kIllegalGoingOn = static_cast<ConversionResult> (-1);

// Runs step over the input, one character per call. A step advances source
// and target past what it converted and returns conversionOK or
// kIllegalGoingOn to go on; any other result stops the conversion with both
// pointers back at the character the step was given.
template <typename In, typename Out, typename Step>
ConversionResult Convert (const In** sourceStart, const In* sourceEnd, Out** targetStart, Step step)
{
    ConversionResult result = conversionOK;
    const In* source = *sourceStart;
    Out* target = *targetStart;

    while (source < sourceEnd)
    {
        const In* const characterStart = source;
        Out* const outputStart = target;
        const ConversionResult stepResult = step (source, target);
        if (stepResult == kIllegalGoingOn)
        {
            result = sourceIllegal;
        }
        else if (stepResult != conversionOK)
        {
            source = characterStart;
            target = outputStart;
            result = stepResult;
            break;
        }
    }

    *sourceStart = source;
    *targetStart = target;
    return result;
}

// Writes c as one unit, or as a surrogate pair above U+FFFF.
ConversionResult WriteUTF16 (UTF32 c, UTF16*& target, UTF16* targetEnd)
{
    if (c <= 0xFFFF)
    {
        if (target >= targetEnd)
            return targetExhausted;
        *target++ = static_cast<UTF16> (c);
        return conversionOK;
    }
    if (targetEnd - target < 2)
        return targetExhausted;
    c -= 0x10000;
    *target++ = static_cast<UTF16> ((c >> 10) + kHighSurrogateFirst);
    *target++ = static_cast<UTF16> ((c & 0x3FF) + kLowSurrogateFirst);
    return conversionOK;
}

// ReadUTF8, then targetExhausted (source back at the lead byte) when the
// output has no room.
ConversionResult ReadUTF8WithRoom (const UTF8*& source, const UTF8* sourceEnd, bool room, UTF32& c)
{
    const ConversionResult read = ReadUTF8 (source, sourceEnd, c);
    return read == conversionOK && ! room ? targetExhausted : read;
}

} // namespace

ConversionResult ConvertUTF8toUTF16 (const UTF8** sourceStart, const UTF8* sourceEnd,
                                     UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags)
{
    return Convert (sourceStart, sourceEnd, targetStart, [=] (const UTF8*& source, UTF16*& target) {
        UTF32 c;
        const ConversionResult read = ReadUTF8WithRoom (source, sourceEnd, target < targetEnd, c);
        if (read != conversionOK)
            return read;
        if (IsSurrogate (c) || c > kMaxCodePoint)
        {
            if (flags == strictConversion)
                return sourceIllegal;
            c = kReplacementCharacter;
        }
        return WriteUTF16 (c, target, targetEnd);
    });
}

ConversionResult ConvertUTF8toUTF32 (const UTF8** sourceStart, const UTF8* sourceEnd,
                                     UTF32** targetStart, UTF32* targetEnd, ConversionFlags flags)
{
    return Convert (sourceStart, sourceEnd, targetStart, [=] (const UTF8*& source, UTF32*& target) {
        UTF32 c;
        const ConversionResult read = ReadUTF8WithRoom (source, sourceEnd, target < targetEnd, c);
        if (read != conversionOK)
            return read;
        if (c > kMaxCodePoint)
        {
            *target++ = kReplacementCharacter;
            return kIllegalGoingOn;
        }
        if (IsSurrogate (c))
        {
            if (flags == strictConversion)
                return sourceIllegal;
            c = kReplacementCharacter;
        }
        *target++ = c;
        return conversionOK;
    });
}

ConversionResult ConvertUTF16toUTF8 (const UTF16** sourceStart, const UTF16* sourceEnd,
                                     UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags)
{
    return Convert (sourceStart, sourceEnd, targetStart, [=] (const UTF16*& source, UTF8*& target) {
        UTF32 c;
        const ConversionResult read = ReadUTF16 (source, sourceEnd, flags, c);
        if (read != conversionOK)
            return read;
        return WriteUTF8 (c, target, targetEnd) ? conversionOK : targetExhausted;
    });
}

ConversionResult ConvertUTF16toUTF32 (const UTF16** sourceStart, const UTF16* sourceEnd,
                                      UTF32** targetStart, UTF32* targetEnd, ConversionFlags flags)
{
    return Convert (sourceStart, sourceEnd, targetStart, [=] (const UTF16*& source, UTF32*& target) {
        UTF32 c;
        const ConversionResult read = ReadUTF16 (source, sourceEnd, flags, c);
        if (read != conversionOK)
            return read;
        if (target >= targetEnd)
            return targetExhausted;
        *target++ = c;
        return conversionOK;
    });
}

ConversionResult ConvertUTF32toUTF8 (const UTF32** sourceStart, const UTF32* sourceEnd,
                                     UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags)
{
    return Convert (sourceStart, sourceEnd, targetStart, [=] (const UTF32*& source, UTF8*& target) {
        const UTF32 c = *source;
        if (IsSurrogate (c) && flags == strictConversion)
            return sourceIllegal;
        // Values beyond Unicode are replaced and reported in both modes.
        const bool beyond = c > kMaxCodePoint;
        if (! WriteUTF8 (beyond ? kReplacementCharacter : c, target, targetEnd))
            return targetExhausted;
        ++source;
        return beyond ? kIllegalGoingOn : conversionOK;
    });
}

ConversionResult ConvertUTF32toUTF16 (const UTF32** sourceStart, const UTF32* sourceEnd,
                                      UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags)
{
    return Convert (sourceStart, sourceEnd, targetStart, [=] (const UTF32*& source, UTF16*& target) {
        UTF32 c = *source;
        if (target >= targetEnd)
            return targetExhausted;
        if (c > kMaxCodePoint)
        {
            // Strict mode skips the value and reports it; lenient replaces it.
            ++source;
            if (flags == strictConversion)
                return kIllegalGoingOn;
            *target++ = static_cast<UTF16> (kReplacementCharacter);
            return conversionOK;
        }
        if (IsSurrogate (c))
        {
            if (flags == strictConversion)
                return sourceIllegal;
            c = kReplacementCharacter;
        }
        const ConversionResult written = WriteUTF16 (c, target, targetEnd);
        if (written == conversionOK)
            ++source;
        return written;
    });
}

} // namespace KZ
