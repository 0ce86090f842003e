/*
 * Runs biquad filters at three levels against each other: a chain of stages for one channel, the
 * same chain held once per channel, and filters that each span all channels, stacked as a cascade.
 * A test feeds seeded noise to the object under test and the same noise to a simpler arrangement,
 * then compares the samples, bit for bit where both should do the same arithmetic. Processing is
 * in place, so inputs are copied before a call. Filter state carries from call to call until it is
 * reset. Wrong channel counts are detected through the assertion text that lands on stderr.
 */
#include "TestAppCommon/MultiChannelBiquadFilter.h"
#include "TestAppCommon/MultiChannelBiquadFilterCascade.h"
#include "TestAppCommon/MultiChannelBiquadFilterSection.h"

#include "AudioTestHelpers.h"
#include "CoreTestHelpers.h"
#include "FilterReference.h"

#include <gtest/gtest.h>

using namespace KZ;
using namespace KZTest;

// Filters are designed in double here, and the float chain further down converts from these
// records, so both precisions start from one design.
typedef BiquadFilterCoefficientsT<double> Coeffs;

namespace
{

// Channels of seeded noise, each channel its own seed.
struct Block
{
    // Seeds depend on the channel index alone (channel 0 takes seed 1, channel 1 seed 2), so two
    // blocks of equal size hold equal samples. The tests rely on this to give two filters the same
    // input without copying.
    Block (int channels, int count) : data (std::size_t (channels))
    {
        for (int c = 0; c < channels; ++c)
        {
            const std::vector<double> noise = SeededNoise (std::size_t (count), 0.5, std::uint32_t (c + 1));
            data[std::size_t (c)].assign (noise.begin(), noise.end());
            pointers.push_back (data[std::size_t (c)].data());
        }
    }
    std::vector<std::vector<float>> data;
    // Points into data of this very object. A copied Block would still point at the samples of the
    // one it was copied from, so blocks are constructed anew instead of copied.
    std::vector<float*> pointers;
};

// Each call builds a new chain that has processed nothing, so callers can run several side by side
// without shared state. The two stages differ, which makes mixed-up stages visible in comparisons.
BiquadFilterSectionT<double> TwoStageChain()
{
    Array<Coeffs> records;
    records.Add (Coeffs::CreateLowPass (48000, 5000));
    records.Add (Coeffs::CreateHighPass (48000, 100));
    return BiquadFilterSectionT<double> (records);
}

} // namespace

TEST (BiquadChain, EmptyChainPassesEverythingThrough)
{
    BiquadFilterSectionT<double> empty;
    Block b (1, 64);
    // Process overwrites its input, so the comparison needs this copy from before the call.
    const std::vector<float> before = b.data[0];
    empty.Process (b.pointers[0], 64);
    EXPECT_EQ (before, b.data[0]);
    // 0.25 has an exact binary form, so exact equality is a fair demand even if the value passes
    // through double.
    EXPECT_EQ (0.25f, empty.ProcessSample (0.25f));

    // Both channels exist here but no chain was ever set, so each one holds zero stages and must
    // pass its samples on.
    MultiChannelBiquadFilterSectionT<double> multi (2);
    Block m (2, 64);
    const auto kept = m.data;
    multi.Process (m.pointers.data(), 2, 0, 64);
    EXPECT_EQ (kept, m.data);
}

TEST (BiquadChain, StagesRunInOrderLikeSingleSections)
{
    const Coeffs c = Coeffs::CreateLowPass (48000, 2000);
    Array<Coeffs> twice;
    twice.Add (c);
    twice.Add (c);
    BiquadFilterSectionT<double> chain (twice);
    EXPECT_EQ (2u, chain.GetStageCount());

    Block a (1, 512), b (1, 512);
    chain.Process (a.pointers[0], 512);
    // One filter run twice over the block stands in for two equal stages. The Reset between the
    // passes clears the state left by the first pass but keeps the coefficients; without it the
    // second pass would not start from rest as the chain's second stage does.
    BiquadFilterT<double> single (c);
    single.Process (b.pointers[0], 512);
    single.Reset();
    single.Process (b.pointers[0], 512);
    EXPECT_EQ (a.data[0], b.data[0]);

    // Sample by sample agrees with the block within the flush of tiny outputs.
    BiquadFilterSectionT<double> bySample (twice);
    // Block a was overwritten by the chain, so a new block supplies the same unfiltered noise
    // again.
    Block s (1, 512);
    const std::vector<float> input = s.data[0];
    for (std::size_t n = 0; n < 512; ++n)
        ASSERT_NEAR (a.data[0][n], bySample.ProcessSample (input[n]), 1e-7f) << n;
}

// The second call must pick up the state the first one left. If a chain cleared or altered its
// state at a call boundary, the samples from 500 on would differ from the single call.
TEST (BiquadChain, TwoHalvesEqualOneCall)
{
    BiquadFilterSectionT<double> whole = TwoStageChain(), split = TwoStageChain();
    Block a (1, 1000), b (1, 1000);
    whole.Process (a.pointers[0], 1000);
    split.Process (b.pointers[0], 500);
    split.Process (b.pointers[0] + 500, 500);
    EXPECT_EQ (a.data[0], b.data[0]);
}

// Assignment and copy construction differ on purpose of use: assigning carries the running state
// along with the coefficients, while a copy-constructed chain has the same stages at rest.
TEST (BiquadChain, AssignmentTakesStatesCopiesStartFromRest)
{
    BiquadFilterSectionT<double> source = TwoStageChain();
    source.ProcessSample (0.5);
    source.ProcessSample (-0.25);
    // Guards the checks below: with a state of zero, a carried state and a cleared one would look
    // alike.
    ASSERT_NE (0.0, source.GetStage (0).GetState1());

    // Longer target: surplus dropped; equal stages take the state.
    Array<Coeffs> three;
    for (int i = 0; i < 3; ++i)
        three.Add (Coeffs::CreateLowPass (48000, 1000));
    // Three stages against two in the source: assignment must drop the third and overwrite the
    // state of the first two.
    BiquadFilterSectionT<double> target (three);
    target = source;
    ASSERT_EQ (2u, target.GetStageCount());
    EXPECT_EQ (source.GetStage (0).GetState1(), target.GetStage (0).GetState1());
    EXPECT_EQ (source.GetStage (1).GetState2(), target.GetStage (1).GetState2());
    EXPECT_EQ (source.GetStage (1).GetCoefficients(), target.GetStage (1).GetCoefficients());

    // Shorter target: added stages start from rest.
    Array<Coeffs> one;
    one.Add (Coeffs::CreateLowPass (48000, 1000));
    // One stage against two: stage 0 exists already and takes the source's state, stage 1 has to
    // be created and begins at zero although the source's stage 1 has run.
    BiquadFilterSectionT<double> shorter (one);
    shorter = source;
    ASSERT_EQ (2u, shorter.GetStageCount());
    EXPECT_EQ (source.GetStage (0).GetState1(), shorter.GetStage (0).GetState1());
    EXPECT_EQ (0.0, shorter.GetStage (1).GetState1());

    const BiquadFilterSectionT<double> copy (source);
    EXPECT_EQ (0.0, copy.GetStage (0).GetState1());
    // The zero state above must come from a stage that is ready to filter, not from one that is
    // switched off.
    EXPECT_TRUE (copy.GetStage (0).IsEnabled());
}

TEST (MultiChannelSection, ChannelCountChecks)
{
    // A report is expected whenever the two counts differ, and filtered is the smaller of them: 2
    // against 3 filters channels 0 and 1 and leaves channel 2 alone. Zero channels are already
    // reported at construction.
    struct Case { unsigned objectChannels; unsigned given; bool reported; unsigned filtered; int constructionReports; };
    const Case cases[] = {
        { 2, 2, false, 2, 0 }, { 2, 1, true, 1, 0 }, { 2, 3, true, 2, 0 }, { 0, 2, true, 0, 1 },
    };
    // Form 0 passes raw channel pointers, form 1 an array of buffers; both must treat the counts
    // alike.
    for (const Case& c : cases)
        for (int form = 0; form < 2; ++form)
        {
            // The object has to be constructed inside the capture to catch its reports, yet live
            // on after it, hence the pointer and the delete at the end of the loop body.
            MultiChannelBiquadFilterSectionT<double>* section = nullptr;
            const std::string built = CapturedStderrOf ([&] { section = new MultiChannelBiquadFilterSectionT<double> (c.objectChannels); });
            EXPECT_EQ (c.constructionReports, AssertionCount (built, "MultiChannelBiquadFilterSection.cpp"));
            section->SetSection (TwoStageChain());
            // Both forms start from these samples. Form 0 filters them in place, form 1 filters
            // the buffer copies, so before serves as the reference for either.
            Block b (int (c.given), 64);
            const auto before = b.data;
            RCPtrArray<LIBuffer> buffers;
            for (unsigned i = 0; i < c.given; ++i)
            {
                buffers.Add (MakeFloatBuffer (64));
                std::copy (b.data[i].begin(), b.data[i].end(), static_cast<float*> (buffers.GetAt (i)->GetData()));
            }
            const std::string written = CapturedStderrOf ([&] {
                if (form == 0)
                    section->Process (b.pointers.data(), c.given, 0, 64);
                else
                    section->Process (buffers, 0, 64, 0.0f);
            });
            // One call gives one report, however many channels are surplus or lacking.
            EXPECT_EQ (c.reported ? 1 : 0, AssertionCount (written, "MultiChannelBiquadFilterSection.cpp"))
                << c.objectChannels << "/" << c.given << " form " << form;
            for (unsigned i = 0; i < c.given; ++i)
            {
                const std::vector<float> after = form == 0 ? b.data[i] : SamplesOf (buffers.GetAt (i));
                // Checks both directions at once: a channel below filtered must have changed, one
                // at or above it must be identical to its input.
                EXPECT_EQ (i < c.filtered, after != before[i]) << c.objectChannels << "/" << c.given << " channel " << i;
            }
            delete section;
        }
}

TEST (MultiChannelSection, EveryBufferFormAndPrecisionFiltersOnlyItsRange)
{
    // Reference: one double chain on one channel of double samples.
    const std::vector<double> noise = SeededNoise (80, 0.5, 3);
    // The reference sees only samples 16 to 47 and starts from rest at 16. A section that also ran
    // over the samples before its start index would arrive there with another state and miss these
    // values.
    std::vector<double> expected (noise.begin() + 16, noise.begin() + 48);
    TwoStageChain().Process (expected.data(), 32);

    // Eight combinations: double or float filters, pointers or buffers, float or double samples.
    for (int precision = 0; precision < 2; ++precision)
        for (int form = 0; form < 2; ++form)
            for (int samplesDouble = 0; samplesDouble < 2; ++samplesDouble)
            {
                const unsigned channels = 3;
                // Every channel gets the same noise, so the one reference channel serves for all
                // three.
                std::vector<std::vector<double>> dd (channels, noise);
                std::vector<std::vector<float>> ff (channels, std::vector<float> (noise.begin(), noise.end()));
                std::vector<double*> dp;
                std::vector<float*> fp;
                RCPtrArray<LIBuffer> buffers;
                for (unsigned c = 0; c < channels; ++c)
                {
                    dp.push_back (dd[c].data());
                    fp.push_back (ff[c].data());
                    // The size is given in bytes: 80 samples take 640 as double and 320 as float.
                    RCPtr<LIBuffer> buffer (new FloatBuffer (samplesDouble ? 80 * 8 : 80 * 4, 0, true));
                    if (samplesDouble)
                        std::copy (noise.begin(), noise.end(), static_cast<double*> (buffer->GetData()));
                    else
                        std::copy (noise.begin(), noise.end(), static_cast<float*> (buffer->GetData()));
                    buffers.Add (buffer);
                }
                // Generic because the double and the float section are different types. For
                // buffers, which do not show their sample type, the type of the last argument
                // selects it: 0.0 for double, 0.0f for float.
                auto run = [&] (auto& section) {
                    if (form == 0 && samplesDouble)
                        section.Process (dp.data(), channels, 16, 32);
                    else if (form == 0)
                        section.Process (fp.data(), channels, 16, 32);
                    else if (samplesDouble)
                        section.Process (buffers, 16, 32, 0.0);
                    else
                        section.Process (buffers, 16, 32, 0.0f);
                };
                if (precision == 0)
                {
                    MultiChannelBiquadFilterSectionT<double> section (channels);
                    section.SetSection (TwoStageChain());
                    run (section);
                }
                else
                {
                    BiquadFilterSectionT<float> chain;
                    chain.AddStage (BiquadFilterCoefficientsT<float> (Coeffs::CreateLowPass (48000, 5000)));
                    chain.AddStage (BiquadFilterCoefficientsT<float> (Coeffs::CreateHighPass (48000, 100)));
                    MultiChannelBiquadFilterSectionT<float> section (channels);
                    section.SetSection (chain);
                    run (section);
                }
                for (unsigned c = 0; c < channels; ++c)
                    for (int i = 0; i < 80; ++i)
                    {
                        double v;
                        if (form == 0)
                            v = samplesDouble ? dd[c][std::size_t (i)] : ff[c][std::size_t (i)];
                        else if (samplesDouble)
                            v = static_cast<const double*> (buffers.GetAt (c)->GetData())[i];
                        else
                            v = static_cast<const float*> (buffers.GetAt (c)->GetData())[i];
                        const bool inside = i >= 16 && i < 48;
                        // Sample 16 is compared with expected[0] and sample 47 with expected[31].
                        // Outside the range, float samples were rounded when stored, so the wanted
                        // value takes the same trip through float.
                        const double want = inside ? expected[std::size_t (i - 16)]
                                                   : (samplesDouble ? noise[std::size_t (i)] : double (float (noise[std::size_t (i)])));
                        // Inside, the tolerance leaves room for float samples, coefficients and
                        // states. Outside it is zero, since those samples must not be touched at
                        // all.
                        ASSERT_NEAR (want, v, inside ? 1e-5 : 0.0)
                            << "precision " << precision << " form " << form << " double " << samplesDouble << " ch " << c << " i " << i;
                    }
            }
}

TEST (MultiChannelSection, DisableAndResetReachEveryChannel)
{
    MultiChannelBiquadFilterSectionT<double> section (2);
    section.SetSection (TwoStageChain());
    Block a (2, 64);
    section.Process (a.pointers.data(), 2, 0, 64);
    // Looks at the last channel, since a call that reached only channel 0 would otherwise go
    // unnoticed.
    ASSERT_NE (0.0, section.GetChannel (1).GetStage (0).GetState1());
    section.Reset();
    EXPECT_EQ (0.0, section.GetChannel (1).GetStage (0).GetState1());
    section.Disable();
    Block b (2, 64);
    const auto before = b.data;
    section.Process (b.pointers.data(), 2, 0, 64);
    EXPECT_EQ (before, b.data);
}

TEST (MultiChannelBiquadFilter, ChannelCountsAndCoefficients)
{
    // Unlike the section above, fewer channels than the filter has are accepted in silence: 4
    // against 2 filters both and reports nothing. Only a surplus is reported, as with 4 against 6,
    // where channels 4 and 5 stay unfiltered.
    struct Case { int filterChannels; unsigned given; bool reported; unsigned filtered; };
    const Case cases[] = { { 4, 2, false, 2 }, { 4, 4, false, 4 }, { 4, 6, true, 4 }, { 0, 1, true, 0 } };
    for (const Case& c : cases)
        for (int form = 0; form < 2; ++form)
        {
            MultiChannelBiquadFilter filter (c.filterChannels);
            filter.SetCoefficients (Coeffs::CreateLowPass (48000, 1000));
            Block b (int (c.given), 32);
            const auto before = b.data;
            RCPtrArray<LIBuffer> buffers;
            for (unsigned i = 0; i < c.given; ++i)
            {
                buffers.Add (MakeFloatBuffer (32));
                std::copy (b.data[i].begin(), b.data[i].end(), static_cast<float*> (buffers.GetAt (i)->GetData()));
            }
            const std::string written = CapturedStderrOf ([&] {
                if (form == 0)
                    filter.Process (b.pointers.data(), c.given, 0, 32);
                else
                    filter.Process (buffers, 0, 32);
            });
            EXPECT_EQ (c.reported ? 1 : 0, AssertionCount (written, "MultiChannelBiquadFilter.cpp")) << c.filterChannels << "/" << c.given;
            for (unsigned i = 0; i < c.given; ++i)
            {
                const std::vector<float> after = form == 0 ? b.data[i] : SamplesOf (buffers.GetAt (i));
                EXPECT_EQ (i < c.filtered, after != before[i]) << c.filterChannels << "/" << c.given << " ch " << i;
            }
        }

    // No coefficients: disabled biquads leave samples alone.
    MultiChannelBiquadFilter bare (2);
    Block b (2, 32);
    const auto before = b.data;
    bare.Process (b.pointers.data(), 2, 0, 32);
    EXPECT_EQ (before, b.data);
    EXPECT_EQ (Coeffs(), MultiChannelBiquadFilter().GetCoefficients());
    bare.SetCoefficients (Coeffs::CreateHighPass (44100, 30));
    EXPECT_EQ (Coeffs::CreateHighPass (44100, 30), bare.GetCoefficients());
    // Disabling keeps the coefficients but stops the filtering, so b still equals before and can
    // be used again below.
    bare.Disable();
    bare.Process (b.pointers.data(), 2, 0, 32);
    EXPECT_EQ (before, b.data);
    // Setting coefficients switches the filters on again, even when the values are the ones
    // already held.
    bare.SetCoefficients (Coeffs::CreateHighPass (44100, 30));
    bare.Process (b.pointers.data(), 2, 0, 32);
    EXPECT_NE (before, b.data);
}

TEST (MultiChannelBiquadFilterCascade, StagesOverAllChannels)
{
    const Coeffs lp = Coeffs::CreateLowPass (48000, 5000), hp = Coeffs::CreateHighPass (48000, 100);
    MultiChannelBiquadFilterCascade cascade (2);
    cascade.AddStage (lp);
    cascade.AddStage (hp);
    EXPECT_EQ (2, cascade.GetStageCount());

    // Same samples as the per-channel chain, processed stage first.
    Block a (2, 300), b (2, 300);
    // Two calls of 150 samples here against one of 300 below: exact equality needs each stage to
    // keep a state per channel across calls, and shows that going stage by stage or channel by
    // channel gives the same samples.
    cascade.Process (a.pointers.data(), 2, 0, 150);
    cascade.Process (a.pointers.data(), 2, 150, 150);
    MultiChannelBiquadFilterSectionT<double> section (2);
    section.SetSection (TwoStageChain());
    section.Process (b.pointers.data(), 2, 0, 300);
    EXPECT_EQ (a.data, b.data);

    // Disabled: nothing changes, states included, until stages are rebuilt.
    cascade.Disable();
    Block c (2, 64);
    const auto before = c.data;
    cascade.Process (c.pointers.data(), 2, 0, 64);
    EXPECT_EQ (before, c.data);
    cascade.RemoveAllStages();
    EXPECT_EQ (0, cascade.GetStageCount());
    // The channel count outlives the stages, so a stage added afterwards again covers both
    // channels.
    EXPECT_EQ (2, cascade.GetChannelCount());
    // The new stage filters although the cascade was disabled before, so the disabling belonged to
    // the removed stages.
    cascade.AddStage (lp);
    cascade.Process (c.pointers.data(), 2, 0, 64);
    EXPECT_NE (before, c.data);

    // Reset: the next block filters like a fresh cascade.
    cascade.Reset();
    MultiChannelBiquadFilterCascade fresh (2);
    fresh.AddStage (lp);
    Block d (2, 64), e (2, 64);
    RCPtrArray<LIBuffer> bd, be;
    for (int ch = 0; ch < 2; ++ch)
    {
        bd.Add (MakeFloatBuffer (64));
        be.Add (MakeFloatBuffer (64));
        std::copy (d.data[std::size_t (ch)].begin(), d.data[std::size_t (ch)].end(), static_cast<float*> (bd.GetAt (std::uint32_t (ch))->GetData()));
        std::copy (e.data[std::size_t (ch)].begin(), e.data[std::size_t (ch)].end(), static_cast<float*> (be.GetAt (std::uint32_t (ch))->GetData()));
    }
    cascade.Process (bd, 0, 64);
    fresh.Process (be, 0, 64);
    EXPECT_EQ (SamplesOf (bd.GetAt (1)), SamplesOf (be.GetAt (1)));

    // A default cascade makes stages without channels: any channel is reported.
    MultiChannelBiquadFilterCascade none;
    none.AddStage (lp);
    Block f (1, 16);
    const auto kept = f.data;
    // The report is counted under the filter's source name, not the cascade's: the cascade hands
    // the channels on and its stage, built for zero channels, does the check.
    const std::string written = CapturedStderrOf ([&] { none.Process (f.pointers.data(), 1, 0, 16); });
    EXPECT_EQ (1, AssertionCount (written, "MultiChannelBiquadFilter.cpp"));
    EXPECT_EQ (kept, f.data);
}
