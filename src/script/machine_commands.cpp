// The command types the machine itself needs: waiting, code lines, arrangements, loops and
// the item's flow change.
#include "script/script_runtime.h"

namespace kestrova::script {

namespace {

// "ウエイト": nothing but its duration. "ループ": expanded before the flow runs.
int nothing(CommandContext&) {
  return 0;
}

// "アレンジ": [target type, parameter, operator, operand source, operand] waits for the next
// command of its type in the flow (an item's: in the hero's list).
int arrange(CommandContext& ctx) {
  const Arrangement a{ctx.parameter(0), ctx.parameter(1), ctx.parameter(2), ctx.parameter(3),
                      ctx.parameter(4)};
  if (ctx.flow)
    ctx.flow->arrange(a);
  else
    ctx.flows.itemArrangements.push_back(a);
  return 0;
}

// Item "フローの変更": [mode, flow ID] with the flows the command carries, on the hero.
int changeFlows(CommandContext& ctx) {
  FlowChange change;
  change.mode = ctx.parameter(0);
  change.id = ctx.parameter(1);
  change.firstFlow = ctx.command.firstFlow;
  change.flowCount = ctx.command.flowCount;
  change.block = ctx.script.blockHandle(ctx.block);
  if (change.mode < FlowChange::kAdd || change.mode > FlowChange::kDelete) return 0;
  ctx.script.changeHeroFlows(ctx.stage, std::move(change));
  return 0;
}

}  // namespace

// "コードの実行": the line once per frame the command runs.
int runCodeLine(CommandContext& ctx) {
  runLine(ctx);
  return 0;
}

void registerMachineCommands(CommandTable& table) {
  table.set(kCmdWait, {nothing, nullptr, true});
  table.set(kCmdRunCode, {runCodeLine, nullptr, true});
  table.set(kCmdArrange, {arrange, nullptr, true});
  table.set(kCmdLoop, {nothing, nullptr, true});
  table.setItemFlowChange({changeFlows, nullptr, true});
}

}  // namespace kestrova::script
