#pragma once
// Block, character and item definitions, the palettes that hold them, and palette
// inheritance. The same record types are common-palette entries, stage-palette entries and
// objects placed on a stage.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "records/inherit_flags.h"
#include "records/script_block.h"
#include "records/script_records.h"

namespace kestrova::records {

enum class DefinitionKind { Block, Chara, Item };

// Palette link sources (member #1 of every definition).
inline constexpr int kLinkNone = 0;
inline constexpr int kLinkCommon = 1;
inline constexpr int kLinkStage = 2;

struct Palette;

// What reading a definition needs besides its bytes: the palettes it may inherit from and the
// database sizes its references are clamped to. Either palette may be missing.
struct DefinitionContext {
  const Palette* common = nullptr;
  const Palette* stage = nullptr;
  DatabaseSizes sizes;
};

// The context definitions read on this thread see: set by the stage and common-palette
// readers for the time of their read (the definitions are read through the generic list
// reader, which passes nothing along). Without one, links cannot be resolved and no
// database clamp applies.
class DefinitionScope {
 public:
  explicit DefinitionScope(const DefinitionContext& context);
  ~DefinitionScope();
  DefinitionScope(const DefinitionScope&) = delete;
  DefinitionScope& operator=(const DefinitionScope&) = delete;
  static const DefinitionContext& current();

 private:
  const DefinitionContext* previous_;
};

// Members shared by the three kinds: the palette link is #1 (source) and #2 (entry).
class Definition : public MemberRecord {
 public:
  enum Member { kLinkSource = 1, kLinkEntry = 2 };
  using MemberRecord::MemberRecord;

  int16_t cellX = 0;
  int16_t cellY = 0;
  // One byte per inherit group: non-zero = the group comes from the linked palette entry.
  InheritFlags flags;
  std::vector<ConditionDef> conditions;

 protected:
  // The two int16 cell coordinates ("cell": x, y).
  void visitCell(ChildVisitor& visitor);
  // The stored parts shared by the kinds, read as their visits in Children read them
  // (ReadStored of each kind).
  void readCell(DataReader& in);
  void readFlagsAndConditions(DataReader& in);
};

class BlockDef final : public Definition {
  KESTROVA_MEMBER_BLOCK(32, 1)
 public:
  enum Member {
    kConditionMode = 3,
    kConditionLatch,
    kPattern,
    kGraphicSource,
    kBitmap,
    kLayer,
    kHidden,
    kMarkShown,
    kMark,
    kBlockKind,
    kPassGroup,
    kEffect,
    kEffectValue,
    kItemSource,
    kItemEntry,
    kSetting18
  };
  static constexpr int kGroups = 11;
  static constexpr int kConditionGroup = 1;
  // The members in file order (the layout is built from them).
  static constexpr MemberSpec kMembers[] = {i8(),      i16(),    i8(0, 1),  i8(0, 1), i16(0, 2), i8(0, 2),
                                            i16(0, 2), i8(0, 3), i8(0, 4),  i8(0, 5), i16(0, 5), i8(0, 6),
                                            i8(0, 7),  i8(0, 8), i32(0, 8), i8(0, 9), i16(0, 9), i8(0, 10)};
  static const RecordLayout& Layout();
  BlockDef();
  void Children(ChildVisitor& visitor, uint32_t version) override;
  // Reads, converts old versions, resolves inheritance and clamps (DefinitionScope's context).
  void Read(DataReader& in) override;
  // The body and what Children declares, as stored: what the generic reader (DataRecord::Read)
  // reads, without its visitor (a stage holds tens of thousands of definitions).
  void ReadStored(DataReader& in);
};

class CharaDef final : public Definition {
  KESTROVA_MEMBER_BLOCK(88, 1)
 public:
  enum Member {
    kConditionMode = 3,
    kConditionLatch = 4,
    kDirection = 5,
    kGraphic = 13,
    kGraphicSource = 14,
    kPatternOffset = 15,
    kAnimationSet = 16,
    kZ = 17,
    kTransparent = 18,
    kStartEffect = 19,
    kStartEffectMode = 20,
    kStartEffectRepeat = 21,
    kDeathEffect = 22,
    kDeathEffectMode = 23,
    kMarkShown = 24,
    kMark = 25,
    kControl = 26,
    kInputDevice = 27,
    kGroup = 28,
    kId = 29,
    kFlying = 30,
    kFixedDirection = 31,
    kInvincible = 32,
    kInvincibleColour = 33,
    kBlockChara = 34,
    kScale = 35,
    kScrollSync = 36,
    kSightShape = 37,
    kSightRange = 38,
    kMaxHp = 39,
    kMaxSp = 40,
    kStopEase = 41,
    kHitRange = 42,
    kBodyPower = 43,
    kBodyImpact = 44,
    kBodyHitEffect = 45,
    kDefence = 46,
    kImpactResistance = 47,
    kScore = 48,
    kGroupLink = 50,
    kLinkedGroup = 51,
    kActivityRange = 52,
    kActivationRule = 53
  };
  static constexpr int kGroups = 37;
  static constexpr int kConditionGroup = 4;
  static constexpr int kFlowGroup = 36;
  // The members in file order (the layout is built from them).
  static constexpr MemberSpec kMembers[] = {
      i8(),        i16(),       i8(0, 4),   i8(0, 4),    i8(0, 5),   i8(0, 6),     i16(0, 7),   i16(0, 7),
      i16(0, 8),   i16(0, 8),   i8(0, 7),   i8(0, 8),    i16(0, 9),  i8(0, 9),     i16(0, 10),  i16(0, 10),
      i8(0, 11),   i8(0, 12),   i16(0, 13), i8(196, 13), i8(0, 13),  i16(0, 14),   i8(196, 14), i8(0, 15),
      i16(0, 15),  i8(0, 1),    i8(0, 1),   i8(0, 2),    i8(0, 3),   i8(0, 17),    i8(0, 16),   i8(0, 18),
      i8(285, 18), i8(0, 19),   i8(0, 20),  i8(210, 21), i8(0, 22),  i8(0, 22),    i32(0, 23),  i32(0, 24),
      i16(0, 31),  i8(201, 25), i32(0, 26), s8(0, 27),   i16(0, 28), i32(168, 29), i8(0, 30),   i32(0, 34),
      i8(0, 35),   i8(0, 33),   i16(0, 33), i8(0, 32),   i8(0, 32)};
  static const RecordLayout& Layout();
  CharaDef();
  void Children(ChildVisitor& visitor, uint32_t version) override;
  // Reads, converts old versions, resolves inheritance and clamps (DefinitionScope's context).
  void Read(DataReader& in) override;
  // The body and what Children declares, as stored: what the generic reader (DataRecord::Read)
  // reads, without its visitor (a stage holds tens of thousands of definitions).
  void ReadStored(DataReader& in);

  // Index into the stage's placed items, -1 = none.
  int32_t itemLink = -1;
  ScriptList flows{ScriptList::kFlows};
};

class ItemDef final : public Definition {
  KESTROVA_MEMBER_BLOCK(24, 1)
 public:
  enum Member {
    kConditionMode = 3,
    kConditionLatch,
    kSetting5,
    kSetting6,
    kPattern,
    kGraphicSource,
    kBitmap,
    kSetting10,
    kHidden,
    kMarkShown,
    kMark,
    kPickupPicture,
    kPickupMode,
    kSetting16,
    kSound
  };
  static constexpr int kGroups = 13;
  static constexpr int kConditionGroup = 1;
  static constexpr int kCommandGroup = 12;
  // The members in file order (the layout is built from them).
  static constexpr MemberSpec kMembers[] = {i8(),      i16(),     i8(0, 1),  i8(0, 1), i16(0, 2), i16(0, 3),
                                            i16(0, 4), i8(0, 4),  i16(0, 4), i8(0, 5), i8(0, 6),  i8(0, 7),
                                            i16(0, 7), i8(0, 10), i8(0, 9),  i8(0, 8), i16(0, 11)};
  static const RecordLayout& Layout();
  ItemDef();
  void Children(ChildVisitor& visitor, uint32_t version) override;
  // Reads, converts old versions, resolves inheritance and clamps (DefinitionScope's context).
  void Read(DataReader& in) override;
  // The body and what Children declares, as stored: what the generic reader (DataRecord::Read)
  // reads, without its visitor (a stage holds tens of thousands of definitions).
  void ReadStored(DataReader& in);

  ScriptList commands{ScriptList::kCommands};
};

static_assert(PackedBytes(BlockDef::kMembers) <= BlockDef::kBlockBytes);
static_assert(PackedBytes(CharaDef::kMembers) <= CharaDef::kBlockBytes);
static_assert(PackedBytes(ItemDef::kMembers) <= ItemDef::kBlockBytes);

struct Palette {
  std::vector<BlockDef> blocks;
  std::vector<CharaDef> charas;
  std::vector<ItemDef> items;
};

// Resolves the palette link: copies the flagged groups from the linked entry. A link to an
// entry that does not exist becomes no inheritance (source 0).
void ApplyInheritance(BlockDef& definition, const DefinitionContext& context);
void ApplyInheritance(CharaDef& definition, const DefinitionContext& context);
void ApplyInheritance(ItemDef& definition, const DefinitionContext& context);

// Validity clamps of links and database references (after loading and before writing).
void ClampLinks(BlockDef& definition, const DefinitionContext& context);
// A block's item link alone: reading checks it only after the item lists are read.
void ClampItemLink(BlockDef& definition, const DefinitionContext& context);
void ClampLinks(CharaDef& definition, const DefinitionContext& context);
void ClampLinks(ItemDef& definition, const DefinitionContext& context);

// Entry 0 of every list becomes the fixed empty entry.
void ResetEmptyEntries(Palette& palette);
BlockDef EmptyBlock();
CharaDef EmptyChara();
ItemDef EmptyItem();

// The three palette lists, as the common palette and the stage file store them.
void VisitPaletteLists(ChildVisitor& visitor, Palette& palette);

// The common palette file (data\CommonPalette.cplt4): version header, an empty record body,
// the three lists. Its entries may inherit from earlier entries of itself.
class CommonPalette : public DataRecord {
 public:
  void RegisterFields(FieldTable&, uint32_t) override {}
  void Children(ChildVisitor& visitor, uint32_t version) override;
  // Reads with `sizes` for the database clamps, then resets the empty entries.
  void Read(DataReader& in) override;

  Palette palette;
  DatabaseSizes sizes;
};

inline constexpr const char* kCommonPaletteFile = "data\\CommonPalette.cplt4";
// "%s のロードに失敗！" is the start-up's message when this fails.
bool LoadCommonPalette(const std::filesystem::path& path, CommonPalette& common);

}  // namespace kestrova::records
