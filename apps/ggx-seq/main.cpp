// ggx-seq: makes GLOWGRID sequence files from built-in test patterns, PNG
// pictures, FSEQ sequences, GIF animations and text, and reports what a
// sequence file costs on the serial line.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "ggx_version.h"
#include "imports/bounded_input.h"
#include "imports/byte_limit.h"
#include "imports/display_png.h"
#include "imports/drawing_area.h"
#include "imports/frame_limit.h"
#include "imports/frame_resample.h"
#include "imports/fseq_reader.h"
#include "imports/gif_reader.h"
#include "imports/patterns.h"
#include "imports/picture_fit.h"
#include "platform/removal_on_signal.h"
#include "imports/sequence_file.h"
#include "imports/sequence_info.h"
#include "imports/sequence_writer.h"
#include "imports/text_render.h"
#include "mapping/mapping_options.h"
#include "options/command_line.h"
#include "platform/default_font.h"
#include "platform/files.h"
#include "services/text_source.h"

namespace {

// Usage errors: status 2.
int fail(const std::string& message) {
  std::fprintf(stderr, "ggx-seq: %s\n", message.c_str());
  return 2;
}

// A file that cannot be read, converted or written: status 1.
int failInput(const std::string& message) {
  std::fprintf(stderr, "ggx-seq: %s\n", message.c_str());
  return 1;
}

// Output that is made but is not what the user may expect: said, and the work goes on.
void warn(const std::string& message) {
  std::fprintf(stderr, "ggx-seq: warning: %s\n", message.c_str());
}

// "cannot read X: No such file or directory": what failed and the system's reason.
int failFile(const char* what, const std::string& name) {
  return failInput(std::string("cannot ") + what + " " + name + ": " + std::strerror(errno));
}

struct Arguments {
  std::vector<std::string> plain;
  std::optional<std::string> output;
  std::optional<std::string> config;
  int frames = 0;
  std::uint64_t maxFrames = ggx::seq::kDefaultFrameLimit;
  std::uint64_t maxBytes = ggx::seq::kDefaultByteLimit;
  std::optional<int> frameLength;
  std::optional<int> lineFitPanels;  // --line-fit: the frame length the line keeps at this count
  std::optional<int> panels;         // --panels: the panels drawn for, else pixbox.dat's count
  ggx::MatrixMapping mapping;        // its threshold is the pictures' threshold too
  ggx::tools::FitMode fit = ggx::tools::FitMode::Fit;
  bool fitGiven = false;
  std::string font = ggx::defaultFontFile();
  int size = ggx::seq::kDefaultTextSize;
  ggx::seq::ScrollDirection direction = ggx::seq::ScrollDirection::Left;
  int speed = 1;
  std::optional<std::string> textFile;
  std::vector<std::string> given;  // the options given, for checking them against the mode
  bool quiet = false;              // -q: no summary line on success
  bool help = false;
  bool version = false;

  int frameLengthOr(int fallback) const { return frameLength.value_or(fallback); }
};

// The line that tells what a conversion wrote, unless -q. With the sequence
// going into a stream (standard output, a FIFO, a device) it goes beside it,
// to standard error, never into it.
void printSummary(const Arguments& args, const ggx::seq::SequenceWriter& writer,
                  const std::string& line) {
  if (args.quiet) return;
  std::fprintf(writer.summaryStream(), "%s\n", line.c_str());
}

// Frames made one at a time, written to -o FILE or standard output.
int writeSequence(const Arguments& args, std::size_t frameCount,
                  const std::function<void(const ggx::seq::FrameSink&)>& produce) {
  ggx::seq::SequenceWriter writer(args.output.value_or("-"), args.maxBytes);
  if (!writer.error().empty()) return failInput(writer.error());
  writer.begin(frameCount);
  if (!writer.error().empty()) return failInput(writer.error());
  produce(
      [&](const ggx::DisplayFrame& frame) { return writer.frame(frame, args.frameLengthOr(50)); });
  if (!writer.commit()) return failInput(writer.error());
  printSummary(args, writer, writer.summary());
  return 0;
}

// Opens an input file for the readers; a folder is refused here, where the
// reason can still be told.
std::optional<std::ifstream> openInput(const std::string& name) {
  std::error_code ignored;
  if (std::filesystem::is_directory(name, ignored)) {
    errno = EISDIR;
    return std::nullopt;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return in;
}

// The settings of --config, or of pixbox.dat in this folder when there is one.
// Nothing without a file, or, with `problem` set, when --config's cannot be read.
std::optional<ggx::Settings> readSettings(const Arguments& args, std::string& problem) {
  const std::string configName = args.config.value_or(ggx::kSettingsFileName);
  // Settings come from a regular file only: a device or a FIFO would be read without end.
  std::error_code ignored;
  if (std::filesystem::exists(configName, ignored) &&
      !std::filesystem::is_regular_file(configName, ignored)) {
    if (args.config) problem = "cannot read " + configName + ": not a regular file";
    return std::nullopt;
  }
  if (const std::unique_ptr<ggx::FileSource> config = ggx::FileSource::open(configName)) {
    return ggx::loadSettings(*config);
  }
  if (args.config) problem = "cannot read " + configName + ": " + std::strerror(errno);
  return std::nullopt;
}

// Where the drawing goes: the panels --panels names, else those of the
// settings file, else all four. Drawn for fewer, that is said (unless -q), so
// that nobody wonders at a half-height picture.
std::optional<ggx::seq::DrawingArea> drawingArea(const Arguments& args, std::string& problem) {
  std::optional<int> count = args.panels;
  std::string from = "--panels";
  if (!count) {
    const std::optional<ggx::Settings> settings = readSettings(args, problem);
    if (!problem.empty()) return std::nullopt;
    if (settings) count = settings->panelCount;
    from = "the panel count of " + args.config.value_or(ggx::kSettingsFileName);
  }
  const ggx::seq::DrawingArea area = ggx::seq::drawingAreaFor(count.value_or(ggx::kPanelCount));
  if (!area.whole() && !args.quiet) {
    std::fprintf(stderr, "ggx-seq: drawn for %s, %s (%s; --panels N says otherwise)\n",
                 area.columns == ggx::kPanelColumns ? "one panel" : "two panels",
                 ggx::seq::describeArea(area).c_str(), from.c_str());
  }
  return area;
}

int runPattern(const Arguments& args) {
  if (args.plain.size() != 1) return fail("pattern takes one pattern name");
  const std::string& name = args.plain.front();
  std::string problem;
  const std::optional<ggx::seq::DrawingArea> area = drawingArea(args, problem);
  if (!area) return failInput(problem);
  const std::optional<int> count = ggx::seq::patternFrameCount(name, args.frames, *area);
  if (!count) return fail("unknown pattern " + name + " (see ggx-seq --help)");
  return writeSequence(args, static_cast<std::size_t>(*count),
                       [&](const ggx::seq::FrameSink& sink) {
                         ggx::seq::makePattern(name, args.frames, sink, *area);
                       });
}

int runPng(const Arguments& args) {
  if (!args.output) return fail("png needs -o FILE");
  if (args.plain.empty()) return fail("png needs at least one picture");
  std::string problem;
  const std::optional<ggx::seq::DrawingArea> area = drawingArea(args, problem);
  if (!area) return failInput(problem);
  std::vector<ggx::DisplayFrame> frames;
  for (const std::string& picture : args.plain) {
    std::string error;
    const auto frame =
        ggx::tools::readDisplayPng(picture, error, args.mapping.threshold,
                                   args.fitGiven ? std::optional(args.fit) : std::nullopt, *area);
    if (!frame) return failInput(error);
    frames.push_back(*frame);
  }
  return writeSequence(args, frames.size(), [&](const ggx::seq::FrameSink& sink) {
    for (const ggx::DisplayFrame& frame : frames) {
      if (!sink(frame)) return;
    }
  });
}

int runFseq(const Arguments& args) {
  if (args.plain.size() != 1) return fail("fseq takes one FSEQ file");
  if (!args.output) return fail("fseq needs -o FILE");
  const std::string& name = args.plain.front();
  std::optional<std::ifstream> in = openInput(name);
  if (!in) return failFile("read", name);
  ggx::seq::FseqReader reader;
  if (const std::string problem = reader.open(*in); !problem.empty()) {
    return failInput(name + ": " + problem);
  }
  const ggx::seq::FseqHeader& header = reader.header();
  if (args.frameLength && args.lineFitPanels) {
    return fail("fseq takes --frame-length or --line-fit, not both");
  }
  if (header.stepTimeMs == 0 && !args.frameLength) {
    return failInput(name + ": the step time is 0 ms; give the frame length with --frame-length");
  }
  // --line-fit: the shortest frame length the line keeps at that panel count,
  // or the show's own step when that is longer already.
  const int frameLength =
      args.lineFitPanels
          ? std::max(header.stepTimeMs, ggx::seq::suggestedFDelay(*args.lineFitPanels))
          : args.frameLengthOr(header.stepTimeMs);
  // Another frame length keeps the show's timing: the frames are resampled in
  // time. A file without a step time has none to keep; its frames are relabelled.
  const bool resampled = header.stepTimeMs > 0 && frameLength != header.stepTimeMs;
  const std::uint64_t outFrames =
      resampled ? ggx::seq::resampledFrameCount(header.frameCount, header.stepTimeMs, frameLength)
                : header.frameCount;
  if (const std::string problem =
          ggx::seq::frameLimitProblem("the file", header.frameCount, args.maxFrames);
      !problem.empty()) {
    return failInput(name + ": " + problem);
  }
  if (const std::string problem = ggx::seq::frameLimitProblem(
          "the show at " + std::to_string(frameLength) + " ms", outFrames, args.maxFrames);
      !problem.empty()) {
    return failInput(name + ": " + problem);
  }
  for (const std::string& warning : ggx::seq::storedChannelsWarnings(header, args.mapping)) {
    warn(warning);
  }
  if (const std::string hint = ggx::seq::channelsPerPixelHint(header, args.mapping);
      !hint.empty()) {
    std::fprintf(stderr, "ggx-seq: hint: %s\n", hint.c_str());
  }

  ggx::seq::SequenceWriter writer(*args.output, args.maxBytes);
  if (!writer.error().empty()) return failInput(writer.error());
  std::string note = "from " + std::filesystem::path(name).filename().string();
  if (!header.mediaFile.empty()) {
    // The media path is the sequencer's machine's, with either kind of slash.
    note += "; media " + header.mediaFile.substr(header.mediaFile.find_last_of("/\\") + 1);
  }
  // No more than the frame limit, checked above: within a size on 32-bit machines too.
  writer.begin(static_cast<std::size_t>(outFrames), note);
  if (!writer.error().empty()) return failInput(writer.error());
  std::uint64_t index = 0;
  const std::string problem = reader.readFrames(args.mapping, [&](const ggx::DisplayFrame& frame) {
    const std::uint64_t repeats =
        resampled ? ggx::seq::resampledRepeats(index, header.stepTimeMs, frameLength) : 1;
    ++index;
    for (std::uint64_t k = 0; k < repeats; ++k) writer.frame(frame, frameLength);
    return writer.error().empty();  // the first failed write ends the reading
  });
  if (!problem.empty()) return failInput(name + ": " + problem);
  if (!writer.commit()) return failInput(writer.error());
  std::string from;
  if (resampled) {
    from = ", resampled from " + std::to_string(header.frameCount) + " of " +
           std::to_string(header.stepTimeMs) + " ms,";
  }
  char line[240];
  std::snprintf(line, sizeof line, ": %llu %s of %d ms%s from FSEQ %d.%d (%u channels a frame: ",
                static_cast<unsigned long long>(outFrames), outFrames == 1 ? "frame" : "frames",
                frameLength, from.c_str(), header.majorVersion, header.minorVersion,
                header.channelCount);
  printSummary(args, writer,
               *args.output + line + ggx::seq::describeStoredChannels(header) + "), " +
                   ggx::describeMapping(args.mapping));
  return 0;
}

int runGif(const Arguments& args) {
  if (args.plain.size() != 1) return fail("gif takes one GIF file");
  if (!args.output) return fail("gif needs -o FILE");
  const std::string& name = args.plain.front();
  std::string problem;
  const std::optional<ggx::seq::DrawingArea> area = drawingArea(args, problem);
  if (!area) return failInput(problem);
  // - is standard input, as for text.
  const bool standardInput = name == "-";
  std::optional<std::ifstream> file;
  if (!standardInput) {
    file = openInput(name);
    if (!file) return failFile("read", name);
  }
  // The header names the frame count, so the frames are counted first, from
  // the records alone, and then read again and written one at a time. A pipe
  // is copied to a temporary file first, so that it can be read again.
  std::istream* in = standardInput ? &std::cin : &*file;
  std::unique_ptr<ggx::TemporaryFile> copy;
  if (standardInput || file->tellg() < 0) {
    copy = ggx::seq::rewindableCopy(*in, ggx::seq::kMostPipeCopy, problem);
    if (!copy) return failInput(name + ": " + problem);
    in = &copy->reader();
  }
  std::uint64_t count = 0;
  if (const std::string counting = ggx::seq::countGifFrames(*in, args.maxFrames + 1, count);
      !counting.empty()) {
    return failInput(name + ": " + counting);
  }
  if (count > args.maxFrames) {  // the counting stopped one past the limit
    return failInput(name + ": the GIF holds more than " + std::to_string(args.maxFrames) +
                     " frames, the limit (--max-frames N raises it)");
  }
  in->clear();
  if (!in->seekg(0)) return failInput(name + ": cannot be read a second time");
  ggx::seq::SequenceWriter writer(*args.output, args.maxBytes);
  if (!writer.error().empty()) return failInput(writer.error());
  // No more than the frame limit, checked above: within a size on 32-bit machines too.
  writer.begin(static_cast<std::size_t>(count),
               "from " + (standardInput ? std::string("standard input")
                                        : std::filesystem::path(name).filename().string()));
  if (!writer.error().empty()) return failInput(writer.error());
  std::uint64_t read = 0;
  const std::string reading = ggx::seq::readGif(
      *in, args.fit, args.mapping.threshold,
      [&](const ggx::DisplayFrame& frame, int delayCs) {
        if (++read > count) return false;
        writer.frame(frame, args.frameLengthOr(ggx::seq::gifFrameLengthMs(delayCs)));
        return writer.error().empty();  // the first failed write ends the reading
      },
      *area);
  if (!reading.empty()) return failInput(name + ": " + reading);
  if (!writer.error().empty()) return failInput(writer.error());
  if (read != count) return failInput(name + ": the file changed while it was read");
  if (!writer.commit()) return failInput(writer.error());
  printSummary(args, writer, writer.summary());
  return 0;
}

// The text of a file, or of standard input ("-"), read no further than
// drawing can use: 0, or the status of the failure said.
int readText(const std::string& name, std::string& text) {
  std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (file == nullptr) return failFile("read", name);
  const ggx::seq::ReadOutcome outcome = ggx::seq::readAtMost(file, ggx::seq::kMostTextBytes, text);
  const int reason = errno;
  if (file != stdin) std::fclose(file);
  errno = reason;
  switch (outcome) {
    case ggx::seq::ReadOutcome::Read:
      return 0;
    case ggx::seq::ReadOutcome::TooLong:
      return failInput("the text is too long (more than " +
                       std::to_string(ggx::seq::kMostTextBytes) + " bytes)");
    case ggx::seq::ReadOutcome::Failed:
      break;
  }
  return failFile("read", name);  // a folder fails here too, on its first read
}

int runText(const Arguments& args) {
  if (!args.output) return fail("text needs -o FILE");
  std::string text;
  if (args.textFile) {
    if (!args.plain.empty())
      return fail("text takes its text from an argument or --file, not both");
    if (const int status = readText(*args.textFile, text); status != 0) return status;
  } else if (args.plain.size() == 1 && args.plain.front() == "-") {
    if (const int status = readText("-", text); status != 0) return status;
  } else if (args.plain.size() == 1) {
    text = args.plain.front();
  } else {
    return fail("text takes one text (or - for standard input, or --file FILE)");
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return failInput("the text is empty");
  std::string areaProblem;
  const std::optional<ggx::seq::DrawingArea> area = drawingArea(args, areaProblem);
  if (!area) return failInput(areaProblem);
  const bool stacked = args.direction != ggx::seq::ScrollDirection::Left &&
                       args.direction != ggx::seq::ScrollDirection::Right;
  ggx::seq::TextPicture picture;
  // Unless told, the text is as much smaller as the panels in use are lower.
  const bool sizeGiven =
      std::find(args.given.begin(), args.given.end(), "--size") != args.given.end();
  const int size = sizeGiven ? args.size : args.size * area->rows / ggx::kDisplayRows;
  if (const std::string problem =
          ggx::seq::drawText(text, args.font, size, stacked, picture, *area);
      !problem.empty()) {
    return failInput(problem);
  }
  for (const std::string& warning : ggx::seq::textWarnings(picture, args.direction, *area)) {
    warn(warning);
  }
  const int standing = std::max(args.frames, 1);
  const std::int64_t count =
      ggx::seq::scrollFrameCount(picture, args.direction, args.speed, standing, *area);
  if (const std::string problem = ggx::seq::frameLimitProblem(
          "the scrolling text", static_cast<std::uint64_t>(count), args.maxFrames);
      !problem.empty()) {
    return failInput(problem);
  }
  const std::uint64_t bytes =
      ggx::seq::sequenceHeader(static_cast<std::size_t>(count)).size() +
      ggx::seq::scrollBytes(picture, args.direction, args.speed, standing, args.frameLengthOr(50),
                            *area) +
      ggx::seq::sequenceFooter().size();
  if (const std::string problem =
          ggx::seq::byteLimitProblem("the scrolling text", bytes, args.maxBytes);
      !problem.empty()) {
    return failInput(problem);
  }
  return writeSequence(args, static_cast<std::size_t>(count), [&](const ggx::seq::FrameSink& sink) {
    ggx::seq::scrollFrames(picture, args.direction, args.speed, standing, sink, *area);
  });
}

int runInfo(const Arguments& args) {
  if (args.plain.size() != 1) return fail("info takes one sequence file");
  const std::string& name = args.plain.front();
  std::unique_ptr<ggx::FileSource> file = ggx::FileSource::open(name);
  if (!file) return failFile("read", name);
  // The file is read once, block by block, and its frames tallied as they
  // come: neither the file nor its frames are held.
  ggx::seq::SequenceTally tally;
  const ggx::seq::SequenceContents contents = ggx::seq::tallySequence(std::move(file), tally);
  if (!contents.hasFrameSection) {
    std::printf("%s: no field holds \"Frames\", so the driver plays nothing\n", name.c_str());
    return 0;
  }

  std::string problem;
  std::optional<ggx::Settings> settings = readSettings(args, problem);
  if (!problem.empty()) return failInput(problem);
  const std::string configName = args.config.value_or(ggx::kSettingsFileName);
  if (args.panels) {
    // The verdict is for the panels named, whatever the file says.
    if (settings) settings->panelCount = *args.panels;
  }
  const std::string report =
      ggx::seq::infoReport(name, tally, contents.framesNotPlayed, contents.endsInsideFrame,
                           settings ? &*settings : nullptr, configName, args.panels.has_value());
  std::fwrite(report.data(), 1, report.size(), stdout);
  const std::string timing = ggx::seq::frameLengthReport(tally);
  std::fwrite(timing.data(), 1, timing.size(), stdout);
  const std::string rolls = ggx::seq::rollReport(tally);
  std::fwrite(rolls.data(), 1, rolls.size(), stdout);
  return 0;
}

// A mode of ggx-seq: its name, the options it takes besides those of every
// mode, its lines in the usage, and what runs it. The modes' plain arguments
// (files, a pattern's name, the text) are the run's to check.
struct Mode {
  std::string_view name;
  std::vector<std::string_view> options;
  bool mappingOptions;  // takes the matrix model's options (--threshold alone is listed)
  std::string_view usage;
  int (*run)(const Arguments&);
};

const std::vector<Mode>& modes() {
  static const std::vector<Mode> kModes = {
      {"pattern",
       {"-o", "-q", "--frames", "--frame-length", "--max-bytes", "--panels", "--config"},
       false,
       "  ggx-seq pattern NAME [--frames N] [--frame-length MS] [--panels N] [-o FILE]\n"
       "      write a built-in test pattern as a sequence file (to stdout without -o)\n",
       runPattern},
      {"png",
       {"-o", "-q", "--frame-length", "--threshold", "--fit", "--max-bytes", "--panels",
        "--config"},
       false,
       "  ggx-seq png [--frame-length MS] [--threshold N] [--fit fit|fill|none] [--panels N]\n"
       "              -o FILE IMAGE.png...\n"
       "      one frame per picture; the panels' size (96x32 for four, or a whole\n"
       "      multiple) is taken pixel for pixel, other sizes are fitted; a pixel is\n"
       "      lit when its brightest channel reaches the threshold (128)\n",
       runPng},
      {"fseq",
       {"-o", "-q", "--frame-length", "--line-fit", "--max-frames", "--max-bytes"},
       true,
       "  ggx-seq fseq IN.fseq -o FILE [--frame-length MS | --line-fit PANELS] [--max-frames N]\n"
       "               [mapping options]\n"
       "      every frame of an FSEQ sequence (version 1 or 2), its pixels taken from\n"
       "      the channels of a matrix model; frame lengths from its step time. Another\n"
       "      frame length keeps the show's timing: each frame shows the FSEQ frame on\n"
       "      at its start. --line-fit PANELS: the shortest frame length the 57600 baud\n"
       "      line keeps for whole frames to that many panels\n",
       runFseq},
      {"gif",
       {"-o", "-q", "--frame-length", "--threshold", "--fit", "--max-frames", "--max-bytes",
        "--panels", "--config"},
       false,
       "  ggx-seq gif IN.gif -o FILE [--fit fit|fill|none] [--threshold N] [--frame-length MS]\n"
       "              [--max-frames N] [--panels N]\n"
       "      every frame of a GIF animation (IN.gif - reads standard input), fitted to\n"
       "      the panels (fit: whole, fill: covered, none: pixel for pixel); frame\n"
       "      lengths from its delays\n",
       runGif},
      {"text",
       {"-o", "-q", "--frame-length", "--frames", "--font", "--size", "--direction", "--speed",
        "--file", "--max-frames", "--max-bytes", "--panels", "--config"},
       false,
       "  ggx-seq text TEXT -o FILE [--file F] [--font FONT] [--size PX]\n"
       "               [--direction left|right|up|down|none] [--speed N] [--frames N]\n"
       "               [--frame-length MS] [--max-frames N] [--panels N]\n"
       "      text drawn with a font and scrolled N pixels a frame (default: left, 1),\n"
       "      24 pixels high for 3 or 4 panels, 12 for 1 or 2 unless --size says;\n"
       "      TEXT - or --file F reads the text from standard input or a file\n",
       runText},
      {"info",
       {"--config", "--panels"},
       false,
       "  ggx-seq info FILE [--config PIXBOX.DAT] [--panels N]\n"
       "      frames, lit pixels, and for every presentation mode the bytes of a step\n"
       "      and their time on the 57600 baud line, set against the delays of the\n"
       "      configuration file (pixbox.dat in this directory when there is one)\n",
       runInfo},
  };
  return kModes;
}

const Mode* findMode(std::string_view name) {
  for (const Mode& mode : modes()) {
    if (mode.name == name) return &mode;
  }
  return nullptr;
}

bool modeTakes(const Mode& mode, std::string_view option) {
  if (std::find(mode.options.begin(), mode.options.end(), option) != mode.options.end()) {
    return true;
  }
  return mode.mappingOptions && ggx::findMappingOption(option) != nullptr;
}

// The values of ggx-seq's options, and their checks; the modes name which they take.
ggx::OptionTable seqOptionTable(Arguments& args) {
  using ggx::readWholeNumber;
  const auto set = [](std::optional<std::string>& field) {
    return [&field](const std::string& value) {
      field = value;
      return std::string();
    };
  };
  ggx::OptionTable table = {
      {"-o", "FILE", "",
       [&args](const std::string& value) {
         // Refused here, not once the whole conversion is done.
         if (value.empty()) return std::string("-o takes a file name (- for standard output)");
         args.output = value;
         return std::string();
       }},
      {"--frames", "N", "",
       [&args](const std::string& value) {
         if (!readWholeNumber(value, 1, 1'000'000, args.frames)) {
           return "bad frame count " + value + " (1 to 1000000)";
         }
         return std::string();
       }},
      {"--max-frames", "N", "",
       [&args](const std::string& value) {
         if (!readWholeNumber(value, std::uint64_t{1}, std::uint64_t{2'147'483'647},
                              args.maxFrames)) {
           return "bad frame limit " + value + " (1 to 2147483647)";
         }
         return std::string();
       }},
      {"--max-bytes", "N", "",
       [&args](const std::string& value) {
         if (!readWholeNumber(value, std::uint64_t{1}, ggx::seq::kMostByteLimit, args.maxBytes)) {
           return "bad byte limit " + value + " (1 to " + std::to_string(ggx::seq::kMostByteLimit) +
                  ")";
         }
         return std::string();
       }},
      {"--frame-length", "MS", "",
       [&args](const std::string& value) {
         int length = 0;
         if (!readWholeNumber(value, 1, 600'000, length)) {
           return "bad frame length " + value + " (1 to 600000 ms)";
         }
         args.frameLength = length;
         return std::string();
       }},
      {"--line-fit", "PANELS", "",
       [&args](const std::string& value) {
         int panels = 0;
         if (!readWholeNumber(value, 1, 4, panels)) return "bad panel count " + value + " (1 to 4)";
         args.lineFitPanels = panels;
         return std::string();
       }},
      {"--config", "PIXBOX.DAT", "", set(args.config)},
      {"--panels", "N", "",
       [&args](const std::string& value) {
         int panels = 0;
         if (!readWholeNumber(value, 1, 4, panels)) return "bad panel count " + value + " (1 to 4)";
         args.panels = panels;
         return std::string();
       }},
      {"--fit", "fit|fill|none", "",
       [&args](const std::string& value) {
         if (!ggx::tools::parseFitMode(value, args.fit)) {
           return "bad fit " + value + " (fit, fill or none)";
         }
         args.fitGiven = true;
         return std::string();
       }},
      {"--font", "FONT", "",
       [&args](const std::string& value) {
         args.font = value;
         return std::string();
       }},
      {"--size", "PX", "",
       [&args](const std::string& value) {
         if (!readWholeNumber(value, 4, 256, args.size)) {
           return "bad size " + value + " (4 to 256 pixels)";
         }
         return std::string();
       }},
      {"--speed", "N", "",
       [&args](const std::string& value) {
         if (!readWholeNumber(value, 1, 96, args.speed)) {
           return "bad speed " + value + " (1 to 96 pixels a frame)";
         }
         return std::string();
       }},
      {"--direction", "left|right|up|down|none", "",
       [&args](const std::string& value) {
         if (!ggx::seq::parseScrollDirection(value, args.direction)) {
           return "bad direction " + value + " (left, right, up, down or none)";
         }
         return std::string();
       }},
      {"--file", "F", "", set(args.textFile)},
      {"-q", "", "",
       [&args](const std::string&) {
         args.quiet = true;
         return std::string();
       },
       "", "--quiet"},
  };
  ggx::addMappingOptions(table, args.mapping);
  // Every option given is noted, to be held against the mode's list.
  for (ggx::CommandOption& option : table) {
    option.apply = [&args, name = option.name, apply = option.apply](const std::string& value) {
      args.given.push_back(name);
      return apply(value);
    };
  }
  table.push_back({"--help", "", "",
                   [&args](const std::string&) {
                     args.help = true;
                     return std::string();
                   },
                   "", "-h"});
  table.push_back({"--version", "", "", [&args](const std::string&) {
                     args.version = true;
                     return std::string();
                   }});
  return table;
}

void printUsage(std::FILE* to) {
  std::string text = "usage:\n";
  for (const Mode& mode : modes()) text += mode.usage;
  text +=
      "  -o FILE writes FILE by way of a temporary file beside it; a FIFO, a device,\n"
      "  - (standard output) and the file standard output already is are written\n"
      "  directly; a symbolic link is followed; one of the inputs is refused.\n"
      "  --max-frames N raises the limit of 1000000 frames a conversion makes,\n"
      "  --max-bytes N the limit of 2000000000 bytes it writes.\n"
      "  Each conversion ends with a line telling what it wrote (frames, length,\n"
      "  lit pixels), to standard error when the sequence goes to standard output;\n"
      "  -q (--quiet) leaves it out.\n"
      "  The drawing modes (pattern, png, gif, text) draw for the panels in use:\n"
      "  --panels N (1: 48x16, 2: 96x16, 3 or 4: 96x32), else the panel count of\n"
      "  --config PIXBOX.DAT or of pixbox.dat in this directory, else four.\n"
      "  ggx-seq --version\n"
      "      print the version\n"
      "  ggx-seq --help (-h)\n"
      "      print this help\n"
      "\n"
      "mapping options (fseq):\n" +
      ggx::mappingOptionsHelp(2) + "\npatterns:\n";
  std::fputs(text.c_str(), to);
  for (const ggx::seq::PatternInfo& info : ggx::seq::patterns()) {
    std::fprintf(to, "  %-8s %.*s (%d frames)\n", std::string(info.name).c_str(),
                 static_cast<int>(info.description.size()), info.description.data(),
                 info.defaultFrames);
  }
}

std::string modeNames() {
  std::string names;
  for (std::size_t i = 0; i < modes().size(); ++i) {
    if (i > 0) names += i + 1 == modes().size() ? " or " : ", ";
    names += modes()[i].name;
  }
  return names;
}

// The files a mode reads, by the names given ("-": standard input): none of
// them may be its output.
std::vector<std::string> inputsOf(const Arguments& args, std::string_view mode) {
  if (mode == "pattern") return {};  // its argument names a pattern, not a file
  if (mode != "text") return args.plain;
  std::vector<std::string> inputs = {args.font};
  if (args.textFile) inputs.push_back(*args.textFile);
  // A text given as an argument names no file.
  if (args.plain.size() == 1 && args.plain.front() == "-") inputs.emplace_back("-");
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  ggx::useBinaryStandardStreams();  // sequences and texts pass through as bytes
  Arguments args;
  const std::vector<std::string> all(argv + 1, argv + argc);
  ggx::ParsedCommandLine parsed = ggx::parseCommandLine(seqOptionTable(args), all, "ggx-seq");
  if (!parsed.error.empty()) return fail(parsed.error);
  if (args.help) {
    printUsage(stdout);
    return 0;
  }
  if (args.version) {
    std::printf("ggx-seq %s\n", ggx::kVersion);
    return 0;
  }
  if (parsed.plain.empty()) {
    printUsage(stderr);
    return 2;
  }
  const std::string name = parsed.plain.front();
  const Mode* mode = findMode(name);
  if (mode == nullptr) return fail("unknown mode " + name + " (" + modeNames() + ")");
  const auto stray = std::find_if(args.given.begin(), args.given.end(),
                                  [mode](const auto& option) { return !modeTakes(*mode, option); });
  if (stray != args.given.end()) return fail(name + " takes no " += *stray);
  args.plain.assign(parsed.plain.begin() + 1, parsed.plain.end());
  if (mode->name != "info") {
    if (const std::string problem =
            ggx::seq::outputIsInputProblem(args.output.value_or("-"), inputsOf(args, mode->name));
        !problem.empty()) {
      return fail(problem);
    }
  }
  ggx::letOversizedWritesFail();
  return mode->run(args);
}
