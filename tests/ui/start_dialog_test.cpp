/*
 * Drives a StartDialog directly, with key codes, click positions and a plain pixel buffer, so no
 * window is needed. Each test builds its own dialog, feeds it input and reads back the draw mode,
 * the flag, the focus or the returned result. Click positions come from the dialog's own control
 * rectangles, so those tests hold when the layout moves, while one test pins the frame's place on
 * the screen. The last test draws into memory and compares pixels.
 */
#include "ui/start_dialog.h"

#include "platform/virtual_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova::ui {
namespace {

constexpr int kTab = vk::kTab, kEnter = vk::kReturn, kEscape = vk::kEscape, kSpace = vk::kSpace,
              kDown = vk::kDown;

TEST(StartDialog, KeyboardChoosesTheModeAndTheFlagAndStarts) {
  StartDialog d(1, false, false, "ゲーム");
  EXPECT_EQ(d.focus(), StartDialog::kStart);
  d.handleKey(kTab, false);
  d.handleKey(kTab, false);
  EXPECT_EQ(d.focus(), StartDialog::kDirect3D);
  d.handleKey(kDown, false);  // arrows move between the two radio buttons and select
  EXPECT_EQ(d.drawMode(), 0);
  EXPECT_EQ(d.focus(), StartDialog::kDirectDraw);
  d.handleKey(kTab, false);
  d.handleKey(kSpace, false);
  EXPECT_TRUE(d.doNotShowAgain());
  EXPECT_EQ(d.handleKey(kEnter, false), StartDialog::Result::Start);  // Enter: the default button
  // Once closed it ignores everything.
  EXPECT_EQ(d.handleKey(kEscape, false), StartDialog::Result::Start);
}

TEST(StartDialog, EscapeAndTheCancelButtonCancel) {
  StartDialog a(1, false, false, "");
  EXPECT_EQ(a.handleKey(kEscape, false), StartDialog::Result::Cancel);
  StartDialog b(1, false, false, "");
  const auto* cancel = b.control(StartDialog::kCancel);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(b.handleClick(cancel->rect.x + 5, cancel->rect.y + 5), StartDialog::Result::Cancel);
}

TEST(StartDialog, ClicksActOnTheControlUnderThePointer) {
  // Starts from mode 0 with the flag set, the reverse of the keyboard test, so both clicks have to
  // change something.
  StartDialog d(0, true, false, "");
  auto click = [&](int id) {
    const auto* c = d.control(id);
    return d.handleClick(c->rect.x + 2, c->rect.y + 2);
  };
  click(StartDialog::kDirect3D);
  EXPECT_EQ(d.drawMode(), 1);
  click(StartDialog::kDoNotShow);
  EXPECT_FALSE(d.doNotShowAgain());
  // The point 0,0 is outside because the frame's corner is at 133,104.
  EXPECT_EQ(d.handleClick(0, 0), StartDialog::Result::Open);  // outside the dialog
  int x, y;
  d.startButtonPoint(x, y);
  EXPECT_EQ(d.handleClick(x, y), StartDialog::Result::Start);  // the pointer starts on start
}

TEST(StartDialog, PlacementAndTextsInBothLanguages) {
  StartDialog ja(1, false, false, "タイトル");
  // The corner is counted back from 320,240, the middle of a 640 by 480 screen, which gives
  // 133,104.
  EXPECT_EQ(ja.frame().x, 320 - 187);
  EXPECT_EQ(ja.frame().y, 240 - 136);
  EXPECT_EQ(ja.control(StartDialog::kStart)->text, "ゲーム開始");
  EXPECT_EQ(ja.control(StartDialog::kGroup)->text, "描画モード");
  StartDialog en(1, false, true, "Title");
  struct {
    int id;
    const char* text;
  } english[] = {{StartDialog::kGroup, "Drawing mode"},
                 {StartDialog::kStart, "Start"},
                 {StartDialog::kCancel, "Cancel"},
                 {StartDialog::kNote, "Configure the detail settings at \"System.ini\"."},
                 {StartDialog::kDoNotShow, "Do not ask this dialog again"}};
  for (const auto& e : english) EXPECT_EQ(en.control(e.id)->text, e.text);
}

TEST(StartDialog, RendersInsideTheScreenAndShowsTheChoice) {
  // The buffer starts at zero, so a pixel that is still zero after render was not drawn.
  std::vector<uint32_t> screen(640 * 480, 0);
  std::vector<std::string> texts;
  StartDialog d(1, false, false, "タイトル");
  // The text callback only collects the strings and draws no glyphs, so the pixels checked below
  // come from the dialog's own drawing.
  d.render(screen.data(), 640,
           [&](uint32_t*, int, int, int, const std::string& t, uint32_t) { texts.push_back(t); });
  EXPECT_EQ(texts.front(), "タイトル");
  EXPECT_EQ(texts.size(), 8u);  // the caption and the seven controls
  auto f = d.frame();
  EXPECT_EQ(screen[0], 0u);                                      // outside: untouched
  EXPECT_NE(screen[(f.y + f.h / 2) * 640 + f.x + f.w / 2], 0u);  // inside: drawn
  // The selected radio button has its dot.
  auto r3 = d.control(StartDialog::kDirect3D)->rect;
  auto rd = d.control(StartDialog::kDirectDraw)->rect;
  // Both samples sit at the same offset within their button, 7 across and 10 down, so only the dot
  // can make them differ.
  uint32_t on = screen[(r3.y + 10) * 640 + r3.x + 7];
  uint32_t off = screen[(rd.y + 10) * 640 + rd.x + 7];
  EXPECT_NE(on, off);
}

}  // namespace
}  // namespace kestrova::ui
