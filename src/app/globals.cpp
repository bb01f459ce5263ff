/*
 * Creates one shared random generator on the first call and keeps it.
 */
#include "app/globals.h"

namespace kestrova::app {

Random& gameThreadRandom() {
  static Random generator;
  return generator;
}

}  // namespace kestrova::app
