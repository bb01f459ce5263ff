#pragma once
// Boxes of the stage world, in world dots. Every box is inclusive: a body of width w at x spans
// x .. x + w - 1.
namespace kestrova::stage {

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;

  // Inclusive overlap: touching edges count.
  bool touches(const Box& o) const {
    return left <= o.right && right >= o.left && top <= o.bottom && bottom >= o.top;
  }
  // The same without branches, for loops over many boxes where the answer is hard to guess.
  bool touchesAll(const Box& o) const {
    return (left <= o.right) & (right >= o.left) & (top <= o.bottom) & (bottom >= o.top);
  }
  bool operator==(const Box&) const = default;
};

// A box placed relative to a body: offset and size (already scaled) and the world box they give.
struct HitBox {
  int offsetX = 0, offsetY = 0, width = 0, height = 0;
  Box box;
  bool empty() const { return width <= 0 || height <= 0; }
};

}  // namespace kestrova::stage
