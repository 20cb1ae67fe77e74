// Data for the benchmarks: sequence files of full frames (every one of the
// 3072 display pixels lit, so a frame line is long enough to arrive as five
// fields) and the bare base64 payload of the same frames.
#pragma once

#include <cstddef>
#include <string>

#include "link/display.h"

namespace ggx::bench {

/// A frame with every pixel of all four panels lit.
DisplayFrame fullFrame();

/// The frame line of a full frame, without its line end.
std::string fullFrameLine(int frameLengthMs);

/// Only the base64 data of a full frame (16 384 characters).
std::string fullFrameData();

/// A whole sequence file of `frames` full frames, as the sequence maker lays
/// one out (header, "<Frames>", one CR LF line per frame, closing lines).
std::string fullSequenceText(std::size_t frames, int frameLengthMs);

/// Writes such a sequence file, streaming it so that no copy of it is held in
/// memory. False when the file cannot be written.
bool writeFullSequence(const std::string& path, std::size_t frames, int frameLengthMs);

/// Writes the base64 data of `frames` full frames, one line per frame.
bool writeFullPayload(const std::string& path, std::size_t frames);

/// How many full frames make a sequence file of at least `bytes` bytes.
std::size_t framesForSize(std::size_t bytes);

/// Writes an FSEQ 2 show of `frames` frames of an RGB matrix (9216 channels)
/// in zstd blocks of 100 frames, as sequencers lay one out: a few dozen lit
/// pixels a frame that move from frame to frame. False when it cannot be written.
bool writeFseqShow(const std::string& path, std::size_t frames);

}  // namespace ggx::bench
