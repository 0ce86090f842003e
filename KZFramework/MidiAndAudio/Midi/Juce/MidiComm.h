#pragma once

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Threading/ThreadPool.h"

#include <atomic>

namespace KZ
{

class LMidiCapturePort;
class LMidiRenderPort;

//==============================================================================
// The port layer over JUCE's MidiInput and MidiOutput. Ports are found by a
// case-insensitive part of their name, shared, and reopened when their
// device went away and came back. Captured messages go from JUCE's input
// thread to a one-thread pool that delivers them in arrival order.
//
// The delivery refers to the comm without counting: a backlog never keeps
// the comm alive, so its last reference does not go on its own delivery
// thread, which could not join itself. The thread that lets go of the last
// reference from outside (what is left is held by the comm's own
// registrations) shuts the comm down first; so may its owner, earlier.
//
// Locks: the port lock (recursive) serialises opening, reopening and list
// removal; each port's device lock guards its JUCE device, so sending never
// meets a device being replaced.
class LMidiComm : public LMidiCommInterface
{
public:
    LMidiComm();
    ~LMidiComm() override;

    KZRESULT OpenCapturePort (const StringT& name, RCPtr<LRefCountedObject>& handle) override;
    KZRESULT OpenRenderPort (const StringT& name, RCPtr<LRefCountedObject>& handle) override;
    KZRESULT Render (const RCPtr<LRefCountedObject>& handle, const MidiMessage& message) override;
    KZRESULT Render (const RCPtr<LRefCountedObject>& handle, const IBuffer& bytes) override;
    // The port's own id, never given to another port of the process.
    std::uintptr_t GetPortId (const RCPtr<LRefCountedObject>& handle) const override;

    KZRESULT Shutdown() override;
    std::int32_t Release() override;

    StringT ToString() const override { return StringT ("LMidiComm"); }

    // The device names JUCE reports, in its order. Return 0.
    static KZRESULT GetCaptureDeviceNames (StringArrayT& names);
    static KZRESULT GetRenderDeviceNames (StringArrayT& names);

    // Inspection.
    std::uint32_t GetCapturePortCount();
    std::uint32_t GetRenderPortCount();
    // Whether the handle's port has an open device.
    bool IsPortOpen (const RCPtr<LRefCountedObject>& handle);
    bool IsShutDown();

private:
    friend class LMidiCapturePort;
    friend class LMidiRenderPort;
    friend class LMidiDelivery;

    void Enqueue (const RCPtr<LMidiCaptureNotificationData>& record);
    // Release without the outside-reference check (deferred releases).
    std::int32_t ReleaseNow();
    void RemovePort (LMidiCapturePort* port);
    void RemovePort (LMidiRenderPort* port);
    KZRESULT SendBytes (const RCPtr<LRefCountedObject>& handle, const void* bytes, std::uint32_t count);

    RCPtrArray<LMidiCapturePort> mCapturePorts;
    RCPtrArray<LMidiRenderPort> mRenderPorts;
    RCPtr<LThreadPool> mPool;
    RCPtr<LThreadWorker> mDelivery; // what the pool runs: refers back to this comm
    Mutex mPortLock;
    bool mShutDown = false; // under the port lock
};

} // namespace KZ
