#pragma once
// What scripts put over the stage picture: message windows, pictures, the screen effect, the
// character effects and the screen colour. `OverlayDrawer` is the stage scene's
// `StageOverlays`: it keeps the surfaces the world's message and picture lists are drawn from
// and the effect runners, and draws them into the stage's frame.
#include "gfx/effects.h"
#include "records/database.h"
#include "scenes/services.h"
#include "scenes/stage_draw.h"
#include "stage/stage.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrova::scenes {

// The font message windows are measured and drawn with (the second font).
inline constexpr int kMessageFont = 1;

class OverlayDrawer final : public StageOverlays {
 public:
  OverlayDrawer(DrawService& draw, const records::ProjectDatabase& database);
  ~OverlayDrawer() override;
  OverlayDrawer(const OverlayDrawer&) = delete;
  OverlayDrawer& operator=(const OverlayDrawer&) = delete;

  // The common variables a refreshed message reads (null: none).
  void setCommonVariables(const std::vector<int32_t>* common) { common_ = common; }

  // The text block of a message in the message font.
  stage::TextExtent measureText(std::string_view sjis);
  // The size of a picture-database entry's image (loaded on first use).
  bool pictureSize(int entry, int& width, int& height);

  // Starts a character effect on `chara` (effect 0 ends the one it runs).
  void startCharaEffect(const stage::Chara& chara, int effect, int mode, int repeat);
  // The screen effect and colour a character or screen effect runs now (for tests).
  int screenEffectNumber() const { return screen_.number; }
  const gfx::EffectRunner& screenRunner() const { return screen_; }
  const gfx::EffectRunner* charaRunner(int serial) const;
  // Where message window `serial` was drawn last (w = 0: it was not drawn).
  stage::MessageRect lastRect(int serial) const;

  // StageOverlays
  void reset() override;
  void setStageDrawer(StageDrawer* drawer) override { stageDrawer_ = drawer; }
  void prepare(gfx::Surface& back, stage::Stage& world, bool stopped) override;
  void pictures(gfx::Surface& back, stage::Stage& world, int layer, bool stopped) override;
  bool drawCharacter(gfx::Surface& back, const stage::Stage& world, const stage::Chara& chara,
                     const gfx::Surface& sheet, int sx, int sy, int cell, int x, int y, int size,
                     bool stopped) override;
  void characterEffects(gfx::Surface& back, const stage::Stage& world, const stage::Chara& chara) override;
  void messages(gfx::Surface& back, stage::Stage& world, bool stopped) override;
  void screenEffect(gfx::Surface& back, stage::Stage& world, bool stopped) override;
  void screenColour(gfx::Surface& back, stage::Stage& world, bool stopped) override;
  bool backgroundsOnly() const override { return blinkHidden_; }
  gfx::PixelArea shownArea(const gfx::Surface& back, const stage::Stage& world) const override;

 private:
  struct WindowSurface {
    gfx::Surface surface;
    std::string text;
    bool textBox = false;
    bool used = false;
  };
  struct PictureImage {
    gfx::Surface surface;
    bool tried = false;
  };
  struct CharaEffectState {
    gfx::EffectRunner runner;
    int frame = -1;  // world frame it last stepped in
  };
  // What the drawing has seen of a character: its start and death effects start once.
  struct CharaSeen {
    bool started = false, died = false;
  };

  const gfx::Surface* windowSurface(const stage::MessageWindow& window);
  PictureImage& image(int entry);
  // A text box of the message font (its box picture, or the menus' window picture).
  void drawBox(gfx::Surface& dst, int x, int y, int w, int h);
  bool anchorBox(const stage::Stage& world, int serial, stage::ScreenBox& box) const;
  void applyScreenRequest(stage::Stage& world);

  DrawService& draw_;
  const records::ProjectDatabase& database_;
  const std::vector<int32_t>* common_ = nullptr;
  StageDrawer* stageDrawer_ = nullptr;              // draws the pictures of graphic pop-ups
  std::unordered_map<int, WindowSurface> windows_;  // by window serial
  std::unordered_map<int, stage::MessageRect> rects_;
  std::vector<PictureImage> images_;  // by picture entry

  gfx::EffectRunner screen_;
  int screenSerial_ = 0;  // the world's request last applied
  gfx::Surface work_;     // the frame a screen effect deforms
  bool blinkHidden_ = false;
  std::unordered_map<int, CharaEffectState> charaEffects_;  // by character serial
  std::unordered_map<int, CharaSeen> seen_;                 // by character serial
  bool stopped_ = false;
  gfx::Surface cell_;  // a character's picture for its effect
  gfx::ScreenColourFader colour_;
  int colourSerial_ = 0;
};

}  // namespace kestrova::scenes
