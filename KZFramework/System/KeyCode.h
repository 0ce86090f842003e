#pragma once

#include <cstdint>

namespace KZ
{

// The key of a key event: either a character or a virtual key (a key without
// a character of its own, such as F1), plus modifier bits.
//
// code: bits 0-15 the character (0 for virtual keys), 16-23 the virtual-key
// id (0 for character keys), 24 Ctrl, 25 Shift, 26 Alt, 27 Cmd, 28 carried
// from modifier flag 12, 29 set for virtual keys. A negative code is neither
// kind of key.
//
// The constructors take the modifier flags word of the platform's key
// events: bit 0 Ctrl, 3 Shift, 6 Alt, 9 Cmd, 12 the extra bit; bits 1/2,
// 4/5, 7/8 and 10/11 tell the left and right keys apart and go to sides.
struct KeyCode
{
    static constexpr std::int32_t kCtrl = 0x01000000;
    static constexpr std::int32_t kShift = 0x02000000;
    static constexpr std::int32_t kAlt = 0x04000000;
    static constexpr std::int32_t kCmd = 0x08000000;
    static constexpr std::int32_t kExtraModifier = 0x10000000;
    static constexpr std::int32_t kVirtualKeyFlag = 0x20000000;

    // Modifier flags of key events.
    static constexpr unsigned kFlagCtrl = 0x1;
    static constexpr unsigned kFlagShift = 0x8;
    static constexpr unsigned kFlagAlt = 0x40;
    static constexpr unsigned kFlagCmd = 0x200;
    static constexpr unsigned kFlagExtra = 0x1000;

    constexpr KeyCode() noexcept = default;

    // A virtual key (its id is cut to 8 bits).
    constexpr KeyCode (int virtualKey, unsigned modifierFlags) noexcept
        : code (kVirtualKeyFlag | static_cast<std::int32_t> ((static_cast<std::uint32_t> (virtualKey) & 0xFFu) << 16)
                | ModifierBits (modifierFlags)),
          sides (SideBits (modifierFlags))
    {
    }

    static constexpr KeyCode VirtualKey (int virtualKey, unsigned modifierFlags = 0) noexcept
    {
        return KeyCode (virtualKey, modifierFlags);
    }

    // A character key: code is the character (all 32 bits) with the modifier bits.
    static constexpr KeyCode Character (std::int32_t character, unsigned modifierFlags = 0) noexcept
    {
        KeyCode key;
        key.code = character | ModifierBits (modifierFlags);
        key.sides = SideBits (modifierFlags);
        return key;
    }

    constexpr bool IsCharacter() const noexcept { return code >= 0 && (code & 0x00FF0000) == 0; }
    constexpr bool IsVirtualKey() const noexcept { return code >= 0 && (code & 0x00FF0000) != 0; }
    constexpr int GetCharacter() const noexcept { return code & 0xFFFF; }
    constexpr int GetVirtualKey() const noexcept { return (code >> 16) & 0xFF; }
    constexpr bool HasCtrl() const noexcept { return (code & kCtrl) != 0; }
    constexpr bool HasShift() const noexcept { return (code & kShift) != 0; }
    constexpr bool HasAlt() const noexcept { return (code & kAlt) != 0; }
    constexpr bool HasCmd() const noexcept { return (code & kCmd) != 0; }

    // Character keys ignore Ctrl and Shift, which already shaped the
    // character; everything else compares the whole code word.
    constexpr bool operator== (const KeyCode& other) const noexcept
    {
        if (IsCharacter() && other.IsCharacter())
            return ((code ^ other.code) & ~(kCtrl | kShift)) == 0;
        return code == other.code;
    }
    constexpr bool operator!= (const KeyCode& other) const noexcept { return ! operator== (other); }

    static constexpr std::int32_t ModifierBits (unsigned flags) noexcept
    {
        return ((flags & kFlagCtrl) != 0 ? kCtrl : 0) | ((flags & kFlagShift) != 0 ? kShift : 0)
               | ((flags & kFlagAlt) != 0 ? kAlt : 0) | ((flags & kFlagCmd) != 0 ? kCmd : 0)
               | ((flags & kFlagExtra) != 0 ? kExtraModifier : 0);
    }

    static constexpr std::uint32_t SideBits (unsigned flags) noexcept
    {
        auto both = [flags] (unsigned a, unsigned b) { return (flags & (1u << a)) != 0 && (flags & (1u << b)) != 0; };
        return (both (3, 4) ? 0x01u : 0u) | (both (3, 5) ? 0x02u : 0u) | (both (0, 1) ? 0x04u : 0u)
               | (both (0, 2) ? 0x08u : 0u) | (both (6, 7) ? 0x10u : 0u) | (both (6, 8) ? 0x20u : 0u)
               | (both (9, 10) ? 0x40u : 0u) | (both (9, 11) ? 0x80u : 0u);
    }

    std::int32_t code = 0;
    std::uint32_t sides = 0;
    // Not set by the constructors; copied along with the key.
    std::uint8_t extra = 0;
};

} // namespace KZ
