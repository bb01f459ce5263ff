// "メッセージ" and "ピクチャーの表示": message windows and pictures over the stage, which can
// stop the whole game until the decide key or a time.
#include "records/database.h"
#include "script/conditions.h"
#include "script/message_text.h"
#include "script/script_runtime.h"

#include <algorithm>

namespace kestrova::script {

using stage::Chara;
using stage::MessageWindow;
using stage::ModalRequest;
using stage::Stage;
using stage::StagePicture;

namespace {

constexpr int kSoundMessageOpens = 11;
constexpr int kMessageKeyDelay = 10;

// The body's right and bottom edges belong to it, hence the + 1: left 100 and right 131 give 116.
double centreX(const Chara& c) {
  return (c.body.left + c.body.right + 1) / 2;
}
double centreY(const Chara& c) {
  return (c.body.top + c.body.bottom + 1) / 2;
}

// Each tenth counts as 6 frames, so 15 gives 90. Negative times become 0, and the one-frame switch
// overrides the time altogether.
int framesOf(int tenths, bool oneFrame) {
  if (oneFrame) return 1;
  return static_cast<int>(std::clamp<int64_t>(int64_t{tenths} * 6, 0, INT32_MAX));
}

// The modal wait of a window or picture shown with the stop-the-game switch.
ModalRequest waitFor(int duration, int frames) {
  // Fills in only what ends the wait; the caller adds the kind and the serial of what is waited
  // for. A duration that is neither the key nor a time clears modeSet.
  ModalRequest r;
  switch (duration) {
    case stage::kUntilDecideKey:
      r.advanceKey = true;
      break;
    case stage::kForTime:
      r.time = frames;
      break;
    default:
      r.modeSet = false;
      break;
  }
  return r;
}

// ---- 19 "メッセージ"

int message(CommandContext& ctx) {
  Stage& st = ctx.stage;
  if (st.events().aborting()) return 0;
  const bool useId = ctx.parameter(12) != 0, close = ctx.parameter(15) != 0;
  const int id = ctx.parameter(13);
  auto found = st.messages.end();
  // Only text windows that were opened with an ID can match. Without the ID switch nothing is
  // found, so the command adds a new window.
  if (useId)
    found = std::find_if(st.messages.begin(), st.messages.end(), [id](const MessageWindow& m) {
      return m.kind == MessageWindow::kText && m.useId && m.id == id;
    });
  // Closing needs an ID; without one, or with no match, nothing happens.
  if (close) {
    if (found != st.messages.end()) st.messages.erase(found);
    return 0;
  }

  MessageWindow w;
  w.raw = std::string(ctx.text());
  w.insertVariables = ctx.parameter(9) != 0;
  // The text is measured after the variables are inserted, so a changed variable can change the
  // window's size and with it the reuse decision below.
  w.shown = w.insertVariables ? insertVariables(w.raw, ctx.script.commonVariables(), st.variables) : w.raw;
  const stage::TextExtent extent = st.events().measureText(w.shown);
  w.width = extent.width + 2;
  w.height = extent.height + 2;
  w.position = std::clamp(ctx.parameter(0), 0, 8);
  w.cellX = ctx.parameter(1);
  w.cellY = ctx.parameter(2);
  w.offsetX = ctx.parameter(3);
  w.offsetY = ctx.parameter(4);
  w.keepOnScreen = ctx.parameter(5) != 0;
  w.duration = std::clamp(ctx.parameter(6), 0, 2);
  w.remaining = framesOf(ctx.parameter(7), ctx.parameter(17) != 0);
  w.stopGame = ctx.parameter(8) != 0;
  w.fixed = ctx.parameter(10) != 0;
  w.refresh = ctx.parameter(11) != 0;
  w.useId = useId;
  w.id = id;
  w.textBox = ctx.parameter(14) != 0;
  w.interval = ctx.parameter(16);
  // The flow can be null, in which case the window carries no chain mark.
  w.chainMark = ctx.flow && ctx.flow->messageChain;
  // The anchor is kept as a serial, not a pointer; it is -1 for a hero position without a hero.
  if (w.position >= stage::kMessageAboveSelf && w.position <= stage::kMessageCentreSelf)
    w.anchor = ctx.chara.serial;
  else if (w.position >= stage::kMessageAboveHero && w.position <= stage::kMessageCentreHero)
    w.anchor = st.hasHero() ? st.hero().serial : -1;

  // Size decides whether a window with the same ID continues: 100 x 20 shown again at 100 x 20
  // keeps its serial and opening, while 120 x 20 gets a new serial and starts over in the same
  // list position. The old values must be copied before the move overwrites them.
  if (found != st.messages.end() && found->width == w.width && found->height == w.height) {
    // The same window again: it keeps its surface, where it stands and how far it has opened.
    w.serial = found->serial;
    w.opening = found->opening;
    w.placed = found->placed;
    w.keptInWorld = found->keptInWorld;
    w.keptX = found->keptX;
    w.keptY = found->keptY;
    *found = std::move(w);
  } else if (found != st.messages.end()) {
    w.serial = ++st.overlaySerial;
    *found = std::move(w);
  } else {
    w.serial = ++st.overlaySerial;
    // The new window has been moved into the list, so from here on it is read through found, not
    // w.
    found = st.messages.insert(st.messages.end(), std::move(w));
  }

  if (!found->stopGame) return 0;
  ModalRequest wait = waitFor(found->duration, found->remaining);
  wait.kind = ModalRequest::kMessage;
  wait.message = found->serial;
  // The delay and the sound belong to windows that wait for the key; a chained one gets neither.
  if (wait.advanceKey && !found->chainMark) {
    wait.keyDelay = kMessageKeyDelay;
    st.playSound(kSoundMessageOpens);
  }
  st.holdRequest = 1;
  st.events().modalWait(wait);
  return 0;
}

// ---- 32 "ピクチャーの表示"

int picture(CommandContext& ctx) {
  Stage& st = ctx.stage;
  const records::ProjectDatabase* db = ctx.script.database;
  int entry = ctx.parameter(0);
  // An unknown picture or an absent database is treated as entry 0, which removes pictures instead
  // of showing one.
  if (entry < 0 || !db || static_cast<size_t>(entry) >= db->pictures.size()) entry = 0;
  const bool useId = ctx.parameter(12) != 0;
  const int id = ctx.parameter(13);
  // Entry 0 without an ID removes all pictures; with an ID, only the matching one goes.
  if (entry == 0 && !useId) {
    st.pictures.clear();
    return 0;
  }
  auto found = st.pictures.end();
  if (useId)
    found = std::find_if(st.pictures.begin(), st.pictures.end(),
                         [id](const StagePicture& p) { return p.useId && p.id == id; });
  if (entry == 0) {
    if (found != st.pictures.end()) st.pictures.erase(found);
    return 0;
  }

  StagePicture p;
  p.entry = entry;
  int imageWidth = 0, imageHeight = 0;
  // If the size can't be had, the picture is still added at 0 x 0, so a requested stop of the game
  // still takes place.
  if (!st.events().pictureSize(entry, imageWidth, imageHeight)) imageWidth = imageHeight = 0;
  const int scale = ctx.parameter(7);
  // The scale is a percentage: 35 dots at 33 give 11.55, rounded to 12. The result is kept between
  // 0 and 1048576.
  p.width = static_cast<int>(std::clamp<int64_t>(roundHalfAway(imageWidth * scale * 0.01), 0, 1 << 20));
  p.height = static_cast<int>(std::clamp<int64_t>(roundHalfAway(imageHeight * scale * 0.01), 0, 1 << 20));
  p.stretched = scale != 100;
  const double w = p.width, h = p.height;
  const double cellX = ctx.parameter(2), cellY = ctx.parameter(3);
  switch (ctx.parameter(1)) {
    case 0:
      // 320 and 240 are half of a 640 x 480 view, so the picture's middle lands on the middle of
      // the view.
      p.x = st.scrollX.position + 320 - w / 2;
      p.y = st.scrollY.position + 240 - h / 2;
      break;
    case 1:
      p.x = centreX(ctx.chara) - w / 2;
      p.y = centreY(ctx.chara) - h / 2;
      break;
    case 2:
      // Leaves before anything is replaced: a picture already shown under this ID stays, and the
      // game isn't stopped.
      if (!st.hasHero()) return 0;
      p.x = centreX(st.hero()) - w / 2;
      p.y = centreY(st.hero()) - h / 2;
      break;
    case 3:
      // Cells of 32 dots counted from the current view, unlike the default case, which counts from
      // the stage and adds 10 cells: cell 0 lies at 320.
      p.x = st.scrollX.position + cellX * 32;
      p.y = st.scrollY.position + cellY * 32;
      break;
    default:
      p.x = (cellX + 10) * 32;
      p.y = (cellY + 10) * 32;
      break;
  }
  p.x += ctx.parameter(4);
  p.y += ctx.parameter(5);
  p.layer = ctx.parameter(6) != 0 ? 1 : 0;
  p.duration = std::clamp(ctx.parameter(8), 0, 2);
  p.remaining = framesOf(ctx.parameter(9), ctx.parameter(14) != 0);
  p.stopGame = ctx.parameter(10) != 0;
  p.fixed = ctx.parameter(11) != 0;
  // The position in the view at this moment: x = 1000 with the view at 600 gives 400.
  p.screenX = p.x - st.scrollX.position;
  p.screenY = p.y - st.scrollY.position;
  p.useId = useId;
  p.id = id;
  // Unlike a message window of unchanged size, a replaced picture gets a new serial each time.
  p.serial = ++st.overlaySerial;
  if (found != st.pictures.end())
    *found = p;
  else
    st.pictures.push_back(p);

  if (!p.stopGame) return 0;
  // The wait refers to the picture by serial, so it doesn't depend on its place in the list.
  ModalRequest wait = waitFor(p.duration, p.remaining);
  wait.kind = ModalRequest::kPicture;
  wait.picture = p.serial;
  st.holdRequest = 1;
  st.events().modalWait(wait);
  return 0;
}

}  // namespace

void registerMessageCommands(CommandTable& table) {
  table.set(kCmdMessage, {message, nullptr, true});
  table.set(32, {picture, nullptr, true});
}

}  // namespace kestrova::script
