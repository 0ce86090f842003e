#pragma once

#include "PX04Common/BoardCommandTest.h"
#include "Utilities/Storage/KZArray.h"

#include <cstdint>

namespace KZ
{
namespace PX04
{

// Checks the USB-B connector: with the USB multiplexer external, the hub's
// port states must satisfy the requirements; afterwards the multiplexer is
// left in the restore state.
class LUSBBTestImpl : public LBoardCommandTest
{
public:
    enum Requirement : std::uint32_t
    {
        NotConnected = 0,
        USB2Connection = 1,
        USB3Connection = 2,
        USB2orUSB3Connection = 3,
        DontCare = 4
    };

    struct PortStatusRequirement
    {
        std::uint32_t mPort = 0;
        std::uint32_t mRequirement = DontCare;
    };

    LUSBBTestImpl (const Array<PortStatusRequirement>& requirements, std::int32_t restoreMuxState);

    // "TID_IO_USBB": port 0 at USB 3, multiplexer back to internal.
    static RCPtr<LThreadedTest> CreateDefault();

    // "NotConnected" ... "DontCare"; "None" (with an assertion) otherwise.
    static StringT RequirementName (std::uint32_t requirement);
    static bool IsSatisfied (std::uint32_t requirement, std::int32_t state);

protected:
    int Run() override;

private:
    std::int32_t ReadPortState (std::uint32_t port);
    void UnmountTestMedia();

    Array<PortStatusRequirement> mRequirements;
    std::int32_t mRestoreMuxState;
};

} // namespace PX04
} // namespace KZ
