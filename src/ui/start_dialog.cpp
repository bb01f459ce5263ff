/*
 * Keeps the state of a small modal dialog and paints it straight into a pixel buffer. The
 * constructor lays out controls_ in screen coordinates; handleKey() and handleClick() then pass a
 * control's id to activate(), which changes the settings or the result and moves the focus. Once
 * the result is no longer Open, both handlers ignore input. render() changes nothing and draws
 * whatever state the handlers left.
 */
#include "ui/start_dialog.h"

#include "platform/virtual_keys.h"

#include <algorithm>

namespace kestrova::ui {
namespace {

// The constructor centres the frame with the halves 187 and 136 written out, so a change of size
// here has to be made there too.
constexpr int kWidth = 374, kHeight = 272;

constexpr uint32_t kFace = 0xFFD4D0C8, kLight = 0xFFFFFFFF, kShadow = 0xFF808080, kDark = 0xFF404040;
constexpr uint32_t kTitleBar = 0xFF0A246A, kTitleText = 0xFFFFFFFF, kText = 0xFF000000, kFocus = 0xFF000080;

// Clips to the 640x480 screen, so a rectangle partly outside is cut and an empty one draws
// nothing. pitch counts pixels, not bytes, because it indexes a uint32_t array.
void fill(uint32_t* px, int pitch, StartDialog::Rect r, uint32_t colour) {
  int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  int x1 = std::min(640, r.x + r.w), y1 = std::min(480, r.y + r.h);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) px[y * pitch + x] = colour;
}

// Light above and dark below looks raised, the reverse sunken. The bottom and right edges are
// drawn last and so own the top-right and bottom-left corners.
void frameRect(uint32_t* px, int pitch, StartDialog::Rect r, uint32_t topLeft, uint32_t bottomRight) {
  fill(px, pitch, {r.x, r.y, r.w, 1}, topLeft);
  fill(px, pitch, {r.x, r.y, 1, r.h}, topLeft);
  fill(px, pitch, {r.x, r.y + r.h - 1, r.w, 1}, bottomRight);
  fill(px, pitch, {r.x + r.w - 1, r.y, 1, r.h}, bottomRight);
}

}  // namespace

StartDialog::StartDialog(int drawMode, bool doNotShowAgain, bool english, std::string caption)
    : caption_(std::move(caption)), drawMode_(drawMode == 1 ? 1 : 0), doNotShow_(doNotShowAgain) {
  // Centred on the game window: left = 320 - 187, top = 240 - 136.
  frame_ = {320 - 187, 240 - 136, kWidth, kHeight};
  const int x = frame_.x, y = frame_.y;
  // The order matters: render() draws in it, so the group's frame and label patch must come before
  // the two buttons lying inside the group.
  controls_ = {
      {kGroup, {x + 16, y + 36, 342, 84}, english ? "Drawing mode" : "描画モード"},
      {kDirect3D, {x + 36, y + 60, 200, 20}, "Direct3D"},
      {kDirectDraw, {x + 36, y + 88, 200, 20}, "DirectDraw"},
      {kNote,
       {x + 16, y + 130, 342, 20},
       english ? "Configure the detail settings at \"System.ini\"."
               : "詳細な設定は環境設定ファイル「System.ini」で行って下さい。"},
      {kDoNotShow,
       {x + 16, y + 158, 342, 20},
       english ? "Do not ask this dialog again" : "次回からこのダイアログを表示しない"},
      {kStart, {x + 129, y + 184, 104, 30}, english ? "Start" : "ゲーム開始"},
      {kCancel, {x + 250, y + 184, 104, 30}, english ? "Cancel" : "ゲーム中止"},
  };
  // focus_ starts at 0, so the start button has the focus when the dialog opens.
  focusOrder_ = {kStart, kCancel, kDirect3D, kDirectDraw, kDoNotShow};
}

const StartDialog::Control* StartDialog::control(int id) const {
  for (const Control& c : controls_)
    if (c.id == id) return &c;
  return nullptr;
}

void StartDialog::startButtonPoint(int& px, int& py) const {
  px = frame_.x + 181;
  py = frame_.y + 198;
}

StartDialog::Result StartDialog::activate(int id) {
  switch (id) {
    case kStart:
      result_ = Result::Start;
      break;
    case kCancel:
      result_ = Result::Cancel;
      break;
    case kDirect3D:
      drawMode_ = 1;
      break;
    case kDirectDraw:
      drawMode_ = 0;
      break;
    case kDoNotShow:
      doNotShow_ = !doNotShow_;
      break;
    default:
      break;
  }
  // The focus follows a click as well as a key; an id that is not in focusOrder_ leaves it where
  // it was.
  auto it = std::find(focusOrder_.begin(), focusOrder_.end(), id);
  if (it != focusOrder_.end()) focus_ = static_cast<int>(it - focusOrder_.begin());
  return result_;
}

StartDialog::Result StartDialog::handleKey(int vk, bool shift) {
  if (result_ != Result::Open) return result_;
  const int n = static_cast<int>(focusOrder_.size());
  switch (vk) {
    case vk::kEscape:
      result_ = Result::Cancel;
      break;
    case vk::kTab:
      // Going back adds n - 1 instead of subtracting 1, which avoids a negative remainder: from 0
      // with five stops, (0 + 4) % 5 = 4.
      focus_ = (focus_ + (shift ? n - 1 : 1)) % n;
      break;
    case vk::kRight:
    case vk::kDown:
      // Within the pair of drawing modes an arrow selects the other one, and activate() takes the
      // focus along. Arrows therefore never leave the pair; Tab does.
      if (focus() == kDirect3D || focus() == kDirectDraw) {
        activate(focus() == kDirect3D ? kDirectDraw : kDirect3D);
      } else {
        focus_ = (focus_ + 1) % n;
      }
      break;
    case vk::kLeft:
    case vk::kUp:
      if (focus() == kDirect3D || focus() == kDirectDraw) {
        activate(focus() == kDirect3D ? kDirectDraw : kDirect3D);
      } else {
        focus_ = (focus_ + n - 1) % n;
      }
      break;
    case vk::kSpace:
      activate(focus());
      break;
    // Enter on the check box or a drawing mode starts the game without changing that setting,
    // whereas Space acts on the focused control itself.
    case vk::kReturn:
      // Enter presses the focused button, or the default button (start) elsewhere.
      activate(
          focus() == kCancel
              ? kCancel
              : (focus() == kDoNotShow || focus() == kDirect3D || focus() == kDirectDraw ? kStart : focus()));
      break;
    default:
      break;
  }
  return result_;
}

StartDialog::Result StartDialog::handleClick(int x, int y) {
  if (result_ != Result::Open) return result_;
  for (const Control& c : controls_) {
    // The group's rectangle encloses both drawing modes and comes first in controls_, so without
    // this skip it would swallow their clicks.
    if (c.id == kGroup || c.id == kNote) continue;
    if (c.rect.contains(x, y)) return activate(c.id);
  }
  return result_;
}

void StartDialog::render(uint32_t* px, int pitch, const TextDrawer& drawText) const {
  auto text = [&](int x, int y, const std::string& s, uint32_t colour) {
    // Calling an empty std::function throws, so without a text drawer the dialog is painted
    // without its texts.
    if (drawText) drawText(px, pitch, x, y, s, colour);
  };
  fill(px, pitch, frame_, kFace);
  frameRect(px, pitch, frame_, kLight, kDark);
  fill(px, pitch, {frame_.x + 3, frame_.y + 3, frame_.w - 6, 22}, kTitleBar);
  text(frame_.x + 8, frame_.y + 6, caption_, kTitleText);

  for (const Control& c : controls_) {
    const Rect& r = c.rect;
    const bool focused = focus() == c.id;
    switch (c.id) {
      case kGroup:
        frameRect(px, pitch, r, kShadow, kLight);
        // Blanks a piece of the frame's top edge so that the line does not run through the label.
        fill(px, pitch, {r.x + 8, r.y - 7, 84, 14}, kFace);
        text(r.x + 10, r.y - 8, c.text, kText);
        break;
      case kDirect3D:
      case kDirectDraw: {
        Rect dot{r.x, r.y + 3, 14, 14};
        fill(px, pitch, dot, kLight);
        frameRect(px, pitch, dot, kShadow, kLight);
        // The two comparisons must agree: with drawMode_ 0, Direct3D gives true == false and stays
        // empty, DirectDraw gives false == false and gets the dot.
        bool on = (c.id == kDirect3D) == (drawMode_ == 1);
        if (on) fill(px, pitch, {dot.x + 4, dot.y + 4, 6, 6}, kText);
        text(r.x + 22, r.y + 2, c.text, kText);
        if (focused) frameRect(px, pitch, {r.x + 20, r.y, 120, r.h}, kFocus, kFocus);
        break;
      }
      case kDoNotShow: {
        Rect box{r.x, r.y + 3, 14, 14};
        fill(px, pitch, box, kLight);
        frameRect(px, pitch, box, kShadow, kLight);
        if (doNotShow_) fill(px, pitch, {box.x + 3, box.y + 3, 8, 8}, kText);
        text(r.x + 22, r.y + 2, c.text, kText);
        if (focused) frameRect(px, pitch, {r.x + 20, r.y, r.w - 20, r.h}, kFocus, kFocus);
        break;
      }
      case kNote:
        text(r.x, r.y + 2, c.text, kText);
        break;
      case kStart:
      case kCancel:
        frameRect(px, pitch, r, kLight, kDark);
        if (focused) frameRect(px, pitch, {r.x + 3, r.y + 3, r.w - 6, r.h - 6}, kFocus, kFocus);
        text(r.x + 14, r.y + 8, c.text, kText);
        break;
      default:
        break;
    }
  }
}

}  // namespace kestrova::ui
