#pragma once

#include <cstdint>

namespace KZ
{

// Result of most framework operations. Zero and positive values are not
// failures; callers test for a negative value rather than for one code.
typedef std::int32_t KZRESULT;

constexpr KZRESULT KZ_OK = 0;
// Nothing to do, not handled, or nobody received it. Not a failure.
constexpr KZRESULT KZ_S_FALSE = 1;

constexpr KZRESULT KZ_E_NOTIMPL = static_cast<KZRESULT> (0x80000001u);      // default virtual operation
constexpr KZRESULT KZ_E_NOROOM = static_cast<KZRESULT> (0x80000002u);       // not enough room or data
constexpr KZRESULT KZ_E_INVALIDARG = static_cast<KZRESULT> (0x80000003u);   // null pointer, index or range outside
constexpr KZRESULT KZ_E_NOTAVAILABLE = static_cast<KZRESULT> (0x80000004u); // device or port not open
constexpr KZRESULT KZ_E_FAIL = static_cast<KZRESULT> (0x80000008u);         // general failure
constexpr KZRESULT KZ_E_UNEXPECTED = static_cast<KZRESULT> (0x8000ffffu);   // unexpected call in this state

constexpr bool KZFailed (KZRESULT result) noexcept { return result < 0; }
constexpr bool KZSucceeded (KZRESULT result) noexcept { return result >= 0; }

} // namespace KZ
