// ggx-seq: makes GLOWGRID sequence files from built-in test patterns or from
// PNG pictures, and reports what a sequence file costs on the serial line.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/display_png.h"
#include "config/settings.h"
#include "ggx_version.h"
#include "seq/patterns.h"
#include "seq/sequence_file.h"
#include "seq/sequence_info.h"

namespace {

void printUsage(std::FILE* to) {
  std::fputs(
      "usage:\n"
      "  ggx-seq pattern NAME [--frames N] [--frame-length MS] [-o FILE]\n"
      "      write a built-in test pattern as a sequence file (to stdout without -o)\n"
      "  ggx-seq png [--frame-length MS] -o FILE IMAGE.png...\n"
      "      one frame per picture of 96x32 pixels (or a whole multiple of it);\n"
      "      a pixel is lit when its brightest channel is at least half on\n"
      "  ggx-seq info FILE [--config PIXBOX.DAT]\n"
      "      frames, lit pixels, and for every presentation mode the bytes of a step\n"
      "      and their time on the 57600 baud line, set against the delays of the\n"
      "      configuration file (pixbox.dat in this directory when there is one)\n"
      "  ggx-seq --version\n"
      "      print the version\n"
      "\n"
      "patterns:\n",
      to);
  for (const ggx::seq::PatternInfo& info : ggx::seq::patterns()) {
    std::fprintf(to, "  %-8s %.*s (%d frames)\n", std::string(info.name).c_str(),
                 static_cast<int>(info.description.size()), info.description.data(),
                 info.defaultFrames);
  }
}

int fail(const std::string& message) {
  std::fprintf(stderr, "ggx-seq: %s\n", message.c_str());
  return 2;
}

// "cannot read X: No such file or directory": what failed and the system's reason.
int failFile(const char* what, const std::string& name) {
  return fail(std::string("cannot ") + what + " " + name + ": " + std::strerror(errno));
}

bool readInt(const std::string& text, int& value) {
  char* end = nullptr;
  const long wide = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || wide < 0 || wide > 1000000) return false;
  value = static_cast<int>(wide);
  return true;
}

struct Arguments {
  std::vector<std::string> plain;
  std::optional<std::string> output;
  std::optional<std::string> config;
  int frames = 0;
  int frameLength = 50;
};

std::string parseArguments(int argc, char** argv, int first, Arguments& args) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue =
        arg == "-o" || arg == "--frames" || arg == "--frame-length" || arg == "--config";
    if (!takesValue) {
      if (arg.size() > 1 && arg[0] == '-') return "unknown option " + arg;
      args.plain.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) return arg + " needs a value";
    const std::string value = argv[++i];
    if (arg == "-o") {
      args.output = value;
    } else if (arg == "--config") {
      args.config = value;
    } else if (arg == "--frames") {
      if (!readInt(value, args.frames) || args.frames < 1) return "bad frame count " + value;
    } else if (!readInt(value, args.frameLength)) {
      return "bad frame length " + value;
    }
  }
  return {};
}

int writeSequence(const Arguments& args, const std::vector<ggx::DisplayFrame>& frames) {
  const std::string text = ggx::seq::sequenceFileText(frames, args.frameLength);
  if (!args.output) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::FILE* file = std::fopen(args.output->c_str(), "wb");
  if (file == nullptr) return failFile("write", *args.output);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (!written || std::fflush(file) != 0) {
    const int reason = errno;
    std::fclose(file);
    errno = reason;
    return failFile("write", *args.output);
  }
  if (std::fclose(file) != 0) return failFile("write", *args.output);
  return 0;
}

// The whole file as text, or nothing with errno telling why (a folder fails
// here too, on its first read).
std::optional<std::string> readWholeFile(const std::string& name) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char block[65536];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  const bool failed = std::ferror(file) != 0;
  const int reason = errno;
  std::fclose(file);
  errno = reason;
  if (failed) return std::nullopt;
  return text;
}

int runInfo(const Arguments& args) {
  if (args.plain.size() != 1) return fail("info takes one sequence file");
  const std::string& name = args.plain.front();
  const std::optional<std::string> text = readWholeFile(name);
  if (!text) return failFile("read", name);
  const ggx::seq::SequenceContents contents = ggx::seq::readSequenceText(*text);
  if (!contents.hasFrameSection) {
    std::printf("%s: no field holds \"Frames\", so the driver plays nothing\n", name.c_str());
    return 0;
  }

  std::optional<ggx::Settings> settings;
  const std::string configName = args.config.value_or(ggx::kSettingsFileName);
  if (const std::unique_ptr<ggx::FileSource> config = ggx::FileSource::open(configName)) {
    settings = ggx::loadSettings(*config);
  } else if (args.config) {
    return failFile("read", configName);
  }
  const std::string report = ggx::seq::infoReport(name, contents.frames, contents.framesNotPlayed,
                                                  settings ? &*settings : nullptr, configName);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    printUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string mode = argv[1];
  if (mode == "--version") {
    std::printf("ggx-seq %s\n", ggx::kVersion);
    return 0;
  }
  Arguments args;
  if (const std::string error = parseArguments(argc, argv, 2, args); !error.empty()) {
    return fail(error);
  }

  if (mode == "pattern") {
    if (args.plain.size() != 1) return fail("pattern takes one pattern name");
    const auto frames = ggx::seq::makePattern(args.plain.front(), args.frames);
    if (!frames) return fail("unknown pattern " + args.plain.front() + " (see ggx-seq --help)");
    return writeSequence(args, *frames);
  }
  if (mode == "png") {
    if (!args.output) return fail("png needs -o FILE");
    if (args.plain.empty()) return fail("png needs at least one picture");
    std::vector<ggx::DisplayFrame> frames;
    for (const std::string& picture : args.plain) {
      std::string error;
      const auto frame = ggx::tools::readDisplayPng(picture, error);
      if (!frame) return fail(error);
      frames.push_back(*frame);
    }
    return writeSequence(args, frames);
  }
  if (mode == "info") return runInfo(args);
  return fail("unknown mode " + mode + " (pattern, png or info)");
}
