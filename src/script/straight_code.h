#pragma once
// The straight code of a code line (code.h): a line whose statements are all scheduled, as one
// list of instructions over registers, in the order the general path works the line out.
// `code::run` runs it; the flow pass runs it here, inline, where a line runs every sub-step.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "diag/checked.h"
#include "script/code.h"
#include "script/script_runtime.h"
#include "stage/stage.h"

namespace kestrova::script::code {

// Registers of a line run as straight code; a line that needs more takes the general path.
inline constexpr size_t kRegisters = 32;

// One instruction. Every operand has a register; loads fill it in the order the operands are
// taken in. A number or one of "my"'s v1..v8 is not loaded: the first operation on it reads it
// itself (reading them has no effect, and nothing but the statement's one assignment, its last
// successful operation, writes anything, so they read the same either way).
struct Ins {
  enum Code : uint8_t {
    Number,          // r[a] = value
    MyVariable,      // r[a] = "my"'s variable `value`
    MyProperty,      // r[a] = "my"'s property c, field b of kCharaFields (to[a] = "my")
    CommonVariable,  // to[a] = the common variable `value`; r[a] = its value
    StageVariable,   // to[a] = the stage variable `value`; r[a] = its value
    Property,        // to[a] = object b (stops silently on an empty target slot); r[a] = its property c
    Rand,            // r[a] = rand(r[b], r[c])
    RandI,           // r[a] = rand(the low 16 bits of `value`, the high 16 bits), both signed
    // Arithmetic and assignments, each in three forms by its right side: r[b] (R), `value` (I),
    // "my"'s variable `value` (M). Arithmetic: r[a] = r[a] op right.
    MultiplyR,
    MultiplyI,
    MultiplyM,
    AddR,
    AddI,
    AddM,
    SubtractR,
    SubtractI,
    SubtractM,
    DivideR,
    DivideI,
    DivideM,
    RemainderR,
    RemainderI,
    RemainderM,
    // The same with "my"'s variable c on the left, read by the operation: r[a] = my op right.
    MyMultiplyR,
    MyMultiplyI,
    MyMultiplyM,
    MyAddR,
    MyAddI,
    MyAddM,
    MySubtractR,
    MySubtractI,
    MySubtractM,
    MyDivideR,
    MyDivideI,
    MyDivideM,
    MyRemainderR,
    MyRemainderI,
    MyRemainderM,
    SetMyR,  // "my"'s variable c = right, clamped; r[a] = the stored value
    SetMyI,
    SetMyM,
    SetVariableR,  // *to[a] = right; r[a] = right
    SetVariableI,
    SetVariableM,
    SetPropertyR,  // property c of to[a] = right, clamped; r[a] = the stored value
    SetPropertyI,
    SetPropertyM,
    // The assignments again as the line's last instruction: the stored value is the line's.
    SetMyLastR,
    SetMyLastI,
    SetMyLastM,
    SetVariableLastR,
    SetVariableLastI,
    SetVariableLastM,
    SetPropertyLastR,
    SetPropertyLastI,
    SetPropertyLastM,
    // An arithmetic operation whose result is the line's last assignment, to one of "my"'s
    // variables or to a common or stage variable: in the order of the operations above, the
    // variable (or the register of the variable) in c for operations on a register, in a for
    // operations on "my"'s variable c; the stored value is the line's.
    MultiplyRSetMy,
    MultiplyISetMy,
    MultiplyMSetMy,
    AddRSetMy,
    AddISetMy,
    AddMSetMy,
    SubtractRSetMy,
    SubtractISetMy,
    SubtractMSetMy,
    DivideRSetMy,
    DivideISetMy,
    DivideMSetMy,
    RemainderRSetMy,
    RemainderISetMy,
    RemainderMSetMy,
    MyMultiplyRSetMy,
    MyMultiplyISetMy,
    MyMultiplyMSetMy,
    MyAddRSetMy,
    MyAddISetMy,
    MyAddMSetMy,
    MySubtractRSetMy,
    MySubtractISetMy,
    MySubtractMSetMy,
    MyDivideRSetMy,
    MyDivideISetMy,
    MyDivideMSetMy,
    MyRemainderRSetMy,
    MyRemainderISetMy,
    MyRemainderMSetMy,
    MultiplyRSetVariable,
    MultiplyISetVariable,
    MultiplyMSetVariable,
    AddRSetVariable,
    AddISetVariable,
    AddMSetVariable,
    SubtractRSetVariable,
    SubtractISetVariable,
    SubtractMSetVariable,
    DivideRSetVariable,
    DivideISetVariable,
    DivideMSetVariable,
    RemainderRSetVariable,
    RemainderISetVariable,
    RemainderMSetVariable,
    MyMultiplyRSetVariable,
    MyMultiplyISetVariable,
    MyMultiplyMSetVariable,
    MyAddRSetVariable,
    MyAddISetVariable,
    MyAddMSetVariable,
    MySubtractRSetVariable,
    MySubtractISetVariable,
    MySubtractMSetVariable,
    MyDivideRSetVariable,
    MyDivideISetVariable,
    MyDivideMSetVariable,
    MyRemainderRSetVariable,
    MyRemainderISetVariable,
    MyRemainderMSetVariable,
    BadTarget,
    End,  // the line's value is r[a]
  };
  Code code = Number;
  uint8_t a = 0, b = 0, c = 0;
  int32_t value = 0;
};

// The line's straight code, ended by End or a last assignment; null when it has none.
const Ins* straightCodeOf(const Program& program);
// Whether the line assigns HP, SP or their maximums of some character.
bool assignsHpOrSp(const Program& program);

// The character properties after "hp" (Property kHp on), as fields.
inline constexpr int stage::Chara::*kCharaFields[] = {
    &stage::Chara::hp,         &stage::Chara::sp,         &stage::Chara::maxHp,
    &stage::Chara::maxSp,      &stage::Chara::id,         &stage::Chara::z,
    &stage::Chara::mark,       &stage::Chara::sightRange, &stage::Chara::bodyPower,
    &stage::Chara::bodyImpact, &stage::Chara::defence,    &stage::Chara::impactResistance,
    &stage::Chara::stopEase,   &stage::Chara::scoreValue};
static_assert(std::size(kCharaFields) == kTime - kHp);

// The parts of straight code that stay out of line; `me` is the character running the line.
int32_t readProperty(ScriptRuntime& runtime, stage::Stage& stage, int property, stage::Chara* owner);
int32_t assignProperty(ScriptRuntime& runtime, stage::Stage& stage, stage::Chara& me, int property,
                       stage::Chara* owner, int32_t value);
stage::Chara* targetOf(stage::Stage& stage, stage::Chara& me, int object);
bool divisionByZero(ScriptRuntime& runtime, stage::Stage& stage, const Program& program);
bool badTarget(ScriptRuntime& runtime, stage::Stage& stage, const Program& program);

// Runs straight code: the same reads, writes, draws and messages as the general evaluation, one
// instruction after another. False after an error (reported) or on an empty target slot.
[[gnu::always_inline]] inline bool runStraight(const Program& program, const Ins* code,
                                               ScriptRuntime& runtime, stage::Stage& stage, stage::Chara& me,
                                               int32_t& out) {
  // Registers are written before they are read (the straightener sees to it).
  int32_t r[kRegisters];
  void* to[kRegisters];
  const auto my = [&me](int32_t index) { return me.variables[static_cast<size_t>(index)]; };
  // 32-bit arithmetic that wraps, as the Windows player's did.
  const auto add = [](int32_t l, int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(l) + static_cast<uint32_t>(v));
  };
  const auto subtract = [](int32_t l, int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(l) - static_cast<uint32_t>(v));
  };
  const auto multiply = [](int32_t l, int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(l) * static_cast<uint32_t>(v));
  };
  const auto divide = [&](int32_t& l, int32_t v) {
    if (v == 0) return divisionByZero(runtime, stage, program);
    l = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(l) / v));
    return true;
  };
  const auto remainder = [&](int32_t& l, int32_t v) {
    if (v == 0) return divisionByZero(runtime, stage, program);
    l = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(l) % v));
    return true;
  };
  const auto setMy = [&me, &r](const Ins& in, int32_t v) {
    const int32_t stored = std::clamp(v, kMyVariableMin, kMyVariableMax);
    me.variables[in.c] = stored;
    r[in.a] = stored;
  };
  const auto setMyLast = [&me, &out](uint8_t variable, int32_t v) {
    const int32_t stored = std::clamp(v, kMyVariableMin, kMyVariableMax);
    me.variables[variable] = stored;
    out = stored;
    return true;
  };
  const auto setVariableLast = [&to, &out](uint8_t target, int32_t v) {
    *static_cast<int32_t*>(to[target]) = v;
    out = v;
    return true;
  };
  const auto setVariable = [&r, &to](const Ins& in, int32_t v) {
    *static_cast<int32_t*>(to[in.a]) = v;
    r[in.a] = v;
  };
  const auto setProperty = [&](const Ins& in, int32_t v) {
    r[in.a] = assignProperty(runtime, stage, me, in.c, static_cast<stage::Chara*>(to[in.a]), v);
  };
  const auto variable = [&](const Ins& in, std::vector<int32_t>& list) {
    int32_t* v = &diag::at(list, in.value);
    to[in.a] = v;
    r[in.a] = *v;
  };
  for (const Ins* next = code;;) {
    const Ins& in = *next++;
    switch (in.code) {
      case Ins::Number:
        r[in.a] = in.value;
        break;
      case Ins::MyVariable:
        r[in.a] = my(in.value);
        break;
      case Ins::MyProperty:
        to[in.a] = &me;
        r[in.a] = me.*kCharaFields[in.b];
        break;
      case Ins::CommonVariable:
        variable(in, runtime.commonVariables());
        break;
      case Ins::StageVariable:
        variable(in, stage.variables);
        break;
      case Ins::Property: {
        stage::Chara* c = nullptr;
        if (!propertyInfo(static_cast<Property>(in.c)).system) {
          c = targetOf(stage, me, in.b);
          if (!c) return false;  // an empty target slot: silently
        }
        to[in.a] = c;
        r[in.a] = readProperty(runtime, stage, in.c, c);
        break;
      }
      case Ins::Rand:
        r[in.a] = stage.random.range(r[in.b], r[in.c]);
        break;
      case Ins::RandI: {
        const auto bits = static_cast<uint32_t>(in.value);
        r[in.a] = stage.random.range(static_cast<int16_t>(bits & 0xffff), static_cast<int16_t>(bits >> 16));
        break;
      }
      case Ins::MultiplyR:
        r[in.a] = multiply(r[in.a], r[in.b]);
        break;
      case Ins::MultiplyI:
        r[in.a] = multiply(r[in.a], in.value);
        break;
      case Ins::MultiplyM:
        r[in.a] = multiply(r[in.a], my(in.value));
        break;
      case Ins::AddR:
        r[in.a] = add(r[in.a], r[in.b]);
        break;
      case Ins::AddI:
        r[in.a] = add(r[in.a], in.value);
        break;
      case Ins::AddM:
        r[in.a] = add(r[in.a], my(in.value));
        break;
      case Ins::SubtractR:
        r[in.a] = subtract(r[in.a], r[in.b]);
        break;
      case Ins::SubtractI:
        r[in.a] = subtract(r[in.a], in.value);
        break;
      case Ins::SubtractM:
        r[in.a] = subtract(r[in.a], my(in.value));
        break;
      case Ins::DivideR:
        if (!divide(r[in.a], r[in.b])) return false;
        break;
      case Ins::DivideI:
        if (!divide(r[in.a], in.value)) return false;
        break;
      case Ins::DivideM:
        if (!divide(r[in.a], my(in.value))) return false;
        break;
      case Ins::RemainderR:
        if (!remainder(r[in.a], r[in.b])) return false;
        break;
      case Ins::RemainderI:
        if (!remainder(r[in.a], in.value)) return false;
        break;
      case Ins::RemainderM:
        if (!remainder(r[in.a], my(in.value))) return false;
        break;
      case Ins::MyMultiplyR:
        r[in.a] = multiply(my(in.c), r[in.b]);
        break;
      case Ins::MyMultiplyI:
        r[in.a] = multiply(my(in.c), in.value);
        break;
      case Ins::MyMultiplyM:
        r[in.a] = multiply(my(in.c), my(in.value));
        break;
      case Ins::MyAddR:
        r[in.a] = add(my(in.c), r[in.b]);
        break;
      case Ins::MyAddI:
        r[in.a] = add(my(in.c), in.value);
        break;
      case Ins::MyAddM:
        r[in.a] = add(my(in.c), my(in.value));
        break;
      case Ins::MySubtractR:
        r[in.a] = subtract(my(in.c), r[in.b]);
        break;
      case Ins::MySubtractI:
        r[in.a] = subtract(my(in.c), in.value);
        break;
      case Ins::MySubtractM:
        r[in.a] = subtract(my(in.c), my(in.value));
        break;
      case Ins::MyDivideR:
        r[in.a] = my(in.c);
        if (!divide(r[in.a], r[in.b])) return false;
        break;
      case Ins::MyDivideI:
        r[in.a] = my(in.c);
        if (!divide(r[in.a], in.value)) return false;
        break;
      case Ins::MyDivideM:
        r[in.a] = my(in.c);
        if (!divide(r[in.a], my(in.value))) return false;
        break;
      case Ins::MyRemainderR:
        r[in.a] = my(in.c);
        if (!remainder(r[in.a], r[in.b])) return false;
        break;
      case Ins::MyRemainderI:
        r[in.a] = my(in.c);
        if (!remainder(r[in.a], in.value)) return false;
        break;
      case Ins::MyRemainderM:
        r[in.a] = my(in.c);
        if (!remainder(r[in.a], my(in.value))) return false;
        break;
      case Ins::SetMyR:
        setMy(in, r[in.b]);
        break;
      case Ins::SetMyI:
        setMy(in, in.value);
        break;
      case Ins::SetMyM:
        setMy(in, my(in.value));
        break;
      case Ins::SetVariableR:
        setVariable(in, r[in.b]);
        break;
      case Ins::SetVariableI:
        setVariable(in, in.value);
        break;
      case Ins::SetVariableM:
        setVariable(in, my(in.value));
        break;
      case Ins::SetPropertyR:
        setProperty(in, r[in.b]);
        break;
      case Ins::SetPropertyI:
        setProperty(in, in.value);
        break;
      case Ins::SetPropertyM:
        setProperty(in, my(in.value));
        break;
      case Ins::SetMyLastR:
        setMy(in, r[in.b]);
        out = r[in.a];
        return true;
      case Ins::SetMyLastI:
        setMy(in, in.value);
        out = r[in.a];
        return true;
      case Ins::SetMyLastM:
        setMy(in, my(in.value));
        out = r[in.a];
        return true;
      case Ins::SetVariableLastR:
        setVariable(in, r[in.b]);
        out = r[in.a];
        return true;
      case Ins::SetVariableLastI:
        setVariable(in, in.value);
        out = r[in.a];
        return true;
      case Ins::SetVariableLastM:
        setVariable(in, my(in.value));
        out = r[in.a];
        return true;
      case Ins::SetPropertyLastR:
        setProperty(in, r[in.b]);
        out = r[in.a];
        return true;
      case Ins::SetPropertyLastI:
        setProperty(in, in.value);
        out = r[in.a];
        return true;
      case Ins::SetPropertyLastM:
        setProperty(in, my(in.value));
        out = r[in.a];
        return true;
      case Ins::MultiplyRSetMy:
        return setMyLast(in.c, multiply(r[in.a], r[in.b]));
      case Ins::MultiplyISetMy:
        return setMyLast(in.c, multiply(r[in.a], in.value));
      case Ins::MultiplyMSetMy:
        return setMyLast(in.c, multiply(r[in.a], my(in.value)));
      case Ins::AddRSetMy:
        return setMyLast(in.c, add(r[in.a], r[in.b]));
      case Ins::AddISetMy:
        return setMyLast(in.c, add(r[in.a], in.value));
      case Ins::AddMSetMy:
        return setMyLast(in.c, add(r[in.a], my(in.value)));
      case Ins::SubtractRSetMy:
        return setMyLast(in.c, subtract(r[in.a], r[in.b]));
      case Ins::SubtractISetMy:
        return setMyLast(in.c, subtract(r[in.a], in.value));
      case Ins::SubtractMSetMy:
        return setMyLast(in.c, subtract(r[in.a], my(in.value)));
      case Ins::DivideRSetMy: {
        int32_t v = r[in.a];
        if (!divide(v, r[in.b])) return false;
        return setMyLast(in.c, v);
      }
      case Ins::DivideISetMy: {
        int32_t v = r[in.a];
        if (!divide(v, in.value)) return false;
        return setMyLast(in.c, v);
      }
      case Ins::DivideMSetMy: {
        int32_t v = r[in.a];
        if (!divide(v, my(in.value))) return false;
        return setMyLast(in.c, v);
      }
      case Ins::RemainderRSetMy: {
        int32_t v = r[in.a];
        if (!remainder(v, r[in.b])) return false;
        return setMyLast(in.c, v);
      }
      case Ins::RemainderISetMy: {
        int32_t v = r[in.a];
        if (!remainder(v, in.value)) return false;
        return setMyLast(in.c, v);
      }
      case Ins::RemainderMSetMy: {
        int32_t v = r[in.a];
        if (!remainder(v, my(in.value))) return false;
        return setMyLast(in.c, v);
      }
      case Ins::MyMultiplyRSetMy:
        return setMyLast(in.a, multiply(my(in.c), r[in.b]));
      case Ins::MyMultiplyISetMy:
        return setMyLast(in.a, multiply(my(in.c), in.value));
      case Ins::MyMultiplyMSetMy:
        return setMyLast(in.a, multiply(my(in.c), my(in.value)));
      case Ins::MyAddRSetMy:
        return setMyLast(in.a, add(my(in.c), r[in.b]));
      case Ins::MyAddISetMy:
        return setMyLast(in.a, add(my(in.c), in.value));
      case Ins::MyAddMSetMy:
        return setMyLast(in.a, add(my(in.c), my(in.value)));
      case Ins::MySubtractRSetMy:
        return setMyLast(in.a, subtract(my(in.c), r[in.b]));
      case Ins::MySubtractISetMy:
        return setMyLast(in.a, subtract(my(in.c), in.value));
      case Ins::MySubtractMSetMy:
        return setMyLast(in.a, subtract(my(in.c), my(in.value)));
      case Ins::MyDivideRSetMy: {
        int32_t v = my(in.c);
        if (!divide(v, r[in.b])) return false;
        return setMyLast(in.a, v);
      }
      case Ins::MyDivideISetMy: {
        int32_t v = my(in.c);
        if (!divide(v, in.value)) return false;
        return setMyLast(in.a, v);
      }
      case Ins::MyDivideMSetMy: {
        int32_t v = my(in.c);
        if (!divide(v, my(in.value))) return false;
        return setMyLast(in.a, v);
      }
      case Ins::MyRemainderRSetMy: {
        int32_t v = my(in.c);
        if (!remainder(v, r[in.b])) return false;
        return setMyLast(in.a, v);
      }
      case Ins::MyRemainderISetMy: {
        int32_t v = my(in.c);
        if (!remainder(v, in.value)) return false;
        return setMyLast(in.a, v);
      }
      case Ins::MyRemainderMSetMy: {
        int32_t v = my(in.c);
        if (!remainder(v, my(in.value))) return false;
        return setMyLast(in.a, v);
      }
      case Ins::MultiplyRSetVariable:
        return setVariableLast(in.c, multiply(r[in.a], r[in.b]));
      case Ins::MultiplyISetVariable:
        return setVariableLast(in.c, multiply(r[in.a], in.value));
      case Ins::MultiplyMSetVariable:
        return setVariableLast(in.c, multiply(r[in.a], my(in.value)));
      case Ins::AddRSetVariable:
        return setVariableLast(in.c, add(r[in.a], r[in.b]));
      case Ins::AddISetVariable:
        return setVariableLast(in.c, add(r[in.a], in.value));
      case Ins::AddMSetVariable:
        return setVariableLast(in.c, add(r[in.a], my(in.value)));
      case Ins::SubtractRSetVariable:
        return setVariableLast(in.c, subtract(r[in.a], r[in.b]));
      case Ins::SubtractISetVariable:
        return setVariableLast(in.c, subtract(r[in.a], in.value));
      case Ins::SubtractMSetVariable:
        return setVariableLast(in.c, subtract(r[in.a], my(in.value)));
      case Ins::DivideRSetVariable: {
        int32_t v = r[in.a];
        if (!divide(v, r[in.b])) return false;
        return setVariableLast(in.c, v);
      }
      case Ins::DivideISetVariable: {
        int32_t v = r[in.a];
        if (!divide(v, in.value)) return false;
        return setVariableLast(in.c, v);
      }
      case Ins::DivideMSetVariable: {
        int32_t v = r[in.a];
        if (!divide(v, my(in.value))) return false;
        return setVariableLast(in.c, v);
      }
      case Ins::RemainderRSetVariable: {
        int32_t v = r[in.a];
        if (!remainder(v, r[in.b])) return false;
        return setVariableLast(in.c, v);
      }
      case Ins::RemainderISetVariable: {
        int32_t v = r[in.a];
        if (!remainder(v, in.value)) return false;
        return setVariableLast(in.c, v);
      }
      case Ins::RemainderMSetVariable: {
        int32_t v = r[in.a];
        if (!remainder(v, my(in.value))) return false;
        return setVariableLast(in.c, v);
      }
      case Ins::MyMultiplyRSetVariable:
        return setVariableLast(in.a, multiply(my(in.c), r[in.b]));
      case Ins::MyMultiplyISetVariable:
        return setVariableLast(in.a, multiply(my(in.c), in.value));
      case Ins::MyMultiplyMSetVariable:
        return setVariableLast(in.a, multiply(my(in.c), my(in.value)));
      case Ins::MyAddRSetVariable:
        return setVariableLast(in.a, add(my(in.c), r[in.b]));
      case Ins::MyAddISetVariable:
        return setVariableLast(in.a, add(my(in.c), in.value));
      case Ins::MyAddMSetVariable:
        return setVariableLast(in.a, add(my(in.c), my(in.value)));
      case Ins::MySubtractRSetVariable:
        return setVariableLast(in.a, subtract(my(in.c), r[in.b]));
      case Ins::MySubtractISetVariable:
        return setVariableLast(in.a, subtract(my(in.c), in.value));
      case Ins::MySubtractMSetVariable:
        return setVariableLast(in.a, subtract(my(in.c), my(in.value)));
      case Ins::MyDivideRSetVariable: {
        int32_t v = my(in.c);
        if (!divide(v, r[in.b])) return false;
        return setVariableLast(in.a, v);
      }
      case Ins::MyDivideISetVariable: {
        int32_t v = my(in.c);
        if (!divide(v, in.value)) return false;
        return setVariableLast(in.a, v);
      }
      case Ins::MyDivideMSetVariable: {
        int32_t v = my(in.c);
        if (!divide(v, my(in.value))) return false;
        return setVariableLast(in.a, v);
      }
      case Ins::MyRemainderRSetVariable: {
        int32_t v = my(in.c);
        if (!remainder(v, r[in.b])) return false;
        return setVariableLast(in.a, v);
      }
      case Ins::MyRemainderISetVariable: {
        int32_t v = my(in.c);
        if (!remainder(v, in.value)) return false;
        return setVariableLast(in.a, v);
      }
      case Ins::MyRemainderMSetVariable: {
        int32_t v = my(in.c);
        if (!remainder(v, my(in.value))) return false;
        return setVariableLast(in.a, v);
      }
      case Ins::BadTarget:
        return badTarget(runtime, stage, program);
      case Ins::End:
        out = r[in.a];
        return true;
      default:
        __builtin_unreachable();
    }
  }
}

}  // namespace kestrova::script::code
