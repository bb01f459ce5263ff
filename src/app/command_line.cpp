/*
 * Walks the arguments once from left to right, filling Options and stopping at the first problem.
 * A non-empty error is the only sign of failure, and the options then hold whatever was parsed
 * before the stop, so the caller has to test it first. Element 0 is already treated as an
 * argument, so the program name must not be in the list. The help and version flags are only
 * recorded here; printing their texts is left to the caller.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cstdlib>

namespace kestrova::app {

ParseResult parseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  // Moves the loop's index onto the value, so the loop's own increment then steps past it. The
  // next argument is taken as it stands, even if it looks like an option: "--replay --fast" sets
  // replay to "--fast" and leaves fast off.
  auto value = [&](size_t& i, const std::string& name, std::string& into) -> bool {
    if (i + 1 >= args.size()) {
      r.error = name + " needs a value";
      return false;
    }
    into = args[++i];
    return true;
  };
  // Once "--" has been seen, each later argument counts as a stage file, which allows a name that
  // starts with a dash.
  bool positionalOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!positionalOnly && a == "--") {
      positionalOnly = true;
    } else if (!positionalOnly && (a == "-C" || a == "--project")) {
      if (!value(i, a, o.projectDir)) return r;
    } else if (!positionalOnly && a == "--test-play") {
      o.testPlay = true;
    } else if (!positionalOnly && a == "--headless") {
      o.headless = true;
    } else if (!positionalOnly && a == "--frames") {
      std::string n;
      if (!value(i, a, n)) return r;
      char* end = nullptr;
      long long v = std::strtoll(n.c_str(), &end, 10);
      // strtoll stops at the first character it cannot use, so "12x" leaves end on the x and is
      // refused. Refusing negatives keeps the default of -1 for runs without a limit.
      if (n.empty() || *end != '\0' || v < 0) {
        r.error = "--frames needs a number of frames, not \"" + n + "\"";
        return r;
      }
      o.frames = v;
    } else if (!positionalOnly && a == "--seed") {
      std::string n;
      if (!value(i, a, n)) return r;
      char* end = nullptr;
      // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
      // make a good seed fail.
      errno = 0;
      const unsigned long long v = std::strtoull(n.c_str(), &end, 10);
      // strtoull accepts a minus sign and wraps the result: "-18446744073709551615" would come
      // back as 1, inside the range, so the sign is tested on the text itself.
      if (n.empty() || n[0] == '-' || *end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull) {
        r.error = "--seed needs a number from 0 to 4294967295, not \"" + n + "\"";
        return r;
      }
      o.seed = static_cast<uint32_t>(v);
    } else if (!positionalOnly && a == "--fast") {
      o.fast = true;
    } else if (!positionalOnly && a == "--yes") {
      // Shares one optional with --no, so the later of the two wins, and it stays unset when
      // neither is given.
      o.answer = true;
    } else if (!positionalOnly && a == "--no") {
      o.answer = false;
    } else if (!positionalOnly && a == "--screenshot") {
      if (!value(i, a, o.screenshot)) return r;
    } else if (!positionalOnly && a == "--replay") {
      if (!value(i, a, o.replay)) return r;
    } else if (!positionalOnly && a == "--record-input") {
      if (!value(i, a, o.recordInput)) return r;
    } else if (!positionalOnly && a == "--input") {
      if (!value(i, a, o.input)) return r;
    } else if (!positionalOnly && a == "--dump-state") {
      if (!value(i, a, o.dumpState)) return r;
    } else if (!positionalOnly && a == "--audio-out") {
      if (!value(i, a, o.audioOut)) return r;
    } else if (!positionalOnly && a == "--version") {
      o.version = true;
    } else if (!positionalOnly && (a == "--help" || a == "-h")) {
      o.help = true;
    } else if (!positionalOnly && a.size() > 1 && a[0] == '-') {
      // A lone "-" has size 1, so it does not get here and is taken as a stage file.
      r.error = "unknown option " + a + " (see --help)";
      return r;
    } else if (o.stageFile.empty()) {
      o.stageFile = a;
    } else {
      r.error = "more than one stage file given: " + o.stageFile + ", " + a;
      return r;
    }
  }
  return r;
}

std::string versionText() {
  // The 814 is typed in by hand and has to change together with kDataVersion and kVersionText.
  return "kestrova 0.1.0 (data version 814)\n";
}

std::string helpText() {
  // Kept by hand beside the parser: a new option needs a branch there and a line here.
  return "Usage: kestrova [options] [STAGE-FILE]\n"
         "Plays a Kestrova game project from its title menu, or, when a stage file is named\n"
         "here, that stage at once as free play (a name without its number takes the newest\n"
         "numbered copy).\n"
         "\n"
         "  -C DIR, --project DIR  run in the project folder DIR\n"
         "  --test-play            started by the editor for test play\n"
         "  --headless             no window and no audio device\n"
         "  --frames N             end in order after N frames\n"
         "  --fast                 no frame pacing\n"
         "  --screenshot FILE.png  write the back buffer at exit\n"
         "  --replay FILE          play a replay file (headless and fast: end when it ends)\n"
         "  --record-input FILE    record the input of every frame (device 0's words, stage keys)\n"
         "  --input FILE           feed the input of every frame from a file (see the README)\n"
         "  --seed N               the seed a stage start takes instead of the clock (0-4294967295)\n"
         "  --dump-state FILE      one JSON line per frame: frame number, scene, the scene's state\n"
         "  --audio-out FILE.wav   write the sound, frame by frame, to a WAV file instead of the\n"
         "                         sound card (44.1 kHz 16-bit stereo, 735 samples a frame at 60)\n"
         "  --yes, --no            the answer to start-up questions when no one can be asked\n"
         "  --version              print the version and exit\n"
         "  --help                 print this help and exit\n";
}

}  // namespace kestrova::app
