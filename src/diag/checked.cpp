/*
 * Sends one index-error line to both logs, requests the close and returns, so the caller must
 * still supply an element.
 */
#include "diag/checked.h"

#include "diag/error_box.h"
#include "diag/report_log.h"

namespace kestrova::diag {

void indexError(char kind, long long index, size_t count, size_t elementSize) {
  std::string line = kind == 'V' ? format("err V[%lld] ( %zu , %zu )", index, count, elementSize)
                                 : format("err L[%lld] ( %zu , %zu )", index, count, elementSize);
  trace(line);
  report(line);
  requestClose();
}

}  // namespace kestrova::diag
