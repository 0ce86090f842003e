// Before any test of this program runs, the platform seam holds the
// simulated table with nothing installed: a test that forgets its fixture
// gets status 127 and no device, never the host's commands, a board root
// where no file can exist, never the host's files, and the RAM test never
// gets more than 256 MiB.
#include "PX04Common/RAMTest.h"
#include "SimulatedBoard.h"

#include <gtest/gtest.h>

namespace
{

class RefusingBoard : public testing::Environment
{
public:
    void SetUp() override
    {
        KZ::Sim::SimulatedBoard::Get().Uninstall();
        KZ::PX04::SetRamTestAllocationLimit (256u << 20);
    }
};

const testing::Environment* const gRefusingBoard = testing::AddGlobalTestEnvironment (new RefusingBoard());

} // namespace
