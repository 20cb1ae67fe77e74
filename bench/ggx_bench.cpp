// ggx-bench: the whole-program benchmarks of ggx, each printed against its
// target with PASS or FAIL.
//
//   throughput  export of a 100 MB sequence of full frames against base64 -d
//               on the same payload, side by side; peak memory at 10 and 100 MB
//   pacing      steps played to a pseudo-terminal whose reader time-stamps each
//               step's arrival: whole frames, roll left, roll down, rotation;
//               each beside a reference pacer on the same terminal
//   idle        CPU time of a 10-second paced playback
//   startup     launch to the first byte of "#CLS" on the port
//   import      ggx-seq fseq on a short and a long show: peak memory and speed
//   retry       the start-up's attempts on a port that does not open: their
//               pace, the CPU they cost and the text they add to a log
//
// The driver runs as it would for a user: its own program, its pixbox.dat in a
// scratch folder naming the slave end of a pseudo-terminal as the port.

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "bench_data.h"
#include "board/serial_line.h"
#include "config/settings.h"
#include "link/protocol.h"
#include "process.h"
#include "reference_pacer.h"

namespace ggx::bench {
namespace {

struct Options {
  std::string ggx;
  std::string folder;
  std::string base64 = "/usr/bin/base64";
  int runs = 5;
  std::size_t largeBytes = 100'000'000;
  std::size_t smallBytes = 10'000'000;
  int pacedSteps = 400;
  int pacingRuns = 3;
  double idleSeconds = 10;
  int startups = 21;
  double retrySeconds = 10;
  bool realtime = false;
  long lineBaud = 0;  ///< pacing and idle runs: 0 reads as fast as ggx writes
  std::vector<std::string> parts;
};

/// How the pacing and idle runs read the port, as their figures say it.
std::string readerMode(const Options& options) {
  return options.lineBaud > 0 ? std::to_string(options.lineBaud) + " baud line"
                              : "reader unthrottled";
}

/// One figure of the report.
struct Figure {
  std::string name;
  std::string measured;
  std::string target;
  std::optional<bool> pass;  ///< none for a figure given only for context
};

std::vector<Figure> figures;

void report(std::string name, std::string measured, std::string target = {},
            std::optional<bool> pass = std::nullopt) {
  const Figure figure{std::move(name), std::move(measured), std::move(target), pass};
  std::printf("%-62s %-24s %-18s %s\n", figure.name.c_str(), figure.measured.c_str(),
              figure.target.c_str(), !pass ? "" : (*pass ? "PASS" : "FAIL"));
  std::fflush(stdout);
  figures.push_back(figure);
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string path(const Options& options, const std::string& name) {
  return options.folder + "/" + name;
}

/// Writes pixbox.dat for a run whose port is `terminal`.
bool writeSettings(const Options& options, const PseudoTerminal& terminal, int fDelay, int hDelay,
                   int vDelay, int rDelay) {
  Settings settings;
  settings.portName = terminal.slavePath() + ":";
  settings.panelCount = 4;
  settings.fDelay = fDelay;
  settings.hDelay = hDelay;
  settings.vDelay = vDelay;
  settings.rDelay = rDelay;
  std::ofstream file(path(options, kSettingsFileName), std::ios::binary | std::ios::trunc);
  file << settingsFileText(settings);
  return static_cast<bool>(file);
}

std::vector<std::string> ggxArgs(const Options& options, std::vector<std::string> tokens) {
  tokens.insert(tokens.begin(), options.ggx);
  return tokens;
}

bool ensureSequence(const Options& options, const std::string& name, std::size_t frames,
                    int frameLengthMs) {
  if (writeFullSequence(path(options, name), frames, frameLengthMs)) return true;
  std::fprintf(stderr, "ggx-bench: cannot write %s\n", path(options, name).c_str());
  return false;
}

bool fail(const std::string& message) {
  std::fprintf(stderr, "ggx-bench: %s\n", message.c_str());
  return false;
}

// ---- 1. Decoding and export throughput ----------------------------------

bool throughput(const Options& options) {
  const std::size_t largeFrames = framesForSize(options.largeBytes);
  const std::size_t smallFrames = framesForSize(options.smallBytes);
  if (!ensureSequence(options, "large.seq", largeFrames, 50) ||
      !ensureSequence(options, "small.seq", smallFrames, 50) ||
      !writeFullPayload(path(options, "large.b64"), largeFrames)) {
    return fail("cannot write the throughput data");
  }
  PseudoTerminal terminal;
  if (!terminal.ok() || !writeSettings(options, terminal, 50, 20, 40, 30)) {
    return fail("no pseudo-terminal for the port");
  }
  const std::string log = path(options, "ggx-output.txt");

  std::vector<double> ggxWall, base64Wall;
  long largePeak = 0;
  for (int run = 0; run < options.runs; ++run) {
    // Side by side: one of each per round, so both meet the same machine load.
    const ChildCost exported =
        finishChild(startChild(ggxArgs(options, {"large.seq", "#WAB"}), options.folder, log));
    if (exported.status != 0) return fail("ggx export failed, see " + log);
    ggxWall.push_back(exported.wallSeconds);
    largePeak = std::max(largePeak, exported.peakKilobytes);
    const ChildCost decoded =
        finishChild(startChild({options.base64, "-d", "large.b64"}, options.folder, "/dev/null"));
    if (decoded.status != 0) return fail("base64 -d failed");
    base64Wall.push_back(decoded.wallSeconds);
  }
  std::ifstream exportFile(path(options, "AB.dat"), std::ios::binary | std::ios::ate);
  const auto exportedBytes = static_cast<std::size_t>(exportFile.tellg());
  if (exportedBytes != largeFrames * 512) return fail("AB.dat does not hold one record a frame");

  long smallPeak = 0;
  for (int run = 0; run < std::max(1, options.runs / 2); ++run) {
    const ChildCost exported =
        finishChild(startChild(ggxArgs(options, {"small.seq", "#WCD"}), options.folder, log));
    smallPeak = std::max(smallPeak, exported.peakKilobytes);
  }

  const double sequenceMb = static_cast<double>(options.largeBytes) / 1e6;
  const double ggxMedian = median(ggxWall), base64Median = median(base64Wall);
  report("1 ggx FILE #WAB, " + format("%.0f MB", sequenceMb) + " (" + std::to_string(largeFrames) +
             " frames)",
         format("%.3f s median", ggxMedian) + format(", %.0f MB/s", sequenceMb / ggxMedian));
  report("1 base64 -d, same payload alone", format("%.3f s median", base64Median));
  const double ratio = ggxMedian / base64Median;
  report("1 export time / base64 -d time", format("%.2f", ratio), "<= 0.50", ratio <= 0.5);
  const std::string smallMb = format("%.0f MB", static_cast<double>(options.smallBytes) / 1e6);
  const std::string largeMb = format("%.0f MB", sequenceMb);
  report("1 peak memory, " + largeMb + " sequence",
         format("%.2f MB", static_cast<double>(largePeak) / 1024.0), "< 8 MB", largePeak < 8 * 1024);
  report("1 peak memory, " + smallMb + " sequence",
         format("%.2f MB", static_cast<double>(smallPeak) / 1024.0), "< 8 MB", smallPeak < 8 * 1024);
  // Resident size moves by a few dozen pages from run to run; anything that
  // grew with the file would add megabytes.
  const long growth = largePeak - smallPeak;
  report("1 peak memory growth, " + smallMb + " -> " + largeMb,
         format("%+.0f kB", static_cast<double>(growth)), "< 512 kB", growth < 512);
  std::remove(path(options, "large.seq").c_str());
  std::remove(path(options, "large.b64").c_str());
  std::remove(path(options, "small.seq").c_str());
  std::remove(path(options, "AB.dat").c_str());
  std::remove(path(options, "CD.dat").c_str());
  return true;
}

// ---- 2. Pacing accuracy --------------------------------------------------

/// Time stamps of the steps seen on the port: a step begins with the marker
/// and the command byte of its first message, and no payload holds a marker.
class StepClock {
 public:
  explicit StepClock(std::uint8_t firstCommand) : firstCommand_(firstCommand) {}

  void take(std::span<const std::uint8_t> bytes, double at) {
    for (const std::uint8_t byte : bytes) {
      if (afterMarker_ && byte == firstCommand_) arrivals_.push_back(at);
      afterMarker_ = byte == kMarker;
    }
  }
  const std::vector<double>& arrivals() const { return arrivals_; }

 private:
  std::uint8_t firstCommand_;
  bool afterMarker_ = false;
  std::vector<double> arrivals_;
};

struct PacedRun {
  std::vector<double> periodsMs;  ///< between the arrivals of successive steps
  ChildCost cost;
};

/// Runs `argv`, which writes its steps to `terminal`; none when it failed.
std::optional<PacedRun> playPaced(const Options& options, const PseudoTerminal& terminal,
                                  const std::vector<std::string>& argv, std::uint8_t firstCommand) {
  StepClock steps(firstCommand);
  const std::string log = path(options, "paced-output.txt");
  const Child child = startChild(argv, options.folder, log);
  PacedRun run;
  run.cost =
      readUntilEnd(terminal, child, options.lineBaud,
                   [&](std::span<const std::uint8_t> bytes, double at) { steps.take(bytes, at); });
  if (run.cost.status != 0) {
    fail(argv[0] + " failed, see " + log);
    return std::nullopt;
  }
  const std::vector<double>& at = steps.arrivals();
  for (std::size_t i = 1; i < at.size(); ++i) run.periodsMs.push_back((at[i] - at[i - 1]) * 1e3);
  return run;
}

struct PeriodSummary {
  double mean = 0;
  double sharePercent = 0;  ///< periods within the spread of the mean
  double shortest = 0;
  double longest = 0;
};

PeriodSummary summarize(const std::vector<double>& periods, double spread) {
  PeriodSummary summary;
  if (periods.empty()) return summary;
  summary.mean = std::accumulate(periods.begin(), periods.end(), 0.0) /
                 static_cast<double>(periods.size());
  const auto within = std::count_if(periods.begin(), periods.end(), [&](double period) {
    return std::fabs(period - summary.mean) <= spread;
  });
  summary.sharePercent = 100.0 * static_cast<double>(within) / static_cast<double>(periods.size());
  const auto [shortest, longest] = std::minmax_element(periods.begin(), periods.end());
  summary.shortest = *shortest;
  summary.longest = *longest;
  return summary;
}

/// One round of a pacing figure: the reference pacer, then ggx.
struct PacingRound {
  PeriodSummary ggx;
  PeriodSummary reference;
};

// `lineMs`: the time a step takes on the line, when the run reads at a line's
// speed. A step that takes longer there than its delay is paced by the line,
// not by ggx, and its mean period is then shown against the line's time.
void pacedFigures(const std::string& what, const std::vector<PacingRound>& rounds, int delayMs,
                  std::optional<double> lineMs) {
  // The bounds for 50 ms, scaled to the delay: mean 49.9 to 50.5 ms, 95 % of
  // periods within 0.5 ms of the mean.
  const double scale = delayMs / 50.0;
  const double low = 49.9 * scale, high = 50.5 * scale, spread = 0.5 * scale;
  const auto medianOf = [&](const std::function<double(const PacingRound&)>& figure) {
    std::vector<double> values;
    for (const PacingRound& round : rounds) values.push_back(figure(round));
    return median(values);
  };
  const double mean = medianOf([](const PacingRound& r) { return r.ggx.mean; });
  const double share = medianOf([](const PacingRound& r) { return r.ggx.sharePercent; });
  double shortest = rounds.front().ggx.shortest, longest = rounds.front().ggx.longest;
  for (const PacingRound& round : rounds) {
    shortest = std::min(shortest, round.ggx.shortest);
    longest = std::max(longest, round.ggx.longest);
  }
  if (lineMs && *lineMs > delayMs) {
    report("2 " + what + ": mean period", format("%.3f ms", mean),
           format("the line's pace, about %.2f ms a step (not judged)", *lineMs));
  } else {
    report("2 " + what + ": mean period", format("%.3f ms", mean),
           format("%.2f", low) + format("..%.2f ms", high), mean >= low && mean <= high);
    report("2 " + what + ": within " + format("%.2f ms", spread) + " of mean",
           format("%.1f %%", share), ">= 95 %", share >= 95.0);
  }
  report("2 " + what + ": shortest / longest",
         format("%.3f", shortest) + format(" / %.3f ms", longest));
  report("2   reference pacer, same delay: mean, within",
         format("%.3f ms, ", medianOf([](const PacingRound& r) { return r.reference.mean; })) +
             format("%.1f %%",
                    medianOf([](const PacingRound& r) { return r.reference.sharePercent; })));
  report("2   ggx's own share: mean over the reference's",
         format("%+.3f ms",
                medianOf([](const PacingRound& r) { return r.ggx.mean - r.reference.mean; })));
}

bool pacing(const Options& options) {
  const int steps = options.pacedSteps;
  // Full frames are the most work a frame can be. The sequence maker's
  // layout never puts a frame on the file's last line, so every one plays.
  if (!ensureSequence(options, "paced.seq", static_cast<std::size_t>(steps), 50) ||
      !ensureSequence(options, "one.seq", 1, 50)) {
    return false;
  }
  struct Mode {
    std::string what;
    std::vector<std::string> tokens;
    std::uint8_t firstCommand;
    int delayMs;
    std::size_t stepBytes;  ///< about what one step of ggx writes, for the reference
  };
  // A full frame's FrameLoad is 2 + 96 bytes a panel, a roll step's message
  // 2 + 16 (left, right) or 2 + 6 (up, down).
  const std::vector<Mode> modes = {
      {"whole frames, F_delay 50", {"paced.seq", "#FRM"}, frameLoadByte(3), 50, 4 * 98},
      {"roll left, H_delay 20",
       {"paced.seq", "#RL"},
       panelCommand(PanelOperation::RollLeft, 1),
       20,
       4 * 18},
      {"roll down, V_delay 40",
       {"paced.seq", "#RD"},
       panelCommand(PanelOperation::RollDown, 1),
       40,
       4 * 8},
      // Turned by 1 degree a step: first the start-up picture (the banners),
      // then a full frame, the most pixels a step can move.
      {"rotation, R_delay 30",
       {"#RINC1", "#RTO" + std::to_string(steps - 1), "#ROT"},
       frameLoadByte(1),
       30,
       4 * 98},
      {"rotation of a full frame, R_delay 30",
       {"one.seq", "#WZZ", "#RINC1", "#RTO" + std::to_string(steps - 1), "#ROT"},
       frameLoadByte(1),
       30,
       4 * 98},
  };
  // Said with every figure: whether the periods are ggx's own pacing (the
  // port read as fast as ggx writes) or what a real line lets through.
  const std::string reader = " (" + readerMode(options) + ")";
  for (const Mode& mode : modes) {
    const double spread = 0.5 * mode.delayMs / 50.0;
    std::optional<double> lineMs;
    if (options.lineBaud > 0) {
      lineMs = board::SerialLine(options.lineBaud).secondsFor(mode.stepBytes) * 1e3;
    }
    std::vector<PacingRound> rounds;
    for (int round = 0; round < options.pacingRuns; ++round) {
      PseudoTerminal terminal;
      if (!terminal.ok() || !writeSettings(options, terminal, 50, 20, 40, 30)) {
        return fail("no pseudo-terminal for the port");
      }
      // The reference runs just before ggx, on the same terminal, so both
      // meet the machine in the same mood.
      const ReferencePacing reference{terminal.slavePath(), mode.delayMs, steps, mode.stepBytes,
                                      mode.firstCommand};
      const std::optional<PacedRun> floor = playPaced(
          options, terminal, referencePacerArgs("/proc/self/exe", reference), mode.firstCommand);
      const std::optional<PacedRun> run =
          floor ? playPaced(options, terminal, ggxArgs(options, mode.tokens), mode.firstCommand)
                : std::nullopt;
      if (!run) return false;
      for (const PacedRun* played : {&*run, &*floor}) {
        if (played->periodsMs.size() + 1 != static_cast<std::size_t>(steps)) {
          return fail(mode.what + ": " + std::to_string(played->periodsMs.size() + 1) +
                      " steps seen, " + std::to_string(steps) + " expected");
        }
      }
      rounds.push_back({summarize(run->periodsMs, spread), summarize(floor->periodsMs, spread)});
    }
    pacedFigures(mode.what + reader, rounds, mode.delayMs, lineMs);
  }
  std::remove(path(options, "paced.seq").c_str());
  std::remove(path(options, "one.seq").c_str());
  std::remove(path(options, "ZZ.dat").c_str());
  return true;
}

// ---- 3. Cost of waiting --------------------------------------------------

bool idle(const Options& options) {
  const auto frames = static_cast<std::size_t>(std::lround(options.idleSeconds * 1000 / 50));
  if (!ensureSequence(options, "idle.seq", frames, 50)) return false;
  PseudoTerminal terminal;
  if (!terminal.ok() || !writeSettings(options, terminal, 50, 20, 40, 30)) {
    return fail("no pseudo-terminal for the port");
  }
  const std::optional<PacedRun> run =
      playPaced(options, terminal, ggxArgs(options, {"idle.seq", "#FRM"}), frameLoadByte(3));
  if (!run) return false;
  const ChildCost& cost = run->cost;
  const double cpu = cost.userSeconds + cost.systemSeconds;
  const double share = 100.0 * cpu / cost.wallSeconds;
  report("3 paced playback, " + std::to_string(frames) + " frames, F_delay 50 (" +
             readerMode(options) + ")",
         format("%.2f s wall", cost.wallSeconds) + format(", %.3f s CPU", cpu));
  report("3 CPU use during paced playback", format("%.3f %% of a core", share), "< 1 %",
         share < 1.0);
  std::remove(path(options, "idle.seq").c_str());
  return true;
}

// ---- 4. Start-up ---------------------------------------------------------

bool startup(const Options& options) {
  std::vector<double> delays;
  const std::string log = path(options, "ggx-output.txt");
  for (int run = 0; run < options.startups; ++run) {
    PseudoTerminal terminal;
    if (!terminal.ok() || !writeSettings(options, terminal, 50, 20, 40, 30)) {
      return fail("no pseudo-terminal for the port");
    }
    std::optional<double> first;
    const Child child = startChild(ggxArgs(options, {"#CLS"}), options.folder, log);
    std::vector<std::uint8_t> received;
    const ChildCost cost =
        readUntilEnd(terminal, child, 0, [&](std::span<const std::uint8_t> bytes, double at) {
          if (!first) first = at;
          received.insert(received.end(), bytes.begin(), bytes.end());
        });
    if (cost.status != 0 || !first || received.size() < 2 || received[0] != kMarker ||
        received[1] != cmd::kClear12) {
      return fail("ggx #CLS did not start with the Clear message, see " + log);
    }
    delays.push_back((*first - child.started) * 1e3);
  }
  const double typical = median(delays);
  report("4 launch to first byte of #CLS (" + std::to_string(options.startups) + " runs)",
         format("%.2f ms median", typical), "< 20 ms", typical < 20);
  report("4 fastest / slowest start-up",
         format("%.2f", *std::min_element(delays.begin(), delays.end())) +
             format(" / %.2f ms", *std::max_element(delays.begin(), delays.end())));
  return true;
}

// ---- 5. FSEQ import --------------------------------------------------------

bool import(const Options& options) {
  // ggx-seq is built beside ggx.
  const std::string seq = (std::filesystem::path(options.ggx).parent_path() / "ggx-seq").string();
  const std::size_t shortFrames = 1000;
  const std::size_t longFrames = 20000;
  // The shows are made in a child of their own: the memory their making takes
  // would otherwise stay with this process, and every converter forked from it
  // would start out that large.
  const pid_t maker = fork();
  if (maker == 0) {
    const bool made = writeFseqShow(path(options, "short.fseq"), shortFrames) &&
                      writeFseqShow(path(options, "long.fseq"), longFrames);
    _exit(made ? 0 : 1);
  }
  int status = 0;
  if (maker < 0 || waitpid(maker, &status, 0) != maker || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return fail("cannot write the FSEQ shows");
  }
  const std::string log = path(options, "ggx-seq-output.txt");
  const auto convert = [&](const std::string& name) {
    const Child child =
        startChild({seq, "fseq", name + ".fseq", "-o", name + ".seq", "--channels-per-pixel", "3"},
                   options.folder, log);
    return finishChild(child);
  };
  std::vector<double> rates;
  ChildCost shortCost, longCost;
  for (int run = 0; run < options.runs; ++run) {
    shortCost = convert("short");
    longCost = convert("long");
    if (shortCost.status != 0 || longCost.status != 0)
      return fail("ggx-seq fseq failed, see " + log);
    rates.push_back(static_cast<double>(longFrames) / longCost.wallSeconds);
  }
  const long growth = longCost.peakKilobytes - shortCost.peakKilobytes;
  report("5 ggx-seq fseq peak memory, 1000 / 20000 RGB frames",
         std::to_string(shortCost.peakKilobytes) + " / " + std::to_string(longCost.peakKilobytes) +
             " KB",
         "grows < 1024 KB", growth < 1024);
  const double rate = median(rates);
  report("5 ggx-seq fseq speed, 9216 channels a frame (" + std::to_string(options.runs) + " runs)",
         format("%.0f frames/s median", rate), "> 1000 frames/s", rate > 1000);
  return true;
}

// ---- 6. Retrying a port that does not open -------------------------------

bool retry(const Options& options) {
  {
    std::ofstream file(path(options, kSettingsFileName), std::ios::binary | std::ios::trunc);
    file << "/dev/ggx-bench-no-such-port:\r\n4\r\n50\r\n50\r\n100\r\n0\r\n";
    if (!file) return fail("cannot write pixbox.dat");
  }
  const std::string log = path(options, "ggx-retry.txt");
  const Child child = startChild(ggxArgs(options, {"#CLS"}), options.folder, log);
  if (child.pid < 0) return fail("cannot start ggx");
  // The reason is told once, at the start; from then on the log grows by
  // what every attempt adds, measured from the second second on.
  const double until = child.started + options.retrySeconds;
  const double settledAt = child.started + 2;
  std::optional<std::uintmax_t> settledSize;
  ChildCost cost;
  std::error_code error;
  while (now() < until) {
    if (childEnded(child, cost)) return fail("ggx ended while retrying, see " + log);
    if (!settledSize && now() >= settledAt) settledSize = std::filesystem::file_size(log, error);
    timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
  }
  const double endAt = now();
  const std::uintmax_t endSize = std::filesystem::file_size(log, error);
  kill(child.pid, SIGTERM);
  cost = finishChild(child);
  std::ifstream file(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(log.c_str());
  std::remove(path(options, kSettingsFileName).c_str());
  const auto marks = static_cast<double>(std::count(text.begin(), text.end(), '#'));
  const double rate = marks / cost.wallSeconds;
  const double share = 100.0 * (cost.userSeconds + cost.systemSeconds) / cost.wallSeconds;
  const double growth =
      static_cast<double>(endSize - settledSize.value_or(0)) / (endAt - settledAt) * 3600 / 1e3;
  report("6 retrying an absent port for " + format("%.0f s", cost.wallSeconds),
         format("%.0f attempts", marks) +
             format(", %.0f bytes of text", static_cast<double>(text.size())));
  report("6 attempts a second (one every 0.25 s)", format("%.2f", rate), "3.8..4.05",
         rate >= 3.8 && rate <= 4.05);
  report("6 CPU use while retrying", format("%.3f %% of a core", share), "< 1 %", share < 1.0);
  report("6 log growth once the reason is told", format("%.1f kB an hour", growth),
         "< 20 kB an hour", growth < 20);
  return true;
}

void printUsage(std::FILE* to) {
  std::fputs(
      "usage: ggx-bench --ggx PATH --dir FOLDER [options] [PART...]\n"
      "  runs the whole-program benchmarks of ggx and prints each figure against its\n"
      "  target; exit status 1 when any target is missed, 2 when a run failed\n"
      "parts (all when none is named): throughput pacing idle startup import retry\n"
      "options:\n"
      "  --ggx PATH       the ggx program to measure\n"
      "  --dir FOLDER     an empty scratch folder for pixbox.dat and the data\n"
      "  --runs N         runs of each side of the throughput comparison (5)\n"
      "  --mb N           size of the large sequence in MB (100; the small one is a tenth)\n"
      "  --steps N        steps of each pacing run (400)\n"
      "  --pacing-runs N  rounds of each pacing figure, reference pacer and ggx;\n"
      "                   the figures are the medians of the rounds (3)\n"
      "  --idle-seconds N length of the paced playback for the CPU figure (10)\n"
      "  --startups N     start-up runs (21)\n"
      "  --retry-seconds N how long ggx retries an absent port (10)\n"
      "  --realtime       pacing, idle and start-up runs under real-time scheduling, so\n"
      "                   that other work on the machine cannot delay their wake-ups\n"
      "  --line-baud N    pacing and idle runs read the port no faster than a serial\n"
      "                   line of N baud (8N1) carries the bytes, as ggx-board does,\n"
      "                   so ggx's writes block as on a real port; 0, the default,\n"
      "                   reads as fast as ggx writes and so measures ggx's own pacing\n"
      "                   (every figure names the mode it was measured in)\n",
      to);
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printUsage(stdout);
      std::exit(0);
    }
    if (arg == "--realtime") {
      options.realtime = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      options.parts.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    const double number = std::atof(value.c_str());
    if (arg == "--ggx") {
      options.ggx = value;
    } else if (arg == "--dir") {
      options.folder = value;
    } else if (arg == "--runs" && number >= 1) {
      options.runs = static_cast<int>(number);
    } else if (arg == "--mb" && number >= 1) {
      options.largeBytes = static_cast<std::size_t>(number * 1e6);
      options.smallBytes = options.largeBytes / 10;
    } else if (arg == "--steps" && number >= 3) {
      options.pacedSteps = static_cast<int>(number);
    } else if (arg == "--pacing-runs" && number >= 1) {
      options.pacingRuns = static_cast<int>(number);
    } else if (arg == "--idle-seconds" && number > 0) {
      options.idleSeconds = number;
    } else if (arg == "--line-baud" && number >= 0) {
      options.lineBaud = static_cast<long>(number);
    } else if (arg == "--retry-seconds" && number > 0) {
      options.retrySeconds = number;
    } else if (arg == "--startups" && number >= 1) {
      options.startups = static_cast<int>(number);
    } else {
      return false;
    }
  }
  return !options.ggx.empty() && !options.folder.empty();
}

}  // namespace
}  // namespace ggx::bench

int main(int argc, char** argv) {
  using namespace ggx::bench;
  const int referenceStatus =
      runReferencePacerIfAsked(std::vector<std::string>(argv + 1, argv + argc));
  if (referenceStatus >= 0) return referenceStatus;
  Options options;
  if (!parse(argc, argv, options)) {
    printUsage(stderr);
    return 2;
  }
  const std::map<std::string, std::function<bool(const Options&)>> parts = {
      {"throughput", throughput},
      {"pacing", pacing},
      {"idle", idle},
      {"startup", startup},
      {"import", import},
      {"retry", retry}};
  std::vector<std::string> chosen = options.parts;
  if (chosen.empty()) chosen = {"throughput", "pacing", "idle", "startup", "import", "retry"};
  std::printf("%-62s %-24s %-18s %s\n", "figure", "measured", "target", "result");
  report("machine load (1-minute average) at the start", format("%.2f", loadAverage()));
  bool ran = true;
  for (const std::string& name : chosen) {
    const auto part = parts.find(name);
    if (part == parts.end()) {
      std::fprintf(stderr, "ggx-bench: no part named %s\n", name.c_str());
      return 2;
    }
    // The throughput comparison always runs as an ordinary process would.
    if (options.realtime && !useRealtimeScheduling(name != "throughput" && name != "import")) {
      std::fprintf(stderr, "ggx-bench: real-time scheduling refused\n");
      return 2;
    }
    ran = part->second(options) && ran;
  }
  if (options.realtime) useRealtimeScheduling(false);
  report("machine load (1-minute average) at the end", format("%.2f", loadAverage()));
  const bool allPass = std::all_of(figures.begin(), figures.end(),
                                   [](const Figure& f) { return f.pass.value_or(true); });
  if (!ran) return 2;
  return allPass ? 0 : 1;
}
