#pragma once

#include "ObjectBase/NonCopyable.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Buffer.h"
#include "Utilities/Storage/Iterable.h"
#include "Utilities/Storage/StringT.h"

namespace KZ
{

//==============================================================================
// Records float audio blocks (full scale +-1.0) into a WAV file. Open
// replaces an existing file of the same name; closing or releasing the
// writer completes the header. One thread at a time.
//
// Results: 0 or KZ_E_FAIL (0x80000008) for a stream that cannot be created,
// a bit depth without a writer (8, 16, 24 and 32 exist), a write without an
// open file, a write of no buffers or of more than the file's channels, a
// range that is not inside every buffer, or a failed write.
class LWaveFileWriter : public virtual LRefCountedObject, public NonCopyable
{
public:
    static RCPtr<LWaveFileWriter> Create();

    KZRESULT Open (const StringT& path, unsigned int channelCount, int bitsPerSample, double sampleRate);
    // Buffer i is channel i; sampleCount samples of each from startIndex on.
    KZRESULT Write (const IArray<RCPtr<LIBuffer>>& buffers, int startIndex, int sampleCount);
    KZRESULT Close();

    bool IsOpen() const noexcept;

protected:
    LWaveFileWriter();
    ~LWaveFileWriter() override;

private:
    struct Members;
    Members* mMembers;
};

} // namespace KZ
