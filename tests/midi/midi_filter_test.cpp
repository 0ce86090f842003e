// The prefix filter: which messages pass, and that copies stay apart.
#include "MidiAndAudio/Midi/MidiFilter.h"
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace midi_filter_test
{

using namespace KZ;
using MidiTest::M;

namespace
{

// Taking the base interface lets one helper serve both the concrete filter and the clone, which
// Clone hands back as an interface pointer. The message is passed on as raw bytes plus a count.
bool Accepts (const LIMidiFilterByIncludePrefixList& filter, const MidiMessage& message)
{
    return filter.Accept (message.GetDataConst(), message.GetCount());
}

} // namespace

TEST (MidiPrefixFilter, AcceptsWhatBeginsWithAPrefix)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<int>> prefixes;
        std::vector<int> message;
        bool accepted;
    };
    // A message passes when the list is empty or when at least one prefix matches its first bytes.
    // With B0 03 and 90 listed, B0 03 7F matches on two bytes, while B0 alone fails because it
    // ends before the prefix does. An empty prefix matches every message, even one of zero bytes,
    // which is what "nothing at all" means in that label.
    const Case cases[] = {
        { "no prefixes: one byte", {}, { 0xF8 }, true },
        { "no prefixes: sysex", {}, { 0xF0, 0x7E, 0x00, 0xF7 }, true },
        { "no prefixes: nothing", {}, {}, true },
        { "channel 0 controller 3", { { 0xB0, 0x03 }, { 0x90 } }, { 0xB0, 0x03, 0x7F }, true },
        { "other channel", { { 0xB0, 0x03 }, { 0x90 } }, { 0xB1, 0x03, 0x7F }, false },
        { "note on", { { 0xB0, 0x03 }, { 0x90 } }, { 0x90, 0x3C, 0x40 }, true },
        { "shorter than the prefix", { { 0xB0, 0x03 }, { 0x90 } }, { 0xB0 }, false },
        { "empty prefix passes everything", { { 0xB0, 0x03 }, {} }, { 0xC0, 0x01 }, true },
        { "empty prefix passes nothing at all", { {} }, {}, true },
        { "whole message as prefix", { { 0xB0, 0x03, 0x7F } }, { 0xB0, 0x03, 0x7F }, true },
        { "high bytes compared exactly", { { 0xF0, 0x00, 0x20 } }, { 0xF0, 0x00, 0x21, 0xF7 }, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new filter for each row keeps the prefixes of earlier rows from letting a later
        // message through.
        RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
        for (const auto& prefix : c.prefixes)
            filter->AddPrefix (M (prefix));
        EXPECT_EQ (Accepts (*filter, M (c.message)), c.accepted);
    }
}

TEST (MidiPrefixFilter, ClearLetsEverythingThroughAgain)
{
    RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
    filter->AddPrefix (M ({ 0x90 }));
    EXPECT_FALSE (Accepts (*filter, M ({ 0x80, 0x3C, 0x00 })));
    // Clearing goes back to the empty list, which filters nothing, so the 80 message refused a
    // moment ago now passes.
    EXPECT_EQ (filter->Clear(), KZ_OK);
    EXPECT_TRUE (Accepts (*filter, M ({ 0x80, 0x3C, 0x00 })));
}

TEST (MidiPrefixFilter, PrefixListsAndClonesAreCopies)
{
    RCPtr<LMidiFilterByIncludePrefixList> filter = LMidiFilterByIncludePrefixList::Create();
    Array<MidiMessage> set;
    set.Add (M ({ 0xB0, 0x01 }));
    set.Add (M ({ 0x90 }));
    // This repeats the first entry on purpose: the count of 3 below holds only if duplicates are
    // kept, and the loop checks that order is kept too.
    set.Add (M ({ 0xB0, 0x01 }));
    filter->SetPrefixes (set);

    Array<MidiMessage> got;
    filter->GetPrefixes (got);
    // A fatal check, because the loop below reads indexes 0 to 2 and must not run on a shorter
    // array.
    ASSERT_EQ (got.GetCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE (got.GetAt (i).IsEqual (set.GetAt (i)));
    got.RemoveAll();
    got.Add (M ({ 0xC0 }));
    EXPECT_FALSE (Accepts (*filter, M ({ 0xC0, 0x01 }))) << "the returned array is a copy";

    RCPtr<LIMidiFilterByIncludePrefixList> clone = filter->Clone();
    EXPECT_TRUE (Accepts (*clone, M ({ 0x90, 0x01, 0x02 })));
    EXPECT_FALSE (Accepts (*clone, M ({ 0xC0, 0x01 })));
    // Added after cloning, so C0 01 now passes the source filter; if the two shared a list, the
    // clone would accept it as well.
    filter->AddPrefix (M ({ 0xC0 }));
    EXPECT_TRUE (Accepts (*filter, M ({ 0xC0, 0x01 })));
    EXPECT_FALSE (Accepts (*clone, M ({ 0xC0, 0x01 }))) << "the clone keeps its own list";
}

} // namespace midi_filter_test
