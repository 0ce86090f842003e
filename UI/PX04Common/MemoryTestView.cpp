/*
 * Specialises how the test sequence view labels its entries for IMemoryTest: the RAM and flash
 * entries show a memory size with their status, and the others show the status alone.
 */
#include "TestAppCommon/FixedTestStatusMultiLookLabel.h"
#include "TestAppCommon/TestSequenceView.h"

#include "ObjectBase/Assertion.h"
#include "PX04Common/Platform/PX04Memory.h"

#include <cmath>
#include <cstdio>

namespace KZ
{

namespace
{
constexpr int kRamIndex = 1;
constexpr int kFlashIndex = 2;
constexpr int kRamSizeKind = 0;
constexpr int kFlashSizeKind = 1;

// Whole gigabytes, rounded up, in single precision as the board's sizes
// have always been shown; "UNKNOWN" when the size cannot be told.
StringT MemorySizeText (int kind)
{
    std::uint64_t bytes = 0;
    if (! PX04::GetMemorySize (kind, bytes))
    {
        KZ_ASSERT (false);
        return "UNKNOWN";
    }
    // The factor is 2 to the power of -30, so 8000000000 bytes give about 7.45 and show as "8 GB".
    // The conversion to float comes before the rounding up: one byte more than 8 times 2 to the
    // power of 30 becomes exactly 8 and does not turn into 9.
    const float gigabytes = std::ceil (static_cast<float> (bytes) * 0x1p-30f);
    char text[32];
    std::snprintf (text, sizeof (text), "%.0f GB", static_cast<double> (gigabytes));
    return text;
}
} // namespace

template <>
void LTestSequenceView<IMemoryTest>::UpdateStatusLabel (const TestEntry& entry, int status)
{
    const StringT statusText = GetTestStatusText (status);
    entry.statusLabel->ShowLookForState (status);
    // For entries 1 and 2 this format receives the size first and the status second; for the
    // others it receives the status alone.
    const StringT format = entry.statusLabel->GetString ("LABEL");
    StringT text;
    if (entry.index == kRamIndex)
        text = FormatLabelText (format, { MemorySizeText (kRamSizeKind), statusText });
    else if (entry.index == kFlashIndex)
        text = FormatLabelText (format, { MemorySizeText (kFlashSizeKind), statusText });
    else
        text = FormatLabelText (format, { statusText });
    entry.statusLabel->SetText (text);
}

} // namespace KZ
