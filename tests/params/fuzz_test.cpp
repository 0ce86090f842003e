// Lists that come from the client library are decoded with bounds checks:
// random and mutated packed lists, fed to every decoder and to the root
// module, under the sanitizers. Deterministic seed; bounded in time.

#include "RootModuleFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>

using namespace KZ;
using namespace KZTest;

namespace
{

// At least kMinInputs whatever the time (a busy machine runs far fewer in
// the budget), then on until the budget or kMaxInputs.
constexpr unsigned kBudgetMs = 2500;
constexpr unsigned kMinInputs = 300;
constexpr unsigned kMaxInputs = 40000;

// Assertions are expected by the thousand here; standard error goes to
// /dev/null while the inputs run.
class SilencedStderr
{
public:
    SilencedStderr() : mSaved (dup (2))
    {
        const int null = open ("/dev/null", O_WRONLY);
        dup2 (null, 2);
        close (null);
    }
    ~SilencedStderr()
    {
        dup2 (mSaved, 2);
        close (mSaved);
    }

private:
    int mSaved;
};

class InputMaker
{
public:
    explicit InputMaker (std::uint32_t seed) : mRandom (seed) {}

    std::uint32_t Below (std::uint32_t n) { return n == 0 ? 0 : mRandom() % n; }

    Variant RandomValue (int depth)
    {
        switch (Below (depth > 0 ? 9 : 8))
        {
            case 0: return Variant();
            case 1: return Int8 (static_cast<int> (Below (5)));
            case 2: return Int32 (static_cast<std::int32_t> (mRandom()));
            case 3: return Variant (static_cast<std::uint32_t> (Below (4)));
            case 4: return Variant (static_cast<double> (mRandom()) / 7.0);
            case 5: return Variant (static_cast<std::int64_t> (mRandom()) - 5);
            case 6: return TextValue (Below (2) ? "" : "abc");
            case 7: return Variant (Below (2) == 0);
            default:
            {
                std::vector<Variant> items (Below (4));
                for (Variant& item : items)
                    item = RandomValue (depth - 1);
                Variant list;
                list.SetPackedList (items.data(), static_cast<std::uint32_t> (items.size()));
                return list;
            }
        }
    }

    // A sound batch of values for ids in and around the tree.
    ByteVector SoundBatch()
    {
        std::vector<ParamValue> values (1 + Below (6));
        for (ParamValue& value : values)
        {
            const std::int32_t ids[] = { static_cast<std::int32_t> (Below (60)), -2, -4, -8, -200,
                                         static_cast<std::int32_t> (mRandom()) };
            value.descriptor.id = static_cast<std::uint32_t> (ids[Below (6)]);
            if (Below (3) == 0)
                value.descriptor.qualifier = Variant (Below (4));
            value.value = RandomValue (3);
        }
        ParamValues list;
        list.SetFromArray (values.data(), static_cast<std::uint32_t> (values.size()));
        return BytesOf (list);
    }

    ByteVector Mutated (ByteVector bytes)
    {
        const std::uint32_t edits = 1 + Below (4);
        for (std::uint32_t e = 0; e < edits && ! bytes.empty(); ++e)
        {
            const std::uint32_t at = Below (static_cast<std::uint32_t> (bytes.size()));
            switch (Below (5))
            {
                case 0: bytes[at] = static_cast<unsigned char> (mRandom()); break;
                case 1: // a header word made small, huge or off by a little
                {
                    const std::uint32_t words[] = { 0, 11, 12, 13, 0xFFFFFFFFu, 0x7FFFFFFFu,
                                                    static_cast<std::uint32_t> (bytes.size()) };
                    const std::uint32_t word = words[Below (7)];
                    for (std::uint32_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                        bytes[at + i] = static_cast<unsigned char> (word >> (8 * i));
                    break;
                }
                case 2: bytes.resize (at); break;
                case 3: bytes.insert (bytes.begin() + at, bytes.begin(), bytes.begin() + (at + 1) / 2); break;
                default: bytes.erase (bytes.begin() + at, bytes.begin() + std::min<std::size_t> (bytes.size(), at + 4)); break;
            }
        }
        return bytes;
    }

    ByteVector RandomBytes()
    {
        ByteVector bytes (Below (160));
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char> (Below (4) == 0 ? mRandom() : Below (20));
        return bytes;
    }

    ByteVector Next()
    {
        switch (Below (4))
        {
            case 0: return RandomBytes();
            case 1: return SoundBatch();
            default: return Mutated (SoundBatch());
        }
    }

private:
    std::mt19937 mRandom;
};

// Every decoder on one list; the properties that must hold whatever it holds.
void Exercise (const Variant& list, LRootModule& root, LParamCache& cache)
{
    const bool sound = IsSoundPackedValue (list);
    const std::uint32_t count = list.GetPackedCount();

    const ParamValues values (list);
    for (std::uint32_t i = 0; i <= count; ++i)
    {
        Variant value;
        std::uint32_t id = 0;
        Variant qualifier;
        const int result = GetAt (values, i, value, id, qualifier);
        ASSERT_TRUE (result == 0 || result == -4 || result == -7) << result;
        if (i == count)
        {
            ASSERT_EQ (-4, result);
        }
        if (result != 0)
        {
            ASSERT_TRUE (value.IsEmpty());
        }
    }

    Variant found;
    const int lookup = GetValue (values, ParamDescriptor(), found);
    ASSERT_TRUE (lookup == 0 || lookup == 1 || lookup < 0);

    ParamValues updated (list);
    const Variant marker = Int32 (77);
    const int update = SetValue (updated, ParamDescriptor(), marker);
    if (update == 0)
    {
        ASSERT_EQ (0, GetValue (updated, ParamDescriptor(), found));
        ASSERT_EQ (marker, found);
    }
    else if (update < 0)
    {
        ASSERT_EQ (BytesOf (list), BytesOf (updated)); // unchanged
    }

    const ParamRanges ranges (list);
    ParamRange range;
    for (std::uint32_t i = 0; i <= count; ++i)
        GetAt (ranges, i, range);
    ParamDescriptors expanded;
    ASSERT_LE (SetFromRanges (expanded, ranges), 0);
    ASSERT_LE (expanded.GetPackedCount(), kMaxExpandedDescriptors);

    const ParamDescriptors descriptors (list);
    ParamDescriptor descriptor;
    for (std::uint32_t i = 0; i <= count; ++i)
        GetAt (descriptors, i, descriptor);

    // The cache keeps a list in an entry and updates an instance in it.
    ParamDescriptor slot;
    slot.id = 3;
    cache.Set (slot, list, false);
    slot.qualifier = Variant (std::uint32_t (1));
    cache.Set (slot, marker, false);
    cache.Get (slot, found);

    // The whole way in: the root applies what it can decode.
    root.ReceiveParamValues (values);
    if (sound)
    {
        Variant copy;
        for (std::uint32_t i = 0; i < count; ++i)
            ASSERT_EQ (0, list.GetPackedItem (i, copy));
    }
}

} // namespace

TEST (PackedListFuzz, RandomAndMutatedListsAreDecodedSafely)
{
    RootFixture fixture;
    const RCPtr<LParamCache> cache (new LParamCache (53));
    InputMaker maker (20261214);

    unsigned inputs = 0;
    unsigned soundOnes = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        SilencedStderr silenced;
        while (inputs < kMaxInputs
               && (inputs < kMinInputs || std::chrono::steady_clock::now() - start < std::chrono::milliseconds (kBudgetMs)))
        {
            const Variant list = ListOf (maker.Next());
            soundOnes += IsSoundPackedValue (list) ? 1 : 0;
            Exercise (list, *fixture.root, *cache);
            if (HasFatalFailure())
                break;
            ++inputs;
        }
    }
    // Enough of both kinds went through to mean something.
    EXPECT_GE (inputs, kMinInputs);
    EXPECT_GT (soundOnes, inputs / 5);
    EXPECT_LT (soundOnes, inputs);
    std::printf ("%u lists, %u sound\n", inputs, soundOnes);
}

TEST (PackedListFuzz, TheDeliveryPathDropsWhatIsNotSound)
{
    struct CountingReceiver : DeviceCommunicationReceiver
    {
        int ReceiveParamValues (const ParamValues& values) override
        {
            EXPECT_TRUE (IsSoundPackedValue (values));
            ++received;
            return 0;
        }
        int ReceiveParamRanges (const ParamRanges&) override { return KZ_E_FAIL; }
        std::atomic<unsigned> received { 0 };
    } receiver;

    const RCPtr<LDeviceCommunicationInterface> communication (new LDeviceCommunicationInterface());
    communication->SetReceiver (&receiver);
    communication->SetDeliveryEnabled (true);
    InputMaker maker (7);
    unsigned sound = 0;
    {
        SilencedStderr silenced;
        for (unsigned i = 0; i < 300; ++i)
        {
            const ParamValues batch (ListOf (maker.Next()));
            sound += IsSoundPackedValue (batch) ? 1 : 0;
            LDeviceCommunicationInterface::OnDeviceUpdate (communication.Get(), nullptr, &batch);
        }
        LDeviceCommunicationInterface::OnDeviceUpdate (communication.Get(), nullptr, nullptr);
        ASSERT_TRUE (WaitUntil ([&] { return communication->GetQueuedBatchCount() == 0; }));
        communication->SetDeliveryEnabled (false);
    }
    EXPECT_GT (sound, 0u);
    EXPECT_LT (sound, 300u);
    EXPECT_EQ (sound, receiver.received.load());
    communication->SetReceiver (nullptr);
}
