/*
 * Runs the script flows of characters and the command lists of items. Each script block is turned
 * once a stage into a Plan (loops written out, code lines compiled, conditions converted), and
 * addFlows builds a character's own flow and command states from it. Control then goes from
 * fireTrigger, which tests and starts flows, to runFlows, which steps the running ones through the
 * handler table. While a pass runs, `passes` is above 0 and changes to the flow list are queued
 * until finishPass, because the pass holds raw pointers into the lists. beginStage drops the plans
 * that flow states point into, so characters are set up after it.
 */
#include "script/script_runtime.h"

#include <algorithm>
#include <climits>

#include "diag/report_log.h"
#include "script/code.h"
#include "script/conditions.h"
#include "script/key_sequence.h"
#include "script/statuses.h"
#include "script/straight_code.h"

namespace kestrova::script {

using records::CommandEntry;
using records::ConditionEntry;
using records::FlowEntry;
using records::ScriptBlock;
using stage::Chara;
using stage::Stage;

namespace {

// A loop repeated beyond this many commands in one list stops growing there.
constexpr size_t kMaxExpandedCommands = 65536;

// Logged by runStageStartFlow when a command is not finished after its single step, which happens
// when its prepared duration is more than one step.
constexpr const char* kStageStartReport = "使用時間0なので、ここにくることはあり得ないはず！";

bool isLoop(const CommandEntry& c) {
  return charaTypeOf(c.set, c.type) == kCmdLoop;
}

// A message that opens without delay after another ("メッセージ" with parameters 6 and 15 both
// 0) keeps the flow's message chain.
bool chainsMessages(const ScriptBlock& block, const CommandEntry& c) {
  if (charaTypeOf(c.set, c.type) != kCmdMessage) return false;
  // A parameter list too short to hold 6 or 15 counts as having 0 there, so a message without
  // those parameters chains.
  const auto p = block.parametersOf(c);
  return (p.size() <= 6 || p[6] == 0) && (p.size() <= 15 || p[15] == 0);
}

}  // namespace

// What stepFlow needs of a command, gathered so that a step does not go back to the block's
// records. The pointers lead into the handler table, the plan's `quick` list and the compiled
// programs; they hold until beginStage clears the plans.
struct CommandInfo {
  const CommandHandler* handler = nullptr;     // the table's entry for its type, null for none
  const QuickCondition* conditions = nullptr;  // its own condition list, when enabled
  uint32_t conditionCount = 0;
  uint8_t guarded = 0;  // it has an enabled condition list
  uint8_t conditionMode = 0;
  const code::Program* program = nullptr;  // a code line's
  const code::Ins* straight = nullptr;     // its straight code, when it has one
  int16_t sound = 0, animation = 0;
  uint8_t parallel = 0;
  uint8_t chains = 0;  // a message that keeps the flow's message chain
  uint8_t arrange = 0;
  uint8_t soundOnScreen = 0;
  // Also set for a line without straight code, whatever it assigns: only straight lines are
  // examined closely enough to skip the HP and SP comparison.
  uint8_t lineHpSp = 0;   // its line may change a character's HP or SP
  // Set only when `handler` is not null, which lets stepFlow read handler->step without a check of
  // its own.
  uint8_t quietLine = 0;  // a sequential code line without sound or animation
};

// What the runtime works out once per block: the command lists with their loops expanded,
// the compiled code lines, and what the machine reads of each command.
struct ScriptRuntime::Plan {
  // Differs from -1, which is a finished answer ("no loops, use the commands as they are"); with
  // one value for both, flows without loops would be searched again for every character.
  static constexpr int32_t kUnplanned = -2;

  // Keeps the block alive as long as the plan: plans_ is keyed by the block's address, and flow
  // states hold a bare pointer to it.
  std::shared_ptr<const ScriptBlock> block;
  std::vector<CommandInfo> infos;     // by command
  std::vector<QuickCondition> quick;  // by condition of the block
  std::vector<int32_t> sequenceOf;    // per flow: index into sequences, -1 = its commands as they are
  std::vector<std::vector<uint32_t>> sequences;
  bool rootPlanned = false;
  int32_t rootSequence = -1;  // an item's list

  // The commands [first, first + count) with their loops expanded; -1 when there is none.
  int32_t expand(Stage& stage, ScriptRuntime& runtime, uint32_t first, uint32_t count) {
    // Loops are written out one marker at a time, from the left. With L(3,2) meaning "repeat the
    // next 2 commands 3 times", [L(3,2) A B C] becomes [A B A B A B C]. An outer loop copies the
    // inner markers along with its body, and later rounds expand each copy: [L(2,3) A L(3,1) B C]
    // becomes first [A L B A L B C], then [A B B B A B B B C].
    const auto commands = block->commands.subspan(first, count);
    if (std::none_of(commands.begin(), commands.end(), isLoop)) return -1;
    std::vector<uint32_t> list(count);
    for (uint32_t i = 0; i < count; ++i) list[i] = first + i;
    for (;;) {
      auto loop =
          std::find_if(list.begin(), list.end(), [&](uint32_t c) { return isLoop(block->commands[c]); });
      if (loop == list.end()) break;
      const auto at = static_cast<size_t>(loop - list.begin());
      const auto p = block->parametersOf(block->commands[*loop]);
      // A repeat of 0 or 1, or a missing one, only removes the marker: the body still runs once.
      const int64_t repeat = p.size() > 0 ? p[0] : 0;
      int64_t span = p.size() > 1 ? p[1] : 0;
      // A span reaching past the end of the list is cut to the commands that are left; a negative
      // one makes no copies.
      span = std::min<int64_t>(span, static_cast<int64_t>(list.size() - at - 1));
      if (span > 0 && repeat > 1) {
        int64_t copies = repeat - 1;
        const int64_t room = static_cast<int64_t>(kMaxExpandedCommands) - static_cast<int64_t>(list.size());
        // Whole bodies are dropped, not parts of one. A marker and 10 commands (11 entries)
        // repeated 10000 times would need 99990 more entries with room for 65525, so 6552 copies
        // are made and the list ends at 65530 once its marker is gone. If the list is already over
        // the limit, `room` is negative and no copy is made.
        if (copies * span > room) {
          copies = std::max<int64_t>(0, room / span);
          runtime.logOnce(
              stage, "loop-limit",
              diag::format("A loop repeats more than %zu commands: it stops there", kMaxExpandedCommands));
        }
        // Copied out first, because inserting into `list` may move its storage and a vector cannot
        // insert a range of itself.
        const std::vector<uint32_t> body(
            list.begin() + static_cast<ptrdiff_t>(at + 1),
            list.begin() + static_cast<ptrdiff_t>(at + 1 + static_cast<size_t>(span)));
        std::vector<uint32_t> repeated;
        repeated.reserve(body.size() * static_cast<size_t>(copies));
        for (int64_t k = 0; k < copies; ++k) repeated.insert(repeated.end(), body.begin(), body.end());
        list.insert(list.begin() + static_cast<ptrdiff_t>(at + 1 + static_cast<size_t>(span)),
                    repeated.begin(), repeated.end());
      }
      // The copies went in behind the marker, so `at` still names it, while the iterator `loop`
      // may no longer be valid. Erasing it in every round is what brings the search to an end.
      list.erase(list.begin() + static_cast<ptrdiff_t>(at));
    }
    sequences.push_back(std::move(list));
    return static_cast<int32_t>(sequences.size() - 1);
  }

  std::span<const uint32_t> sequence(int32_t index) const { return sequences[static_cast<size_t>(index)]; }
};

// ---------------------------------------------------------------------------------------------
// Hooks, table, context

void ScriptHooks::playSound(Stage& stage, Chara&, int entry) {
  // A command's sound n is the stage's sound 16 + n: 3 plays 19. The callers here skip 0, which
  // stands for no sound.
  stage.playSound(16 + entry);
}

// Called again in each step the command runs, so the number is written anew every time. This
// default ignores the last parameter, the serial of the flow that asks.
void ScriptHooks::runAnimation(Stage&, Chara& chara, int animation, int) {
  chara.animation = animation;
  chara.animationMarked = 1;
}

void ScriptHooks::codeError(Stage&, std::string_view message) {
  diag::reportCopyShow(message);
}

void ScriptHooks::log(Stage& stage, std::string_view text) {
  stage.log(text);
}

// Types outside 1 to kCharaTypes - 1 are ignored; 0 is what charaTypeOf gives for a type it has no
// match for.
void CommandTable::set(int charaType, CommandHandler handler) {
  if (charaType > 0 && charaType < kCharaTypes) chara_[static_cast<size_t>(charaType)] = handler;
}

// The item flow change has a slot of its own and is looked for before the shared types. The entry
// returned may hold no routine yet: plans keep this pointer and ask built() at each step, while
// find() gives null for such an entry.
const CommandHandler* CommandTable::entry(int set, int type) const {
  if (set == 1 && type == kItemFlowChange) return &itemFlowChange_;
  if (const int t = charaTypeOf(set, type)) return &chara_[static_cast<size_t>(t)];
  return nullptr;
}

const CommandHandler* CommandTable::find(int set, int type) const {
  const CommandHandler* h = entry(set, type);
  return h && h->built() ? h : nullptr;
}

CommandTable standardCommands() {
  CommandTable table;
  registerMachineCommands(table);
  registerMoveCommands(table);
  registerActionCommands(table);
  registerMessageCommands(table);
  return table;
}

// A command changed by arrangements has its own copy of its values, and `state.copy` is the index
// of it; the block is shared and stays as it was loaded. A handler that read the block directly
// would miss the arranged values.
std::span<const int32_t> CommandContext::parameters() const {
  if (state.copy >= 0) return flows.copies[static_cast<size_t>(state.copy)].parameters;
  return block.parametersOf(command);
}

const records::MoveSettings* CommandContext::move() const {
  if (state.copy >= 0) {
    const auto& copy = flows.copies[static_cast<size_t>(state.copy)];
    // The pointer leads into flows.copies, so it should not be kept across code that adds or
    // removes copies.
    if (copy.move) return &*copy.move;
  }
  return block.moveOf(command);
}

const records::ShotSettings* CommandContext::shot() const {
  if (state.copy >= 0) {
    const auto& copy = flows.copies[static_cast<size_t>(state.copy)];
    if (copy.shot) return &*copy.shot;
  }
  return block.shotOf(command);
}

// For handlers that choose the moment of their sound. The runtime itself plays it at the start
// when `soundAtStart` is set, so a handler with that flag calling this as well would sound twice.
void CommandContext::playSound() const {
  if (command.sound == 0) return;
  if (command.soundOnScreen && !chara.onScreen) return;
  script.hooks().playSound(stage, chara, command.sound);
}

// ---------------------------------------------------------------------------------------------
// Set-up

ScriptRuntime::ScriptRuntime(ScriptHooks* hooks, CommandTable table)
    : table_(std::move(table)),
      hooks_(hooks ? hooks : &defaultHooks_),
      ownCommon_(1001, 0),
      common_(&ownCommon_),
      lives_(&ownLives_),
      memory_(std::make_shared<ScriptMemory>()) {}

ScriptRuntime::~ScriptRuntime() = default;

// The list stays the caller's and must outlive its use here. Null goes back to the runtime's own
// 1001 entries, which keep the values they had.
void ScriptRuntime::setCommonVariables(std::vector<int32_t>* variables) {
  common_ = variables ? variables : &ownCommon_;
}

void ScriptRuntime::setLives(int32_t* lives) {
  lives_ = lives ? lives : &ownLives_;
}

// Flow states made before this call point into plans that are gone afterwards, so they must not be
// stepped again: each character needs setUpCharacter anew. Clearing `logged_` lets every report
// appear once more in the new stage.
void ScriptRuntime::beginStage(Stage& stage) {
  plans_.clear();
  programs_.clear();
  appearance_.clear();
  logged_.clear();
  // At least 1, since every command duration is multiplied by it and 0 would cut them all to a
  // single step.
  subSteps_ = std::max(1, stage.settings.subSteps);
  // The counter a code line is left with after acting in its first step. stepFlow writes it
  // directly for a fresh line instead of calling oncePerFrame: with one sub-step it stays 0, with
  // more the first is already used up.
  firstCounter_ = subSteps_ > 1 ? 1 : 0;
  // The last stage's states keep their memory until they are gone.
  memory_ = std::make_shared<ScriptMemory>();
}

// Gives the block's plan, made on first use. Plans are held by pointer, so the reference stays
// good while others are added, and characters that share a block share its plan.
ScriptRuntime::Plan& ScriptRuntime::planOf(const std::shared_ptr<const ScriptBlock>& block) {
  auto [it, added] = plans_.try_emplace(block.get());
  if (!added) return *it->second;
  it->second = std::make_unique<Plan>();
  Plan& plan = *it->second;
  plan.block = block;
  plan.sequenceOf.assign(block->flows.size(), Plan::kUnplanned);
  plan.infos.resize(block->commands.size());
  // The list is filled completely before any command or flow takes a pointer into it, and must not
  // grow later: a reallocation would leave those pointers hanging.
  plan.quick.reserve(block->conditions.size());
  for (const ConditionEntry& c : block->conditions) plan.quick.push_back(quickCondition(c));
  for (uint32_t c = 0; c < block->commands.size(); ++c) {
    const CommandEntry& e = block->commands[c];
    const int type = charaTypeOf(e.set, e.type);
    CommandInfo& info = plan.infos[c];
    // Taken even when it has no routine, so that built() is asked when the command runs and not
    // once for the whole stage.
    info.handler = table_.entry(e.set, e.type);
    // A list that is present but disabled leaves `guarded` at 0, and the command runs without any
    // check.
    if (const auto* list = block->conditionListOf(e); list && list->enabled) {
      info.guarded = 1;
      info.conditions = plan.quick.data() + list->firstCondition;
      info.conditionCount = list->conditionCount;
      info.conditionMode = list->mode;
    }
    info.sound = e.sound;
    info.animation = e.animation;
    info.parallel = e.parallel == 1;
    info.chains = chainsMessages(*block, e);
    info.arrange = type == kCmdArrange;
    info.soundOnScreen = e.soundOnScreen != 0;
    if (type != kCmdRunCode) continue;
    // Copies of a character repeat its lines: each text is compiled once a stage.
    auto& program = programs_[std::string(block->textOf(e))];
    if (!program) program = code::compile(block->textOf(e));
    info.program = program.get();
    info.straight = code::straightCodeOf(*program);
    info.lineHpSp = !info.straight || code::assignsHpOrSp(*program);
    // Says nothing about which routine is installed: stepFlow also compares handler->step with
    // runCodeLine, so that another routine set for this type still goes the general way.
    info.quietLine = info.handler && !info.parallel && !info.sound && !info.animation;
  }
  return plan;
}

// Replaces whatever script state the character had. The home position is the middle of the body:
// edges 10 and 41 give (10 + 41 + 1) / 2 = 26. A character without flows gets an empty CharaFlows
// too, so flows can still be added to it later.
void ScriptRuntime::setUpCharacter(Stage& stage, Chara& chara) {
  auto flows = std::make_unique<CharaFlows>(memory_);
  flows->homeX = (chara.body.left + chara.body.right + 1) / 2;
  flows->homeY = (chara.body.top + chara.body.bottom + 1) / 2;
  chara.script.reset(std::move(flows));
  if (!chara.definition || chara.definition->flows.empty()) return;
  const auto& block = chara.definition->flows.shared();
  addFlows(stage, chara, block, 0, block->rootCount, 0);
}

// Adds the block's flows [first, first + count) at `position` in the character's list. The new
// command states go to the end of `commands` wherever the flows themselves go; each flow finds its
// own through `firstState`, an index, which survives the list being moved.
void ScriptRuntime::addFlows(Stage& stage, Chara& chara, const std::shared_ptr<const ScriptBlock>& block,
                             uint32_t first, uint32_t count, size_t position) {
  CharaFlows* cf = flowsOf(chara);
  if (!cf || !block || count == 0) return;
  if (cf->passes > 0) {
    // The character's flows are being stepped: the new ones join when the pass ends.
    cf->deferred.push_back({FlowChange::kInsert, 0, block, first, count, position});
    cf->pending = 1;
    return;
  }
  Plan& plan = planOf(block);
  if (std::find(cf->blocks.begin(), cf->blocks.end(), block) == cf->blocks.end()) cf->blocks.push_back(block);
  // Added up in size_t so that a large first + count cannot wrap around. When `first` lies past
  // the last flow, `end` is smaller than `first`; the loops then do nothing, and the reserve below
  // has to guard its subtraction.
  const uint32_t end = static_cast<uint32_t>(std::min<size_t>(size_t{first} + count, block->flows.size()));
  // The lists grow once, to their new size.
  size_t states = 0;
  for (uint32_t f = first; f < end; ++f) {
    const FlowEntry& e = block->flows[f];
    // Done once per flow of the block; later characters with the same block reuse the expanded
    // list.
    if (plan.sequenceOf[f] == Plan::kUnplanned)
      plan.sequenceOf[f] = plan.expand(stage, *this, e.firstCommand, e.commandCount);
    states += plan.sequenceOf[f] < 0 ? e.commandCount : plan.sequence(plan.sequenceOf[f]).size();
  }
  cf->commands.reserve(cf->commands.size() + states);
  // `work` runs parallel to `commands`: entry i of one belongs to entry i of the other, and
  // startCommand relies on it. The loop below pushes exactly as many states as were counted here.
  cf->work.resize(cf->commands.size() + states);
  cf->flows.reserve(cf->flows.size() + (end > first ? end - first : 0));
  std::vector<FlowState> added;
  added.reserve(count);
  for (uint32_t f = first; f < end; ++f) {
    FlowState fs;
    fs.block = block.get();
    fs.infos = plan.infos.data();
    fs.conditions = plan.quick.data() + block->flows[f].firstCondition;
    fs.flow = f;
    // A number that stays with the flow while its index shifts as others come and go; animations
    // are started under it.
    fs.serial = cf->nextSerial++;
    const FlowEntry& e = block->flows[f];
    fs.trigger = e.trigger;
    fs.group = e.group;
    const int32_t seq = plan.sequenceOf[f];
    fs.firstState = static_cast<uint32_t>(cf->commands.size());
    if (seq < 0) {
      fs.stateCount = e.commandCount;
      for (uint32_t c = 0; c < e.commandCount; ++c) cf->commands.push_back({.command = e.firstCommand + c});
    } else {
      const auto list = plan.sequence(seq);
      fs.stateCount = static_cast<uint32_t>(list.size());
      for (uint32_t c : list) cf->commands.push_back({.command = c});
    }
    added.push_back(std::move(fs));
  }
  // A position past the end means the end. A queued insertion may meet a list that has become
  // shorter since it was asked for.
  position = std::min(position, cf->flows.size());
  cf->flows.insert(cf->flows.begin() + static_cast<ptrdiff_t>(position), added.begin(), added.end());
  updateTriggers(*cf);
  cf->considered = 0;  // the new flows are not considered yet
  // Commands are prepared once, here, when their flows are in place. Starting a command later only
  // copies state.duration into state.remaining.
  for (size_t i = position; i < position + added.size(); ++i) {
    const FlowState& fs = cf->flows[i];
    for (uint32_t s = 0; s < fs.stateCount; ++s) {
      CharaFlows* now = flowsOf(chara);
      FlowState& flow = now->flows[i];
      prepareCommand(stage, chara, *now, &flow, now->commands[flow.firstState + s], *flow.block);
    }
  }
}

// Works out how many steps a command lasts, then lets its handler prepare. With duration 10, 2
// more per clone, clone value 3 and 4 sub-steps it is (2 * 3 + 10) * 4 * 6 = 384 steps. `extra` is
// the work area of an item command, whose state is not an element of flows.commands and so has no
// entry in flows.work.
void ScriptRuntime::prepareCommand(Stage& stage, Chara& chara, CharaFlows& flows, FlowState* flow,
                                   CommandState& state, const ScriptBlock& block, CommandWork* extra) {
  const CommandEntry& e = block.commands[state.command];
  int64_t base = e.duration;
  const int type = charaTypeOf(e.set, e.type);
  if (type == kCmdJump) {
    // A jump lasts until the apex of its height (parameter 2, half-blocks).
    const auto p = block.parametersOf(e);
    base = stage.jumpDuration(p.size() > 2 ? p[2] : 0, chara.isHero());
  }
  const int64_t steps = (static_cast<int64_t>(e.durationPerClone) * chara.cloneValue + base) * subSteps_ * 6;
  // A result of 0 or below still gives the command one step, because runCommandStep tests the
  // remaining time after acting.
  state.duration = static_cast<int32_t>(std::clamp<int64_t>(steps, INT32_MIN, INT32_MAX));
  if (const CommandHandler* h = table_.find(e.set, e.type); h && h->prepare) {
    CommandContext ctx{*this, stage, chara, flows, flow, state, block, e, extra};
    h->prepare(ctx);
  }
}

// ---------------------------------------------------------------------------------------------
// Stepping

namespace {

// Tells the hooks the difference, new minus old: HP going from 30 to 25 reports -5. The HP hook
// runs first, so a change it makes to SP is included in the SP difference.
void lineChangedHpOrSp(ScriptRuntime& script, Stage& stage, Chara& chara, int hp, int sp) {
  if (chara.hp != hp) script.hooks().hpChanged(stage, chara, chara.hp - hp);
  if (chara.sp != sp) script.hooks().spChanged(stage, chara, chara.sp - sp);
}

}  // namespace

// Runs a code line from its context alone, finding the program through lineOf, where a flow's own
// steps have it at hand in CommandInfo. HP and SP are compared for every line here. A run that
// returns false leaves without telling the hooks.
void runLine(CommandContext& ctx) {
  if (!oncePerFrame(ctx.state, ctx.script.subSteps())) return;
  const code::Program* program = ctx.script.lineOf(ctx.block, ctx.state.command);
  if (!program) return;
  Chara& chara = ctx.chara;
  const int hp = chara.hp, sp = chara.sp;
  if (!code::run(*program, {ctx.script, ctx.stage, chara})) return;
  lineChangedHpOrSp(ctx.script, ctx.stage, chara, hp, sp);
}

namespace {

// A flow's code line acting: straight code runs here, inline; the line's reactions to a change
// of its character's HP or SP are looked for only when it can make one.
[[gnu::always_inline]] inline void actLine(ScriptRuntime& script, Stage& stage, Chara& chara,
                                           const CommandInfo& info) {
  // (SP lies apart from what a sub-step reads: it is not read for a line that cannot change it.)
  const bool watch = info.lineHpSp;
  const int hp = watch ? chara.hp : 0, sp = watch ? chara.sp : 0;
  int32_t value = 0;
  // Both ways return false when the line did not run through, and the hooks then hear nothing of
  // HP or SP.
  if (!(info.straight ? code::runStraight(*info.program, info.straight, script, stage, chara, value)
                      : code::run(*info.program, {script, stage, chara})))
    return;
  if (watch) lineChangedHpOrSp(script, stage, chara, hp, sp);
}

// A step of a flow's code line: it acts in the first step of each frame it runs.
[[gnu::always_inline]] inline void stepLine(ScriptRuntime& script, Stage& stage, Chara& chara,
                                            CommandState& state, const CommandInfo& info) {
  // Asked before looking for a program, so the counter moves on in the same way for a line that
  // has none.
  if (!oncePerFrame(state, script.subSteps())) return;
  if (info.program) actLine(script, stage, chara, info);
}

}  // namespace

namespace {

// Moves the flow's first command not done past the done ones up to its position.
void passDone(FlowState& f, const CommandState* states, uint32_t count) {
  // With pc 3 and commands 0, 1 and 3 done, `open` stops at 2. When 2 is done as well, the next
  // call takes it to 4, past the command that had finished early.
  uint32_t open = f.open;
  const auto pc = static_cast<uint32_t>(f.pc);
  // Commands past `pc` have not run since the flow started: none of them is done.
  while (open < count && open <= pc && states[open].done) ++open;
  f.open = open;
}

}  // namespace

[[gnu::always_inline]] inline void ScriptRuntime::startCommand(Stage& stage, Chara& chara, CharaFlows& flows,
                                                               FlowState& flow, CommandState& state,
                                                               const CommandInfo& info) {
  // Resets the state for a new run. The work values are cleared only if the last run touched them,
  // which spares most starts a write to a second list. `state` must be an element of
  // flows.commands, since its distance from the front is the index into `work`.
  state.remaining = state.duration;
  if (state.workTouched) {
    flows.work[static_cast<size_t>(&state - flows.commands.data())].values = {};
    state.workTouched = 0;
  }
  state.counter = 0;
  state.started = 1;
  if ((flow.arranging && !info.arrange) || info.sound)
    startCommandAside(stage, chara, flows, flow, state, info);
}

// What few commands do when they start: take the arrangements waiting for them, play a sound.
[[gnu::noinline]] void ScriptRuntime::startCommandAside(Stage& stage, Chara& chara, CharaFlows& flows,
                                                        FlowState& flow, CommandState& state,
                                                        const CommandInfo& info) {
  // The first command that is not itself an arrangement takes everything collected so far, in the
  // order it was given. The list is emptied even if nothing in it fitted this command, so no
  // arrangement reaches a later one.
  if (flow.arranging && !info.arrange) {
    applyArrangements(stage, chara, flows, state, *flow.block, flow.arrangements);
    flow.clearArrangements();
  }
  // The command's own conditions are not asked here: the sound plays even when they then keep the
  // step from acting. Item commands differ, as runItemCommands checks them first.
  if (info.sound && info.handler && info.handler->built() && info.handler->soundAtStart &&
      (!info.soundOnScreen || chara.onScreen))
    hooks_->playSound(stage, chara, info.sound);
}

// One step of a command; true when its time is up. Conditions are tested at every step, and a step
// they refuse still uses up time, as does a command without a routine. With 24 steps remaining at
// the start, the 24th call returns true; with 0, the first does.
[[gnu::always_inline]] inline bool ScriptRuntime::runCommandStep(Stage& stage, Chara& chara,
                                                                 CharaFlows& flows, FlowState& flow,
                                                                 CommandState& state,
                                                                 const CommandInfo& info) {
  const ScriptBlock& block = *flow.block;
  if (info.handler && info.handler->built()) {
    if (!info.guarded || checkQuickConditions(info.conditions, info.conditionCount, info.conditionMode, stage,
                                              *this, chara, stage.variables, *common_)) {
      if (info.handler->step == runCodeLine) {
        stepLine(*this, stage, chara, state, info);
      } else {
        CommandContext ctx{*this, stage, chara, flows, &flow, state, block, block.commands[state.command]};
        info.handler->step(ctx);
      }
    }
  } else {
    notBuilt(stage, block.commands[state.command]);
  }
  // Changes to this character's flow lists wait for the end of its pass, so `state` still
  // stands.
  if (info.animation) hooks_->runAnimation(stage, chara, info.animation, flow.serial);
  // Read after the handler has run, so a handler can end its command by leaving 1 or less here, or
  // hold it by writing a larger value.
  const int32_t r = state.remaining;
  state.remaining = r - 1;
  return r <= 1;
}

// Steps the flow's commands from `open` to `pc`; true when the flow has ended. A parallel command
// moves `pc` on in the step it starts, so the next command joins in that same step; a sequential
// one holds `pc` until it finishes. With A (parallel, 12 steps), B (6) and C, steps 1 to 6 run A
// and B, and from step 7 on A and C.
[[gnu::always_inline]] inline bool ScriptRuntime::stepFlow(Stage& stage, Chara& chara, CharaFlows& cf,
                                                           FlowState& f) {
  // Cleared first, so that it tells only of this step. When a command sets it, the walk stops
  // there, since the place it was working from may no longer hold.
  f.changed = 0;
  CommandState* const states = cf.commands.data() + f.firstState;
  const uint32_t count = f.stateCount;
  const CommandInfo* const infos = f.infos;
  // Commands before `open` are done: they are not looked at again.
  for (uint32_t i = f.open; i < count && i <= static_cast<uint32_t>(f.pc); ++i) {
    CommandState& s = states[i];
    // A parallel command can finish before an earlier one; it then lies between `open` and `pc`
    // and is passed over.
    if (s.done) continue;
    const CommandInfo& info = infos[s.command];
    if (info.quietLine && info.handler->step == runCodeLine) {
      // The usual command, a line that holds the flow: what the general way below does for it,
      // without looking at what it has not.
      const bool fresh = !s.started;
      if (fresh) {
        startCommand(stage, chara, cf, f, s, info);
        // A code line is no message, so it breaks the message chain; the general way below does
        // this for every sequential command that does not chain.
        f.messageChain = 0;
      }
      // While the conditions fail the counter is left alone, as in the general way. A line first
      // let through in its third step therefore acts in that step.
      if (!info.guarded || checkQuickConditions(info.conditions, info.conditionCount, info.conditionMode,
                                                stage, *this, chara, stage.variables, *common_)) {
        // The step a line starts in is the first of its frame: its counter goes on from 0.
        if (fresh) {
          s.counter = firstCounter_;
          actLine(*this, stage, chara, info);
        } else if (oncePerFrame(s, subSteps_)) {
          actLine(*this, stage, chara, info);
        }
      }
      const int32_t r = s.remaining;
      s.remaining = r - 1;
      // Leaving the loop through its condition, not by a return, lets the code behind it count
      // this step in f.steps.
      if (r > 1) {
        if (f.changed) return false;
        continue;
      }
      s.done = 1;
      // With `i` both the first open command and at `pc`, nothing behind it can be done, so `open`
      // moves one on without a search.
      if (i == f.open) {
        if (i == static_cast<uint32_t>(f.pc))
          f.open = i + 1;
        else
          passDone(f, states, count);
      }
      // The end of the last command ends the flow, even if earlier parallel ones still have time
      // left: with A (parallel, 60 steps) and B (6), the flow is over after 6 steps.
      if (i + 1 == count) return true;
      // The next command starts in the flow's next step, not in this one.
      f.pc = static_cast<int32_t>(i) + 1;
      return false;
    }
    if (!s.started) {
      startCommand(stage, chara, cf, f, s, info);
      if (!info.parallel && !info.chains) f.messageChain = 0;
    }
    const bool finished = runCommandStep(stage, chara, cf, f, s, info);
    if (finished) {
      s.done = 1;
      // A sequential command holds the flow at itself: nothing past it is done.
      if (i == f.open) {
        if (!info.parallel && i == static_cast<uint32_t>(f.pc))
          f.open = i + 1;
        else
          passDone(f, states, count);
      }
    }
    if (info.parallel) {
      if (finished && i + 1 == count) return true;
      // Only the step that starts the command finds `pc` at it. On the last command `pc` goes to
      // `count`, and the flow then waits for that command to finish. A `pc` that the handler has
      // moved elsewhere is left as it is.
      if (static_cast<int32_t>(i) == f.pc) ++f.pc;
    } else if (finished) {
      if (info.chains) f.messageChain = 1;
      if (i + 1 == count) return true;
      f.pc = static_cast<int32_t>(i) + 1;
      return false;
    }
    if (f.changed) return false;
  }
  // Catches a last command that was already done when the walk came to it and so was skipped
  // above.
  if (count > 0 && count - 1 <= static_cast<uint32_t>(f.pc) && states[count - 1].done) return true;
  // Steps in which a sequential command finished, or a change cut the walk short, return earlier
  // and are not counted.
  ++f.steps;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Triggers and flows

void ScriptRuntime::resetFrameFlags(Stage&, Chara& chara) {
  // Opens a new frame for the triggers. The marks of the single flows and the `considered` mask
  // have to be cleared together: a leftover bit in the mask would keep fireTrigger from ever
  // reaching the flows.
  CharaFlows* cf = flowsOf(chara);
  if (!cf) return;
  for (FlowState& f : cf->flows) f.considered = f.startedNow = 0;
  cf->considered = 0;
  if (cf->groupsStarted) {
    cf->groupStarted.reset();
    cf->groupsStarted = 0;
  }
}

void ScriptRuntime::fireTrigger(Stage& stage, Chara& chara, int trigger, Chara* source, int idFilter) {
  CharaFlows* cf = flowsOf(chara);
  // Triggers are bits of a 32-bit mask, so a number outside 0 to 31 cannot be looked up in it.
  if (!cf || trigger < 0 || trigger >= 32) return;
  // Each flow is considered once a frame: once all of this trigger's are, it has nothing to do.
  if (!((cf->triggers & ~cf->considered) >> trigger & 1)) return;
  triggerFlows(stage, chara, *cf, trigger, source, idFilter);
}

// Starts the flows of one trigger that may start now, in list order. A flow is marked considered
// before it is tested, so one refused for its ID, conditions or keys is not tried again until
// resetFrameFlags.
void ScriptRuntime::triggerFlows(Stage& stage, Chara& chara, CharaFlows& flows, int trigger, Chara* source,
                                 int idFilter) {
  CharaFlows* cf = &flows;
  bool started = false;
  for (size_t i = 0; i < cf->flows.size(); ++i) {
    FlowState& f = cf->flows[i];
    if (f.trigger != trigger || f.considered) continue;
    f.considered = 1;
    if (f.running || f.paused || f.halted || f.startedNow) continue;
    const int group = f.group;
    // A group lets one of its always-flows run at a time, and the earlier in the list is tried
    // first. `groupStarted` keeps the others out for the rest of the frame, even if the one that
    // started has already ended.
    if (trigger == stage::kTriggerAlways && group && (cf->groupActive[group] || cf->groupStarted[group]))
      continue;
    const FlowEntry& e = f.entry();
    // An `idFilter` of 0 or less lets flows of every ID through.
    if (idFilter > 0 && e.id != idFilter) continue;
    // The source object goes into the target slot for the conditions (and stays when they hold).
    int slot = -1, saved = -1;
    // Written before the conditions are checked, so that they can ask about the source, and put
    // back below if the flow does not start. Slots from 4 up are left alone.
    if (e.setTarget && source && e.targetSlot < 4) {
      slot = e.targetSlot;
      saved = chara.targets[static_cast<size_t>(slot)];
      chara.targets[static_cast<size_t>(slot)] = source->serial;
    }
    bool pass = true;
    // With `conditionLatch`, conditions that have held once are not checked again for this flow;
    // without it the `latched` mark is set but has no effect.
    if (e.conditionCount && !(e.conditionLatch && f.latched)) {
      pass = checkQuickConditions(f.conditions, e.conditionCount, e.conditionMode, stage, *this, chara,
                                  stage.variables, *common_);
      if (pass) f.latched = 1;
    }
    // Keys are looked at only after the conditions have passed. `keyMatched` remembers the last
    // answer, so without `keyRepeat` a match lasting three frames starts the flow in the first
    // only. While the flow runs it is not updated, so keys still held when the flow ends do not
    // start it again.
    if (pass && e.keyStepCount) {
      const bool matched =
          stage.inputDevice && matchKeySequence(*stage.inputDevice, *f.block, e, chara.direction == 0);
      const bool before = f.keyMatched;
      f.keyMatched = matched;
      pass = matched;
      if (matched && before && !e.keyRepeat) {
        // Still held: no new start, and the flow's group stays taken for this pass.
        pass = false;
        if (trigger == stage::kTriggerAlways && group) {
          // Marked as active and as ended at once: the group is taken now, and finishPass frees it
          // through the `pending` flag.
          cf->groupActive[group] = true;
          cf->groupEnded[group] = true;
          cf->groupsEnded = 1;
          cf->pending = 1;
        }
      }
    }
    if (!pass) {
      if (slot >= 0) chara.targets[static_cast<size_t>(slot)] = saved;
      continue;
    }
    startFlow(stage, chara, i);
    started = true;
    // Fetched again, since a stage-start flow has already run inside startFlow and may have
    // changed the list; the loop reads the list's size anew each time for the same reason.
    cf = flowsOf(chara);
  }
  // Only a stage-start flow runs when it starts, and can change the flow list (flows it adds):
  // then this is not known.
  if (!started || trigger != stage::kTriggerStageStart) cf->considered |= 1u << trigger;
}

// Puts the flow at its first command and marks it running; its commands are stepped by the next
// pass. A stage-start flow is the exception and runs to its end inside this call.
void ScriptRuntime::startFlow(Stage& stage, Chara& chara, size_t index) {
  CharaFlows* cf = flowsOf(chara);
  if (!cf || index >= cf->flows.size()) return;
  FlowState& f = cf->flows[index];
  f.running = 1;
  f.pc = 0;
  f.open = 0;
  f.steps = 0;
  if (f.unstartPending) {
    // The end of its last run left its commands to be marked not started: done here, with
    // the rest, in one walk over them.
    for (CommandState& s : cf->statesOf(f)) s.done = s.started = 0;
    f.unstartPending = 0;
  } else {
    for (CommandState& s : cf->statesOf(f)) s.done = 0;
  }
  f.startedNow = 1;
  if (f.trigger == stage::kTriggerAlways && f.group) {
    cf->groupActive[f.group] = true;
    cf->groupStarted[f.group] = true;
    cf->groupsStarted = 1;
  }
  if (f.trigger == stage::kTriggerStageStart) runStageStartFlow(stage, chara, *cf, index);
}

// Walks the whole list without regard to `pc`: sequential commands, and types below
// kCmdFlowOperation, are skipped and not waited for.
void ScriptRuntime::runStageStartFlow(Stage& stage, Chara& chara, CharaFlows& cf, size_t index) {
  // Before the stage starts the flow runs at once: its parallel action commands, one step
  // each. Changes to the flow list wait for the end of this pass, so the states stay put.
  ++cf.passes;
  FlowState& f = cf.flows[index];
  const uint32_t count = f.stateCount;
  f.changed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    CommandState& s = cf.commands[f.firstState + i];
    const CommandEntry& e = f.block->commands[s.command];
    if (charaTypeOf(e.set, e.type) < kCmdFlowOperation || e.parallel != 1) continue;
    const CommandInfo& info = f.infos[s.command];
    startCommand(stage, chara, cf, f, s, info);
    if (!runCommandStep(stage, chara, cf, f, s, info)) hooks_->log(stage, kStageStartReport);
    if (f.changed) break;
  }
  // The pass is closed before the flow ends, and the queued changes are applied only if no outer
  // pass of this character is open; otherwise they wait for that one.
  --cf.passes;
  endFlow(stage, chara, index);
  if (flowsOf(chara)->passes == 0) finishPass(stage, chara, *flowsOf(chara));
}

// The flow's group is only noted as ended here. finishPass frees it, so no other always-flow of
// the group can start before the pass is over.
void ScriptRuntime::endFlow(Stage&, Chara& chara, size_t index) {
  CharaFlows* cf = flowsOf(chara);
  if (!cf || index >= cf->flows.size()) return;
  FlowState& f = cf->flows[index];
  f.running = 0;
  f.clearArrangements();
  // Its commands are marked not started when it starts again: nothing reads that before.
  f.unstartPending = 1;
  if (const int group = f.group) {
    cf->groupEnded[static_cast<size_t>(group)] = true;
    cf->groupsEnded = 1;
    cf->pending = 1;
  }
}

// During a pass the flow is only marked, which keeps the indices and pointers of the pass right;
// otherwise it is removed at once. Marking it a second time does not raise the count of deletions.
void ScriptRuntime::deleteFlow(Stage& stage, Chara& chara, size_t index) {
  CharaFlows* cf = flowsOf(chara);
  if (!cf || index >= cf->flows.size()) return;
  if (!cf->flows[index].deletePending) ++cf->deletions;
  cf->pending = 1;
  cf->flows[index].deletePending = 1;
  if (cf->passes == 0) finishPass(stage, chara, *cf);
}

// Steps every running flow of the character once, in list order. With `kDying` only the death
// flows are stepped, the others staying as they are.
template <bool kDying>
[[gnu::always_inline]] inline void ScriptRuntime::runPass(Stage& stage, Chara& chara, CharaFlows& cf) {
  // Whatever the pass changes in this character's flow list waits for its end (deferred), so
  // its flow and command states stay where they are while it runs.
  ++cf.passes;
  FlowState* const flows = cf.flows.data();
  const size_t count = cf.flows.size();
  for (size_t i = 0; i < count; ++i) {
    FlowState& f = flows[i];
    if (!f.running) continue;
    const int trigger = f.trigger;
    // Comes before the tests for pausing and dying, so a flow without commands ends even then.
    if (f.stateCount == 0) {
      endFlow(stage, chara, i);
      continue;
    }
    if (f.paused || f.halted || (kDying && trigger != stage::kTriggerDeath)) continue;
    if (stepFlow(stage, chara, cf, f)) endFlow(stage, chara, i);
    // What stops the character's pass stops its later flows (the last has none).
    if (i + 1 < count && (chara.removed || chara.deleteRequest ||
                          (!kDying && trigger != stage::kTriggerDeath && chara.hp <= 0)))
      break;
  }
  --cf.passes;
  if (cf.passes == 0 && cf.pending) finishPass(stage, chara, cf);
}

// A dying character's pass (its death flows), out of the way of the usual one.
[[gnu::noinline]] void ScriptRuntime::runDyingPass(Stage& stage, Chara& chara, CharaFlows& cf) {
  runPass<true>(stage, chara, cf);
}

void ScriptRuntime::runFlows(Stage& stage, Chara& chara, bool dying) {
  CharaFlows* cf = flowsOf(chara);
  if (!cf) return;
  if (dying)
    runDyingPass(stage, chara, *cf);
  else
    runPass<false>(stage, chara, *cf);
}

// Applies what the pass left waiting, in a fixed order: deletions, then groups that ended, then
// queued changes. Queued positions therefore refer to the list without its deleted flows. It must
// run only with no pass open, as it moves flows and states.
void ScriptRuntime::finishPass(Stage& stage, Chara& chara, CharaFlows& cf) {
  cf.pending = 0;
  if (cf.deletions) {
    // From the back, so that a removal does not shift the flows still to be looked at.
    for (size_t i = cf.flows.size(); i-- > 0;)
      if (cf.flows[i].deletePending) removeFlow(cf, i);
    cf.deletions = 0;
    updateTriggers(cf);
  }
  if (cf.groupsEnded) {
    cf.groupActive &= ~cf.groupEnded;
    cf.groupEnded.reset();
    cf.groupsEnded = 0;
  }
  if (!cf.deferred.empty()) {
    // Taken out of `deferred` before any is applied, so a change that comes in meanwhile cannot
    // disturb this loop.
    std::vector<FlowChange> changes = std::move(cf.deferred);
    cf.deferred.clear();
    for (const FlowChange& c : changes) applyFlowChange(stage, chara, c);
  }
}

// Has to follow every change of the flow list: fireTrigger returns early for a trigger without a
// bit here, and new flows would not start.
void ScriptRuntime::updateTriggers(CharaFlows& cf) {
  cf.triggers = 0;
  for (const FlowState& f : cf.flows)
    if (f.trigger < 32) cf.triggers |= 1u << f.trigger;
}

// Leaves the flow's command states behind as garbage, so the other flows' `firstState` stays
// right. They are squeezed out once they number more than 64 and fill over half the list: 66 of
// 120 are, 66 of 200 are not. The caller has to call updateTriggers.
void ScriptRuntime::removeFlow(CharaFlows& cf, size_t index) {
  cf.stateGarbage += static_cast<int32_t>(cf.flows[index].stateCount);
  cf.flows.erase(cf.flows.begin() + static_cast<ptrdiff_t>(index));
  if (cf.stateGarbage > 64 && static_cast<size_t>(cf.stateGarbage) * 2 > cf.commands.size())
    compactStates(cf);
}

// Copies the live states and their work entries side by side, in flow order, and points each flow
// at its new place. Earlier pointers and indices to command states are void afterwards. Using the
// same allocators lets the final moves take over the buffers without copying.
void ScriptRuntime::compactStates(CharaFlows& cf) {
  std::pmr::vector<CommandState> states(cf.commands.get_allocator());
  std::pmr::vector<CommandWork> work(cf.work.get_allocator());
  states.reserve(cf.commands.size() - static_cast<size_t>(cf.stateGarbage));
  work.reserve(states.capacity());
  for (FlowState& f : cf.flows) {
    const uint32_t first = static_cast<uint32_t>(states.size());
    states.insert(states.end(), cf.commands.begin() + f.firstState,
                  cf.commands.begin() + f.firstState + f.stateCount);
    work.insert(work.end(), cf.work.begin() + f.firstState, cf.work.begin() + f.firstState + f.stateCount);
    f.firstState = first;
  }
  cf.commands = std::move(states);
  cf.work = std::move(work);
  cf.stateGarbage = 0;
}

// Changes the hero's flows on behalf of any script. Running item commands count as a pass too, so
// a change they ask for is made after the last of them. Without a hero the request is dropped.
void ScriptRuntime::changeHeroFlows(Stage& stage, FlowChange change) {
  if (!stage.hasHero()) return;
  Chara& hero = stage.hero();
  CharaFlows* cf = flowsOf(hero);
  if (!cf) return;
  if (cf->passes > 0) {
    cf->deferred.push_back(std::move(change));
    cf->pending = 1;
  } else {
    applyFlowChange(stage, hero, change);
  }
}

// Beside adding and inserting, mode 1 replaces the flows that carry an ID and mode 2 deletes them.
// The callers make sure that no pass is open.
void ScriptRuntime::applyFlowChange(Stage& stage, Chara& chara, const FlowChange& change) {
  Chara& hero = chara;
  CharaFlows* cf = flowsOf(hero);
  if (!cf) return;
  if (change.mode == FlowChange::kAdd || change.mode == FlowChange::kInsert) {
    const size_t at = change.mode == FlowChange::kAdd ? cf->flows.size() : change.position;
    addFlows(stage, hero, change.block, change.firstFlow, change.flowCount, at);
    return;
  }
  if (change.mode != 1 && change.mode != 2) return;
  // Flows without an ID are never addressed by one.
  if (change.id == 0) return;
  size_t place = SIZE_MAX;
  // Going backwards, `place` ends at the lowest index found. For IDs [5, 7, 5, 9] and ID 5,
  // indices 2 and then 0 are removed, and a replacement goes in at 0, before 7 and 9. If no flow
  // matches, nothing is added.
  for (size_t i = cf->flows.size(); i-- > 0;) {
    if (cf->flows[i].entry().id != change.id) continue;
    place = i;
    removeFlow(*cf, i);
  }
  // Needed even before a replacement, since addFlows returns without updating the triggers when
  // there is nothing to add.
  updateTriggers(*cf);
  if (change.mode == 1 && place != SIZE_MAX)
    addFlows(stage, hero, change.block, change.firstFlow, change.flowCount, place);
}

// ---------------------------------------------------------------------------------------------
// Commands that have no routine, arrangements

void ScriptRuntime::notBuilt(Stage& stage, const CommandEntry& e) {
  const char* name = e.set == 1 ? itemTypeName(e.type) : charaTypeName(e.type);
  const char* set = e.set == 1 ? " (item)" : "";
  // A type the editor does not have comes from a newer editor or a damaged file.
  const std::string text =
      *name ? diag::format("Command type %d \"%s\"%s is not built yet: it does nothing", e.type, name, set)
            : diag::format("Command type %d%s is unknown: it does nothing", e.type, set);
  logOnce(stage, diag::format("type %d/%d", e.set, e.type), text);
}

// Applies arrangements, in order, to a private copy of the command's values. The copy stays with a
// flow's command, so later runs build on it: adding 5 to a value of 10 gives 15 in the first run
// and 20 in the next, within the bounds. state.duration is not worked out again.
void ScriptRuntime::applyArrangements(Stage& stage, Chara& chara, CharaFlows& flows, CommandState& state,
                                      const ScriptBlock& block, std::vector<Arrangement>& arrangements) {
  const CommandEntry& e = block.commands[state.command];
  const int type = charaTypeOf(e.set, e.type);
  const auto numeric = numericParameters(type);
  for (const Arrangement& a : arrangements) {
    if (a.type != type || a.parameter < 0 || static_cast<size_t>(a.parameter) >= numeric.size()) continue;
    const NumericParameter& p = numeric[static_cast<size_t>(a.parameter)];
    // The operand; a variable that does not exist leaves the parameter as it is.
    int64_t d = a.operand;
    // Source 0 reads a common variable, 1 a stage variable and 2 one of the character's own; with
    // any other source the operand is the number itself.
    if (a.source >= 0 && a.source <= 2) {
      if (a.source == 2) {
        if (a.operand < 0 || a.operand >= kCharaVariables) continue;
        d = chara.variables[static_cast<size_t>(a.operand)];
      } else {
        const auto& list = a.source == 0 ? commonVariables() : stage.variables;
        if (a.operand < 0 || static_cast<size_t>(a.operand) >= list.size()) continue;
        d = list[static_cast<size_t>(a.operand)];
      }
    }
    // The copy has move or shot settings only if the command has them, and the code below reads
    // them without a check.
    if ((p.storage == Storage::Move && e.move < 0) ||
        ((p.storage == Storage::Shot || p.storage == Storage::FormationValue ||
          p.storage == Storage::MoveTypeValue) &&
         e.shot < 0))
      continue;
    if (p.storage == Storage::Parameter && static_cast<uint32_t>(p.member) >= e.parameterCount) continue;
    // Made only when a first arrangement really applies, and used again by those that follow.
    if (state.copy < 0) {
      CommandCopy copy;
      const auto params = block.parametersOf(e);
      copy.parameters.assign(params.begin(), params.end());
      if (const auto* m = block.moveOf(e)) copy.move = *m;
      if (const auto* s = block.shotOf(e)) copy.shot = *s;
      flows.copies.push_back(std::move(copy));
      state.copy = static_cast<int32_t>(flows.copies.size() - 1);
    }
    CommandCopy& copy = flows.copies[static_cast<size_t>(state.copy)];
    Bounds bounds{p.min, p.max};
    int64_t x = 0;
    switch (p.storage) {
      case Storage::Parameter:
        x = copy.parameters[static_cast<size_t>(p.member)];
        break;
      case Storage::Move:
        x = copy.move->get(p.member, p.index);
        break;
      case Storage::Shot:
        x = copy.shot->get(p.member, p.index);
        break;
      case Storage::FormationValue:
        // Bounds are read from the copy as it stands now: an arrangement that has just changed the
        // formation decides the range for the next one in the list.
        x = copy.shot->get(p.member, p.index);
        bounds =
            formationValueBounds(static_cast<int>(copy.shot->get(records::cEdShot::kFormation)), p.index);
        break;
      case Storage::MoveTypeValue:
        x = copy.shot->get(p.member, p.index);
        bounds = moveTypeValueBounds(static_cast<int>(copy.shot->get(records::cEdShot::kMoveType)), p.index);
        break;
    }
    switch (a.op) {
      case 0:
        x = d;
        break;
      case 1:
        x += d;
        break;
      case 2:
        x -= d;
        break;
      case 3:
        x *= d;
        break;  // 64-bit: the clamp below saturates a product out of range
      case 4:
        // Dividing by 0 leaves the parameter unchanged. Otherwise the quotient is cut toward zero,
        // -7 / 2 giving -3.
        if (d == 0) continue;
        x /= d;
        break;
      case 5:
        if (d == 0) continue;
        x %= d;
        break;
      case 6:
        // The operand is a percentage: 50 with 30 becomes 15.
        x = roundHalfAway(static_cast<double>(x) * static_cast<double>(d) * 0.01);
        break;
      default:
        continue;
    }
    // The result is brought into the parameter's range: 90 + 30 with a maximum of 100 is stored as
    // 100.
    x = std::clamp<int64_t>(x, bounds.min, bounds.max);
    switch (p.storage) {
      case Storage::Parameter:
        copy.parameters[static_cast<size_t>(p.member)] = static_cast<int32_t>(x);
        break;
      case Storage::Move:
        copy.move->set(p.member, x, p.index);
        break;
      default:
        copy.shot->set(p.member, x, p.index);
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Item commands

int ScriptRuntime::runItemCommands(Stage& stage, Chara& chara, const records::ScriptList& list) {
  // Runs an item's whole list at once, one step per command and without a flow. Returns 0 when it
  // went through, 2 when the character's HP ran out, or else the first result other than 0, which
  // stops the list.
  if (list.empty()) return 0;
  if (!flowsOf(chara)) chara.script.reset(std::make_unique<CharaFlows>(memory_));
  const auto& block = list.shared();
  Plan& plan = planOf(block);
  if (!plan.rootPlanned) {
    // In an item's block `rootCount` counts commands, while setUpCharacter takes it as a number of
    // flows.
    plan.rootSequence = plan.expand(stage, *this, 0, block->rootCount);
    plan.rootPlanned = true;
  }
  std::vector<uint32_t> sequence;
  if (plan.rootSequence >= 0) {
    const auto s = plan.sequence(plan.rootSequence);
    sequence.assign(s.begin(), s.end());
  } else {
    for (uint32_t c = 0; c < block->rootCount; ++c) sequence.push_back(c);
  }
  // Counts as a pass, so that what the commands change in the character's flows waits until the
  // list is through.
  ++flowsOf(chara)->passes;
  int result = 0;
  for (uint32_t c : sequence) {
    CharaFlows& cf = *flowsOf(chara);
    const CommandEntry& e = block->commands[c];
    CommandState state;
    CommandWork work;
    state.command = c;
    prepareCommand(stage, chara, cf, nullptr, state, *block, &work);
    state.remaining = state.duration;
    // Arrangements gathered so far go to the next command of another type, and are used up even if
    // its conditions then refuse it.
    if (charaTypeOf(e.set, e.type) != kCmdArrange) {
      applyArrangements(stage, chara, cf, state, *block, cf.itemArrangements);
      cf.itemArrangements.clear();
    }
    int r = 0;
    if (const CommandHandler* h = table_.find(e.set, e.type)) {
      bool allowed = true;
      if (const auto* l = block->conditionListOf(e); l && l->enabled)
        allowed = checkConditionList(block->conditionsOf(*l), l->mode, stage, *this, chara);
      if (allowed) {
        if (h->soundAtStart && e.sound && (!e.soundOnScreen || chara.onScreen))
          hooks_->playSound(stage, chara, e.sound);
        CommandContext ctx{*this, stage, chara, cf, nullptr, state, *block, e, &work};
        r = h->step(ctx);
      }
    } else {
      notBuilt(stage, e);
    }
    // An item command's arranged values last for this run only.
    CharaFlows& after = *flowsOf(chara);
    // Only the last copy can be taken away; removing one further in would shift the indices that
    // other command states hold.
    if (state.copy >= 0 && static_cast<size_t>(state.copy) + 1 == after.copies.size())
      after.copies.pop_back();
    // Tested before the command's own result, so running out of HP gives 2 whatever the command
    // returned.
    if (chara.hp <= 0) {
      result = 2;
      break;
    }
    if (r != 0) {
      result = r;
      break;
    }
  }
  CharaFlows& cf = *flowsOf(chara);
  --cf.passes;
  if (cf.passes == 0) finishPass(stage, chara, cf);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Conditions

bool ScriptRuntime::checkConditions(Stage& stage, Chara& chara, std::span<const ConditionEntry> list,
                                    int mode) {
  return checkConditionList(list, mode, stage, *this, chara);
}

// Converted once a stage for each definition and kept under its address; beginStage empties the
// store, so the span must not be held beyond that.
std::span<const ConditionEntry> ScriptRuntime::appearanceConditions(const records::Definition& d) {
  auto [it, added] = appearance_.try_emplace(&d);
  if (added)
    for (const auto& c : d.conditions) it->second.push_back(ConditionEntry::from(c));
  return it->second;
}

// A character is tested against its own state, while items and blocks below are tested against the
// hero's. Without a definition there is nothing to test and it appears.
bool ScriptRuntime::charaAppears(Stage& stage, const Chara& chara) {
  if (!chara.definition) return true;
  // Conditions read the character (its variables, statuses and distances) but change nothing.
  return checkConditionList(appearanceConditions(*chara.definition), chara.profile.conditionMode, stage,
                            *this, const_cast<Chara&>(chara));
}

// With no hero there is nobody to test the conditions on, and the item appears.
bool ScriptRuntime::itemAppears(Stage& stage, const stage::Item& item) {
  if (!item.definition || !stage.hasHero()) return true;
  return checkConditionList(appearanceConditions(*item.definition), item.conditionMode, stage, *this,
                            stage.hero());
}

bool ScriptRuntime::blockAppears(Stage& stage, const stage::BlockCell& cell) {
  if (!cell.definition || !stage.hasHero()) return true;
  return checkConditionList(appearanceConditions(*cell.definition), cell.conditionMode, stage, *this,
                            stage.hero());
}

// ---------------------------------------------------------------------------------------------
// Reports

const code::Program* ScriptRuntime::lineOf(const ScriptBlock& block, uint32_t command) const {
  // Null for a block that has no plan in this stage, for an index past its commands and for a
  // command that is not a code line.
  auto it = plans_.find(&block);
  return it != plans_.end() && command < it->second->infos.size() ? it->second->infos[command].program
                                                                  : nullptr;
}

// Turns a plain reference back into a shared handle, which addFlows and queued changes need to
// keep the block alive.
std::shared_ptr<const ScriptBlock> ScriptRuntime::blockHandle(const ScriptBlock& block) const {
  auto it = plans_.find(&block);
  return it != plans_.end() ? it->second->block : nullptr;
}

// The key decides, not the text: a second loop over the limit is not reported, as both use
// "loop-limit".
void ScriptRuntime::logOnce(Stage& stage, const std::string& key, std::string_view text) {
  if (logged_.insert(key).second) hooks_->log(stage, text);
}

void ScriptRuntime::codeError(Stage& stage, const code::Program& program, std::string_view message) {
  // Source and message together, so one line can show two different errors, but a line run by 50
  // characters shows each of them once. The prefix keeps these keys apart from those of logOnce,
  // which share the set.
  const std::string key = "code " + code::sourceOf(program) + "\n" + std::string(message);
  if (logged_.insert(key).second) hooks_->codeError(stage, message);
}

}  // namespace kestrova::script
