// Pooled control event parameters against the same class taken from the
// heap with new and delete: one parameter at a time (a pointer move handled
// and dropped) and a burst of 32 alive at once.

#include "ControlBase/ControlEventParams.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int kBurst = 32;

// LPointWithModifiersParam without its pool operators.
class PlainMoveParam : public KZ::LPointParam
{
public:
    PlainMoveParam (const KZ::PointT<std::int32_t>& point, std::uint32_t modifierWord, std::int32_t pointer) noexcept
        : LPointParam (point), modifiers (modifierWord), pointerIndex (pointer)
    {
    }

    std::uint32_t modifiers;
    std::int32_t pointerIndex;
};

static_assert (sizeof (PlainMoveParam) == sizeof (KZ::LPointWithModifiersParam), "the same object");

template <class Param>
void MakeAndDrop (benchmark::State& state)
{
    std::int32_t i = 0;
    for (auto _ : state)
    {
        KZ::RCPtr<Param> param (new Param (KZ::PointT<std::int32_t> (i, -i), 0x8, 0));
        benchmark::DoNotOptimize (param.Get());
        ++i;
    }
    state.SetItemsProcessed (state.iterations());
}

template <class Param>
void Burst (benchmark::State& state)
{
    std::vector<KZ::RCPtr<Param>> live (kBurst);
    for (auto _ : state)
    {
        for (int i = 0; i < kBurst; ++i)
            live[static_cast<std::size_t> (i)] = new Param (KZ::PointT<std::int32_t> (i, i), 0, 0);
        benchmark::DoNotOptimize (live.data());
        for (KZ::RCPtr<Param>& param : live)
            param = nullptr;
    }
    state.SetItemsProcessed (state.iterations() * kBurst);
}

void KZ_MoveParam (benchmark::State& state) { MakeAndDrop<KZ::LPointWithModifiersParam> (state); }
void Ref_MoveParam (benchmark::State& state) { MakeAndDrop<PlainMoveParam> (state); }
void KZ_MoveParamBurst (benchmark::State& state) { Burst<KZ::LPointWithModifiersParam> (state); }
void Ref_MoveParamBurst (benchmark::State& state) { Burst<PlainMoveParam> (state); }

} // namespace

BENCHMARK (KZ_MoveParam);
BENCHMARK (Ref_MoveParam);
BENCHMARK (KZ_MoveParamBurst);
BENCHMARK (Ref_MoveParamBurst);

BENCHMARK_MAIN();
