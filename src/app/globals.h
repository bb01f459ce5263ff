#pragma once
// The state of the program that is global on purpose, all of it named here:
//
// - The report log (diag/report_log.h): Report_Game.txt, to which any thread appends lines, with
//   the box and close handlers the shell installs behind diag::errorBox and diag::requestClose.
// - The game thread's random generator (below). Every random number of the stage and its
//   scripts comes from it; a stage start reseeds it with the seed a replay stores. Scenes reach
//   it through GameFlow::random() and hand it to the stage by reference.
//
// Set once at start-up and only read after: the serialization settings (records::settings()).
// Everything else belongs to an object that is handed to whoever needs it. Two module-internal
// singletons remain until their modules take an owner: the drawing device behind gfx::device()
// (reached by scenes only through DrawService) and the project's path resolver behind
// paths::project() (reached by scenes only through FileService).
#include "diag/report_log.h"
#include "platform/random.h"

namespace kestrova::app {

// Game thread only.
Random& gameThreadRandom();

}  // namespace kestrova::app
