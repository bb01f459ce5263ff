#pragma once
// What scripting keeps per character: one `FlowState` per flow it owns, one `CommandState` per
// command of those flows (loops expanded), the exclusion-group marks, and the copies of
// commands that an "アレンジ" changed. The definitions themselves stay in the shared compiled
// blocks (records/script_block.h); a character holds indexes into them.
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "records/script_block.h"
#include "stage/chara.h"

namespace kestrova::script {

// One "アレンジ" waiting for the next command of its type: [target type T, parameter index P,
// operator O, operand source K, operand V].
struct Arrangement {
  int32_t type = 0, parameter = 0, op = 0, source = 0, operand = 0;
};

// A command whose numeric parameters an arrangement changed: the character's own copy of
// what the arrangement touched (the shared block is never written).
struct CommandCopy {
  std::vector<int32_t> parameters;
  std::optional<records::MoveSettings> move;
  std::optional<records::ShotSettings> shot;
};

// The machine's state of one command, read whenever the command starts or steps.
struct CommandState {
  uint32_t command = 0;  // the command's entry in its flow's block
  int32_t copy = -1;     // index into CharaFlows::copies once an arrangement changed it
  int32_t duration = 0;  // steps, computed when the flow was set up
  int32_t remaining = 0;
  int32_t counter = 0;  // step counter of routines that act once per frame
  uint8_t done = 0, started = 0;
  uint8_t workTouched = 0;  // its CommandWork::values may hold something other than zeros
};

// What a command's type keeps besides the machine's state, apart from it (most commands never
// touch it): values it computes when the flow is set up, which last, and working values, zero
// whenever the command starts (CommandContext::work, which marks them used, so that a command
// that never uses them does not have them cleared).
struct CommandWork {
  std::array<double, 4> prepared{};
  std::array<double, 8> values{};
};

// What the machine reads of a command whenever it starts or steps it, worked out once per
// compiled block (script_runtime.cpp).
struct CommandInfo;
struct QuickCondition;

struct FlowState {
  // What every step of a running flow reads, in its first 32 bytes: within one cache line
  // wherever the runtime's pools put a list of them (on a 32-byte boundary at least).
  uint8_t running = 0, paused = 0, halted = 0;
  uint8_t trigger = 0;  // the definition's
  uint8_t changed = 0;  // a flow operation acted on it during its own step
  uint8_t messageChain = 0;
  uint8_t arranging = 0;                    // `arrangements` is not empty
  uint8_t considered = 0;                   // this frame
  uint32_t firstState = 0, stateCount = 0;  // its commands in CharaFlows::commands
  int32_t pc = 0;                           // first command not yet passed
  uint32_t open = 0;                        // first command not done
  const CommandInfo* infos = nullptr;       // by command of the block (kept by the runtime)

  uint8_t startedNow = 0;                       // started this frame
  int32_t steps = 0;                            // steps since the flow started
  const QuickCondition* conditions = nullptr;   // its own, worked out (kept by the runtime)
  const records::ScriptBlock* block = nullptr;  // kept alive by CharaFlows::blocks
  // Arrangements waiting for the next command of their type (arrange, clearArrangements).
  std::vector<Arrangement> arrangements;
  uint32_t flow = 0;  // the flow's entry in the block
  int32_t serial = 0;
  uint8_t group = 0;  // the definition's exclusion group
  uint8_t deletePending = 0;
  uint8_t latched = 0;     // its conditions held once (with the latch switch)
  uint8_t keyMatched = 0;  // its key sequence matched when last evaluated
  // Ended: its command states still read as started until it starts again (which marks them
  // not started); only a running flow's are read.
  uint8_t unstartPending = 0;

  const records::FlowEntry& entry() const { return block->flows[flow]; }
  void arrange(const Arrangement& a) {
    arrangements.push_back(a);
    arranging = 1;
  }
  void clearArrangements() {
    arrangements.clear();
    arranging = 0;
  }
};

// A change of a character's flow list that waits for the end of its flow pass: an item's
// "フローの変更" on the hero (add after its flows, replace or delete those of an ID), or flows
// added by a command.
struct FlowChange {
  enum Mode : int { kAdd = 0, kReplace = 1, kDelete = 2, kInsert = 3 };
  int mode = kAdd;
  int id = 0;
  std::shared_ptr<const records::ScriptBlock> block;
  uint32_t firstFlow = 0, flowCount = 0;
  size_t position = 0;  // kInsert: before this flow
};

// The memory a runtime keeps its characters' flow and command lists in: pools of their own, so
// that the lists lie side by side, in the order the characters were made, and not between the
// characters (walks over the characters do not stride over them). Every state whose lists lie
// in it keeps it alive.
class ScriptMemory {
 public:
  std::pmr::memory_resource* resource() { return &pool_; }

 private:
  std::pmr::unsynchronized_pool_resource pool_;
};

class alignas(64) CharaFlows final : public stage::CharaScript {
 public:
  // Lists on the heap (a copy of a character's state has its own so).
  CharaFlows() = default;
  // Lists in `memory`.
  explicit CharaFlows(std::shared_ptr<ScriptMemory> memory)
      : memory_(std::move(memory)),
        flows(memory_->resource()),
        commands(memory_->resource()),
        work(memory_->resource()) {}
  std::unique_ptr<stage::CharaScript> clone() const override { return std::make_unique<CharaFlows>(*this); }

 private:
  std::shared_ptr<ScriptMemory> memory_;  // first: it goes after the lists

 public:
  // What every sub-step reads comes first, in the object's first two cache lines: a trigger
  // reads the first, a flow pass both.
  std::pmr::vector<FlowState> flows;  // in definition order
  uint32_t triggers = 0;              // bit t: some flow has trigger t
  uint32_t considered = 0;            // bit t: every flow with trigger t was considered this frame
  std::pmr::vector<CommandState> commands;
  int32_t passes = 0;         // flow passes running on this character (nested by deaths)
  uint8_t pending = 0;        // deletions, ended groups or deferred changes wait for the end of the pass
  uint8_t groupsEnded = 0;    // some bit of groupEnded is set
  uint8_t groupsStarted = 0;  // some bit of groupStarted is set
  int32_t deletions = 0;      // flows marked for removal
  std::pmr::vector<CommandWork> work;                               // by command state
  std::vector<FlowChange> deferred;                                 // changes waiting for the end of the pass
  std::vector<std::shared_ptr<const records::ScriptBlock>> blocks;  // every block its flows come from
  std::vector<CommandCopy> copies;
  std::bitset<256> groupActive, groupEnded, groupStarted;
  std::vector<Arrangement> itemArrangements;  // the hero's list, from item commands
  int32_t nextSerial = 0;
  int32_t stateGarbage = 0;     // command states no flow owns any more
  double homeX = 0, homeY = 0;  // the centre of its body where it was placed

  std::span<CommandState> statesOf(const FlowState& f) {
    return {commands.data() + f.firstState, f.stateCount};
  }
};

// The character's script state, or null when it has none.
inline CharaFlows* flowsOf(stage::Chara& chara) {
  return static_cast<CharaFlows*>(chara.script.get());
}

}  // namespace kestrova::script
