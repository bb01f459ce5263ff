#pragma once
// The code lines of "コードの実行": ‹my.hp = my.hp - 10›, ‹S3 = rand(1, 6)›.
//
// A line is compiled once, when the stage is set up, and the compiled form is evaluated every
// time the command acts. Compiling keeps the order in which the line's parts are worked out:
// parenthesised groups and rand calls first, left to right (each replaced by its value), then
// the flat statement: "*", "/" and "%" before "+" and "-" before "=", each level left to
// right. Names are resolved to what they stand for; their values are read when the flat
// statement is evaluated, all at once, as the words are taken in.
//
//   auto line = code::compile("S1 = rand(1, 6) * 2");
//   code::run(*line, {runtime, stage, chara});   // false after an error (reported)
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::stage {
class Stage;
struct Chara;
}  // namespace kestrova::stage

namespace kestrova::script {

class ScriptRuntime;

namespace code {

// Bounds of a line: longer lines and deeper parentheses are refused when compiled.
inline constexpr size_t kMaxLength = 4096;
inline constexpr int kMaxNesting = 32;

// The messages a line can give ("%s" is the object, function or the whole line).
inline constexpr const char* kParenMissing = "\")\"が見つかりません！";
inline constexpr const char* kFunctionParenMissing = "関数 %s で\")\"が見つかりません！";
inline constexpr const char* kFunctionArguments = "関数 %s の引数が不正です！";
inline constexpr const char* kUnknownObject = "オブジェクト \"%s.\" が認識できません！";
inline constexpr const char* kUnknownStatus = "ステータスの識別エラー（未定義？）";
inline constexpr const char* kDivisionByZero = "0除算が行われました！(%s)";
inline constexpr const char* kBadTarget = "代入先が不正です！";
// Not among the Windows player's messages: faults it did not catch.
inline constexpr const char* kMissingOperand = "演算子 %s の項がありません！";
inline constexpr const char* kSystemProperty = "\"sys.\" にキャラのステータス \"%s\" はありません！";
inline constexpr const char* kTooLong = "コードが長すぎます！";
inline constexpr const char* kTooDeep = "括弧の入れ子が深すぎます！";

// What a character's own variables (my.v1 .. my.v8) hold.
inline constexpr int32_t kMyVariableMin = -999999, kMyVariableMax = 999999;

// Objects named before a ".".
enum Object : int8_t { kMy, kTarget1, kTarget2, kTarget3, kTarget4, kHero, kSystem };

// Character properties, then system values.
enum Property : int8_t {
  kV1,
  kV2,
  kV3,
  kV4,
  kV5,
  kV6,
  kV7,
  kV8,
  kHp,
  kSp,
  kMaxHp,
  kMaxSp,
  kCharaId,
  kZ,
  kMark,
  kSight,
  kPower,
  kImpact,
  kDefence,
  kImpactResistance,
  kStopEase,
  kScoreValue,
  kTime,
  kScrollX,
  kScrollY,
  kScore,
  kLife,
  kPropertyCount
};

struct PropertyInfo {
  const char* name;
  int8_t width;
  int32_t min, max;  // hp and sp: max is the owner's maximum
  bool system;
};
const PropertyInfo& propertyInfo(Property p);

struct Program;

// Compiles a line; never fails: a line with an error keeps it and reports it when run.
std::shared_ptr<const Program> compile(std::string_view text);

struct Env {
  ScriptRuntime& runtime;
  stage::Stage& stage;
  stage::Chara& chara;  // "my"
};

// Evaluates the line for `env.chara`. False after an error (reported through the runtime) or
// when a target slot it names is empty; assignments made before stay made. `result` receives
// the value of the last operation.
bool run(const Program& program, const Env& env, int32_t* result = nullptr);
// The same by the general reduction of the taken words alone, which every line can take (`run`
// takes quicker forms of the usual lines: they must give the same).
bool runGeneral(const Program& program, const Env& env, int32_t* result = nullptr);
// True when `run` takes the line as straight code.
bool runsStraight(const Program& program);

// The source text, and the error found when compiling ("" when none).
const std::string& sourceOf(const Program& program);
const std::string& compileErrorOf(const Program& program);

}  // namespace code
}  // namespace kestrova::script
