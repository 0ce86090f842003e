#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "PX04Common/ExternalCommand.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

#include <cstdint>
#include <functional>

namespace KZ
{
namespace PX04
{

class IVersionInfoBinding
{
public:
    virtual ~IVersionInfoBinding() = default;
    virtual StringT GetLabel() = 0;
    // The fact's text, and whether it could be read; a command it runs ends
    // at its deadline or when the stop (when given) is set.
    virtual bool GetVersion (StringT& text, const RCPtr<LCommandStop>& stop) = 0;
    bool GetVersion (StringT& text) { return GetVersion (text, RCPtr<LCommandStop>()); }
    // Whether the fact is known without asking the board (no command, no
    // file, no inquiry): it can be read on any thread at once.
    virtual bool IsKnownAtOnce() { return false; }
};

class LIVersionInfoBinding : public virtual LRefCountedObject, public IVersionInfoBinding
{
};

//==============================================================================
// The kinds of source, each with the value it is built from.
struct BindToUSBDeviceDescriptor
{
    struct Source
    {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
    };
    static constexpr bool kKnownAtOnce = false;
    static bool GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>& stop = {});
};

struct BindToMidiInquiryHwRevision
{
    typedef int Source; // the MIDI port binding kind
    static constexpr bool kKnownAtOnce = false;
    // "N/A" (no reply) counts as not read.
    static bool GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>& stop = {});
};

struct BindToCommandOutput
{
    typedef StringT Source; // a shell command line
    static constexpr bool kKnownAtOnce = false;
    // "UNKNOWN", not read, unless the command ended with status 0 and
    // printed something besides white space: one the shell did not find,
    // one that failed, one that answered nothing, one past its deadline and
    // one stopped are not read.
    static bool GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>& stop = {});
};

struct BindToFileContent
{
    typedef StringT Source; // a board path
    static constexpr bool kKnownAtOnce = false;
    static bool GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>& stop = {});
};

struct BindToFixedVersion
{
    typedef StringT Source;
    static constexpr bool kKnownAtOnce = true;
    static bool GetVersion (const Source& source, StringT& text, const RCPtr<LCommandStop>& stop = {});
};

// Asks the control board for its hardware revision text over the port
// binding of that kind ("N/A" when no reply comes). The MIDI layer installs
// it (InstallMidiVersionSources); without one the answer is "N/A".
typedef std::function<StringT (int portBindingKind)> HardwareRevisionInquiry;
void SetHardwareRevisionInquiry (HardwareRevisionInquiry inquiry);

template <class Kind>
class LVersionInfoBinding : public LIVersionInfoBinding
{
public:
    LVersionInfoBinding (const StringT& label, const typename Kind::Source& source) : mLabel (label), mSource (source) {}

    using IVersionInfoBinding::GetVersion;
    StringT GetLabel() override { return mLabel; }
    bool GetVersion (StringT& text, const RCPtr<LCommandStop>& stop) override
    {
        return Kind::GetVersion (mSource, text, stop);
    }
    bool IsKnownAtOnce() override { return Kind::kKnownAtOnce; }

private:
    StringT mLabel;
    typename Kind::Source mSource;
};

//==============================================================================
class IVersionInfoBingingFactory
{
public:
    virtual ~IVersionInfoBingingFactory() = default;
    virtual RCPtrArray<LIVersionInfoBinding> GetBindings() = 0;
};

// The process-wide table of what the versions page shows, in its order.
class VersionInfoBindingFactory : public IVersionInfoBingingFactory
{
public:
    // The USB MIDI control board whose release number is shown.
    static constexpr std::uint16_t kControlBoardVendorId = 0x1209;
    static constexpr std::uint16_t kControlBoardProductId = 0x7A17;

    static VersionInfoBindingFactory& GetInstance();

    RCPtrArray<LIVersionInfoBinding> GetBindings() override { return mBindings; }

private:
    VersionInfoBindingFactory();

    RCPtrArray<LIVersionInfoBinding> mBindings;
};

// "%s %s %s" of the kernel's name, release and version; always true.
bool GetKernelVersionText (StringT& text);

} // namespace PX04
} // namespace KZ
