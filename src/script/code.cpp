#include "script/code.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "diag/checked.h"
#include "diag/report_log.h"
#include "script/script_runtime.h"
#include "script/statuses.h"
#include "script/straight_code.h"
#include "stage/stage.h"

namespace kestrova::script::code {

using stage::Chara;
using stage::Stage;

namespace {

constexpr const char* kOperatorNames[] = {"=", "+", "-", "*", "/", "%"};
constexpr int kOperatorLevels[] = {2, 1, 1, 0, 0, 0};
enum Operator { kAssign, kAdd, kSubtract, kMultiply, kDivide, kRemainder, kOperatorCount };

constexpr PropertyInfo kProperties[kPropertyCount] = {
    {"v1", 4, kMyVariableMin, kMyVariableMax, false},
    {"v2", 4, kMyVariableMin, kMyVariableMax, false},
    {"v3", 4, kMyVariableMin, kMyVariableMax, false},
    {"v4", 4, kMyVariableMin, kMyVariableMax, false},
    {"v5", 4, kMyVariableMin, kMyVariableMax, false},
    {"v6", 4, kMyVariableMin, kMyVariableMax, false},
    {"v7", 4, kMyVariableMin, kMyVariableMax, false},
    {"v8", 4, kMyVariableMin, kMyVariableMax, false},
    {"hp", 4, 0, 0, false},
    {"sp", 4, 0, 0, false},
    {"mhp", 4, 1, 999999, false},
    {"msp", 4, 1, 999999, false},
    {"cid", 1, 0, 99, false},
    {"z", 1, 0, 7, false},
    {"mark", 2, 0, 119, false},
    {"sight", 1, 0, 40, false},
    {"power", 4, -999999, 999999, false},
    {"imp", 1, -20, 20, false},
    {"def", 4, 0, 999999, false},
    {"impd", 1, 0, 20, false},
    {"stop", 2, 0, 200, false},
    {"getsc", 4, -999999, 999999, false},
    {"time", 4, 0, 999, true},
    {"scrlx", 4, -480, 480, true},
    {"scrly", 4, -480, 480, true},
    {"score", 4, 0, 999999, true},
    {"life", 4, 0, 99, true},
};

struct ObjectName {
  const char* name;
  Object object;
};
constexpr ObjectName kObjects[] = {{"my", kMy},       {"tg", kTarget1},  {"tg1", kTarget1}, {"tg2", kTarget2},
                                   {"tg3", kTarget3}, {"tg4", kTarget4}, {"pl", kHero},     {"sys", kSystem}};

// Operands a scheduled statement may have: longer ones take the general path.
constexpr size_t kScheduledOperands = 16;

// One word of a flat statement, resolved when the line is compiled.
struct Word {
  enum Kind : uint8_t { Number, Slot, Variable, Property, Operator, Template, Error } kind = Number;
  int32_t value = 0;  // number, slot, variable index, operator or template index
  int8_t set = 0;     // variable: 0 common, 1 stage
  int8_t object = 0;
  int8_t property = 0;
  std::string message;  // Error
};

// A word that joins a group's value with other text ("(1)2", "-(3)"): read when evaluated.
struct Piece {
  int32_t slot = -1;  // -1: text
  std::string text;
};

struct Step {
  enum Kind : uint8_t { Group, Rand, Fail } kind = Group;
  int32_t slot = 0;
  int32_t a = 0, b = 0;  // expressions
  std::string message;   // Fail
};

// An operand of a scheduled statement, resolved for a quick read: a number, a slot, one of
// "my"'s v1..v8 (value: its index in the variables), a common or stage variable, or any other
// property.
struct Operand {
  enum Kind : uint8_t { Number, Slot, MyVariable, Variable, Property } kind = Number;
  int8_t set = 0;  // Variable: 0 common, 1 stage
  int8_t object = 0;
  int8_t property = 0;
  int32_t value = 0;
};

// One operation of a flat statement whose words alternate operand and operator: the operator
// and the registers (operand positions) of its two sides; the result goes into the left one.
// An assignment stores into its left side only while that is still the operand taken in and
// names a variable or property: `target` is then that operand's kind, otherwise it is Number.
struct Operation {
  uint8_t op = 0;
  uint8_t left = 0, right = 0;
  Operand::Kind target = Operand::Number;
};

struct Expr {
  std::vector<Step> steps;  // parenthesised groups and rand calls, in the order they are worked out
  std::vector<Word> words;  // the flat statement
  // The usual statement (operand, operator, operand, ...; plain words only) as a fixed
  // schedule: the operations in the order the levels give them. Empty when `scheduled` is
  // false and the words are reduced one level at a time instead.
  std::vector<Operation> schedule;
  std::vector<Operand> operands;  // scheduled: the operand words, resolved
  bool scheduled = false;
};

int32_t parseNumber(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT64_C(1) << 32);
  v = negative ? -v : v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

Word classify(std::string_view w) {
  Word word;
  for (int op = 0; op < kOperatorCount; ++op)
    if (w == kOperatorNames[op]) {
      word.kind = Word::Operator;
      word.value = op;
      return word;
    }
  if (const size_t dot = w.find('.'); dot != std::string_view::npos) {
    const std::string_view object = w.substr(0, dot), name = w.substr(dot + 1);
    const ObjectName* found = nullptr;
    for (const auto& o : kObjects)
      if (object == o.name) found = &o;
    word.kind = Word::Error;
    if (!found) {
      word.message = diag::format(kUnknownObject, std::string(object).c_str());
      return word;
    }
    for (int p = 0; p < kPropertyCount; ++p) {
      if (name != kProperties[p].name) continue;
      if (!kProperties[p].system && found->object == kSystem) {
        word.message = diag::format(kSystemProperty, std::string(name).c_str());
        return word;
      }
      word.kind = Word::Property;
      word.object = found->object;
      word.property = static_cast<int8_t>(p);
      return word;
    }
    word.message = kUnknownStatus;
    return word;
  }
  if (!w.empty() && (w[0] == 'C' || w[0] == 'S')) {
    word.kind = Word::Variable;
    word.set = w[0] == 'C' ? 0 : 1;
    word.value = parseNumber(w.substr(1));
    return word;
  }
  word.kind = Word::Number;
  word.value = parseNumber(w);
  return word;
}

}  // namespace

struct Program {
  std::string source;
  std::string compileError;  // the whole line is refused
  std::vector<Expr> exprs;   // exprs[0] is the line
  std::vector<std::vector<Piece>> templates;
  int32_t slots = 0;
  // The line as straight code, when every statement of it is scheduled and it fits the
  // registers; it ends with Ins::End or a last assignment.
  std::vector<Ins> straight;
  bool isStraight = false;
  bool assignsHpOrSp = false;  // some assignment stores a character's HP, SP or their maximums
};

namespace {

class Compiler {
 public:
  explicit Compiler(Program& p) : p_(p) {}

  // Compiles `text` into a new expression; its index.
  int32_t expr(std::string_view text, int depth) {
    const int32_t index = static_cast<int32_t>(p_.exprs.size());
    p_.exprs.emplace_back();
    if (depth > kMaxNesting) {
      if (p_.compileError.empty()) p_.compileError = kTooDeep;
      return index;
    }
    Expr e;
    std::vector<Piece> flat;
    auto literal = [&](char c) {
      if (flat.empty() || flat.back().slot >= 0) flat.emplace_back();
      flat.back().text.push_back(c);
    };
    size_t lastSpace = std::string_view::npos;
    bool failed = false;
    for (size_t i = 0; i < text.size() && !failed;) {
      const char c = text[i];
      if (c == ' ') lastSpace = i;
      if (c != '(') {
        literal(c);
        ++i;
        continue;
      }
      const size_t close = matching(text, i);
      const size_t wordStart = lastSpace == std::string_view::npos ? 0 : lastSpace + 1;
      if (wordStart == i) {  // a plain parenthesis
        if (close == std::string_view::npos) {
          e.steps.push_back({Step::Fail, 0, 0, 0, kParenMissing});
          failed = true;
          break;
        }
        const int32_t slot = p_.slots++;
        const int32_t inner = expr(text.substr(i + 1, close - i - 1), depth + 1);
        e.steps.push_back({Step::Group, slot, inner, 0, {}});
        flat.push_back({slot, {}});
        i = close + 1;
        continue;
      }
      if (text.substr(wordStart, i - wordStart) != "rand") {
        literal(c);  // not a call: the scan goes on inside
        ++i;
        continue;
      }
      if (close == std::string_view::npos) {
        e.steps.push_back({Step::Fail, 0, 0, 0, diag::format(kFunctionParenMissing, "rand")});
        failed = true;
        break;
      }
      const std::vector<std::string_view> args = arguments(text.substr(i + 1, close - i - 1));
      if (args.size() != 2) {
        e.steps.push_back({Step::Fail, 0, 0, 0, diag::format(kFunctionArguments, "rand")});
        failed = true;
        break;
      }
      flat.back().text.resize(flat.back().text.size() - 4);  // the name is part of the call
      if (flat.back().text.empty()) flat.pop_back();
      const int32_t slot = p_.slots++;
      const int32_t a = expr(args[0], depth + 1);
      const int32_t b = expr(args[1], depth + 1);
      e.steps.push_back({Step::Rand, slot, a, b, {}});
      flat.push_back({slot, {}});
      i = close + 1;
    }
    if (!failed) {
      words(flat, e.words);
      schedule(e);
    }
    p_.exprs[static_cast<size_t>(index)] = std::move(e);
    return index;
  }

 private:
  static size_t matching(std::string_view text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0) return i;
    }
    return std::string_view::npos;
  }

  // The comma-separated texts of a call, split outside nested parentheses.
  static std::vector<std::string_view> arguments(std::string_view inside) {
    std::vector<std::string_view> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < inside.size(); ++i) {
      if (inside[i] == '(') ++depth;
      if (inside[i] == ')') --depth;
      if (inside[i] == ',' && depth == 0) {
        out.push_back(inside.substr(start, i - start));
        start = i + 1;
      }
    }
    out.push_back(inside.substr(start));
    return out;
  }

  // Works out the order of the operations of a statement whose words alternate operand and
  // operator, with no word that needs reading when evaluated: level by level, each level left
  // to right, as the reduction of the taken words would do them.
  static void schedule(Expr& e) {
    const size_t n = e.words.size();
    if (n == 0 || n % 2 == 0 || n / 2 + 1 > kScheduledOperands) return;
    std::vector<uint8_t> registers, operators;
    std::vector<Operand> operands;
    for (size_t i = 0; i < n; ++i) {
      const Word& w = e.words[i];
      const bool operand = i % 2 == 0;
      if (w.kind == Word::Template || w.kind == Word::Error || (w.kind == Word::Operator) == operand) return;
      if (!operand) {
        operators.push_back(static_cast<uint8_t>(w.value));
        continue;
      }
      registers.push_back(static_cast<uint8_t>(i / 2));
      Operand o;
      o.value = w.value;
      o.set = w.set;
      o.object = w.object;
      o.property = w.property;
      switch (w.kind) {
        case Word::Slot:
          o.kind = Operand::Slot;
          break;
        case Word::Variable:
          o.kind = Operand::Variable;
          break;
        case Word::Property:
          o.kind = Operand::Property;
          if (w.object == kMy && w.property >= kV1 && w.property <= kV8) {
            o.kind = Operand::MyVariable;
            o.value = w.property - kV1 + 1;
          }
          break;
        default:
          break;
      }
      operands.push_back(o);
    }
    std::vector<bool> operated(operands.size(), false);
    for (int level = 0; level <= 2; ++level)
      for (size_t i = 0; i < operators.size();) {
        if (kOperatorLevels[operators[i]] != level) {
          ++i;
          continue;
        }
        Operation op{operators[i], registers[i], registers[i + 1]};
        if (op.op == kAssign && !operated[op.left]) op.target = operands[op.left].kind;
        if (op.target == Operand::Slot) op.target = Operand::Number;
        operated[op.left] = true;
        e.schedule.push_back(op);
        operators.erase(operators.begin() + static_cast<std::ptrdiff_t>(i));
        registers.erase(registers.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      }
    e.operands = std::move(operands);
    e.scheduled = true;
  }

  // Splits the flat statement at spaces (runs of spaces count as one) and resolves each word.
  void words(const std::vector<Piece>& flat, std::vector<Word>& out) {
    std::vector<Piece> current;
    auto finish = [&] {
      if (current.empty()) return;
      if (current.size() == 1 && current[0].slot >= 0) {
        out.push_back({Word::Slot, current[0].slot, 0, 0, 0, {}});
      } else if (current.size() == 1) {
        out.push_back(classify(current[0].text));
      } else {
        out.push_back({Word::Template, static_cast<int32_t>(p_.templates.size()), 0, 0, 0, {}});
        p_.templates.push_back(std::move(current));
      }
      current.clear();
    };
    for (const Piece& piece : flat) {
      if (piece.slot >= 0) {
        current.push_back(piece);
        continue;
      }
      for (char c : piece.text) {
        if (c == ' ') {
          finish();
          continue;
        }
        if (current.empty() || current.back().slot >= 0) current.emplace_back();
        current.back().text.push_back(c);
      }
    }
    finish();
  }

  Program& p_;
};

// Turns a line whose statements are all scheduled into straight code (Program::straight).
class Straightener {
 public:
  explicit Straightener(Program& p) : p_(p), slotRegister_(static_cast<size_t>(p.slots), 0) {}

  void run() {
    uint8_t result = 0;
    if (p_.exprs.empty() || !expr(0, result)) {
      p_.straight.clear();
      return;
    }
    // A last assignment ends the line itself: its stored value is the line's.
    if (Ins* last = p_.straight.empty() ? nullptr : &p_.straight.back();
        last && last->a == result && last->code >= Ins::SetMyR && last->code <= Ins::SetPropertyM)
      last->code = static_cast<Ins::Code>(last->code + (Ins::SetMyLastR - Ins::SetMyR));
    else
      emit(Ins::End, result);
    fuseLastStore();
    p_.isStraight = true;
  }

 private:
  // An operation whose result the line's last assignment stores in one of "my"'s variables or
  // in a common or stage variable does it itself: the register it fills is read by nothing
  // else.
  void fuseLastStore() {
    auto& code = p_.straight;
    if (code.size() < 2) return;
    Ins& store = code.back();
    Ins& op = code[code.size() - 2];
    const bool toMy = store.code == Ins::SetMyLastR, toVariable = store.code == Ins::SetVariableLastR;
    if (!(toMy || toVariable) || op.code < Ins::MultiplyR || op.code > Ins::MyRemainderM || store.b != op.a)
      return;
    // The variable of "my", or the register holding the variable's place.
    const uint8_t destination = toMy ? store.c : store.a;
    if (op.code >= Ins::MyMultiplyR)
      op.a = destination;
    else
      op.c = destination;
    const Ins::Code first = toMy ? Ins::MultiplyRSetMy : Ins::MultiplyRSetVariable;
    op.code = static_cast<Ins::Code>(op.code + (first - Ins::MultiplyR));
    code.pop_back();
  }

  // A call of rand: on two numbers that fit 16 bits (the usual "rand(1, 6)"), one instruction
  // that holds them both (loading a number has no effect to keep in its place).
  void randCall(uint8_t to, uint8_t a, uint8_t b) {
    auto& code = p_.straight;
    const auto small = [](const Ins& in) { return in.code == Ins::Number && in.value == int16_t(in.value); };
    if (code.size() >= 2 && code[code.size() - 2].a == a && code.back().a == b &&
        small(code[code.size() - 2]) && small(code.back())) {
      const uint32_t lo = static_cast<uint16_t>(code[code.size() - 2].value),
                     hi = static_cast<uint16_t>(code.back().value);
      code.resize(code.size() - 2);
      emit(Ins::RandI, to, 0, 0, static_cast<int32_t>(lo | hi << 16));
      return;
    }
    emit(Ins::Rand, to, a, b);
  }

  bool fresh(uint8_t& r) {
    if (next_ >= kRegisters) return false;
    r = static_cast<uint8_t>(next_++);
    return true;
  }

  void emit(Ins::Code code, uint8_t a, uint8_t b = 0, uint8_t c = 0, int32_t value = 0) {
    p_.straight.push_back({code, a, b, c, value});
  }

  // Emits expression `index`; `result` receives the register of its value.
  bool expr(int32_t index, uint8_t& result) {
    const Expr& e = p_.exprs[static_cast<size_t>(index)];
    if (!e.scheduled) return false;
    for (const Step& step : e.steps) {
      switch (step.kind) {
        case Step::Group:
          if (!expr(step.a, slotRegister_[static_cast<size_t>(step.slot)])) return false;
          break;
        case Step::Rand: {
          uint8_t a = 0, b = 0, to = 0;
          if (!expr(step.a, a) || !expr(step.b, b) || !fresh(to)) return false;
          randCall(to, a, b);
          slotRegister_[static_cast<size_t>(step.slot)] = to;
          break;
        }
        case Step::Fail:
          return false;
      }
    }
    const size_t n = e.operands.size();
    // Operands whose value is read from their register: the left side of an arithmetic
    // operation before anything was worked into it (but a variable of "my", which the
    // operation reads itself), and a lone operand.
    std::vector<bool> loaded(n, false), operated(n, false);
    if (e.schedule.empty()) loaded[0] = true;
    for (const Operation& op : e.schedule) {
      if (op.op != kAssign && !operated[op.left] && e.operands[op.left].kind != Operand::MyVariable)
        loaded[op.left] = true;
      operated[op.left] = true;
    }
    std::vector<uint8_t> reg(n, 0);
    for (size_t i = 0; i < n; ++i) {
      const Operand& o = e.operands[i];
      if (o.kind == Operand::Slot) {
        reg[i] = slotRegister_[static_cast<size_t>(o.value)];
        continue;
      }
      if (!fresh(reg[i])) return false;
      switch (o.kind) {
        case Operand::Number:
          if (loaded[i]) emit(Ins::Number, reg[i], 0, 0, o.value);
          break;
        case Operand::MyVariable:
          if (loaded[i]) emit(Ins::MyVariable, reg[i], 0, 0, o.value);
          break;
        case Operand::Variable:
          emit(o.set == 0 ? Ins::CommonVariable : Ins::StageVariable, reg[i], 0, 0, o.value);
          break;
        case Operand::Property:
          if (o.object == kMy && !kProperties[o.property].system)
            emit(Ins::MyProperty, reg[i], static_cast<uint8_t>(o.property - kHp),
                 static_cast<uint8_t>(o.property));
          else
            emit(Ins::Property, reg[i], static_cast<uint8_t>(o.object), static_cast<uint8_t>(o.property));
          break;
        case Operand::Slot:
          break;
      }
    }
    std::fill(operated.begin(), operated.end(), false);
    for (const Operation& op : e.schedule) {
      // The right side: read by the operation itself while it is an untouched number or
      // variable of "my", else its register.
      const Operand& right = e.operands[op.right];
      int form = 0;
      int32_t value = 0;
      if (!operated[op.right] && right.kind == Operand::Number) {
        form = 1;
        value = right.value;
      } else if (!operated[op.right] && right.kind == Operand::MyVariable) {
        form = 2;
        value = right.value;
      }
      const uint8_t l = reg[op.left], r = reg[op.right];
      // The left side of an arithmetic operation: its register, or a variable of "my" not
      // loaded yet.
      const bool myLeft =
          op.op != kAssign && !operated[op.left] && e.operands[op.left].kind == Operand::MyVariable;
      const uint8_t my = myLeft ? static_cast<uint8_t>(e.operands[op.left].value) : 0;
      const auto code = [&](Ins::Code first) {
        return static_cast<Ins::Code>(first + form + (myLeft ? Ins::MyMultiplyR - Ins::MultiplyR : 0));
      };
      switch (op.op) {
        case kAssign:
          switch (op.target) {
            case Operand::MyVariable:
              emit(code(Ins::SetMyR), l, r, static_cast<uint8_t>(e.operands[op.left].value), value);
              break;
            case Operand::Variable:
              emit(code(Ins::SetVariableR), l, r, 0, value);
              break;
            case Operand::Property: {
              const int8_t property = e.operands[op.left].property;
              if (property == kHp || property == kSp || property == kMaxHp || property == kMaxSp)
                p_.assignsHpOrSp = true;
              emit(code(Ins::SetPropertyR), l, r, static_cast<uint8_t>(property), value);
              break;
            }
            default:
              emit(Ins::BadTarget, l);
              break;
          }
          break;
        case kMultiply:
          emit(code(Ins::MultiplyR), l, r, my, value);
          break;
        case kAdd:
          emit(code(Ins::AddR), l, r, my, value);
          break;
        case kSubtract:
          emit(code(Ins::SubtractR), l, r, my, value);
          break;
        case kDivide:
          emit(code(Ins::DivideR), l, r, my, value);
          break;
        case kRemainder:
          emit(code(Ins::RemainderR), l, r, my, value);
          break;
        default:
          return false;
      }
      operated[op.left] = true;
    }
    result = e.schedule.empty() ? reg[0] : reg[e.schedule.back().left];
    return true;
  }

  Program& p_;
  std::vector<uint8_t> slotRegister_;
  size_t next_ = 0;
};

// A value taken in from a word: a number, an operator, or something an assignment can store
// into (with the value it had when it was taken in).
// (No member initializers: the evaluator keeps a few of them in place without clearing them.)
struct Token {
  enum Kind : uint8_t { Number, Operator, Target } kind;
  int8_t property;  // Target: the property, or -1 for a variable
  int32_t value;
  int32_t* variable;  // Target: a variable
  Chara* owner;       // Target: a property's character

  static Token number(int32_t v) { return {Number, -1, v, nullptr, nullptr}; }
};

// A few values kept in place, more on the heap: the evaluation of a line allocates nothing in
// the common case.
template <typename T, size_t N>
class SmallList {
 public:
  explicit SmallList(size_t size = 0) { resize(size); }
  void resize(size_t size) {
    if (size > N)
      heap_.resize(size);
    else
      for (size_t i = size_; i < size; ++i) local_[i] = T{};
    size_ = size;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return size_ > N || !heap_.empty() ? heap_.data() : local_.data(); }
  T& operator[](size_t i) { return data()[i]; }
  T& front() { return data()[0]; }
  void push_back(const T& v) {
    if (size_ == N && heap_.empty()) heap_.assign(local_.begin(), local_.end());
    if (!heap_.empty() || size_ >= N) {
      heap_.resize(size_);
      heap_.push_back(v);
    } else {
      local_[size_] = v;
    }
    ++size_;
  }
  void erase(size_t from, size_t count) {
    T* d = data();
    for (size_t i = from; i + count < size_; ++i) d[i] = d[i + count];
    size_ -= count;
    if (!heap_.empty()) heap_.resize(size_);
  }

 private:
  std::array<T, N> local_;
  std::vector<T> heap_;
  size_t size_ = 0;
};

}  // namespace

Chara* targetOf(Stage& stage, Chara& me, int object) {
  switch (object) {
    case kMy:
      return &me;
    case kHero:
      return stage.hasHero() ? &stage.hero() : nullptr;
    case kTarget1:
    case kTarget2:
    case kTarget3:
    case kTarget4:
      return stage.findBySerial(me.targets[static_cast<size_t>(object - kTarget1)]);
    default:
      return nullptr;
  }
}

int32_t readProperty(ScriptRuntime& runtime, Stage& stage, int property, Chara* c) {
  switch (property) {
    case kV1:
    case kV2:
    case kV3:
    case kV4:
    case kV5:
    case kV6:
    case kV7:
    case kV8:
      return c->variables[static_cast<size_t>(property - kV1 + 1)];
    case kHp:
      return c->hp;
    case kSp:
      return c->sp;
    case kMaxHp:
      return c->maxHp;
    case kMaxSp:
      return c->maxSp;
    case kCharaId:
      return c->id;
    case kZ:
      return c->z;
    case kMark:
      return c->mark;
    case kSight:
      return c->sightRange;
    case kPower:
      return c->bodyPower;
    case kImpact:
      return c->bodyImpact;
    case kDefence:
      return c->defence;
    case kImpactResistance:
      return c->impactResistance;
    case kStopEase:
      return c->stopEase;
    case kScoreValue:
      return c->scoreValue;
    case kTime:
      return systemStatus(stage, runtime, kSystemTime).value_or(0);
    case kScrollX:
      return stage.settings.autoSpeed[0];
    case kScrollY:
      return stage.settings.autoSpeed[1];
    case kScore:
      return stage.score;
    case kLife:
      return runtime.lives() == kUnlimitedLives ? 0 : runtime.lives();
    default:
      return 0;
  }
}

// Stores into a property of `c` (null for a system value), clamped; the value it now has.
int32_t assignProperty(ScriptRuntime& runtime, Stage& stage, Chara& me, int property, Chara* c,
                       int32_t value) {
  const PropertyInfo& info = kProperties[property];
  int32_t lo = info.min, hi = info.max;
  if (property == kHp) hi = std::max(0, c->maxHp);
  if (property == kSp) hi = std::max(0, c->maxSp);
  const int32_t v = std::clamp(value, lo, std::max(lo, hi));
  switch (property) {
    case kV1:
    case kV2:
    case kV3:
    case kV4:
    case kV5:
    case kV6:
    case kV7:
    case kV8:
      c->variables[static_cast<size_t>(property - kV1 + 1)] = v;
      break;
    case kHp:
      c->hp = v;
      // Another character brought down: the world's death handling takes it up.
      if (c != &me && v < 1) stage.hpChangePending = 1;
      break;
    case kSp:
      c->sp = v;
      break;
    case kMaxHp:
      c->maxHp = v;
      c->hp = std::clamp(c->hp, 1, v);
      break;
    case kMaxSp:
      c->maxSp = v;
      c->sp = std::clamp(c->sp, 1, v);
      break;
    case kCharaId:
      c->id = v;
      break;
    case kZ:
      setCharaStatus(*c, kStatusZ, 0, v);
      break;
    case kMark:
      c->mark = v;
      break;
    case kSight:
      c->sightRange = v;
      break;
    case kPower:
      c->bodyPower = v;
      break;
    case kImpact:
      c->bodyImpact = v;
      break;
    case kDefence:
      c->defence = v;
      break;
    case kImpactResistance:
      c->impactResistance = v;
      break;
    case kStopEase:
      c->stopEase = v;
      break;
    case kScoreValue:
      c->scoreValue = v;
      break;
    case kTime:
      setSystemStatus(stage, runtime, kSystemTime, v);
      break;
    case kScrollX:
      setSystemStatus(stage, runtime, kSystemScrollX, v);
      break;
    case kScrollY:
      setSystemStatus(stage, runtime, kSystemScrollY, v);
      break;
    case kScore:
      setSystemStatus(stage, runtime, kSystemScore, v);
      break;
    case kLife:
      setSystemStatus(stage, runtime, kSystemLives, v);
      return readProperty(runtime, stage, property, c);
    default:
      break;
  }
  return v;
}

namespace {

// What both evaluations of a line read and change: the objects, properties and variables it
// names, the arithmetic and the messages.
class Access {
 public:
  Access(const Program& p, const Env& env) : p_(p), env_(env) {}

 protected:
  bool fail(std::string_view message) {
    env_.runtime.codeError(env_.stage, p_, message);
    return false;
  }

  Chara* owner(int object) { return targetOf(env_.stage, env_.chara, object); }
  int32_t read(int property, Chara* c) { return readProperty(env_.runtime, env_.stage, property, c); }
  int32_t assign(int property, Chara* c, int32_t value) {
    return assignProperty(env_.runtime, env_.stage, env_.chara, property, c, value);
  }

  // An operation other than assignment on two values. False after a division by zero (reported).
  bool calculate(int op, int32_t l, int32_t r, int32_t& result) {
    // 32-bit arithmetic: wraps as the Windows player's did.
    const auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    switch (op) {
      case kMultiply:
        result = wrap(static_cast<int64_t>(l) * r);
        break;
      case kAdd:
        result = wrap(static_cast<int64_t>(l) + r);
        break;
      case kSubtract:
        result = wrap(static_cast<int64_t>(l) - r);
        break;
      case kDivide:
      case kRemainder:
        if (r == 0) return fail(diag::format(kDivisionByZero, p_.source.c_str()));
        result = op == kDivide ? wrap(static_cast<int64_t>(l) / r) : wrap(static_cast<int64_t>(l) % r);
        break;
      default:
        result = 0;
        break;
    }
    return true;
  }

  const Program& p_;
  const Env& env_;
};

// The general evaluation: every statement reduced from its taken words, or (unless `tokensOnly`)
// by its schedule.
class Evaluator : Access {
 public:
  Evaluator(const Program& p, const Env& env, bool tokensOnly)
      : Access(p, env), tokensOnly_(tokensOnly), slots_(static_cast<size_t>(p.slots)) {}

  bool expr(int32_t index, int32_t& out) {
    const Expr& e = p_.exprs[static_cast<size_t>(index)];
    for (const Step& step : e.steps) {
      switch (step.kind) {
        case Step::Group:
          if (!expr(step.a, slots_[static_cast<size_t>(step.slot)])) return false;
          break;
        case Step::Rand: {
          int32_t a = 0, b = 0;
          if (!expr(step.a, a) || !expr(step.b, b)) return false;
          slots_[static_cast<size_t>(step.slot)] = env_.stage.random.range(a, b);
          break;
        }
        case Step::Fail:
          return fail(step.message);
      }
    }
    return flat(e, out);
  }

 private:
  // Takes a word in. False stops the evaluation (silently when `silent` is set).
  bool take(const Word& w, SmallList<Token, 16>& tokens, bool& silent) {
    Token t;
    if (!readWord(w, t, silent)) return false;
    tokens.push_back(t);
    return true;
  }

  // The token a word gives, read now.
  bool readWord(const Word& w, Token& t, bool& silent) {
    t = Token::number(0);
    switch (w.kind) {
      case Word::Number:
        t.value = w.value;
        break;
      case Word::Slot:
        t.value = slots_[static_cast<size_t>(w.value)];
        break;
      case Word::Operator:
        t.kind = Token::Operator;
        t.value = w.value;
        break;
      case Word::Variable: {
        auto& list = w.set == 0 ? env_.runtime.commonVariables() : env_.stage.variables;
        t.kind = Token::Target;
        t.variable = &diag::at(list, w.value);
        t.value = *t.variable;
        break;
      }
      case Word::Property: {
        t.kind = Token::Target;
        t.property = w.property;
        if (!kProperties[w.property].system) {
          t.owner = owner(w.object);
          if (!t.owner) {  // an empty target slot
            silent = true;
            return false;
          }
        }
        t.value = read(w.property, t.owner);
        break;
      }
      case Word::Template: {
        std::string text;
        for (const Piece& piece : p_.templates[static_cast<size_t>(w.value)])
          text += piece.slot >= 0 ? std::to_string(slots_[static_cast<size_t>(piece.slot)]) : piece.text;
        return readWord(classify(text), t, silent);
      }
      case Word::Error:
        return fail(w.message);
    }
    return true;
  }

  int32_t assign(Token& target, int32_t value) {
    if (target.property < 0) {
      *target.variable = value;
      return value;
    }
    return assign(target.property, target.owner, value);
  }

  using Access::assign;

  // One operation on the taken values; the left token becomes its result.
  bool operate(int op, Token& left, int32_t r, int32_t& result) {
    if (op == kAssign) {
      if (left.kind != Token::Target) return fail(kBadTarget);
      result = assign(left, r);
    } else if (!calculate(op, left.value, r, result)) {
      return false;
    }
    left = Token::number(result);
    return true;
  }

  // A scheduled statement: every operand taken in order, then the operations as scheduled.
  // The same reads, results and messages as reducing the taken words, without the tokens.
  bool scheduled(const Expr& e, int32_t& out) {
    std::array<int32_t, kScheduledOperands> values;
    std::array<int32_t*, kScheduledOperands> variables;  // Variable operands
    std::array<Chara*, kScheduledOperands> owners;       // Property operands
    const size_t n = e.operands.size();
    for (size_t i = 0; i < n; ++i) {
      const Operand& o = e.operands[i];
      switch (o.kind) {
        case Operand::Number:
          values[i] = o.value;
          break;
        case Operand::Slot:
          values[i] = slots_[static_cast<size_t>(o.value)];
          break;
        case Operand::MyVariable:
          values[i] = env_.chara.variables[static_cast<size_t>(o.value)];
          break;
        case Operand::Variable: {
          auto& list = o.set == 0 ? env_.runtime.commonVariables() : env_.stage.variables;
          variables[i] = &diag::at(list, o.value);
          values[i] = *variables[i];
          break;
        }
        case Operand::Property: {
          Chara* c = nullptr;
          if (!kProperties[o.property].system) {
            c = owner(o.object);
            if (!c) return false;  // an empty target slot: silently
          }
          owners[i] = c;
          values[i] = read(o.property, c);
          break;
        }
      }
    }
    int32_t last = values[0];
    for (const Operation& op : e.schedule) {
      const int32_t r = values[op.right];
      if (op.op != kAssign) {
        if (!calculate(op.op, values[op.left], r, last)) return false;
      } else {
        switch (op.target) {
          case Operand::MyVariable:
            last = std::clamp(r, kProperties[kV1].min, kProperties[kV1].max);
            env_.chara.variables[static_cast<size_t>(e.operands[op.left].value)] = last;
            break;
          case Operand::Variable:
            *variables[op.left] = r;
            last = r;
            break;
          case Operand::Property:
            last = assign(e.operands[op.left].property, owners[op.left], r);
            break;
          default:
            return fail(kBadTarget);
        }
      }
      values[op.left] = last;
    }
    out = last;
    return true;
  }

  bool flat(const Expr& e, int32_t& out) {
    if (e.scheduled && !tokensOnly_) return scheduled(e, out);
    SmallList<Token, 16> tokens;
    for (const Word& w : e.words) {
      bool silent = false;
      if (!take(w, tokens, silent)) return false;
    }
    bool operated = false;
    int32_t last = 0;
    for (int level = 0; level <= 2; ++level) {
      for (;;) {
        size_t i = 0;
        while (i < tokens.size() &&
               !(tokens[i].kind == Token::Operator && kOperatorLevels[tokens[i].value] == level))
          ++i;
        if (i == tokens.size()) break;
        const int op = tokens[i].value;
        if (i == 0 || i + 1 == tokens.size()) return fail(diag::format(kMissingOperand, kOperatorNames[op]));
        Token& left = tokens[i - 1];
        int32_t result = 0;
        if (!operate(op, left, tokens[i + 1].value, result)) return false;
        tokens.erase(i, 2);
        operated = true;
        last = result;
      }
    }
    out = operated ? last : (tokens.empty() ? 0 : tokens.front().value);
    return true;
  }

  bool tokensOnly_;
  SmallList<int32_t, 16> slots_;
};

}  // namespace

const PropertyInfo& propertyInfo(Property p) {
  return kProperties[static_cast<size_t>(std::clamp<int>(p, 0, kPropertyCount - 1))];
}

std::shared_ptr<const Program> compile(std::string_view text) {
  auto p = std::make_shared<Program>();
  p->source = std::string(text);
  if (text.size() > kMaxLength) {
    p->compileError = kTooLong;
    return p;
  }
  Compiler(*p).expr(text, 0);
  if (p->compileError.empty()) Straightener(*p).run();
  return p;
}

namespace {

// The general evaluation (out of the way of the straight code's).
[[gnu::noinline]] bool evaluate(const Program& program, const Env& env, int32_t* result, bool tokensOnly) {
  if (!program.compileError.empty()) {
    env.runtime.codeError(env.stage, program, program.compileError);
    return false;
  }
  int32_t value = 0;
  if (!Evaluator(program, env, tokensOnly).expr(0, value)) return false;
  if (result) *result = value;
  return true;
}

}  // namespace

bool run(const Program& program, const Env& env, int32_t* result) {
  if (!program.isStraight) return evaluate(program, env, result, false);
  int32_t value = 0;
  if (!runStraight(program, program.straight.data(), env.runtime, env.stage, env.chara, value)) return false;
  if (result) *result = value;
  return true;
}

bool runGeneral(const Program& program, const Env& env, int32_t* result) {
  return evaluate(program, env, result, true);
}

bool runsStraight(const Program& program) {
  return program.isStraight;
}

const Ins* straightCodeOf(const Program& program) {
  return program.isStraight ? program.straight.data() : nullptr;
}

bool assignsHpOrSp(const Program& program) {
  return program.assignsHpOrSp;
}

bool divisionByZero(ScriptRuntime& runtime, Stage& stage, const Program& program) {
  runtime.codeError(stage, program, diag::format(kDivisionByZero, program.source.c_str()));
  return false;
}

bool badTarget(ScriptRuntime& runtime, Stage& stage, const Program& program) {
  runtime.codeError(stage, program, kBadTarget);
  return false;
}

const std::string& sourceOf(const Program& program) {
  return program.source;
}

const std::string& compileErrorOf(const Program& program) {
  return program.compileError;
}

}  // namespace kestrova::script::code
