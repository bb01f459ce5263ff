/*
 * Reads block, character and item definitions, brings older layouts up to date, and resolves the
 * links by which one definition takes values from a palette entry. A definition's Read first takes
 * the stored data in file order, then applies the version conversions, then inheritance, and for
 * blocks and items the link clamps. The palettes and database sizes these steps need come from a
 * per-thread current context, which a DefinitionScope sets and which must be in place before the
 * read begins. CommonPalette::Read makes the palette being filled its own context, so its entries
 * can inherit from those read before them. Checks that need a list stored later in the file wait
 * until the whole file is read.
 */
#include "records/definitions.h"

#include <algorithm>
#include <cstring>

namespace kestrova::records {
namespace {

constexpr StringSpec kNameString{0, 0, "name"};

// Blocks and items drawn from the shot sheet moved one pattern on when the sheet gained a
// first empty cell.
void shiftShotPattern(MemberRecord& record, int pattern, int source) {
  // Patterns are shifted for graphic source 3 alone, and the result is capped at 119: 5 becomes 6,
  // while 119 stays 119. Running this twice on one record would move it two patterns, so it
  // belongs before inheritance, as the source entry has had its own shift by then.
  if (record.get(source) == 3) record.set(pattern, std::min<int64_t>(record.get(pattern) + 1, 119));
}

// Inserts a new inherit flag with value 1 at `position` in a 37-flag list (the last drops off).
void insertCharaFlag(InheritFlags& flags, size_t position) {
  // A stored list may be shorter than the full group count, so it is padded with 0 first; that
  // puts `position` inside the list and makes the later pop_back return it to exactly kGroups
  // flags.
  flags.resize(CharaDef::kGroups, 0);
  // A flag of 1 means the group is taken from the linked entry, so a linked character from an old
  // file inherits the new group. With position 24, flags 0 to 23 stay, the old flag 24 becomes
  // flag 25, and so on up.
  flags.insert(flags.begin() + static_cast<std::ptrdiff_t>(position), 1);
  flags.pop_back();
}

// Maps a definition type to its list in a palette, so that the link code below is written once for
// the three kinds. The general form has no body; a new kind needs its own specialization.
template <typename T>
const std::vector<T>& listOf(const Palette& palette);
template <>
const std::vector<BlockDef>& listOf<BlockDef>(const Palette& p) {
  return p.blocks;
}
template <>
const std::vector<CharaDef>& listOf<CharaDef>(const Palette& p) {
  return p.charas;
}
template <>
const std::vector<ItemDef>& listOf<ItemDef>(const Palette& p) {
  return p.items;
}

// The palette list a link points into, or none when the source names no palette.
template <typename T>
const std::vector<T>* linkedList(int64_t source, const DefinitionContext& context) {
  // The result points at the live list inside the context's palette and is not owned. It is null
  // when that palette is not loaded, which callers must tell apart from a list that lacks the
  // entry.
  if (source == kLinkCommon) return context.common ? &listOf<T>(*context.common) : nullptr;
  if (source == kLinkStage) return context.stage ? &listOf<T>(*context.stage) : nullptr;
  return nullptr;
}

bool entryExists(int64_t entry, size_t size) {
  // The sign is tested before the cast, since a negative entry turned unsigned would be a huge
  // number. Entry 0 counts as existing whenever the list is not empty; callers for which 0 means
  // no link test that themselves.
  return entry >= 0 && static_cast<uint64_t>(entry) < size;
}

// The palette link of a definition (members #1 and #2 of every kind).
template <typename T>
int64_t linkSource(const T& d) {
  return Member<T, Definition::kLinkSource>(d);
}
template <typename T>
int64_t linkEntry(const T& d) {
  return Member<T, Definition::kLinkEntry>(d);
}

// Copies the groups flagged in `d.flags` from the linked palette entry over the definition's own
// values. `copyLists` then gets the two definitions and a test for whether a group is flagged, and
// copies the lists particular to the kind. While a palette list is being read, earlier entries
// have already been through this, so a chain of links resolves in file order.
template <typename T, typename CopyLists>
void applyInheritance(T& d, const DefinitionContext& context, CopyLists&& copyLists) {
  int64_t source = linkSource(d);
  int64_t entry = linkEntry(d);
  // Entry 0 is the fixed empty entry and stands for no link, so the definition keeps its own
  // values and its source is left as stored.
  if (entry == 0 || source == kLinkNone) return;
  if (source != kLinkCommon && source != kLinkStage) return;  // inherits from itself: nothing changes
  const std::vector<T>* list = linkedList<T>(source, context);
  if (!list || !entryExists(entry, list->size())) {
    // With no entry to copy from, the definition keeps its own values and its source becomes none.
    // The entry number is not changed here.
    d.set(Definition::kLinkSource, kLinkNone);
    return;
  }
  // `p` is a reference into the palette's vector, and `d` may be an element of the same vector, so
  // nothing between here and the end of the copy may resize that list.
  const T& p = (*list)[static_cast<size_t>(entry)];
  if (&p == &d) return;
  // The flag list comes from the file and can be shorter or longer than the kind's group count.
  // Taking the smaller number keeps both the span and the test below within bounds; groups past
  // the end count as not flagged.
  size_t groups = std::min<size_t>(d.flags.size(), T::kGroups);
  d.copyGroups(p, std::span<const uint8_t>(d.flags.data(), groups));
  copyLists(d, p, [&](int group) {
    return static_cast<size_t>(group) < groups && d.flags[static_cast<size_t>(group)];
  });
}

// A list group's list, copied unless both are empty (most condition lists).
template <typename List>
void copyList(List& to, const List& from) {
  // An empty source still replaces a filled target, because inheriting no conditions must remove
  // the definition's own ones.
  if (!to.empty() || !from.empty()) to = from;
}

// Drops a palette link that cannot be right, clearing both source and entry. With a list of 10
// entries, 9 is kept and 10 is dropped; a negative entry is dropped even when the list is not at
// hand.
template <typename T>
void clampPaletteLink(T& d, const DefinitionContext& context) {
  int64_t source = linkSource(d);
  if (source != kLinkCommon && source != kLinkStage) return;
  const std::vector<T>* list = linkedList<T>(source, context);
  if (list && entryExists(linkEntry(d), list->size())) return;
  // Without the palette at hand (e.g. no stage loaded) a link cannot be checked; the editor
  // only writes links to entries it has, so the value is kept.
  if (!list && linkEntry(d) >= 0) return;
  d.set(Definition::kLinkSource, kLinkNone);
  d.set(Definition::kLinkEntry, 0);
}

// A body of the current layout (every member, then at most the one string, the name) is the
// packed member block as it lies in the file: copied at once. Any other body goes through the
// general body reader, which gives the same record and the same failure.
template <typename T>
void readBody(T& d, DataReader& in) {
  constexpr size_t kBytes = PackedBytes(T::kMembers);
  constexpr int32_t kFields = static_cast<int32_t>(std::size(T::kMembers));
  // The fast path below reads at most one string, into slot 1. A kind with more string slots would
  // need it extended, so the build stops here instead.
  static_assert(T::kStringSlots == 1);
  if (in.fileVersion() == kDataVersion) {
    // The 8 extra bytes are the field count before the member block and the string count after it.
    // Peeking does not move the reader, so when a check fails ReadBody still starts at the
    // beginning of the body; a body too short for the peek also goes there and gets its failure
    // recorded.
    if (const uint8_t* p = in.peek(kBytes + 8)) {
      int32_t fields, strings;
      std::memcpy(&fields, p, 4);
      std::memcpy(&strings, p + 4 + kBytes, 4);
      // Both counts are checked before anything is copied, so a body that does not match leaves
      // the record untouched for ReadBody. A string count of 0 is valid and keeps the name the
      // record already has.
      if (fields == kFields && (strings == 0 || strings == 1)) {
        std::memcpy(d.memberBlock(), p + 4, kBytes);
        in.skip(kBytes + 8);
        if (strings == 1) in.readString(d.text(1));
        return;
      }
    }
  }
  d.ReadBody(in);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared parts

namespace {
// The innermost active context of this thread, not owned; null outside any scope. Being per
// thread, it must be set on the thread that does the reading.
thread_local const DefinitionContext* currentContext = nullptr;
}

// The previous context is saved before the new one replaces it, so scopes can nest. The scope
// keeps only the address: `context` must outlive it, and nested scopes must end in reverse order,
// as local variables do.
DefinitionScope::DefinitionScope(const DefinitionContext& context) : previous_(currentContext) {
  currentContext = &context;
}
DefinitionScope::~DefinitionScope() {
  currentContext = previous_;
}
const DefinitionContext& DefinitionScope::current() {
  // Outside any scope, readers get this default-constructed context, so they never have to test
  // for a missing one.
  static const DefinitionContext none;
  return currentContext ? *currentContext : none;
}

void Definition::readCell(DataReader& in) {
  // X and Y are two 16-bit values back to back, the layout visitCell declares. When fewer than 4
  // bytes are left, the cell keeps its earlier value.
  if (const uint8_t* cell = in.take(4)) {
    std::memcpy(&cellX, cell, 2);
    std::memcpy(&cellY, cell + 2, 2);
  }
}

void Definition::readFlagsAndConditions(DataReader& in) {
  ReadInheritFlags(in, flags);
  // Most definitions have no condition: the list reader's answer to a count of 0, at once.
  if (const uint8_t* count = in.peek(4); count && std::memcmp(count, "\0\0\0\0", 4) == 0) {
    in.skip(4);
    conditions.clear();
    return;
  }
  ReadList(in, conditions);
}

void Definition::visitCell(ChildVisitor& visitor) {
  static constexpr const char* kNames[2] = {"x", "y"};
  // The visitor works on unsigned words, so the signed cell goes through a temporary: -1 is passed
  // as 65535 and comes back as -1. The values are copied back afterwards because the same call
  // serves visitors that read and visitors that write.
  uint16_t cell[2] = {static_cast<uint16_t>(cellX), static_cast<uint16_t>(cellY)};
  visitor.shorts("cell", cell, kNames, true);
  cellX = static_cast<int16_t>(cell[0]);
  cellY = static_cast<int16_t>(cell[1]);
}

// ---------------------------------------------------------------------------------------------
// BlockDef

const RecordLayout& BlockDef::Layout() {
  // Built on the first call and shared by all blocks, since the constructor hands this same object
  // to its base. As a function-local static it is ready even for a definition constructed during
  // static initialization elsewhere. The layouts of the other two kinds work the same way.
  static const RecordLayout layout("BlockDef", kMembers, {kNameString},
                                   {{kLinkSource, "linkSource"},
                                    {kLinkEntry, "linkEntry"},
                                    {kConditionMode, "conditionMode"},
                                    {kConditionLatch, "conditionLatch"},
                                    {kPattern, "pattern"},
                                    {kGraphicSource, "graphicSource"},
                                    {kBitmap, "charaBitmap"},
                                    {kLayer, "layer"},
                                    {kHidden, "hidden"},
                                    {kMarkShown, "markShown"},
                                    {kMark, "mark"},
                                    {kBlockKind, "kind"},
                                    {kPassGroup, "passGroup"},
                                    {kEffect, "effect"},
                                    {kEffectValue, "effectValue"},
                                    {kItemSource, "itemSource"},
                                    {kItemEntry, "itemEntry"}});
  return layout;
}

namespace {

// Everything ClampLinks checks on a block except its item link.
void clampOwnLinks(BlockDef& d, const DefinitionContext& context) {
  clampPaletteLink(d, context);
  // A block without a pattern keeps no layer and no value in kSetting18, whatever the file stored.
  // In Read this runs after inheritance, so it judges the pattern the block ends up with,
  // including an inherited one.
  if (Member<BlockDef, BlockDef::kPattern>(d) == 0) {
    d.set(BlockDef::kLayer, 0);
    d.set(BlockDef::kSetting18, 0);
  }
}

}  // namespace

BlockDef::BlockDef() : Definition(Layout()) {}

// ReadStored reads what this declares, without the visitor: the two change together.
void BlockDef::Children(ChildVisitor& visitor, uint32_t) {
  visitCell(visitor);
  visitor.inheritFlags("flags", flags);
  visitor.list("conditions", conditions);
}

// Takes the data as stored, with no conversion, inheritance or clamp. After a failed body nothing
// more is read, so the cell, flags and conditions keep their earlier values.
void BlockDef::ReadStored(DataReader& in) {
  readBody(*this, in);
  if (!in.ok()) return;
  readCell(in);
  readFlagsAndConditions(in);
}

void BlockDef::Read(DataReader& in) {
  ReadStored(in);
  if (!in.ok()) return;
  // The shift comes before inheritance. A source entry from the same file was already shifted when
  // it was read, so a pattern copied from it would otherwise move twice, say from 5 to 6 there and
  // then to 7 here.
  if (in.fileVersion() < 219) shiftShotPattern(*this, kPattern, kGraphicSource);
  ApplyInheritance(*this, DefinitionScope::current());
  // The item lists come after the blocks in every file, so the block's item link is checked
  // once the whole file is read (ClampItemLinks); checked here it would always be dropped.
  clampOwnLinks(*this, DefinitionScope::current());
}

void ApplyInheritance(BlockDef& d, const DefinitionContext& context) {
  applyInheritance(d, context, [](BlockDef& to, const BlockDef& from, auto flagged) {
    if (flagged(BlockDef::kConditionGroup)) copyList(to.conditions, from.conditions);
  });
}

// The complete check, for use once the item lists are filled; Read runs just the part that does
// not depend on them.
void ClampLinks(BlockDef& d, const DefinitionContext& context) {
  clampOwnLinks(d, context);
  ClampItemLink(d, context);
}

void ClampItemLink(BlockDef& d, const DefinitionContext& context) {
  int64_t itemSource = Member<BlockDef, BlockDef::kItemSource>(d);
  if (itemSource == kLinkCommon || itemSource == kLinkStage) {
    const std::vector<ItemDef>* items = linkedList<ItemDef>(itemSource, context);
    // The link is judged only when the item list is at hand: with 10 items, entry 12 is reset to
    // no item, while with that palette not loaded any entry number is kept.
    if (items && !entryExists(Member<BlockDef, BlockDef::kItemEntry>(d), items->size())) {
      d.set(BlockDef::kItemSource, kLinkNone);
      d.set(BlockDef::kItemEntry, 0);
    }
  }
}

// The block that ResetEmptyEntries puts at entry 0: it inherits nothing and has no pattern. Its
// layer is 1 although the pattern is 0, and that lasts only until ClampLinks is run on it, which
// sets the layer of a block without a pattern to 0.
BlockDef EmptyBlock() {
  BlockDef d;
  d.set(BlockDef::kLayer, 1);
  d.flags.assign(BlockDef::kGroups, 0);
  d.set(BlockDef::kPassGroup, 255);
  d.set(BlockDef::kPattern, 0);
  return d;
}

// ---------------------------------------------------------------------------------------------
// CharaDef

const RecordLayout& CharaDef::Layout() {
  static const RecordLayout layout("CharaDef", kMembers, {kNameString},
                                   {{kLinkSource, "linkSource"},
                                    {kLinkEntry, "linkEntry"},
                                    {kConditionMode, "conditionMode"},
                                    {kConditionLatch, "conditionLatch"},
                                    {kDirection, "direction"},
                                    {kGraphic, "graphic"},
                                    {kGraphicSource, "graphicSource"},
                                    {kPatternOffset, "patternOffset"},
                                    {kAnimationSet, "animationSet"},
                                    {kZ, "z"},
                                    {kTransparent, "transparent"},
                                    {kStartEffect, "startEffect"},
                                    {kStartEffectMode, "startEffectMode"},
                                    {kStartEffectRepeat, "startEffectRepeat"},
                                    {kDeathEffect, "deathEffect"},
                                    {kDeathEffectMode, "deathEffectMode"},
                                    {kMarkShown, "markShown"},
                                    {kMark, "mark"},
                                    {kControl, "control"},
                                    {kInputDevice, "inputDevice"},
                                    {kGroup, "group"},
                                    {kId, "id"},
                                    {kFlying, "flying"},
                                    {kFixedDirection, "fixedDirection"},
                                    {kInvincible, "invincible"},
                                    {kInvincibleColour, "invincibleColour"},
                                    {kBlockChara, "blockChara"},
                                    {kScale, "scale"},
                                    {kScrollSync, "scrollSync"},
                                    {kSightShape, "sightShape"},
                                    {kSightRange, "sightRange"},
                                    {kMaxHp, "maxHp"},
                                    {kMaxSp, "maxSp"},
                                    {kStopEase, "stopEase"},
                                    {kHitRange, "hitRange"},
                                    {kBodyPower, "bodyPower"},
                                    {kBodyImpact, "bodyImpact"},
                                    {kBodyHitEffect, "bodyHitEffect"},
                                    {kDefence, "defence"},
                                    {kImpactResistance, "impactResistance"},
                                    {kScore, "score"},
                                    {kGroupLink, "groupLink"},
                                    {kLinkedGroup, "linkedGroup"},
                                    {kActivityRange, "activityRange"},
                                    {kActivationRule, "activationRule"}});
  return layout;
}

CharaDef::CharaDef() : Definition(Layout()) {}

// ReadStored reads what this declares, without the visitor: the two change together.
void CharaDef::Children(ChildVisitor& visitor, uint32_t) {
  visitCell(visitor);
  visitor.int32("itemLink", itemLink);
  visitor.inheritFlags("flags", flags);
  visitor.list("conditions", conditions);
  visitor.scripts("flows", flows);
}

void CharaDef::ReadStored(DataReader& in) {
  readBody(*this, in);
  if (!in.ok()) return;
  readCell(in);
  const int32_t link = in.readInt32();
  // A failed read returns 0, which is also a valid link value, so the result is stored only when
  // the reader is still ok.
  if (in.ok()) itemLink = link;
  readFlagsAndConditions(in);
  flows.read(in);
}

void CharaDef::Read(DataReader& in) {
  ReadStored(in);
  if (!in.ok()) return;
  uint32_t v = in.fileVersion();
  // The version steps run from oldest to newest, because each flag position refers to the list as
  // it stood at that step. For version 160 the flag inserted here at 27 is moved to 28 by the
  // later insertion at 24; swapping the two would leave the flags in other places.
  if (v <= 167) {
    set(kDefence, 0);
    insertCharaFlag(flags, 27);
  }
  if (v < 196) {
    set(kStartEffectMode, 0);
    set(kDeathEffectMode, 0);
  }
  if (v <= 200) {
    set(kHitRange, 0);
    insertCharaFlag(flags, 24);
  }
  // In effect this concerns versions 201 to 205, since older files have just had the value set to
  // 0. A stored 2 becomes 3, while 0 and 1 stay.
  if (v < 206 && get(kHitRange) > 1) set(kHitRange, get(kHitRange) + 1);
  ApplyInheritance(*this, DefinitionScope::current());
}

void ApplyInheritance(CharaDef& d, const DefinitionContext& context) {
  applyInheritance(d, context, [](CharaDef& to, const CharaDef& from, auto flagged) {
    // Conditions and flows have their own group flags, so a character can take its source's flows
    // and keep its own conditions, or the reverse.
    if (flagged(CharaDef::kConditionGroup)) copyList(to.conditions, from.conditions);
    if (flagged(CharaDef::kFlowGroup)) to.flows = from.flows;
  });
}

void ClampLinks(CharaDef& d, const DefinitionContext& context) {
  clampPaletteLink(d, context);
  const DatabaseSizes& sizes = context.sizes;
  clampEntry(d, CharaDef::kAnimationSet, sizes.animationSets);
  // The graphic number is an index into the bitmap database only when the source is 4. With other
  // sources it is left alone, since the size of that database says nothing about it.
  if (d.get(CharaDef::kGraphicSource) == 4) clampEntry(d, CharaDef::kGraphic, sizes.bitmaps);
  clampEntry(d, CharaDef::kBodyHitEffect, sizes.effects);
  clampEntry(d, CharaDef::kStartEffect, sizes.charaEffects);
  clampEntry(d, CharaDef::kDeathEffect, sizes.charaEffects);
  d.flows.normalize(sizes);
}

// Used for entry 0 of the character list. The flags are all 0, so nothing is inherited and the
// values set below are the ones that count.
CharaDef EmptyChara() {
  CharaDef d;
  d.itemLink = 0;
  d.flags.assign(CharaDef::kGroups, 0);
  // The defaults a new character gets in the editor: a computer-driven member of group 1.
  d.set(CharaDef::kControl, 1);
  d.set(CharaDef::kGroup, 1);
  d.set(CharaDef::kScale, 1);
  d.set(CharaDef::kSightRange, 10);
  d.set(CharaDef::kMaxHp, 1);
  d.set(CharaDef::kMaxSp, 0);
  d.set(CharaDef::kStopEase, 100);
  d.set(CharaDef::kHitRange, 0);
  d.set(CharaDef::kBodyPower, 1);
  d.set(CharaDef::kBodyImpact, 0);
  d.set(CharaDef::kImpactResistance, 0);
  d.set(CharaDef::kActivityRange, 0);
  return d;
}

// ---------------------------------------------------------------------------------------------
// ItemDef

const RecordLayout& ItemDef::Layout() {
  static const RecordLayout layout("ItemDef", kMembers, {kNameString},
                                   {{kLinkSource, "linkSource"},
                                    {kLinkEntry, "linkEntry"},
                                    {kConditionMode, "conditionMode"},
                                    {kConditionLatch, "conditionLatch"},
                                    {kPattern, "pattern"},
                                    {kGraphicSource, "graphicSource"},
                                    {kBitmap, "charaBitmap"},
                                    {kHidden, "hidden"},
                                    {kMarkShown, "markShown"},
                                    {kMark, "mark"},
                                    {kPickupPicture, "pickupPicture"},
                                    {kPickupMode, "pickupMode"},
                                    {kSound, "sound"}});
  return layout;
}

ItemDef::ItemDef() : Definition(Layout()) {}

// ReadStored reads what this declares, without the visitor: the two change together.
void ItemDef::Children(ChildVisitor& visitor, uint32_t) {
  visitCell(visitor);
  visitor.inheritFlags("flags", flags);
  visitor.list("conditions", conditions);
  visitor.scripts("commands", commands);
}

// The order must match Children: body, cell, flags, conditions, commands. The sections have no
// markers between them, so reading one out of turn would misread the rest of the file.
void ItemDef::ReadStored(DataReader& in) {
  readBody(*this, in);
  if (!in.ok()) return;
  readCell(in);
  readFlagsAndConditions(in);
  commands.read(in);
}

void ItemDef::Read(DataReader& in) {
  ReadStored(in);
  if (!in.ok()) return;
  if (in.fileVersion() < 219) shiftShotPattern(*this, kPattern, kGraphicSource);
  ApplyInheritance(*this, DefinitionScope::current());
  // Unlike a block, an item links to no list that comes later in the file, so its full clamp can
  // run here. It follows inheritance so that inherited sound numbers and commands are checked too.
  ClampLinks(*this, DefinitionScope::current());
}

void ApplyInheritance(ItemDef& d, const DefinitionContext& context) {
  applyInheritance(d, context, [](ItemDef& to, const ItemDef& from, auto flagged) {
    if (flagged(ItemDef::kConditionGroup)) copyList(to.conditions, from.conditions);
    if (flagged(ItemDef::kCommandGroup)) to.commands = from.commands;
  });
}

void ClampLinks(ItemDef& d, const DefinitionContext& context) {
  clampPaletteLink(d, context);
  clampEntry(d, ItemDef::kSound, context.sizes.sounds);
  d.commands.normalize(context.sizes);
}

ItemDef EmptyItem() {
  ItemDef d;
  d.flags.assign(ItemDef::kGroups, 0);
  d.set(ItemDef::kPattern, 0);
  d.set(ItemDef::kGraphicSource, 2);  // the item sheet
  d.set(ItemDef::kHidden, 0);
  d.set(ItemDef::kMarkShown, 0);
  d.set(ItemDef::kPickupMode, 0);  // can be taken once
  return d;
}

// ---------------------------------------------------------------------------------------------
// Palettes

void ResetEmptyEntries(Palette& palette) {
  // Whatever a file stores at entry 0 is replaced, so a reference to 0 means the same in each
  // palette. An empty list stays empty: no entry is added.
  if (!palette.blocks.empty()) palette.blocks[0] = EmptyBlock();
  if (!palette.charas.empty()) palette.charas[0] = EmptyChara();
  if (!palette.items.empty()) palette.items[0] = EmptyItem();
}

// The call order is the file order. Blocks precede items, which is why the item links of blocks
// are checked after the whole read.
void VisitPaletteLists(ChildVisitor& visitor, Palette& palette) {
  visitor.list("paletteBlocks", palette.blocks);
  visitor.list("paletteCharas", palette.charas);
  visitor.list("paletteItems", palette.items);
}

void CommonPalette::Children(ChildVisitor& visitor, uint32_t) {
  VisitPaletteLists(visitor, palette);
}

void CommonPalette::Read(DataReader& in) {
  // The context refers to the very palette about to be filled, so links to the common palette see
  // the entries read so far. There is no stage palette while a common palette is read.
  DefinitionContext context{&palette, nullptr, sizes};
  DefinitionScope scope(context);
  // The scope above must already be active here, because the definitions take the current context
  // inside their own Read.
  DataRecord::Read(in);
  if (!in.ok()) return;
  ResetEmptyEntries(palette);
  // The item list is complete at this point, so links to common items can be checked against its
  // real size.
  for (auto& d : palette.blocks) ClampItemLink(d, context);
}

bool LoadCommonPalette(const std::filesystem::path& path, CommonPalette& common) {
  // Loading goes into a fresh object because a damaged file leaves a half-filled record; on
  // failure `common` keeps its old contents. The sizes are carried over by hand first: they are
  // not among the children read from the file, and the clamps use them during the load.
  CommonPalette loaded;
  loaded.sizes = common.sizes;
  if (!loaded.LoadFromPath(path)) return false;
  common = std::move(loaded);
  return true;
}

}  // namespace kestrova::records
