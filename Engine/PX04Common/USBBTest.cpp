/*
 * Switches the USB multiplexer external, reads the hub's port states and succeeds when each listed
 * port meets its requirement. Run takes the storage nodes first and the multiplexer second, and
 * holds both until it returns. The check sits in a lambda, so that its early exits still reach the
 * ending, which puts the multiplexer into the restore state. IsSatisfied judges the bits that
 * ReadPortState takes from the hub status, which has to be refreshed beforehand.
 */
#include "PX04Common/USBBTest.h"

#include "ObjectBase/Assertion.h"
#include "PX04Common/Platform/BoardIO.h"
#include "PX04Common/Platform/BoardIdentity.h"
#include "PX04Common/Platform/PX04Memory.h"
#include "PX04Common/Platform/UsbServices.h"
#include "PX04Common/SystemTestPause.h"

namespace KZ
{
namespace PX04
{

namespace
{
// This test as the other takers of the board's parts name it.
const BoardPartTaker kUsbBTestTaker { "the USB-B test", "USB-B test" };
} // namespace

LUSBBTestImpl::LUSBBTestImpl (const Array<PortStatusRequirement>& requirements, std::int32_t restoreMuxState)
    : mRequirements (requirements), mRestoreMuxState (restoreMuxState)
{
}

RCPtr<LThreadedTest> LUSBBTestImpl::CreateDefault()
{
    Array<PortStatusRequirement> requirements;
    PortStatusRequirement upstream;
    upstream.mPort = 0;
    upstream.mRequirement = USB3Connection;
    requirements.Add (upstream);
    return RCPtr<LThreadedTest> (new LUSBBTestImpl (requirements, 0));
}

StringT LUSBBTestImpl::RequirementName (std::uint32_t requirement)
{
    switch (requirement)
    {
        case NotConnected: return "NotConnected";
        case USB2Connection: return "USB2Connection";
        case USB3Connection: return "USB3Connection";
        case USB2orUSB3Connection: return "USB2orUSB3Connection";
        case DontCare: return "DontCare";
        default: break;
    }
    // Reached only with a number outside the enumeration, which is possible because the
    // requirement is stored as a plain integer.
    KZ_ASSERT (false);
    return "None";
}

// The state is a set of bits, and the USB 2 and USB 3 cases test just their own: a port with both
// bits set meets either one. NotConnected is stricter and wants no bit at all.
bool LUSBBTestImpl::IsSatisfied (std::uint32_t requirement, std::int32_t state)
{
    switch (requirement)
    {
        case NotConnected: return state == 0;
        case USB2Connection: return (state & kUsb2Connected) != 0;
        case USB3Connection: return (state & kUsb3Connected) != 0;
        case USB2orUSB3Connection: return (state & (kUsb2Connected | kUsb3Connected)) != 0;
        case DontCare: return true;
        default: break;
    }
    KZ_ASSERT (false);
    return false;
}

// Reads from the last refreshed status and does not ask the hub itself; a failed lookup asserts
// and then counts as 0, no connection.
std::int32_t LUSBBTestImpl::ReadPortState (std::uint32_t port)
{
    std::int32_t state = 0;
    if (! UsbHubStatus::GetInstance().GetPortState (port, state))
    {
        KZ_ASSERT (false);
        state = 0;
    }
    return state;
}

// Does nothing unless the device index is 0 or 1. The caller must hold the storage nodes, as Run
// does, so that no other taker uses them meanwhile.
void LUSBBTestImpl::UnmountTestMedia()
{
    const int device = GetDeviceIndex();
    if (device != 0 && device != 1)
        return;
    for (int node = 3; node <= 6; ++node)
        UnmountStorageNode (node, GetCommandStop());
}

int LUSBBTestImpl::Run()
{
    // The media it unmounts are nobody else's meanwhile (the start-up's
    // unmounts, a media test), and no storage test or gadget may switch the
    // multiplexer back while this test has it external: both owners are
    // held to the end, taken in their order.
    const BoardPartOwner::Hold media = TakePart (StorageNodesOwner(), kUsbBTestTaker);
    // Leaving here is harmless to the multiplexer: it has not been switched yet, so there is
    // nothing to restore.
    if (! media.IsHeld())
        return Aborted;
    const BoardPartOwner::Hold mux = TakePart (UsbMuxOwner(), kUsbBTestTaker);
    if (! mux.IsHeld())
        return Aborted;
    UnmountTestMedia();

    // Stays Failed unless the check reaches its last line, so a stop or a failed step inside the
    // lambda needs no result of its own.
    int result = Failed;
    [&] {
        // Stopped (the quit, an abort): nothing more is switched or asked.
        if (IsStopRequested())
            return;
        Log ("Setting USB mux to external");
        if (! SetUsbMuxState (mux, 1))
        {
            Log ("Failed to switch USB mux to external state");
            return;
        }
        Log ("Reading USB mux state");
        // Reads the switch back instead of relying on the call's success; -1 matches neither
        // state.
        int state = -1;
        if (! GetUsbMuxState (state))
        {
            Log ("Failed to read USB mux state");
            return;
        }
        if (state != 1)
        {
            Log ("USB mux state is not external");
            return;
        }
        // A stop during the pause ends the check before the hub is queried.
        if (! Pause (100))
            return;
        Log ("Quering hub ports status");
        if (! UsbHubStatus::GetInstance().Refresh (GetCommandStop()))
        {
            Log ("Failed to read ports status");
            return;
        }
        for (std::uint32_t port = 0; port < UsbHubStatus::kPortCount; ++port)
            Log (StringT::Format ("Port #%d (%s) status: %s", static_cast<int> (port), UsbHubPortRole (port).GetCString(),
                                  UsbHubPortStateText (ReadPortState (port)).GetCString()));
        // Goes on after a failed requirement so that the log shows the outcome of each; an empty
        // list succeeds.
        bool all = true;
        for (std::uint32_t i = 0; i < mRequirements.GetCount(); ++i)
        {
            const PortStatusRequirement& requirement = mRequirements.GetAtConst (i);
            const bool ok = IsSatisfied (requirement.mRequirement, ReadPortState (requirement.mPort));
            Log (StringT::Format ("Connection requirement for port #%d (%s): %s (%s)", static_cast<int> (requirement.mPort),
                                  UsbHubPortRole (requirement.mPort).GetCString(),
                                  RequirementName (requirement.mRequirement).GetCString(), ok ? "PASSED" : "FAILED"));
            all = all && ok;
        }
        result = all ? Succeeded : Failed;
    }();

    // Any restore value other than 0 means external, so the comparison below sees only 0 or 1.
    const int wanted = mRestoreMuxState != 0 ? 1 : 0;
    int current = -1;
    // An unreadable state is treated as a wrong one and switched. If a stop came before the switch
    // and the state is already right, this step and its wait are skipped.
    if (! GetUsbMuxState (current) || current != wanted)
    {
        Log (StringT::Format ("Setting USB mux state to %s", MuxStateName (wanted).GetCString()));
        // The restore is made even after a stop, as the multiplexer must not stay external; only
        // the wait is dropped then.
        if (SetUsbMuxState (mux, wanted) && ! IsStopRequested())
        {
            Log ("Waiting 1 second for devices to enumerate");
            Pause (1000);
        }
    }

    if (! IsStopRequested())
        UnmountTestMedia();
    return result;
}

} // namespace PX04
} // namespace KZ
