#pragma once
// The challenge list: the challenge worlds, each a chain of stage files ("c" + world number +
// "-1", "-2", …), with clear marks, best scores and the total score. The cursor is kept in the
// game flow between visits.
#include "gfx/surface.h"
#include "scenes/menu_scene.h"

#include <string>

namespace kestrova::scenes {

// "data\stg4\cNN-1.stg4": the first stage file of challenge world `world` (1-based).
std::string challengeStageName(int world);

class ChallengeScene final : public MenuScene {
 public:
  explicit ChallengeScene(const SceneServices& services);
  ~ChallengeScene() override;

  void destroy() override;
  void dumpState(diag::JsonWriter& out) const override;

  // Worlds listed: every world when all are open, else those the play state opened (at least
  // one, at most the number of worlds).
  int worldsShown() const;
  int32_t listTop() const { return listTop_; }

 private:
  void prepare() override;
  void draw() override;
  void list();
  void setCurrentWorld(int world);
  void drawList();
  void decide();

  Rankings* rankings_ = nullptr;
  int32_t listTop_ = 0;
  gfx::Surface work_;
};

}  // namespace kestrova::scenes
