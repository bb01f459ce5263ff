/*
 * Turns facts about the machine and the display into labelled text lines. The functions that build
 * the lines are separate from those that write them, so a caller can have the text without logging
 * it. Machine facts that cannot be read fall back to a placeholder, an empty string or zero, so
 * the report keeps its set of lines. Writing goes through report(), so the report log should be
 * started first if the lines are to reach the file.
 */
#include "diag/system_report.h"

#include "diag/report_log.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kestrova::diag {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// The value after "key :" in /proc/cpuinfo, for the first processor.
std::string cpuInfo(const std::string& key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // A prefix match, first hit wins: the key "model" would also accept a "model name" line, so
    // pass a key long enough to be unambiguous.
    if (line.compare(0, key.size(), key) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    return value;
  }
  return {};
}

// The distribution's name from os-release, e.g. "Debian GNU/Linux 12 (bookworm)".
std::string osName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    // 12 is the length of "PRETTY_NAME=".
    std::string v = line.substr(12);
    // The size test stops a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  return "Linux";
}

// The clock in MHz: the kernel's figure, or the largest frequency cpufreq reports.
int cpuMhz() {
  std::string mhz = cpuInfo("cpu MHz");
  // Adding 0.5 rounds to the nearest MHz: 2399.998 becomes 2400.
  if (!mhz.empty()) return static_cast<int>(std::atof(mhz.c_str()) + 0.5);
  std::ifstream in("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  long khz = 0;
  if (in >> khz) return static_cast<int>(khz / 1000);
  return 0;
}

}  // namespace

std::vector<std::string> systemReportLines() {
  std::vector<std::string> lines;
  // Zeroed, so if uname fails the release is an empty string and the version numbers parsed from
  // it stay 0.
  utsname u{};
  std::string kernel = "?", build = "0", machine = "?";
  if (::uname(&u) == 0) {
    kernel = std::string(u.sysname) + " " + u.release;
    machine = u.machine;
    build = u.version;
  }
  // "%s %s PID %d Build %d": name, the kernel release as the service-pack text, the platform
  // number (2 = the NT line on Windows; here the architecture's word size), and a build number
  // (the kernel's major*10000 + minor*100 + patch).
  int major = 0, minor = 0, patch = 0;
  // Parsing stops at the first character that does not fit: "6.1.12-amd64" gives 6, 1 and 12,
  // hence build 60112. A missing part stays 0.
  std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch);
  lines.push_back(format("OS : %s %s PID %d Build %d", osName().c_str(), (kernel + " " + machine).c_str(),
                         static_cast<int>(sizeof(void*) * 8), major * 10000 + minor * 100 + patch));

  std::string vendor = cpuInfo("vendor_id");
  std::string brand = cpuInfo("model name");
  // ARM kernels list "CPU implementer" in place of vendor_id, and often no model name, in which
  // case the architecture from uname stands in.
  if (vendor.empty()) vendor = cpuInfo("CPU implementer");
  if (brand.empty()) brand = machine;
  lines.push_back(format("CPU : %s %s %d", vendor.c_str(), brand.c_str(), cpuMhz()));

  struct sysinfo si {};
  if (::sysinfo(&si) == 0) {
    // sysinfo counts memory in blocks of mem_unit bytes; 0 is taken as plain bytes. Being a
    // double, it also keeps the products below out of integer arithmetic. For example, 2097152
    // blocks of 4096 bytes give 8192.000MB.
    double unit = si.mem_unit ? si.mem_unit : 1;
    lines.push_back(format("Mem Total : %.3fMB", si.totalram * unit / kMiB));
    // "%3.f" means width 3 and no decimals, so zero prints as two spaces and a 0, the same as the
    // fallback line below.
    lines.push_back(format("Mem Free : %3.fMB", (si.freeram + si.bufferram) * unit / kMiB));
    // Virtual memory here is RAM plus swap.
    lines.push_back(format("Vir Total : %.3fMB", (si.totalram + si.totalswap) * unit / kMiB));
    lines.push_back(format("Vir Free : %3.fMB", (si.freeram + si.bufferram + si.freeswap) * unit / kMiB));
  } else {
    lines.push_back("Mem Total : 0.000MB");
    lines.push_back("Mem Free :   0MB");
    lines.push_back("Vir Total : 0.000MB");
    lines.push_back("Vir Free :   0MB");
  }

  struct statvfs fs {};
  double freeDisk = 0;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize, on the file
  // system holding the working directory. If the call fails, 0 is reported.
  if (::statvfs(".", &fs) == 0) freeDisk = static_cast<double>(fs.f_bavail) * fs.f_frsize / kMiB;
  lines.push_back(format("HD Free : %3.fMB", freeDisk));
  return lines;
}

void writeSystemReport() {
  for (const std::string& line : systemReportLines()) report(line);
}

std::vector<std::string> displayReportLines(const DisplayFacts& f) {
  std::vector<std::string> lines;
  lines.push_back(f.windowed ? "Mode : Window" : "Mode : Fullscreen");
  lines.push_back(format("Bpp : %d", f.bpp));
  if (!f.direct3D) {
    // A software renderer has no video memory of its own: the pixel memory is main memory.
    lines.push_back("VRAM Total : 0.000MB");
    lines.push_back("VRAM Free : 0.000MB");
    lines.push_back(format("RR : %u", static_cast<unsigned>(f.refreshRate)));
  } else {
    lines.push_back("TextureMem : 0MB");
    lines.push_back("---デバイス0");
    lines.push_back(format("Destination : %s", f.driver.c_str()));
    lines.push_back(format("VRAM : %s", "n/a"));
    // The version is always zero and prints as 0.00.0000.0000.
    lines.push_back(format("Driver : %s %1d.%02d.%04d.%04d", f.driver.c_str(), 0, 0, 0, 0));
    lines.push_back("DDI : software");
    lines.push_back(format("TextureMaxSize : (%d,%d)", f.maxTextureWidth, f.maxTextureHeight));
    lines.push_back(format("TextureMaxBlend : (%d,%d)", 1, 1));
  }
  // These three lines are fixed and do not depend on the facts passed in.
  lines.push_back("DirectDraw : ○");
  lines.push_back("Direct3D : ○");
  lines.push_back("AGP : ×");
  return lines;
}

void writeDisplayReport(const DisplayFacts& facts) {
  for (const std::string& line : displayReportLines(facts)) report(line);
}

}  // namespace kestrova::diag
