// Packed lists from bytes: decoded, compared and copied. The input is the
// data of two lists (split at its first byte's position); the structure-aware
// mutator below also nests inputs and repeats their records, as lists from
// outside may.

#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/VariantEx.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace KZ;

namespace
{

Variant ListOf (const std::uint8_t* bytes, std::size_t size)
{
    Variant list;
    // Refused (left empty) when nested too deeply.
    if (Variant::IsPackedNestingWithinLimit (bytes, static_cast<std::uint32_t> (size)))
        list.SetFromBytes (kVariantPackedList, bytes, static_cast<std::uint32_t> (size));
    return list;
}

int Order (const Variant& a, const Variant& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

void Check (const Variant& list)
{
    if (list.GetType() != kVariantPackedList)
        return; // refused: nested too deeply
    // Items read in one walk; each is what decoding it by index gives (every
    // index of a short list, else the first, a middle and the last few:
    // reading all by index costs the square of the list's length).
    PackedListReader reader (list);
    const std::uint32_t count = reader.GetCount();
    std::vector<Variant> items (count);
    std::vector<int> results (count);
    for (std::uint32_t i = 0; i < count; ++i)
        results[i] = reader.Next (items[i]);
    Variant past;
    KZ_FUZZ_CHECK (reader.Next (past) == -1 && past.IsEmpty());
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (count > 64 && i > 0 && i != count / 2 && i + 4 < count)
            continue;
        Variant byIndex (std::int32_t (7));
        KZ_FUZZ_CHECK (list.GetPackedItem (i, byIndex) == results[i]);
        KZ_FUZZ_CHECK (byIndex.GetType() == items[i].GetType() && byIndex.GetSize() == items[i].GetSize());
        KZ_FUZZ_CHECK (byIndex == items[i] || items[i] != items[i]);
    }
    bool reencodes = true;
    std::uint32_t count32;
    const auto* data = static_cast<const std::uint8_t*> (list.GetBytes (count32));
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const int result = results[i];
        KZ_FUZZ_CHECK (result == 0 || result == -1 || result == KZ_E_INVALIDARG);
        // A record whose value decodes to the same bytes serializes back to itself.
        std::uint32_t recordSize = 0;
        if (offset + 4 <= count32)
            std::memcpy (&recordSize, data + offset, 4);
        std::vector<std::uint8_t> again (items[i].GetSerializedSize());
        if (items[i].Serialize (again.data(), static_cast<std::uint32_t> (again.size())) < 0 || recordSize != again.size()
            || offset + recordSize > count32 || std::memcmp (again.data(), data + offset, recordSize) != 0)
            reencodes = false;
        offset += recordSize;
    }
    if (reencodes && offset == count32)
    {
        Variant rebuilt;
        rebuilt.SetPackedList (items.data(), count);
        KZ_FUZZ_CHECK (rebuilt == list);
    }

    // Copies are equal and equivalent; so is the list to itself.
    const Variant copy (list);
    KZ_FUZZ_CHECK (copy == list);
    KZ_FUZZ_CHECK (Order (copy, list) == 0);
    const VariantEx shared (list);
    KZ_FUZZ_CHECK (VariantEx::Compare (shared, VariantEx (copy)) == 0);
    Array<VariantEx> elements;
    shared.ToArray (elements);
    KZ_FUZZ_CHECK (elements.GetCount() == count);

    VariantEx record;
    std::vector<std::uint8_t> bytes (list.GetSerializedSize());
    if (list.Serialize (bytes.data(), static_cast<std::uint32_t> (bytes.size())) > 0)
        record.SetFromRecord (bytes.data(), static_cast<std::uint32_t> (bytes.size()));
}

// Records helpers for the mutator.
void PutU32 (std::uint8_t* at, std::uint32_t value)
{
    std::memcpy (at, &value, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
    const Variant first = ListOf (data, split);
    const Variant second = ListOf (data + split, size - split);
    const Variant whole = ListOf (data, size);
    Check (whole);
    Check (first);

    // Antisymmetric, and equal values are equivalent.
    const int order = Order (first, second);
    KZ_FUZZ_CHECK (order == -Order (second, first));
    if (first == second)
        KZ_FUZZ_CHECK (order == 0);
    int threeWay = 2;
    first.CompareOrder (second, threeWay);
    KZ_FUZZ_CHECK (threeWay == order);
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate (std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Byte mutations mostly; now and then the input becomes a list nested some
// levels deep around it, or a list of two copies of its records.
extern "C" std::size_t LLVMFuzzerCustomMutator (std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                                unsigned int seed)
{
    switch (seed % 8)
    {
        case 0:
        {
            const std::size_t levels = 1 + (seed / 8) % 48;
            if (size + levels * 12 > maxSize)
                break;
            std::memmove (data + levels * 12, data, size);
            for (std::size_t level = 0; level < levels; ++level)
            {
                std::uint8_t* at = data + level * 12;
                PutU32 (at, static_cast<std::uint32_t> (size + (levels - level) * 12));
                PutU32 (at + 4, 1);
                PutU32 (at + 8, kVariantPackedList);
            }
            return size + levels * 12;
        }
        case 1:
            if (size * 2 > maxSize || size == 0)
                break;
            std::memcpy (data + size, data, size);
            return size * 2;
        default: break;
    }
    return LLVMFuzzerMutate (data, size, maxSize);
}
