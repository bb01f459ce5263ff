#pragma once
// Scripting as the stage world drives it: flows started by triggers, guarded by conditions
// and key sequences, stepping their commands once per sub-step; the dispatch table through
// which every command type runs; item command lists; appearance conditions.
//
//   ScriptRuntime script;                 // standardCommands(): every type built so far
//   script.setCommonVariables(&play.variables);
//   world.setScript(&script);
//   world.SetStage(...);                  // characters get their flows
//   world.frame(input);                   // triggers fire, flows step
//
// Adding a command type: write its routine (`int step(CommandContext&)`, called on every step
// of the command; item commands call it once) and register it in `standardCommands()` with
// `table.set(type, {step, prepare, soundAtStart})`. Until a type has a routine it does nothing
// for its duration, and the first command of that type in a stage logs one line.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records/script_block.h"
#include "script/command_types.h"
#include "script/script_state.h"
#include "stage/stage.h"
#include "stage/stage_hooks.h"

namespace kestrova::records {
struct ProjectDatabase;
}

namespace kestrova::script {

class ScriptRuntime;
namespace code {
struct Program;
}

// What a command routine works with.
struct CommandContext {
  ScriptRuntime& script;
  stage::Stage& stage;
  stage::Chara& chara;
  CharaFlows& flows;
  FlowState* flow;  // null for a command of an item's list
  CommandState& state;
  const records::ScriptBlock& block;
  const records::CommandEntry& command;
  // The type's values besides the state; null: those of `state` among the character's.
  CommandWork* extra = nullptr;

  bool item() const { return flow == nullptr; }
  // The character type the command behaves as (item types 2..24 as 17..39).
  int type() const { return charaTypeOf(command.set, command.type); }
  // The command's values as this character has them (an "アレンジ" may have changed them).
  std::span<const int32_t> parameters() const;
  int32_t parameter(size_t index) const {
    auto p = parameters();
    return index < p.size() ? p[index] : 0;
  }
  const records::MoveSettings* move() const;
  const records::ShotSettings* shot() const;
  std::string_view text() const { return block.textOf(command); }
  // The command's sound effect, unless it is restricted to the screen and the character is off
  // it.
  void playSound() const;
  // True in the first step of each frame the command runs (routines that act once per frame).
  bool oncePerFrame();
  // Values the type computed when the flow was set up.
  std::array<double, 4>& prepared() { return values().prepared; }
  // The type's working values, zero whenever the command starts.
  std::array<double, 8>& work() {
    state.workTouched = 1;
    return values().values;
  }

 private:
  CommandWork& values() {
    if (!extra) extra = &flows.work[static_cast<size_t>(&state - flows.commands.data())];
    return *extra;
  }
};

// 0 go on; 1 stop (an item's command list ends here, e.g. "ステージクリア").
using CommandRoutine = int (*)(CommandContext&);

struct CommandHandler {
  CommandRoutine step = nullptr;     // every step while the command runs
  CommandRoutine prepare = nullptr;  // when the flow is set up, after the duration is computed
  bool soundAtStart = true;          // the command's sound plays when it starts
  bool built() const { return step != nullptr; }
};

// One entry per character command type (item types 2..24 use their character type) and the
// item type 1 "フローの変更".
class CommandTable {
 public:
  void set(int charaType, CommandHandler handler);
  void setItemFlowChange(CommandHandler handler) { itemFlowChange_ = handler; }
  // Null when the type has no routine yet.
  const CommandHandler* find(int set, int type) const;
  // The entry of the type, whether it has a routine or not (set() changes it in place); null
  // for a type outside the sets.
  const CommandHandler* entry(int set, int type) const;

 private:
  std::array<CommandHandler, kCharaTypes> chara_{};
  CommandHandler itemFlowChange_{};
};

// The types this part of the program builds: "ウエイト", "コードの実行", "アレンジ", "ループ" and
// the item "フローの変更".
void registerMachineCommands(CommandTable& table);
// The routine of "コードの実行". A flow's code line whose type has this routine is stepped by
// the machine itself, without the table's call.
int runCodeLine(CommandContext& ctx);
// The movement commands (types 2..8) with "向き変更" and "ジャンプ".
void registerMoveCommands(CommandTable& table);
// The action commands built so far.
void registerActionCommands(CommandTable& table);
// "メッセージ" and "ピクチャーの表示".
void registerMessageCommands(CommandTable& table);
// Every command type built so far.
CommandTable standardCommands();

// What scripting asks of the parts around it. Defaults are given per call.
class ScriptHooks {
 public:
  virtual ~ScriptHooks() = default;
  // A project sound (entry of the sound database). Default: the stage's sound table entry
  // 16 + entry.
  virtual void playSound(stage::Stage& stage, stage::Chara& chara, int entry);
  // A command runs an animation on the character for this sub-step. Default: the character's
  // animation becomes it (marked as set by a command).
  virtual void runAnimation(stage::Stage& stage, stage::Chara& chara, int animation, int flowSerial);
  // A code line changed its own character's HP or SP by `difference`. Default: nothing (the
  // world deals with HP at 0 or below).
  virtual void hpChanged(stage::Stage&, stage::Chara&, int /*difference*/) {}
  virtual void spChanged(stage::Stage&, stage::Chara&, int /*difference*/) {}
  // An error of a code line, for the player to see. Default: report log and error box.
  virtual void codeError(stage::Stage& stage, std::string_view message);
  // A line for the report log. Default: the stage's log.
  virtual void log(stage::Stage& stage, std::string_view text);
};

class ScriptRuntime final : public stage::StageScript {
 public:
  explicit ScriptRuntime(ScriptHooks* hooks = nullptr, CommandTable table = standardCommands());
  ~ScriptRuntime() override;
  ScriptRuntime(const ScriptRuntime&) = delete;
  ScriptRuntime& operator=(const ScriptRuntime&) = delete;

  CommandTable& commands() { return table_; }
  ScriptHooks& hooks() { return *hooks_; }

  // The play state's values that scripts read and change. By default the runtime keeps its
  // own (1001 common variables, 3 lives).
  void setCommonVariables(std::vector<int32_t>* variables);
  void setLives(int32_t* lives);
  std::vector<int32_t>& commonVariables() { return *common_; }
  int32_t& lives() { return *lives_; }
  int32_t lives() const { return *lives_; }
  // The project's databases (sword types, effects); null: commands that need them log once.
  const records::ProjectDatabase* database = nullptr;
  // The number of the stage being played in its chain ("次のステージへ" goes to the next one).
  int stageNumber = 1;
  // The player was started by the editor for a test play (range display mode 2).
  bool testPlay = false;
  // The data version of the replay being watched; 0 when none.
  uint32_t replayVersion = 0;

  // --- The world's calls.
  void beginStage(stage::Stage& stage) override;
  void setUpCharacter(stage::Stage& stage, stage::Chara& chara) override;
  void fireTrigger(stage::Stage& stage, stage::Chara& chara, int trigger, stage::Chara* source,
                   int idFilter) override;
  void runFlows(stage::Stage& stage, stage::Chara& chara, bool dying) override;
  void resetFrameFlags(stage::Stage& stage, stage::Chara& chara) override;
  bool charaAppears(stage::Stage& stage, const stage::Chara& chara) override;
  bool itemAppears(stage::Stage& stage, const stage::Item& item) override;
  bool blockAppears(stage::Stage& stage, const stage::BlockCell& cell) override;

  // --- Flows, for commands.
  void startFlow(stage::Stage& stage, stage::Chara& chara, size_t flow);
  void endFlow(stage::Stage& stage, stage::Chara& chara, size_t flow);
  // Marks a flow for removal at the end of its character's flow pass (at once when no pass
  // runs on that character).
  void deleteFlow(stage::Stage& stage, stage::Chara& chara, size_t flow);
  // Adds flows [first, first + count) of `block` to the character before flow `position`
  // (its flow count: after the others).
  void addFlows(stage::Stage& stage, stage::Chara& chara,
                const std::shared_ptr<const records::ScriptBlock>& block, uint32_t first, uint32_t count,
                size_t position);
  // The item "フローの変更" on the hero: mode 0 adds the flows after the hero's, 1 replaces the
  // hero's flows of that ID at their place, 2 deletes them. While the hero's flows are being
  // stepped the change waits for the end of that pass.
  void changeHeroFlows(stage::Stage& stage, FlowChange change);

  // Runs an item's command list on the character at once: 0 go on, 1 stop (stage clear),
  // 2 the character died.
  int runItemCommands(stage::Stage& stage, stage::Chara& chara, const records::ScriptList& commands);
  // The same for an item the hero takes (the world's hit judgement calls it).
  int runItemCommands(stage::Stage& stage, const records::ItemDef& item, stage::Chara& taker) override {
    return runItemCommands(stage, taker, item.commands);
  }

  // --- Conditions.
  bool checkConditions(stage::Stage& stage, stage::Chara& chara,
                       std::span<const records::ConditionEntry> list, int mode);

  // A line for the report log once per stage for each `key`.
  void logOnce(stage::Stage& stage, const std::string& key, std::string_view text);
  // A code line's error, shown once per stage for each line and message.
  void codeError(stage::Stage& stage, const code::Program& program, std::string_view message);

  // Sub-steps of a frame (N) of the stage being played.
  int subSteps() const { return subSteps_; }
  // The compiled line of a block's code line command; null for another command.
  const code::Program* lineOf(const records::ScriptBlock& block, uint32_t command) const;
  // The owning handle of a block whose commands run (flows it carries can be added with it).
  std::shared_ptr<const records::ScriptBlock> blockHandle(const records::ScriptBlock& block) const;

 private:
  friend struct CommandContext;
  struct Plan;

  Plan& planOf(const std::shared_ptr<const records::ScriptBlock>& block);
  void prepareCommand(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows, FlowState* flow,
                      CommandState& state, const records::ScriptBlock& block, CommandWork* extra = nullptr);
  std::span<const records::ConditionEntry> appearanceConditions(const records::Definition& definition);

  void triggerFlows(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows, int trigger,
                    stage::Chara* source, int idFilter);
  template <bool kDying>
  void runPass(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows);
  void runDyingPass(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows);
  bool stepFlow(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows, FlowState& flow);
  bool runCommandStep(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows, FlowState& flow,
                      CommandState& state, const CommandInfo& info);
  void startCommand(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows, FlowState& flow,
                    CommandState& state, const CommandInfo& info);
  void startCommandAside(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows, FlowState& flow,
                         CommandState& state, const CommandInfo& info);
  void applyArrangements(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows, CommandState& state,
                         const records::ScriptBlock& block, std::vector<Arrangement>& arrangements);
  void runStageStartFlow(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows, size_t index);
  void finishPass(stage::Stage& stage, stage::Chara& chara, CharaFlows& flows);
  void applyFlowChange(stage::Stage& stage, stage::Chara& chara, const FlowChange& change);
  void removeFlow(CharaFlows& flows, size_t index);
  void updateTriggers(CharaFlows& flows);
  void compactStates(CharaFlows& flows);
  void notBuilt(stage::Stage& stage, const records::CommandEntry& command);

  CommandTable table_;
  ScriptHooks defaultHooks_;
  ScriptHooks* hooks_;
  std::vector<int32_t> ownCommon_;
  int32_t ownLives_ = 3;
  std::vector<int32_t>* common_;
  int32_t* lives_;
  int subSteps_ = 1;
  int32_t firstCounter_ = 0;  // a command state's step counter after its first step (oncePerFrame)
  std::shared_ptr<ScriptMemory> memory_;  // where the stage's flow and command lists lie
  std::unordered_map<const records::ScriptBlock*, std::unique_ptr<Plan>> plans_;
  std::unordered_map<std::string, std::shared_ptr<const code::Program>> programs_;
  std::unordered_map<const records::Definition*, std::vector<records::ConditionEntry>> appearance_;
  std::unordered_set<std::string> logged_;
};

// True in the first step of each frame a command runs, counting its steps.
inline bool oncePerFrame(CommandState& state, int subSteps) {
  const bool first = state.counter == 0;
  // (counter + 1) % N: the counter never goes below 0, so a compare saves the division.
  const int32_t next = state.counter + 1, n = std::max(1, subSteps);
  state.counter = next < n ? next : next % n;
  return first;
}

inline bool CommandContext::oncePerFrame() {
  return script::oncePerFrame(state, script.subSteps());
}

// One step of a code line: the line in the first step of each frame, then the character's
// reactions to a change of its HP or SP.
void runLine(CommandContext& ctx);

}  // namespace kestrova::script
