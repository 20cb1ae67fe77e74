// The rotation effect: turns the current picture about a chosen centre in fixed
// angular steps, sending every intermediate picture to all four panels, paced by
// R_delay. Each picture is rendered afresh from the unturned DisplayFrame; the
// angle the last rotation ended at carries over to the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "link/display.h"
#include "playback/stage.h"

namespace ggx {

/// The rotation parameters of a run; every field is changed by its command
/// except `restAngle`, which only the effect itself moves.
struct RotationSettings {
  std::int32_t angle = 360;     ///< degrees one rotation command turns
  std::int32_t increment = 15;  ///< degrees between two sent pictures
  std::int32_t centreX = 23;    ///< display column of the centre
  std::int32_t centreY = 7;     ///< display row of the centre
  std::int32_t restAngle = 0;   ///< where the last rotation left the picture, -359..359
};

/// -1 (anticlockwise) when the text after "#ROT" begins with "L", +1 otherwise.
int rotationDirection(std::string_view argument);

/// Calls `step` with each angle one rotation sends, in order: from `restAngle`
/// towards d * angle + restAngle by d * increment, both ends included, stopping
/// short when the increment does not divide the angle and running no step when
/// the increment points away from the end. A zero increment gives the one angle
/// `restAngle`, since it would never reach the end.
void forEachRotationAngle(const RotationSettings& rotation, int direction,
                          const std::function<void(std::int64_t)>& step);

/// The angles of forEachRotationAngle as a list.
std::vector<std::int64_t> rotationAngles(const RotationSettings& rotation, int direction);

/// The nominal end of a rotation, reduced by truncating remainder: -359..359.
std::int32_t nextRestAngle(const RotationSettings& rotation, int direction);

/// Where display pixel (x, y) lands when turned by `angleDegrees` (clockwise on
/// the panels for positive angles) about (centreX, centreY), rounded half up;
/// nothing when it lands off the display.
std::optional<PixelLocation> rotatedLocation(int x, int y, std::int64_t angleDegrees,
                                             std::int32_t centreX, std::int32_t centreY);

/// A lit source pixel as an angle and a distance about the centre of rotation.
struct PolarPixel {
  double phi = 0;
  double rho = 0;
};

/// The lit pixels of `source` in polar form about (centreX, centreY), in the
/// order a rotation step visits them. Worked out once per rotation command,
/// since only the angle changes from step to step.
std::vector<PolarPixel> polarPixels(const DisplayFrame& source, std::int32_t centreX,
                                    std::int32_t centreY);

/// The frame turned by `angleDegrees`: every lit pixel of `source` moved by
/// rotatedLocation, pixels that leave the display dropped.
DisplayFrame renderRotated(const DisplayFrame& source, std::int64_t angleDegrees,
                           std::int32_t centreX, std::int32_t centreY);
DisplayFrame renderRotated(const std::vector<PolarPixel>& pixels, std::int64_t angleDegrees,
                           std::int32_t centreX, std::int32_t centreY);

/// Runs one rotation command ("#ROT", "#ROTR", "#ROTL...") given `argument`, the
/// text after "#ROT": per step the preview
/// (when on), one write of FrameLoad messages for panels 1 to 4 and R_delay
/// pacing; then moves `restAngle` to the nominal end.
void rotate(Stage& stage, RotationSettings& rotation, std::string_view argument);

}  // namespace ggx
