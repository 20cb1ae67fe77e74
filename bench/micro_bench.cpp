// Throughput of the decoding path, piece by piece: the field reader cutting
// sequence text into fields, the group decoder turning a frame's base64 data
// into pixels, the frame reader doing both for whole frames, and the building
// of the bytes each frame becomes, and a rotation step of a full frame.
// Reported in bytes (or frames, or steps) per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bench_data.h"
#include "effects/rotation.h"
#include "playback/frame_decoder.h"
#include "playback/frame_export.h"
#include "playback/frame_reader.h"
#include "playback/whole_frame.h"
#include "services/field_reader.h"
#include "services/text_source.h"

namespace ggx::bench {
namespace {

constexpr std::size_t kFramesPerText = 64;  // about 1 MB of sequence text

/// Serves text held elsewhere, so a run measures the reader and not a copy
/// of its input.
class ViewSource final : public TextSource {
 public:
  explicit ViewSource(std::string_view text) : text_(text) {}
  std::size_t read(char* into, std::size_t capacity) override {
    const std::size_t count = std::min(capacity, text_.size());
    std::memcpy(into, text_.data(), count);
    text_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view text_;
};

const std::string& sequenceText() {
  static const std::string text = fullSequenceText(kFramesPerText, 50);
  return text;
}

void BM_FieldReader(benchmark::State& state) {
  const std::string& text = sequenceText();
  std::string field;
  std::size_t fields = 0;
  for (auto _ : state) {
    FieldReader reader(std::make_unique<ViewSource>(text));
    while (true) {
      reader.next(field);
      if (reader.atEnd()) break;
      ++fields;
    }
    benchmark::DoNotOptimize(field.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["fields"] =
      benchmark::Counter(static_cast<double>(fields), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FieldReader);

void BM_GroupDecoder(benchmark::State& state) {
  // The data of one full frame followed by the closing tag, decoded in place.
  const std::string text = fullFrameData() + "</Frame>";
  const std::string_view data = std::string_view(text).substr(0, text.size() - 8);
  FrameDecoder decoder;
  for (auto _ : state) {
    decoder.restart();
    decoder.take(text);
    benchmark::DoNotOptimize(decoder.frame());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_GroupDecoder);

void BM_GroupDecoderInPieces(benchmark::State& state) {
  // The same data as the field reader hands it over: in pieces that split
  // groups, each piece after the first without its repeated first character.
  const std::string text = fullFrameData() + "</Frame>";
  FrameDecoder decoder;
  for (auto _ : state) {
    decoder.restart();
    for (std::size_t at = 0; at < text.size(); at += 4095) {
      decoder.take(std::string_view(text).substr(at, 4095));
    }
    benchmark::DoNotOptimize(decoder.frame());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (text.size() - 8)));
}
BENCHMARK(BM_GroupDecoderInPieces);

void BM_FrameReader(benchmark::State& state) {
  // Fields and frames together: the whole reading side of a playback.
  const std::string& text = sequenceText();
  std::string field;
  DisplayFrame frame;
  FrameReader frames;
  std::size_t assembled = 0;
  for (auto _ : state) {
    FieldReader reader(std::make_unique<ViewSource>(text));
    while (true) {
      reader.next(field);
      if (reader.atEnd()) break;
      if (field.find("Frame length") == std::string::npos) continue;
      if (!frames.assemble(reader, field, frame)) break;
      ++assembled;
    }
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(assembled), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameReader);

void BM_ExportRecord(benchmark::State& state) {
  const DisplayFrame frame = fullFrame();
  for (auto _ : state) benchmark::DoNotOptimize(buildExportRecord(frame));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExportRecord);

void BM_WholeFrameMessages(benchmark::State& state) {
  const DisplayFrame frame = fullFrame();
  for (auto _ : state) benchmark::DoNotOptimize(buildWholeFrame(frame, 4));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WholeFrameMessages);

/// One rotation step of a full frame: every one of the 3072 pixels turned by
/// one more degree about the default centre.
void BM_RotationStepOfAFullFrame(benchmark::State& state) {
  const std::vector<PolarPixel> pixels = polarPixels(fullFrame(), 23, 7);
  std::int64_t angle = 0;
  for (auto _ : state) benchmark::DoNotOptimize(renderRotated(pixels, ++angle % 360, 23, 7));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotationStepOfAFullFrame);

}  // namespace
}  // namespace ggx::bench

BENCHMARK_MAIN();
