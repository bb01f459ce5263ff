#pragma once
// Windows virtual-key codes, the numbers KeyConfig.dat stores and the game asks about. Our own
// list of the keys a key configuration can name; the SDL table in platform/sdl maps them.
#include <cstdint>

namespace kestrova::vk {

inline constexpr int kBack = 0x08;
inline constexpr int kTab = 0x09;
inline constexpr int kClear = 0x0C;
inline constexpr int kReturn = 0x0D;
inline constexpr int kShift = 0x10;
inline constexpr int kControl = 0x11;
inline constexpr int kMenu = 0x12;  // Alt
inline constexpr int kPause = 0x13;
inline constexpr int kCapital = 0x14;  // Caps Lock
inline constexpr int kKana = 0x15;
inline constexpr int kKanji = 0x19;
inline constexpr int kEscape = 0x1B;
inline constexpr int kConvert = 0x1C;
inline constexpr int kNonConvert = 0x1D;
inline constexpr int kSpace = 0x20;
inline constexpr int kPrior = 0x21;  // Page Up
inline constexpr int kNext = 0x22;   // Page Down
inline constexpr int kEnd = 0x23;
inline constexpr int kHome = 0x24;
inline constexpr int kLeft = 0x25;
inline constexpr int kUp = 0x26;
inline constexpr int kRight = 0x27;
inline constexpr int kDown = 0x28;
inline constexpr int kSnapshot = 0x2C;  // Print Screen
inline constexpr int kInsert = 0x2D;
inline constexpr int kDelete = 0x2E;
inline constexpr int k0 = 0x30;  // '0'..'9' are 0x30..0x39
inline constexpr int kA = 0x41;  // 'A'..'Z' are 0x41..0x5A
inline constexpr int kC = 0x43;
inline constexpr int kD = 0x44;
inline constexpr int kF = 0x46;
inline constexpr int kS = 0x53;
inline constexpr int kV = 0x56;
inline constexpr int kX = 0x58;
inline constexpr int kZ = 0x5A;
inline constexpr int kLWin = 0x5B;
inline constexpr int kRWin = 0x5C;
inline constexpr int kApps = 0x5D;
inline constexpr int kNumpad0 = 0x60;  // keypad 0..9 are 0x60..0x69
inline constexpr int kMultiply = 0x6A;
inline constexpr int kAdd = 0x6B;
inline constexpr int kSeparator = 0x6C;
inline constexpr int kSubtract = 0x6D;
inline constexpr int kDecimal = 0x6E;
inline constexpr int kDivide = 0x6F;
inline constexpr int kF1 = 0x70;  // F1..F24 are 0x70..0x87
inline constexpr int kF2 = 0x71;
inline constexpr int kF3 = 0x72;
inline constexpr int kF24 = 0x87;
inline constexpr int kNumLock = 0x90;
inline constexpr int kScroll = 0x91;
inline constexpr int kLShift = 0xA0;
inline constexpr int kRShift = 0xA1;
inline constexpr int kLControl = 0xA2;
inline constexpr int kRControl = 0xA3;
inline constexpr int kLMenu = 0xA4;
inline constexpr int kRMenu = 0xA5;
inline constexpr int kOem1 = 0xBA;       // ;: (US)  :* (JIS)
inline constexpr int kOemPlus = 0xBB;    // =+ (US)  ;+ (JIS)
inline constexpr int kOemComma = 0xBC;   // ,<
inline constexpr int kOemMinus = 0xBD;   // -_ (US)  -= (JIS)
inline constexpr int kOemPeriod = 0xBE;  // .>
inline constexpr int kOem2 = 0xBF;       // /?
inline constexpr int kOem3 = 0xC0;       // `~ (US)  @` (JIS)
inline constexpr int kOem4 = 0xDB;       // [{
inline constexpr int kOem5 = 0xDC;       // \| (US)  yen (JIS)
inline constexpr int kOem6 = 0xDD;       // ]}
inline constexpr int kOem7 = 0xDE;       // '" (US)  ^~ (JIS)
inline constexpr int kOem102 = 0xE2;     // the extra key left of Z (ISO), ro (JIS)

inline constexpr int kCount = 256;

// The generic modifier a left/right key also counts as (Shift for Left Shift); 0 for others.
constexpr int genericModifier(int code) {
  switch (code) {
    case kLShift:
    case kRShift:
      return kShift;
    case kLControl:
    case kRControl:
      return kControl;
    case kLMenu:
    case kRMenu:
      return kMenu;
    default:
      return 0;
  }
}

// Keys that type a character into a text field: Space, digits, letters, the keypad's digits and
// signs, and the sign keys.
constexpr bool typesText(int code) {
  return code == kSpace || (code >= 0x30 && code <= 0x39) || (code >= kA && code <= kZ) ||
         (code >= kNumpad0 && code <= kDivide) || (code >= kOem1 && code <= kOem3) ||
         (code >= kOem4 && code <= kOem7) || code == kOem102;
}

}  // namespace kestrova::vk
