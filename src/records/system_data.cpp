/*
 * Lists, for a given file version, which members and sections of the system record take part, and
 * supplies the values that stand in for those the version lacks. The constructor fills the
 * defaults first; RegisterFields then picks members and Children picks sections, so whatever a
 * version test skips keeps what the constructor gave it. Both follow the order of the file, so the
 * sequence of calls is part of the format. LoadSystemData reads into a separate record and
 * replaces the caller's one after a successful load.
 */
#include "records/system_data.h"

#include "diag/report_log.h"
#include "platform/paths.h"

namespace kestrova::records {

void StatusItem::RegisterFields(FieldTable& t, uint32_t version) {
  for (int i = 0; i < 6; ++i) {
    // Versions before 204 register three numbers, 204 to 586 four, and 587 on all six, so at
    // version 300 four numbers precede the text.
    if (i == 3 && version < 204) continue;
    if (i >= 4 && version < 587) continue;
    t.add(values[i]);
  }
  t.addString(text, "text");
}

void RankingSetting::RegisterFields(FieldTable& t, uint32_t) {
  t.add(enabled, "enabled");
}

void RankingSetting::Children(ChildVisitor& v, uint32_t) {
  v.bytes("genres", genres);
}

void MenuEntry::RegisterFields(FieldTable& t, uint32_t) {
  t.add(visible, "visible");
  t.addString(label, "label");
}

void IniKey::RegisterFields(FieldTable& t, uint32_t) {
  t.add(defaultValue, "defaultValue");
  t.add(value2);
  t.addString(name, "name");
  t.addString(defaultText, "defaultText");
}

SystemData::SystemData() {
  // Comes first so that the defaults below stand whatever Clear() leaves in the members.
  Clear();
  extraLifeStep = 100;
  member3 = 1;
  colourCycleSpeed = 16;
  // Sections that older files lack: nothing carried or lost, finite lives, no rankings, music
  // on every screen (older players always played it), empty mode texts.
  carriedProperties.assign(25, 0);
  lostOnMiss.assign(25, 0);
  initialLives.assign(3, 0);
  // Three entries cover story, challenge and free play; kPlayReplay (3) lies past the end of these
  // default lists.
  infiniteLives.assign(3, 0);
  rankings.resize(3);
  // resize() creates the rankings with no genre flags, so each still needs its five zeros.
  for (auto& ranking : rankings) ranking.genres.assign(5, 0);
  screenMusicOn.assign(4, 1);
  rankingModeTexts.assign(4, "");
  // The System.ini keys with their built-in defaults.
  const std::pair<const char*, int32_t> keys[] = {
      {"Direct3D", 2},     {"WindowMode", 0},      {"Bpp", 0},     {"VSync", 2},     {"D3D_FontCache", 0},
      {"DD_FontCache", 1}, {"DD_VideoStretch", 0}, {"ShowFps", 1}, {"FreeStage", 0}, {"English", 0},
  };
  // Position matters: EnvKeysFrom pairs these entries with the EnvKey numbers by index, so
  // "ShowFps" must stay at 7. The two-argument constructor leaves value2 at 0 and the text default
  // empty.
  for (const auto& [name, value] : keys) iniKeys.emplace_back(name, value);
}

void SystemData::RegisterFields(FieldTable& t, uint32_t v) {
  // A member whose test fails is left out without a gap: at version 184 the record begins with
  // extraLifeStep.
  if (v >= 185) t.add(extraLifeSwitch, "extraLifeSwitch");
  t.add(extraLifeStep, "extraLifeStep");
  t.add(member3);
  t.add(fontSetting1, "fontSetting1");
  if (v >= 205) t.add(fontFace, "fontFace");
  if (v >= 170) t.add(fontSetting2, "fontSetting2");
  if (v >= 113) t.add(member7);
  if (v >= 184) t.add(replayEnabled, "replayEnabled");
  if (v >= 157) t.add(titlePictureMenu, "titlePictureMenu");
  t.add(storyCarryLives, "storyCarryLives");
  if (v >= 191) t.add(member11);
  if (v >= 191) t.add(mapShowLives, "mapShowLives");
  t.add(challengeWorlds, "challengeWorlds");
  t.add(challengeAllOpen, "challengeAllOpen");
  if (v >= 167) t.add(storyScore, "storyScore");
  if (v >= 167) t.add(storyTotalScore, "storyTotalScore");
  if (v >= 188) t.add(storyRestoreVariables, "storyRestoreVariables");
  if (v >= 224) t.add(storyContinueMenu, "storyContinueMenu");
  if (v >= 167) t.add(challengeScore, "challengeScore");
  if (v >= 167) t.add(challengeTotalScore, "challengeTotalScore");
  if (v >= 188) t.add(challengeRestoreVariables, "challengeRestoreVariables");
  if (v >= 224) t.add(challengeContinueMenu, "challengeContinueMenu");
  if (v >= 188) t.add(freeRestoreVariables, "freeRestoreVariables");
  if (v >= 192) t.add(directRestoreVariables, "directRestoreVariables");
  if (v >= 187) t.add(colourMode, "colourMode");
  if (v >= 187) t.add(transparentRed, "transparentRed");
  if (v >= 187) t.add(transparentGreen, "transparentGreen");
  if (v >= 187) t.add(transparentBlue, "transparentBlue");
  if (v >= 214) t.add(autoScrollCarry, "autoScrollCarry");
  if (v >= 261) t.add(member30);
  if (v >= 272) t.add(showCharaDeaths, "showCharaDeaths");
  if (v >= 287) t.add(member32);
  // The version numbers do not rise down the list: this member from 515 stands before one from
  // 289. Position follows the record, so sorting by version would shift the members of existing
  // files.
  if (v >= 515) t.add(colourCycleSpeed, "colourCycleSpeed");
  if (v >= 289) t.add(paletteAnimation, "paletteAnimation");
  if (v >= 757) t.add(member35);
  if (v >= 525) t.add(member36);
  if (v >= 555) t.add(lightningNoGap, "lightningNoGap");
  if (v >= 637) t.add(member38);
  if (v >= 669) t.add(member39);
  if (v >= 677) t.add(landWhileRising, "landWhileRising");
  if (v >= 695) t.add(member41);
  if (v >= 696) t.add(member42);
  // Entry i is the first version with members43to54[i]. At version 750 the first six are
  // registered (697 to 749); 763 brings in two at once.
  static constexpr uint32_t kFrom43to54[12] = {697, 721, 728, 733, 744, 749, 752, 763, 763, 768, 773, 781};
  for (int i = 0; i < 12; ++i) {
    if (v >= kFrom43to54[i]) t.add(members43to54[i]);
  }
  if (v >= 782) t.add(distanceBoxAdjust, "distanceBoxAdjust");
  if (v >= 783) t.add(member56);
  if (v >= 793) t.add(floorPullDownMode, "floorPullDownMode");
  if (v >= 805) t.add(member58);
  if (v >= 808) t.add(keepImpulseOnBlockChara, "keepImpulseOnBlockChara");
  if (v >= 670) t.add(d3dFullScreenDepth, "d3dFullScreenDepth");
  if (v >= 670) t.add(ddFullScreenDepth, "ddFullScreenDepth");
  t.addString(title, "title");
}

void SystemData::Children(ChildVisitor& v, uint32_t version) {
  v.bytes("carriedProperties", carriedProperties);
  // A version-500 file goes from carriedProperties straight to statusItems, and lostOnMiss keeps
  // its 25 zeros.
  if (version >= 501) v.bytes("lostOnMiss", lostOnMiss);
  v.list("statusItems", statusItems);
  v.int32s("initialLives", initialLives);
  if (version >= 191) v.int32s("infiniteLives", infiniteLives);
  if (version >= 186) v.list("rankings", rankings);
  v.strings("systemTexts", systemTexts);
  v.strings("systemSounds", systemSounds);
  v.int32s("screenMusic", screenMusic);
  if (version >= 202) v.bytes("screenMusicOn", screenMusicOn);
  // The three menus make up one section, so they share the lack of a version test and must stay
  // together in this order.
  v.list("titleMenu", titleMenu);
  v.list("mapMenu", mapMenu);
  v.list("optionMenu", optionMenu);
  if (version >= 674) v.strings("rankingModeTexts", rankingModeTexts);
  v.list("iniKeys", iniKeys);
}

bool LoadSystemData(SystemData& system, const std::filesystem::path& root, std::string* message) {
  paths::PathResolver resolver(root);
  std::string error = "not found";
  SystemData loaded;
  auto path = resolver.findUtf8(kSystemFileName);
  LoadResult result;
  // When no path is found the load is skipped, so `error` still reads "not found" and `result`
  // keeps its default state for the report below.
  if (path && (result = loaded.LoadFromPath(*path, &error))) {
    system = std::move(loaded);
    return true;
  }
  diag::reportf("%s: %s", kSystemFileName, error.c_str());
  // The detailed reason went to the log above; the caller gets the text returned here.
  std::string reported = ReportLoadFailure(kSystemFileName, result.tooNew);
  if (message) *message = std::move(reported);
  return false;
}

}  // namespace kestrova::records
