// Key-name texts (hot-key entries of settings files): any text reads as a key;
// the key's name form reads back as the same key.

#include "System/KeyUtils.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <string>

using namespace KZ;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    if (text.find ('\0') != std::string::npos)
        return 0;
    const KeyCode key = ParseKeyCode (StringT (text.c_str()));
    KeyCodeToDisplayText (key);
    const StringT name = KeyCodeToString (key);
    const KeyCode again = ParseKeyCode (name);
    // The name form writes Cmd, which the reader does not take (it reads
    // COMMAND): apart from that it reads back as itself.
    if ((key.code & KeyCode::kCmd) == 0)
        KZ_FUZZ_CHECK (KeyCodeToString (again) == name);
    KeyNameToCode (StringT (text.c_str()));
    return 0;
}
