// The MIDI-backed version sources against the simulated control board: the
// hardware-revision row of the versions table and the match-reply binding.
#include "Midi/SimControlBoard.h"
#include "PX04Common/Midi/VersionInfoMidiBindings.h"
#include "PX04Common/VersionInfoBindings.h"
#include "TestAppCommon/Midi/MidiManager.h"
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace KZ;
using namespace KZ::PX04;
using namespace MidiTest;
using KZ::Sim::SimControlBoard;
using KZ::Sim::SimMidiBus;
using KZ::Sim::SimMidiLoopback;

namespace
{

// A board that answers does so whenever the host lets it run: a row that
// expects its answer waits this long, not the product's one second. A board
// that never answers still fails the case, only later.
constexpr unsigned kAnsweringBoardMs = 30000;

class MidiVersionBindingsTest : public ::testing::Test
{
protected:
    void Plug (const SimControlBoard::Config& config)
    {
        board = std::make_shared<SimControlBoard> (config);
        bus.AddDefaultBoard (board, std::make_shared<SimMidiLoopback>());
        manager = LMidiManager::Create();
        SetApplicationMidiManager (manager);
    }

    void TearDown() override
    {
        SetHardwareRevisionInquiry (nullptr);
        SetApplicationMidiManager (nullptr);
        manager = nullptr;
    }

    static RCPtr<LIVersionInfoBinding> HardwareRevisionRow()
    {
        RCPtr<LIVersionInfoBinding> row = VersionInfoBindingFactory::GetInstance().GetBindings().GetAt (1);
        EXPECT_STREQ ("hardwareRevisionVersionLabel", row->GetLabel().GetCString());
        return row;
    }

    // The identity request, and the prefix of the board's reply up to its
    // firmware version (3-byte manufacturer id, product, length 26).
    static BindToMidiMatchReply::Source IdentitySource()
    {
        BindToMidiMatchReply::Source source;
        source.capturePortName = "VestrelBoard (1)";
        source.renderPortName = "VestrelBoard (1)";
        source.request = M ({ 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 });
        for (int b : { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x21, 0x3F, 0x17, 0x00, 0x1A })
            source.expectedPrefix.push_back (static_cast<std::int8_t> (b));
        return source;
    }

    SimMidiBus bus;
    std::shared_ptr<SimControlBoard> board;
    RCPtr<LMidiManager> manager;
};

} // namespace

struct BoardCase
{
    std::array<std::uint8_t, 4> firmware;
    std::uint8_t revision;
    const char* revisionText;
    const char* firmwareText;
};

void PrintTo (const BoardCase& c, std::ostream* os)
{
    *os << "firmware " << c.firmwareText << ", revision " << c.revisionText;
}

// One board per process: the simulated sequencer is installed once.
class MidiVersionBindingsBoardTest : public MidiVersionBindingsTest, public ::testing::WithParamInterface<BoardCase>
{
};

TEST_P (MidiVersionBindingsBoardTest, TheBoardsRevisionAndFirmwareThroughTheBindings)
{
    const BoardCase& c = GetParam();
    SimControlBoard::Config config;
    config.fwVersion = c.firmware;
    config.hardwareRevision = c.revision;
    Plug (config);
    board->SetManufacturingData (MidiBytes (16, 0x01));

    // Without the MIDI layer's inquiry the row cannot ask the board: not read.
    StringT text ("untouched");
    EXPECT_FALSE (HardwareRevisionRow()->GetVersion (text));
    EXPECT_STREQ ("N/A", text.GetCString());
    EXPECT_TRUE (bus.GetReceived ("VestrelBoard", 0).empty());

    InstallMidiVersionSources (kAnsweringBoardMs);
    EXPECT_TRUE (HardwareRevisionRow()->GetVersion (text));
    EXPECT_STREQ (c.revisionText, text.GetCString());
    const MidiBytes identityRequest { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 };
    EXPECT_EQ ((std::vector<MidiBytes> { identityRequest }), bus.GetReceived ("VestrelBoard", 0));

    // The tail after the prefix: firmware, device id 5, four reserved
    // bytes, sixteen bytes of manufacturing data, the revision.
    LVersionInfoBinding<BindToMidiMatchReply> match ("firmwareLabel", IdentitySource());
    EXPECT_STREQ ("firmwareLabel", match.GetLabel().GetCString());
    text = "untouched";
    EXPECT_TRUE (match.GetVersion (text));
    const std::string expected = std::string (c.firmwareText) + "5" + "0000" + std::string (16, '1') + c.revisionText;
    EXPECT_EQ (expected, text.GetCString());
}

INSTANTIATE_TEST_SUITE_P (Boards, MidiVersionBindingsBoardTest,
                          ::testing::Values (BoardCase { { 1, 2, 0, 3 }, 4, "4", "1203" },
                                             BoardCase { { 2, 1, 0, 7 }, 0x7F, "127", "2107" }),
                          [] (const ::testing::TestParamInfo<BoardCase>& info) {
                              return std::string ("Firmware") + info.param.firmwareText;
                          });

TEST_F (MidiVersionBindingsTest, ASilentBoard)
{
    Plug (SimControlBoard::Config());
    board->SetSilent (true);
    InstallMidiVersionSources();

    StringT text ("untouched");
    EXPECT_FALSE (HardwareRevisionRow()->GetVersion (text)) << "no reply: not read";
    EXPECT_STREQ ("N/A", text.GetCString());

    text = "untouched";
    EXPECT_FALSE (BindToMidiMatchReply::GetVersion (IdentitySource(), text));
    EXPECT_STREQ ("untouched", text.GetCString());
    EXPECT_EQ (2u, bus.GetReceived ("VestrelBoard", 0).size()) << "one request from each binding";

    // A reply that does not begin with the prefix is no answer either.
    board->SetSilent (false);
    BindToMidiMatchReply::Source other = IdentitySource();
    other.expectedPrefix[8] = 0x18; // another product
    EXPECT_FALSE (BindToMidiMatchReply::GetVersion (other, text));
    EXPECT_STREQ ("untouched", text.GetCString());
}

TEST_F (MidiVersionBindingsTest, NoBoardPlugged)
{
    manager = LMidiManager::Create();
    SetApplicationMidiManager (manager);
    InstallMidiVersionSources();
    StringT text ("untouched");
    EXPECT_FALSE (HardwareRevisionRow()->GetVersion (text));
    EXPECT_STREQ ("N/A", text.GetCString());
    text = "untouched";
    EXPECT_FALSE (BindToMidiMatchReply::GetVersion (IdentitySource(), text));
    EXPECT_STREQ ("untouched", text.GetCString());
}
