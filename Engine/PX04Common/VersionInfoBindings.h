#pragma once

#include "ObjectBase/RefCountedObject.h"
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
    virtual bool GetVersion (StringT& text) = 0;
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
    static bool GetVersion (const Source& source, StringT& text);
};

struct BindToMidiInquiryHwRevision
{
    typedef int Source; // the MIDI port binding kind
    static bool GetVersion (const Source& source, StringT& text);
};

struct BindToCommandOutput
{
    typedef StringT Source; // a shell command line
    static bool GetVersion (const Source& source, StringT& text);
};

struct BindToFileContent
{
    typedef StringT Source; // a board path
    static bool GetVersion (const Source& source, StringT& text);
};

struct BindToFixedVersion
{
    typedef StringT Source;
    static bool GetVersion (const Source& source, StringT& text);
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

    StringT GetLabel() override { return mLabel; }
    bool GetVersion (StringT& text) override { return Kind::GetVersion (mSource, text); }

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
