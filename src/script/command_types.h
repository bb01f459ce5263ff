#pragma once
// The command types of both command sets: their names, parameter counts and the numeric
// parameters with the labels and bounds an author sees, and where each numeric parameter is
// stored (the parameter vector, the movement settings or the shot settings). "アレンジ" finds
// and clamps parameters through this table; it is the one table of bounds in the program.
#include <cstdint>
#include <span>

namespace kestrova::script {

inline constexpr int kCharaTypes = 40;  // character types 1..39 (0 names no command)
inline constexpr int kItemTypes = 25;   // item types 1..24

// Character command types used by the machine itself.
enum CommandType : int {
  kCmdWait = 1,
  kCmdJump = 10,
  kCmdFlowOperation = 16,
  kCmdStageClear = 17,
  kCmdMessage = 19,
  kCmdRunCode = 37,
  kCmdArrange = 38,
  kCmdLoop = 39,
};
inline constexpr int kItemFlowChange = 1;  // item type 1 "フローの変更"

// Where a numeric parameter lives.
enum class Storage : uint8_t {
  Parameter,       // the parameter vector, at `member`
  Move,            // movement settings member `member`
  Shot,            // shot settings member `member`, value `index`
  FormationValue,  // shot settings #3[index]: bounds from the command's formation (#2)
  MoveTypeValue,   // shot settings #29[index]: bounds from the shot's movement type (#28)
};

struct NumericParameter {
  const char* label;  // UTF-8
  int32_t min, max;
  Storage storage;
  int member;
  int index = 0;
};

struct Bounds {
  int32_t min = 0, max = 0;
};

// The character type a command of `set` behaves as: item types 2..24 are character types
// 17..39; item type 1 and anything unknown give 0.
constexpr int charaTypeOf(int set, int type) {
  if (set == 0) return type > 0 && type < kCharaTypes ? type : 0;
  if (set == 1) return type >= 2 && type <= 24 ? type + 15 : 0;
  return 0;
}
// Names as the editor lists them (UTF-8); "" for a type outside the set.
const char* charaTypeName(int type);
const char* itemTypeName(int type);
// The numeric parameters of a character type, in order (empty for the others).
std::span<const NumericParameter> numericParameters(int charaType);
// Bounds of "フォーメーション固有1..3" for a formation and of "移動タイプ固有1..3" for a shot
// movement type (0..0 for a value the formation or movement type does not take).
Bounds formationValueBounds(int formation, int index);
Bounds moveTypeValueBounds(int moveType, int index);

}  // namespace kestrova::script
