#pragma once

#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringArray.h"
#include "Utilities/Threading/ThreadPool.h"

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
// Locks: the port lock (recursive) serialises opening, reopening and list
// removal; each port's device lock guards its JUCE device, so sending never
// meets a device being replaced.
class LMidiComm : public LMidiCommInterface, public LThreadWorker
{
public:
    LMidiComm();
    ~LMidiComm() override;

    KZRESULT OpenCapturePort (const StringT& name, RCPtr<LRefCountedObject>& handle) override;
    KZRESULT OpenRenderPort (const StringT& name, RCPtr<LRefCountedObject>& handle) override;
    KZRESULT Render (const RCPtr<LRefCountedObject>& handle, const MidiMessage& message) override;
    KZRESULT Render (const RCPtr<LRefCountedObject>& handle, const IBuffer& bytes) override;

    StringT ToString() const override { return StringT ("LMidiComm"); }

    // The delivery: parameter is an LMidiCaptureNotificationData.
    int Run (const RCPtr<LRefCountedObject>& parameter) override;

    // The device names JUCE reports, in its order. Return 0.
    static KZRESULT GetCaptureDeviceNames (StringArrayT& names);
    static KZRESULT GetRenderDeviceNames (StringArrayT& names);

    // Inspection.
    std::uint32_t GetCapturePortCount();
    std::uint32_t GetRenderPortCount();
    // Whether the handle's port has an open device.
    bool IsPortOpen (const RCPtr<LRefCountedObject>& handle);

private:
    friend class LMidiCapturePort;
    friend class LMidiRenderPort;

    void Enqueue (const RCPtr<LMidiCaptureNotificationData>& record);
    void RemovePort (LMidiCapturePort* port);
    void RemovePort (LMidiRenderPort* port);
    KZRESULT SendBytes (const RCPtr<LRefCountedObject>& handle, const void* bytes, std::uint32_t count);

    RCPtrArray<LMidiCapturePort> mCapturePorts;
    RCPtrArray<LMidiRenderPort> mRenderPorts;
    RCPtr<LThreadPool> mPool;
    Mutex mPortLock;
};

} // namespace KZ
