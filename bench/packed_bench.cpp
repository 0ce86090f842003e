// Reading every item of a packed list, as is done with lists and parameter
// batches from outside, against a plain walk over the same records. The
// ratio stays flat from short to long lists when reading is linear in the
// list's size; a reader that walked from the start for every item would
// grow with the length.

#include "ParamContainers.h"
#include "Utilities/Storage/KZArray.h"
#include "Utilities/Storage/VariantEx.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

KZ::Variant NumberList (std::uint32_t count)
{
    std::vector<KZ::Variant> items;
    for (std::uint32_t i = 0; i < count; ++i)
        items.emplace_back (static_cast<std::int32_t> (i));
    KZ::Variant list;
    list.SetPackedList (items.data(), count);
    return list;
}

// A batch of [value, id, qualifier] items, ids ascending.
KZ::ParamValues ValueBatch (std::uint32_t count)
{
    std::vector<KZ::ParamValue> values (count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        values[i].descriptor.id = i;
        values[i].value = KZ::Variant (static_cast<std::int32_t> (i * 3));
    }
    KZ::ParamValues batch;
    batch.SetFromArray (values.data(), count);
    return batch;
}

std::uint32_t ReadU32 (const unsigned char* at)
{
    std::uint32_t value;
    std::memcpy (&value, at, 4);
    return value;
}

// Decoding all items of a list into an array.
void KZ_DecodeAll (benchmark::State& state)
{
    const KZ::VariantEx list (NumberList (static_cast<std::uint32_t> (state.range (0))));
    for (auto _ : state)
    {
        KZ::Array<KZ::VariantEx> items;
        list.ToArray (items);
        benchmark::DoNotOptimize (items.GetData());
    }
}

void Ref_DecodeAll (benchmark::State& state)
{
    const KZ::Variant list = NumberList (static_cast<std::uint32_t> (state.range (0)));
    std::uint32_t size = 0;
    const auto* data = static_cast<const unsigned char*> (list.GetBytes (size));
    for (auto _ : state)
    {
        std::vector<KZ::Variant> items;
        for (std::uint32_t offset = 0; offset + 12 <= size; offset += ReadU32 (data + offset))
            items.emplace_back (static_cast<std::int32_t> (ReadU32 (data + offset + 12)));
        benchmark::DoNotOptimize (items.data());
    }
}

// Finding the value of the last parameter of a batch.
void KZ_FindLastValue (benchmark::State& state)
{
    const std::uint32_t count = static_cast<std::uint32_t> (state.range (0));
    const KZ::ParamValues batch = ValueBatch (count);
    KZ::ParamDescriptor last;
    last.id = count - 1;
    for (auto _ : state)
    {
        KZ::Variant value;
        KZ::GetValue (batch, last, value);
        benchmark::DoNotOptimize (value.GetInt32());
    }
}

// The same walk by hand: each item's value decoded, its id and qualifier
// compared.
void Ref_FindLastValue (benchmark::State& state)
{
    const std::uint32_t count = static_cast<std::uint32_t> (state.range (0));
    const KZ::ParamValues batch = ValueBatch (count);
    std::uint32_t size = 0;
    const auto* data = static_cast<const unsigned char*> (batch.GetBytes (size));
    for (auto _ : state)
    {
        KZ::Variant value;
        for (std::uint32_t offset = 0; offset + 12 <= size; offset += ReadU32 (data + offset))
        {
            const unsigned char* valueRecord = data + offset + 12;
            const unsigned char* idRecord = valueRecord + ReadU32 (valueRecord);
            const unsigned char* qualifierRecord = idRecord + ReadU32 (idRecord);
            value.SetFromBytes (ReadU32 (valueRecord + 8), valueRecord + 12, ReadU32 (valueRecord) - 12);
            if (ReadU32 (idRecord + 12) == count - 1 && ReadU32 (qualifierRecord + 8) == KZ::kVariantEmpty)
                break;
        }
        benchmark::DoNotOptimize (value.GetInt32());
    }
}

} // namespace

BENCHMARK (KZ_DecodeAll)->Arg (64)->Arg (4096);
BENCHMARK (Ref_DecodeAll)->Arg (64)->Arg (4096);
BENCHMARK (KZ_FindLastValue)->Arg (64)->Arg (4096);
BENCHMARK (Ref_FindLastValue)->Arg (64)->Arg (4096);

BENCHMARK_MAIN();
