#pragma once
// The machine and display descriptions written to the report log at start, under the labels
// the Windows player uses, filled from Linux sources (uname, /proc, sysinfo, statvfs).
#include <string>
#include <vector>

namespace kestrova::diag {

// The lines of the system report ("OS : …", "CPU : …", memory, "HD Free : …").
std::vector<std::string> systemReportLines();
// Appends them to the report log.
void writeSystemReport();

struct DisplayFacts {
  bool windowed = true;
  int bpp = 32;
  bool direct3D = true;
  int refreshRate = 60;
  std::string driver;  // video driver name
  int desktopWidth = 0;
  int desktopHeight = 0;
  int maxTextureWidth = 0;  // 0 when not known
  int maxTextureHeight = 0;
};

std::vector<std::string> displayReportLines(const DisplayFacts& facts);
void writeDisplayReport(const DisplayFacts& facts);

}  // namespace kestrova::diag
