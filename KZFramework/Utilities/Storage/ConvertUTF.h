#pragma once

namespace KZ
{

typedef unsigned char UTF8;
typedef unsigned short UTF16;
typedef unsigned int UTF32;

enum ConversionResult : int
{
    conversionOK = 0,    // everything converted
    sourceExhausted = 1, // the input ends inside a character
    targetExhausted = 2, // the output space is full
    sourceIllegal = 3    // an ill-formed or out-of-range input
};

enum ConversionFlags
{
    strictConversion = 0,
    lenientConversion = 1 // what the string types use
};

constexpr UTF32 kReplacementCharacter = 0xFFFD;
constexpr UTF32 kMaxCodePoint = 0x10FFFF;

// The converters take the input range [*sourceStart, sourceEnd) and the output
// range [*targetStart, targetEnd), advance both start pointers past what they
// converted and stop at the first problem, leaving the pointers at the first
// unconverted input and the first unwritten output.
ConversionResult ConvertUTF8toUTF16 (const UTF8** sourceStart, const UTF8* sourceEnd,
                                     UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32 (const UTF8** sourceStart, const UTF8* sourceEnd,
                                     UTF32** targetStart, UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8 (const UTF16** sourceStart, const UTF16* sourceEnd,
                                     UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32 (const UTF16** sourceStart, const UTF16* sourceEnd,
                                      UTF32** targetStart, UTF32* targetEnd, ConversionFlags flags);
// Values above U+10FFFF become U+FFFD (to UTF-16 in lenient mode only; to
// UTF-8 always) and the result is sourceIllegal, but conversion goes on.
ConversionResult ConvertUTF32toUTF8 (const UTF32** sourceStart, const UTF32* sourceEnd,
                                     UTF8** targetStart, UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF16 (const UTF32** sourceStart, const UTF32* sourceEnd,
                                      UTF16** targetStart, UTF16* targetEnd, ConversionFlags flags);

// Whether the length bytes at source form one well-formed UTF-8 sequence
// (1 to 4 bytes; no overlong forms, surrogates or values above U+10FFFF).
bool IsLegalUTF8 (const UTF8* source, int length);
// The same for the sequence starting at source; false when it runs past sourceEnd.
bool IsLegalUTF8Sequence (const UTF8* source, const UTF8* sourceEnd);

// Number of bytes that follow a lead byte (0 to 5).
int GetUTF8TrailingBytes (UTF8 leadByte);

} // namespace KZ
