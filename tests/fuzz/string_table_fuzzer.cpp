// String-table files: the input is the application file up to its first NUL
// byte and the framework file after it (the whole input for both when there
// is none), loaded for a regional English LCID. The result is success or the
// general failure; the language reached is the requested one, its fallback
// or English; every loaded table lists its entries in ascending id order.

#include "ControlBase/ControlFactory.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*> (data);
    const void* nul = size > 0 ? std::memchr (text, 0, size) : nullptr;
    const std::size_t applicationLength = nul != nullptr ? static_cast<std::size_t> (static_cast<const char*> (nul) - text) : size;
    const char* framework = nul != nullptr ? text + applicationLength + 1 : text;
    const std::size_t frameworkLength = nul != nullptr ? size - applicationLength - 1 : size;

    KZ::LControlFactory factory ("Fuzz");
    const KZ::KZRESULT result = factory.LoadStringTablesFromText (text, applicationLength, framework, frameworkLength, 1033);
    KZ_FUZZ_CHECK (result == 0 || result == KZ::KZ_E_FAIL);
    const std::int32_t lcid = factory.GetCurrentLCID();
    KZ_FUZZ_CHECK (lcid == 1033 || lcid == 9);

    for (const KZ::RCPtr<KZ::LStringTable>& table :
         { factory.GetApplicationStringTable(), factory.GetFrameworkStringTable(), factory.GetControlStringTable ("x") })
    {
        if (table == nullptr)
            continue;
        KZ::StringPairArray entries;
        KZ_FUZZ_CHECK (table->GetEntries (entries) == 0);
        KZ_FUZZ_CHECK (entries.GetCount() == table->strings.size());
        for (std::uint32_t i = 1; i < entries.GetCount(); ++i)
            KZ_FUZZ_CHECK (entries.GetAt (i - 1).first < entries.GetAt (i).first);
    }
    return 0;
}
