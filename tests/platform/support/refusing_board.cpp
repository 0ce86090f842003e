// Before any test of this program runs, the platform seam holds the
// simulated table with nothing installed: a test that forgets its fixture
// gets status 127 and no device, never the host's commands.
#include "SimulatedBoard.h"

#include <gtest/gtest.h>

namespace
{

class RefusingBoard : public testing::Environment
{
public:
    void SetUp() override { KZ::Sim::SimulatedBoard::Get().Uninstall(); }
};

const testing::Environment* const gRefusingBoard = testing::AddGlobalTestEnvironment (new RefusingBoard());

} // namespace
