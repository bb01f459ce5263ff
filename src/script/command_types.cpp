/*
 * Answers lookups by type number from constant tables: names, numeric parameter lists and value
 * bounds. A parameter lookup picks one table by character type and returns a view of it, and each
 * row says where its number is stored and which range it accepts. For rows stored as
 * FormationValue or MoveTypeValue the range depends on another setting, so the caller has to
 * follow up with formationValueBounds or moveTypeValueBounds. Nothing here changes at run time, so
 * the lookups share no mutable state and can be called in any order.
 */
#include "script/command_types.h"

#include <array>

namespace kestrova::script {
namespace {

// Indexed directly by character type, so the position of a string is its meaning: entry 17 is
// "ステージクリア" and entry 39 is "ループ". Inserting or reordering entries would shift the item names too,
// because itemTypeName reads the same array at an offset. Leaving one out still compiles and puts
// a null pointer at the end.
constexpr const char* kCharaNames[kCharaTypes] = {
    "",
    "ウエイト",
    "直線移動",
    "地上折り返し移動",
    "円移動",
    "突撃移動",
    "誘導移動",
    "画面外回避移動",
    "移動の無効化",
    "向き変更",
    "ジャンプ",
    "ショット",
    "ソード",
    "ブロック召喚",
    "キャラ召喚",
    "アイテム召喚",
    "フローの操作",
    "ステージクリア",
    "ゲームウエイト",
    "メッセージ",
    "ワープ",
    "ターゲットの設定",
    "ステータスの操作",
    "ステータスの操作2",
    "消滅",
    "アイテムの取得",
    "グラフィックの変更",
    "基本アニメセットの変更",
    "アニメの実行",
    "エフェクトの実行",
    "キャラエフェクトの実行",
    "画面エフェクトの実行",
    "ピクチャーの表示",
    "画面の色を変更",
    "背景の変更",
    "効果音の再生",
    "BGMの再生",
    "コードの実行",
    "アレンジ",
    "ループ",
};

// Upper limit of the rows whose real range depends on the formation or movement type. Clamping to
// the row alone would let any non-negative int32_t through.
constexpr int32_t kMaxInt = 2147483647;

using P = NumericParameter;
using S = Storage;

// Row order is independent of storage order: both X rows come first, using members 8 and 10, then
// the Y rows with 9 and 11. Character types 2 and 5 share this table, so an edit affects both.
constexpr P kStraight[] = {
    {"目標X(bl)", -640, 640, S::Move, 8}, {"目標X(dot)", -640, 640, S::Move, 10},
    {"目標Y(bl)", -640, 640, S::Move, 9}, {"目標Y(dot)", -640, 640, S::Move, 11},
    {"角度", -7200, 7200, S::Move, 3},    {"分身値による増加角度", -7200, 7200, S::Move, 4},
};
constexpr P kHoming[] = {
    {"誘導性能の悪さ", 0, 10, S::Move, 27}, {"分身値による増加誘導性能の悪さ", 0, 10, S::Move, 28},
    {"目標X(bl)", -640, 640, S::Move, 8},   {"目標X(dot)", -640, 640, S::Move, 10},
    {"目標Y(bl)", -640, 640, S::Move, 9},   {"目標Y(dot)", -640, 640, S::Move, 11},
};
// Three rows can share one member and differ only in the last number: the formation values are
// elements 0 to 2 of member 3, and the movement type values are elements 0 to 2 of member 29. Rows
// without that number use index 0.
constexpr P kShot[] = {
    {"グラフィック", 1, 120, S::Shot, 20},
    {"Z座標", 0, 7, S::Shot, 21},
    {"フォーメーション固有1", 0, kMaxInt, S::FormationValue, 3, 0},
    {"フォーメーション固有2", 0, kMaxInt, S::FormationValue, 3, 1},
    {"フォーメーション固有3", 0, kMaxInt, S::FormationValue, 3, 2},
    {"発射数", 1, 127, S::Shot, 1},
    {"発射数に対する分身数", 0, 20, S::Shot, 13},
    {"角度のズレ", -7200, 7200, S::Shot, 8},
    {"分身値による角度のズレ", -7200, 7200, S::Shot, 9},
    {"分散角度", 0, 180, S::Shot, 11},
    {"発射位置のズレX(dot)", -640, 640, S::Shot, 14},
    {"分身値による発射位置のズレX(dot)", -640, 640, S::Shot, 15},
    {"発射位置のズレY(dot)", -640, 640, S::Shot, 16},
    {"分身値による発射位置のズレY(dot)", -640, 640, S::Shot, 17},
    {"勢力", 0, 7, S::Shot, 24},
    {"移動タイプ固有1", 0, kMaxInt, S::MoveTypeValue, 29, 0},
    {"移動タイプ固有2", 0, kMaxInt, S::MoveTypeValue, 29, 1},
    {"移動タイプ固有3", 0, kMaxInt, S::MoveTypeValue, 29, 2},
    {"速度", -200, 200, S::Shot, 32},
    {"分身値による増加速度", -200, 200, S::Shot, 33},
    {"加速度", -200, 200, S::Shot, 35},
    {"分身値による増加加速度", -200, 200, S::Shot, 36},
    {"飛距離(hbl)", 0, 64, S::Shot, 37},
    {"分身値による増加飛距離", -40, 40, S::Shot, 39},
    {"存在時間(1/10s)", 1, 999, S::Shot, 42},
    {"分身値よる増加存在時間", -99, 99, S::Shot, 43},
    {"消滅値", 1, 9, S::Shot, 48},
    {"威力", -999999, 999999, S::Shot, 49},
    {"衝撃", -20, 20, S::Shot, 51},
};
// These rows use the same shot members and ranges as their namesakes in kShot, but in a different
// order, so a row position found in one table does not carry over to the other.
constexpr P kSword[] = {
    {"勢力", 0, 7, S::Shot, 24},
    {"Z座標", 0, 7, S::Shot, 21},
    {"威力", -999999, 999999, S::Shot, 49},
    {"衝撃", -20, 20, S::Shot, 51},
};
constexpr P kBlockSummon[] = {
    {"フォーメーション固有1", 0, kMaxInt, S::FormationValue, 3, 0},
    {"フォーメーション固有2", 0, kMaxInt, S::FormationValue, 3, 1},
    {"フォーメーション固有3", 0, kMaxInt, S::FormationValue, 3, 2},
    {"数", 1, 127, S::Shot, 1},
    {"召喚位置のズレX(dot)", -640, 640, S::Shot, 14},
    {"召喚位置のズレY(dot)", -640, 640, S::Shot, 16},
};
// Member 37 holds a lifetime of 1 to 9999 here, while in kShot it holds a flight distance of 0 to
// 64. A member number therefore has a meaning only together with the command type.
constexpr P kCharaSummon[] = {
    {"存在時間(1/10s)", 1, 9999, S::Shot, 37},
    {"勢力", 0, 7, S::Shot, 24},
    {"フォーメーション固有1", 0, kMaxInt, S::FormationValue, 3, 0},
    {"フォーメーション固有2", 0, kMaxInt, S::FormationValue, 3, 1},
    {"フォーメーション固有3", 0, kMaxInt, S::FormationValue, 3, 2},
    {"数", 1, 127, S::Shot, 1},
    {"召喚位置のズレX(dot)", -640, 640, S::Shot, 14},
    {"召喚位置のズレY(dot)", -640, 640, S::Shot, 16},
};
constexpr P kItemSummon[] = {
    {"存在時間(1/10s)", 1, 9999, S::Shot, 37},
    {"フォーメーション固有1", 0, kMaxInt, S::FormationValue, 3, 0},
    {"フォーメーション固有2", 0, kMaxInt, S::FormationValue, 3, 1},
    {"フォーメーション固有3", 0, kMaxInt, S::FormationValue, 3, 2},
    {"数", 1, 127, S::Shot, 1},
    {"召喚位置のズレX(dot)", -640, 640, S::Shot, 14},
    {"召喚位置のズレY(dot)", -640, 640, S::Shot, 16},
};
// The member is the position in the parameter vector, not the row number: the second row goes to
// element 6 and the fourth to element 3.
constexpr P kStageClear[] = {
    {"次のステージの番号", 1, 99, S::Parameter, 1},
    {"次のステージの初期位置X(bl)", 0, 999, S::Parameter, 6},
    {"次のステージの初期位置Y(bl)", 0, 999, S::Parameter, 7},
    {"クリア後のワールドマップの位置X", 0, 999, S::Parameter, 3},
    {"クリア後のワールドマップの位置Y", 0, 999, S::Parameter, 4},
};
constexpr P kMessage[] = {
    {"メッセージID", 0, 999, S::Parameter, 13},
    {"座標X(bl)", 0, 20, S::Parameter, 1},
    {"座標Y(bl)", 0, 15, S::Parameter, 2},
    {"表示位置のズレX(dot)", -999, 999, S::Parameter, 3},
    {"表示位置のズレY(dot)", -999, 999, S::Parameter, 4},
};
constexpr P kWarp[] = {
    {"距離(hbl)", 0, 64, S::Move, 24},
    {"分身値による増加距離(hbl)", -40, 40, S::Move, 25},
    {"目標X(bl)", -640, 640, S::Move, 8},
    {"目標Y(bl)", -640, 640, S::Move, 9},
    {"目標Xのズレ(dot)", -640, 640, S::Move, 10},
    {"目標Yのズレ(dot)", -640, 640, S::Move, 11},
};
constexpr P kTarget[] = {
    {"対象勢力", 0, 7, S::Parameter, 2},
    {"対象キャラID", 0, 99, S::Parameter, 10},
    {"キャラ変数と比較する数値", -999999, 999999, S::Parameter, 13},
};
constexpr P kStatus[] = {
    {"乱数の最小値", -999999, 999999, S::Parameter, 8},
    {"乱数の最大値", -999999, 999999, S::Parameter, 9},
};
constexpr P kRemove[] = {{"対象勢力", 0, 7, S::Parameter, 1}};
constexpr P kGraphic[] = {
    {"グラフィック", 1, 119, S::Parameter, 1},
    {"ズレ", -999, 999, S::Parameter, 2},
};
constexpr P kEffect[] = {
    {"座標X(bl)", 0, 511, S::Parameter, 2},
    {"座標Y(bl)", 0, 511, S::Parameter, 3},
    {"表示位置のズレX(dot)", -999, 999, S::Parameter, 4},
    {"表示位置のズレY(dot)", -999, 999, S::Parameter, 5},
    {"表示倍率(%)", 1, 1000, S::Parameter, 6},
};
// Close to kEffect but not interchangeable with it: the scale is element 7 here and element 6
// there.
constexpr P kPicture[] = {
    {"ピクチャーID", 0, 999, S::Parameter, 13},
    {"座標X(bl)", 0, 511, S::Parameter, 2},
    {"座標Y(bl)", 0, 511, S::Parameter, 3},
    {"表示位置のズレX(dot)", -999, 999, S::Parameter, 4},
    {"表示位置のズレY(dot)", -999, 999, S::Parameter, 5},
    {"表示倍率(%)", 1, 1000, S::Parameter, 7},
};
constexpr P kColour[] = {
    {"R", 0, 255, S::Parameter, 0},
    {"G", 0, 255, S::Parameter, 1},
    {"B", 0, 255, S::Parameter, 2},
    {"%", 0, 100, S::Parameter, 3},
};
constexpr P kBackground[] = {{"背景番号", 1, 8, S::Parameter, 0}};

// Formation values by formation (#2) and value (bounds; a value the formation does not take
// is 0..0).
constexpr Bounds kFormationBounds[6][3] = {
    {{0, 40}, {0, 0}, {0, 0}},    // "直進A": "間隔(hbl)"
    {{0, 40}, {0, 0}, {0, 0}},    // "直進B": "間隔(hbl)"
    {{0, 180}, {0, 0}, {0, 0}},   // "拡散": "角度"
    {{0, 40}, {1, 50}, {0, 40}},  // "落雷": "間隔(hbl)", "列の数", "列の間隔(hbl)"
    {{0, 0}, {0, 0}, {0, 0}},     // "爆発"
    {{0, 40}, {0, 0}, {0, 0}},    // "包囲": "距離(hbl)"
};
// The row is the movement type and the column the value index. For example, type 8 with index 2
// gives 0..359, while type 0 gives 0..0 for each index.
constexpr Bounds kMoveTypeBounds[10][3] = {
    {{0, 0}, {0, 0}, {0, 0}},        // "直進"
    {{0, 40}, {0, 0}, {0, 0}},       // "主人公を狙う": "軌道変更(hbl)"
    {{0, 40}, {0, 7}, {0, 0}},       // "近いキャラを狙う": "軌道変更(hbl)", "対象勢力"
    {{0, 40}, {0, 0}, {0, 0}},       // "ターゲットを狙う"
    {{0, 40}, {0, 999}, {0, 0}},     // "主人公へ誘導": "誘導開始(hbl)", "誘導終了(hbl)"
    {{0, 40}, {0, 999}, {0, 7}},     // "近いキャラへ誘導（対象死亡時、誘導を無効化）"
    {{0, 40}, {0, 999}, {0, 0}},     // "ターゲットへ誘導"
    {{0, 40}, {0, 999}, {0, 7}},     // "近いキャラへ誘導（対象死亡時、対象を変更）"
    {{0, 100}, {0, 100}, {0, 359}},  // "ウェーブ": "波の最大(hbl)", "波の速度", "開始角度"
    {{0, 40}, {0, 0}, {0, 0}},       // "落下": "軌道変更(hbl)"
};

}  // namespace

// Type 0 and numbers outside the table give an empty string rather than null, so the result can be
// used as a string without a check.
const char* charaTypeName(int type) {
  return type > 0 && type < kCharaTypes ? kCharaNames[type] : "";
}

// Type 1 is answered first because it has no character counterpart. The others are shifted by 15,
// the same offset as in charaTypeOf: 2 reads entry 17 and 24 reads entry 39, the last one. Type 25
// would read past the end, so the upper limit must move together with the table.
const char* itemTypeName(int type) {
  if (type == kItemFlowChange) return "フローの変更";
  return type >= 2 && type <= 24 ? kCharaNames[type + 15] : "";
}

// Expects a character type, so an item command has to go through charaTypeOf first. Item type 5
// becomes 20 and gets kWarp; passed unconverted, it would get kStraight. The span points into a
// constant array that lives as long as the program, so it may be kept.
std::span<const NumericParameter> numericParameters(int type) {
  switch (type) {
    case 2:
    case 5:
      return kStraight;
    case 6:
      return kHoming;
    case 11:
      return kShot;
    case 12:
      return kSword;
    case 13:
      return kBlockSummon;
    case 14:
      return kCharaSummon;
    case 15:
      return kItemSummon;
    case 17:
      return kStageClear;
    case 19:
      return kMessage;
    case 20:
      return kWarp;
    case 21:
      return kTarget;
    case 22:
      return kStatus;
    case 24:
      return kRemove;
    case 26:
      return kGraphic;
    case 29:
      return kEffect;
    case 32:
      return kPicture;
    case 33:
      return kColour;
    case 34:
      return kBackground;
    default:
      return {};
  }
}

// Out-of-range arguments give 0..0, the same answer as for a value the formation does not take, so
// a caller cannot tell the two apart. Formation 3 with index 1 gives 1..50, a range that excludes
// zero.
Bounds formationValueBounds(int formation, int index) {
  if (formation < 0 || formation >= 6 || index < 0 || index >= 3) return {};
  return kFormationBounds[formation][index];
}

Bounds moveTypeValueBounds(int moveType, int index) {
  if (moveType < 0 || moveType >= 10 || index < 0 || index >= 3) return {};
  return kMoveTypeBounds[moveType][index];
}

}  // namespace kestrova::script
