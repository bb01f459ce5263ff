#include "kestrova-demo/bitmaps.h"

#include "kestrova-demo/palette.h"

#include <cmath>

namespace kestrova::demo {
namespace {

const ArtBlock& need(const std::map<std::string, ArtBlock>& art, const std::string& name) {
  static const ArtBlock empty = [] {
    ArtBlock b;
    b.legend.fill(-1);
    return b;
  }();
  auto it = art.find(name);
  return it == art.end() ? empty : it->second;
}

void stampArt(Indexed& image, int x, int y, const ArtBlock& block) {
  image.stamp(x, y, block.rows, block.legend, block.scale);
}

// A cheap repeatable hash for scattering stars and speckles.
uint32_t hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

Indexed palette() {
  // Rows 0-7 are the header band; rows 8-23 hold the 16 x 16 palette numbers, so the palette
  // can also be read from the pixels. The top-left pixel is the transparent colour.
  Indexed image(16, 24, kTransparent);
  for (int i = 0; i < 256; ++i) image.set(i % 16, 8 + i / 16, static_cast<uint8_t>(i));
  return image;
}

Indexed title() {
  Indexed image(640, 480);
  image.gradient(0, 0, 640, 300, shade(kIndigo, 1), shade(kIndigo, 9));
  image.gradient(0, 300, 640, 180, shade(kViolet, 6), shade(kPink, 10));
  for (uint32_t i = 0; i < 180; ++i) {
    uint32_t h = hash(i + 17);
    int x = static_cast<int>(h % 640), y = static_cast<int>((h >> 10) % 280);
    image.set(x, y, static_cast<uint8_t>(h & 0x100 ? 240 : grey(11)));
  }
  // Two ranges of mountains.
  for (int x = 0; x < 640; ++x) {
    int far = 330 + static_cast<int>(30 * std::sin(x / 53.0) + 18 * std::sin(x / 21.0 + 1));
    int near = 390 + static_cast<int>(25 * std::sin(x / 71.0 + 2) + 10 * std::sin(x / 17.0));
    image.fillRect(x, far, 1, 480 - far, shade(kIndigo, 3));
    image.fillRect(x, near, 1, 480 - near, shade(kIndigo, 1));
  }
  image.fillCircle(560, 210, 30, shade(kYellow, 12));
  image.fillCircle(571, 203, 27, shade(kIndigo, 8));
  // The name, with a drop shadow.
  const char* name = "KESTROVA";
  int w = Indexed::textWidth(name, 8);
  image.text((640 - w) / 2 + 6, 66, name, kBlack, 8);
  image.text((640 - w) / 2, 60, name, shade(kOrange, 11), 8);
  int dw = Indexed::textWidth("DEMO", 4);
  image.text((640 - dw) / 2, 136, "DEMO", shade(kSky, 12), 4);
  return image;
}

Indexed window() {
  // Background of windows and menus: deep blue with a soft diagonal weave, as large as the
  // screen, since the largest windows (the challenge list, the ranking tables) take their
  // whole background from it.
  Indexed image(640, 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) image.set(x, y, ((x + y) / 4) % 2 ? shade(kBlue, 1) : shade(kBlue, 2));
  return image;
}

Indexed blocks() {
  // 8 x 8 cells of 32 x 32: ground, brick, stone, grass top, ice, wood, spikes, question.
  Indexed image(256, 256);
  for (int cell = 0; cell < 64; ++cell) {
    int x = (cell % 8) * 32, y = (cell / 8) * 32;
    Ramp ramp = static_cast<Ramp>(cell % 14);
    switch (cell % 8) {
      case 0:  // ground
        image.fillRect(x, y, 32, 32, shade(kBrown, 5));
        for (int i = 0; i < 12; ++i) {
          uint32_t h = hash(static_cast<uint32_t>(cell * 31 + i));
          image.fillRect(x + static_cast<int>(h % 30), y + static_cast<int>((h >> 8) % 30), 2, 2,
                         shade(kBrown, 3));
        }
        break;
      case 1:  // brick
        image.fillRect(x, y, 32, 32, shade(kRed, 5));
        for (int row = 0; row < 4; ++row) {
          image.fillRect(x, y + row * 8 + 7, 32, 1, shade(kBrown, 2));
          int offset = row % 2 ? 8 : 0;
          image.fillRect(x + offset, y + row * 8, 1, 8, shade(kBrown, 2));
          image.fillRect(x + offset + 16, y + row * 8, 1, 8, shade(kBrown, 2));
        }
        break;
      case 2:  // stone
        image.fillRect(x, y, 32, 32, grey(8));
        image.frameRect(x, y, 32, 32, grey(4));
        image.fillRect(x + 1, y + 1, 30, 2, grey(11));
        break;
      case 3:  // grass over ground
        image.fillRect(x, y, 32, 32, shade(kBrown, 5));
        image.fillRect(x, y, 32, 8, shade(kGreen, 7));
        for (int i = 0; i < 32; i += 4) image.fillRect(x + i, y + 8, 2, 3, shade(kGreen, 5));
        break;
      case 4:  // ice / coloured panel
        image.fillRect(x, y, 32, 32, shade(ramp, 9));
        image.frameRect(x, y, 32, 32, shade(ramp, 4));
        image.line(x + 4, y + 8, x + 10, y + 2, shade(ramp, 13));
        break;
      case 5:  // wood
        image.fillRect(x, y, 32, 32, shade(kBrown, 8));
        for (int i = 4; i < 32; i += 8) image.fillRect(x, y + i, 32, 1, shade(kBrown, 5));
        break;
      case 6:  // spikes (transparent background)
        for (int i = 0; i < 4; ++i)
          for (int row = 0; row < 16; ++row)
            image.fillRect(x + i * 8 + 4 - row / 4, y + 16 + row, row / 2 + 1, 1, grey(10));
        break;
      case 7:  // question panel
        image.fillRect(x, y, 32, 32, shade(kYellow, 8));
        image.frameRect(x, y, 32, 32, shade(kBrown, 3));
        image.text(x + 11, y + 9, "?", shade(kBrown, 3), 2);
        break;
    }
  }
  return image;
}

Indexed characters(const std::map<std::string, ArtBlock>& art) {
  // Eight 32 x 32 cells a row: row 0 the hero's frames, row 1 the slime's, the rest tinted
  // copies for other enemies.
  Indexed image(256, 256);
  for (int frame = 0; frame < 8; ++frame) {
    stampArt(image, frame * 32, (frame % 2), need(art, "hero"));
    stampArt(image, frame * 32, 32 + (frame % 2) * 2, need(art, "slime"));
  }
  for (int row = 2; row < 8; ++row)
    for (int frame = 0; frame < 8; ++frame) {
      ArtBlock tinted = need(art, "slime");
      for (int& v : tinted.legend)
        if (v >= shade(kGreen, 0) && v <= shade(kGreen, 15))
          v = v - shade(kGreen, 0) + shade(static_cast<Ramp>(row + 4), 0);
      stampArt(image, frame * 32, row * 32 + (frame % 2) * 2, tinted);
    }
  return image;
}

Indexed shots(const std::map<std::string, ArtBlock>& art) {
  Indexed image(128, 128);
  for (int i = 0; i < 64; ++i) {
    ArtBlock shot = need(art, "shot");
    for (int& v : shot.legend)
      if (v == shade(kCyan, 12)) v = shade(static_cast<Ramp>(i % 14), 10);
    stampArt(image, (i % 8) * 16, (i / 8) * 16, shot);
  }
  return image;
}

Indexed items(const std::map<std::string, ArtBlock>& art, int cell) {
  Indexed image(cell * 8, cell * 2);
  for (int i = 0; i < 16; ++i) {
    int x = (i % 8) * cell, y = (i / 8) * cell;
    if (cell == 32) {
      // Cells 0 and 1 the coin and the flag, 2 the potion, 3 the star; the rest repeat the first two.
      const char* name = i == 2 ? "potion" : i == 3 ? "star" : i % 2 ? "flag" : "coin";
      stampArt(image, x, y, need(art, name));
    } else {
      image.fillCircle(x + cell / 2, y + cell / 2, cell / 2 - 2, shade(static_cast<Ramp>(i % 14), 9));
    }
  }
  return image;
}

// The hero's sword, pointing left from a hilt at the right: two cells of 24 x 8, the blade
// half drawn and then whole.
Indexed sword() {
  Indexed image(48, 8);
  for (int cell = 0; cell < 2; ++cell) {
    const int x0 = cell * 24;
    const int blade = cell == 0 ? 12 : 19;
    image.fillRect(x0 + 20, 2, 4, 4, shade(kBrown, 6));   // hilt
    image.fillRect(x0 + 19, 0, 2, 8, shade(kYellow, 9));  // guard
    image.fillRect(x0 + 19 - blade, 2, blade, 4, shade(kSky, 12));
    image.fillRect(x0 + 19 - blade, 3, blade, 1, shade(kSky, 15));
    image.set(x0 + 18 - blade, 3, shade(kSky, 13));
    image.set(x0 + 18 - blade, 4, shade(kSky, 13));
  }
  return image;
}

Indexed accessory(const std::map<std::string, ArtBlock>& art) {
  // (0,0) the 32 x 32 menu cursor; (64,0) the 16 x 16 list cursor; (80,0) the chosen-slot
  // marker; the rest small marks. From y 64 the hero on the world map, two steps per facing:
  // down (0, 64), up (64, 64), left (64, 96), right (0, 96).
  Indexed image(128, 128);
  stampArt(image, 0, 0, need(art, "cursor"));
  stampArt(image, 64, 0, need(art, "smallcursor"));
  image.fillCircle(88, 8, 5, shade(kYellow, 12));
  for (int i = 0; i < 4; ++i) image.fillCircle(8 + i * 16, 48, 6, shade(static_cast<Ramp>(i * 3), 9));
  for (int cell = 0; cell < 8; ++cell)
    stampArt(image, (cell % 4) * 32, 64 + (cell / 4) * 32 + cell % 2, need(art, "hero"));
  return image;
}

Indexed signboard() {
  // A picture for "ピクチャーの表示": a wooden sign with an arrow, transparent around it.
  Indexed image(128, 96);
  image.fillRect(56, 56, 16, 40, shade(kBrown, 3));
  image.fillRect(4, 4, 120, 56, shade(kBrown, 6));
  image.frameRect(4, 4, 120, 56, shade(kBrown, 2));
  image.frameRect(6, 6, 116, 52, shade(kBrown, 4));
  for (int i = 0; i < 20; ++i) image.line(30 + i, 32 - i / 2, 30 + i, 32 + i / 2, kFrameWhite);
  image.fillRect(50, 28, 48, 9, kFrameWhite);
  return image;
}

Indexed spark() {
  // An effect animation for "エフェクトの実行": four 32 x 32 cells of a burst of light that
  // grows into a ring and fades.
  Indexed image(128, 32);
  for (int cell = 0; cell < 4; ++cell) {
    const int cx = cell * 32 + 16, r = 4 + cell * 4;
    image.fillCircle(cx, 16, r, shade(kYellow, 14 - cell * 3));
    if (cell > 0) image.fillCircle(cx, 16, r - 3 - cell, kTransparent);
    for (int ray = 0; ray < 4; ++ray) {
      const int dx = ray % 2 ? r + 3 : 0, dy = ray % 2 ? 0 : r + 3;
      const int sx = ray < 2 ? 1 : -1;
      image.line(cx, 16, cx + sx * dx, 16 + sx * dy, kFrameWhite);
    }
  }
  return image;
}

Indexed statusWindow() {
  // The 640 x 20 strip behind the status display.
  Indexed image(640, 20);
  image.fillRect(0, 0, 640, 20, shade(kBlue, 2));
  image.fillRect(0, 19, 640, 1, kFrameWhite);
  return image;
}

Indexed symbols() {
  // The status display's pictures: 16 x 16 icons at (16 x item, 32) (0 total score, 1 score,
  // 2 HP, 3 SP, 4 lives); 50 x 16 bars at (0, 128) for HP and (64, 128) for SP: the frame,
  // the fill below it and the warning fill below that.
  Indexed image(128, 176);
  const char* letters[] = {"T", "S", "H", "P", "L"};
  const Ramp ramps[] = {kOrange, kYellow, kRed, kBlue, kGreen};
  for (int i = 0; i < 5; ++i) {
    image.fillCircle(16 * i + 8, 40, 7, shade(ramps[i], 6));
    image.text(16 * i + 6, 37, letters[i], kFrameWhite);
  }
  for (int bar = 0; bar < 2; ++bar) {
    const int x = 64 * bar;
    const Ramp ramp = bar == 0 ? kLime : kSky;
    image.frameRect(x, 128, 50, 16, kFrameWhite);
    image.fillRect(x + 1, 129, 48, 14, kBlack);
    image.fillRect(x, 144, 50, 16, shade(ramp, 8));
    image.fillRect(x, 146, 50, 3, shade(ramp, 12));
    image.fillRect(x, 160, 50, 16, shade(kRed, 8));
    image.fillRect(x, 162, 50, 3, shade(kRed, 12));
  }
  return image;
}

Indexed words() {
  // The system picture: captions (stage, replay, clear and game over down the left, the
  // start caption at (160, 0)), the 16 x 16 menu cursor at (160, 32), the extra-life icon at
  // (176, 32) and the ten 32 x 32 digits at y 160.
  Indexed image(320, 192);
  auto caption = [&](int x, int y, int w, const char* text) {
    // Large letters when they fit the caption's width, smaller ones otherwise.
    const int scale = Indexed::textWidth(text, 3) + 2 <= w ? 3 : 2;
    const int tw = Indexed::textWidth(text, scale);
    image.text(x + (w - tw) / 2 + 2, y + 7, text, kBlack, scale);
    image.text(x + (w - tw) / 2, y + 5, text, shade(kOrange, 11), scale);
  };
  caption(0, 0, 128, "STAGE");
  caption(0, 32, 128, "REPLAY");
  caption(0, 64, 128, "CLEAR!");
  caption(0, 96, 144, "GAME OVER");
  caption(160, 0, 80, "GO!");
  for (int row = 0; row < 11; ++row) image.fillRect(163 + row / 2, 34 + row, 11 - row, 1, shade(kYellow, 12));
  image.fillCircle(184, 40, 6, shade(kPink, 9));
  image.text(182, 37, "1", kFrameWhite);
  for (int d = 0; d < 10; ++d) {
    const std::string digit(1, static_cast<char>('0' + d));
    image.text(d * 32 + 7, 162, digit, kBlack, 4);
    image.text(d * 32 + 5, 160, digit, shade(kYellow, 12), 4);
  }
  return image;
}

Indexed worldChips() {
  // Five chips a row: grass, path, water, forest, mountain, sand, bridge, castle, ...
  Indexed image(160, 160);
  const Ramp ramps[] = {kGreen, kBrown, kBlue, kGreen, kBrown, kYellow, kBrown, kIndigo};
  for (int i = 0; i < 25; ++i) {
    int x = (i % 5) * 32, y = (i / 5) * 32;
    Ramp r = ramps[i % 8];
    image.fillRect(x, y, 32, 32, shade(r, 6));
    for (int k = 0; k < 6; ++k) {
      uint32_t h = hash(static_cast<uint32_t>(i * 13 + k));
      image.fillRect(x + static_cast<int>(h % 28), y + static_cast<int>((h >> 8) % 28), 3, 3, shade(r, 8));
    }
    if (i % 8 == 3) image.fillCircle(x + 16, y + 14, 10, shade(kGreen, 3));
    if (i % 8 == 4) {
      for (int row = 0; row < 24; ++row) image.fillRect(x + 16 - row / 2, y + 4 + row, row + 1, 1, grey(6));
    }
  }
  return image;
}

Indexed worldEvents(const std::map<std::string, ArtBlock>& art) {
  // Column 0 a stage point not yet cleared, column 1 cleared; one icon row per kind.
  Indexed image(64, 128);
  for (int row = 0; row < 4; ++row) {
    image.fillCircle(16, row * 32 + 16, 11, shade(kRed, 8));
    image.fillCircle(16, row * 32 + 16, 6, shade(kRed, 12));
    image.fillCircle(48, row * 32 + 16, 11, shade(kSky, 8));
    stampArt(image, 32, row * 32, need(art, "flag"));
  }
  return image;
}

Indexed marks() {
  Indexed image(256, 64);
  for (int i = 0; i < 16; ++i) {
    int x = (i % 8) * 32, y = (i / 8) * 32;
    image.frameRect(x + 4, y + 4, 24, 24, shade(static_cast<Ramp>(i % 14), 10));
    image.text(x + 13, y + 12, std::to_string(i % 10), kFrameWhite);
  }
  return image;
}

Indexed gameModes() {
  // The picture menu: one 32-pixel row per title entry, in entry order.
  const char* labels[] = {"NEW GAME", "CONTINUE", "CHALLENGE", "FREE PLAY", "REPLAY", "OPTIONS", "QUIT"};
  Indexed image(224, 32 * 7);
  for (int i = 0; i < 7; ++i) {
    image.text(6, i * 32 + 10, labels[i], kBlack, 2);
    image.text(4, i * 32 + 8, labels[i], shade(kYellow, 12), 2);
  }
  return image;
}

Indexed debug() {
  Indexed image(256, 32, shade(kBlue, 1));
  image.text(4, 4, "KESTROVA DEBUG", kFrameWhite, 2);
  return image;
}

Indexed background(int n) {
  // Parallax backgrounds: a sky gradient (opaque) and a range of hills in front of it, whose
  // sky is the transparent colour.
  Indexed image(640, 480);
  if (n == 1) {
    image.gradient(0, 0, 640, 480, shade(kSky, 12), shade(kSky, 6));
    for (uint32_t i = 0; i < 12; ++i) {
      uint32_t h = hash(i + 99);
      image.fillCircle(static_cast<int>(h % 640), 40 + static_cast<int>((h >> 12) % 160), 18, 240);
    }
    return image;
  }
  image.fillRect(0, 0, 640, 480, kTransparent);
  for (int x = 0; x < 640; ++x) {
    int h = 330 + static_cast<int>(40 * std::sin(x / 60.0) + 15 * std::sin(x / 23.0 + 1));
    image.fillRect(x, h, 1, 480 - h, shade(kGreen, 5));
    image.fillRect(x, h, 1, 3, shade(kGreen, 8));
  }
  return image;
}

}  // namespace

std::vector<NamedBitmap> drawBitmaps(const std::map<std::string, ArtBlock>& art) {
  std::vector<NamedBitmap> out;
  auto add = [&](std::string path, Indexed image) { out.push_back({std::move(path), std::move(image)}); };
  add("bmp/plt/Palette.bmp", palette());
  add("bmp/Debug.bmp", debug());
  add("bmp/Block.bmp", blocks());
  add("bmp/Character1.bmp", characters(art));
  add("bmp/Shot.bmp", shots(art));
  add("bmp/Sword.bmp", sword());
  add("bmp/Sword_r.bmp", sword().mirroredCells(24));
  add("bmp/Item.bmp", items(art, 32));
  add("bmp/Item_Mini.bmp", items(art, 16));
  add("bmp/Mark.bmp", marks());
  add("bmp/Window.bmp", window());
  add("bmp/StatusWindow.bmp", statusWindow());
  add("bmp/Title.bmp", title());
  add("bmp/GameMode.bmp", gameModes());
  add("bmp/Accessory.bmp", accessory(art));
  add("bmp/Symbol.bmp", symbols());
  add("bmp/Word.bmp", words());
  add("bmp/WorldMapChip.bmp", worldChips());
  add("bmp/WorldEvent.bmp", worldEvents(art));
  add("bmp/back/Sky1.bmp", background(1));
  add("bmp/back/Sky2.bmp", background(2));
  add("bmp/picture/Sign.bmp", signboard());
  add("bmp/effect/Spark.bmp", spark());
  return out;
}

}  // namespace kestrova::demo
