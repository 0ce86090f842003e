#pragma once

#include "Defs/KZResult.h"
#include "MidiAndAudio/Midi/MidiCommInterface.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace KZ
{

//==============================================================================
// The application's one owner of the MIDI port layer. It shuts the port
// layer down (ports closed, delivery thread joined) when it is shut down or
// destroyed, so no delivery outlives it.
class LMidiManager : public virtual LRefCountedObject
{
public:
    ~LMidiManager() override;

    // Makes the port layer and logs the MIDI devices found. Without a port
    // layer the manager still exists and every open fails.
    static RCPtr<LMidiManager> Create();
    // With a given port layer (null: none); logs nothing.
    static RCPtr<LMidiManager> CreateWith (const RCPtr<LMidiCommInterface>& comm);

    KZRESULT OpenCapturePort (const StringT& name, RCPtr<LRefCountedObject>& out);
    KZRESULT OpenRenderPort (const StringT& name, RCPtr<LRefCountedObject>& out);
    RCPtr<LMidiCommInterface> GetMidiComm() const { return mComm; }
    bool IsCapturePortAvailable (const StringT& name);
    bool IsRenderPortAvailable (const StringT& name);
    // The port layer's Shutdown: from any thread but its delivery thread.
    KZRESULT Shutdown();

private:
    explicit LMidiManager (const RCPtr<LMidiCommInterface>& comm) : mComm (comm) {}

    const RCPtr<LMidiCommInterface> mComm;
};

// The application's MIDI manager: set once at start-up, cleared at shutdown;
// null before and after. The manager it replaces (clearing included) is shut
// down on the calling thread before it is released, however many references
// to it remain elsewhere.
RCPtr<LMidiManager> GetApplicationMidiManager();
void SetApplicationMidiManager (const RCPtr<LMidiManager>& manager);

//==============================================================================
// Logical port kind and instance to the control board's port names.
struct MidiPortBinding
{
    std::int32_t kind = -1;
    std::int32_t index = -1; // -1 in a table row: any index
    StringT capturePortName;
    StringT renderPortName;
};

class MidiPortBindingTable
{
public:
    static const MidiPortBindingTable& GetInstance();

    // The row of that kind and index; else the kind's any-index row; else
    // the default row (kind 0).
    MidiPortBinding Find (std::int32_t kind, std::int32_t index) const;

    // The constant rows, in order.
    static const MidiPortBinding* GetRows (std::uint32_t& count);
};

// F0 7E 00 06 01 F7: the universal identity request to device 0.
void MakeIdentityRequest (MidiMessage& message);
// The length of the board's identity reply and its universal head F0 7E 00 06 02.
bool IsIdentityReply (const MidiMessage& message);

} // namespace KZ
