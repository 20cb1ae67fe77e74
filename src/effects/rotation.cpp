#include "effects/rotation.h"

#include <cmath>

#include "link/panel_port.h"
#include "link/protocol.h"
#include "playback/pacing.h"
#include "playback/preview.h"

namespace ggx {
namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

int rotationDirection(std::string_view argument) {
  return argument.starts_with('L') ? -1 : 1;
}

void forEachRotationAngle(const RotationSettings& rotation, int direction,
                          const std::function<void(std::int64_t)>& step) {
  // 64-bit arithmetic: d * angle + restAngle and the last a + step can pass
  // the 32-bit range when a command sets an extreme angle or increment.
  const std::int64_t start = rotation.restAngle;
  const std::int64_t end = std::int64_t{direction} * rotation.angle + rotation.restAngle;
  const std::int64_t stride = std::int64_t{direction} * rotation.increment;
  if (stride == 0) {
    step(start);
    return;
  }
  for (std::int64_t a = start; stride > 0 ? a <= end : a >= end; a += stride) step(a);
}

std::vector<std::int64_t> rotationAngles(const RotationSettings& rotation, int direction) {
  std::vector<std::int64_t> angles;
  forEachRotationAngle(rotation, direction, [&](std::int64_t a) { angles.push_back(a); });
  return angles;
}

std::int32_t nextRestAngle(const RotationSettings& rotation, int direction) {
  const std::int64_t end = std::int64_t{direction} * rotation.angle + rotation.restAngle;
  return static_cast<std::int32_t>(end % 360);
}

namespace {

PolarPixel polarOf(int x, int y, std::int32_t centreX, std::int32_t centreY) {
  // In doubles throughout: the centre may lie anywhere, so offsets can pass
  // the int range.
  const double dx = static_cast<double>(x) - centreX;
  const double dy = static_cast<double>(y) - centreY;
  return {std::atan2(dy, -dx), std::sqrt(dx * dx + dy * dy)};
}

std::optional<PixelLocation> placeRotated(const PolarPixel& pixel, double theta,
                                          std::int32_t centreX, std::int32_t centreY) {
  const double ny = std::floor(centreY - std::sin(theta - pixel.phi) * pixel.rho + 0.5);
  const double nx = std::floor(centreX - pixel.rho * std::cos(theta - pixel.phi) + 0.5);
  if (ny < 0 || ny >= kDisplayRows || nx < 0 || nx >= kDisplayColumns) return std::nullopt;
  return locatePixel(static_cast<int>(ny), static_cast<int>(nx));
}

double radians(std::int64_t angleDegrees) {
  return static_cast<double>(angleDegrees) * kPi / 180.0;
}

}  // namespace

std::optional<PixelLocation> rotatedLocation(int x, int y, std::int64_t angleDegrees,
                                             std::int32_t centreX, std::int32_t centreY) {
  return placeRotated(polarOf(x, y, centreX, centreY), radians(angleDegrees), centreX, centreY);
}

std::vector<PolarPixel> polarPixels(const DisplayFrame& source, std::int32_t centreX,
                                    std::int32_t centreY) {
  std::vector<PolarPixel> pixels;
  for (int row = 0; row < kPanelRows; ++row) {
    for (int column = 0; column < kPanelColumns; ++column) {
      for (int panel = 1; panel <= kPanelCount; ++panel) {
        if (!testPixel(source.panel(panel), row, column)) continue;
        const int x = column + (panel % 2 == 0 ? kPanelColumns : 0);
        const int y = row + (panel >= 3 ? kPanelRows : 0);
        pixels.push_back(polarOf(x, y, centreX, centreY));
      }
    }
  }
  return pixels;
}

DisplayFrame renderRotated(const std::vector<PolarPixel>& pixels, std::int64_t angleDegrees,
                           std::int32_t centreX, std::int32_t centreY) {
  const double theta = radians(angleDegrees);
  DisplayFrame rotated;
  for (const PolarPixel& pixel : pixels) {
    if (const auto at = placeRotated(pixel, theta, centreX, centreY)) {
      lightPixel(rotated.panel(at->panel), at->row, at->column);
    }
  }
  return rotated;
}

DisplayFrame renderRotated(const DisplayFrame& source, std::int64_t angleDegrees,
                           std::int32_t centreX, std::int32_t centreY) {
  return renderRotated(polarPixels(source, centreX, centreY), angleDegrees, centreX, centreY);
}

void rotate(Stage& stage, RotationSettings& rotation, std::string_view argument) {
  const int direction = rotationDirection(argument);
  const std::vector<PolarPixel> pixels =
      polarPixels(stage.frame, rotation.centreX, rotation.centreY);
  forEachRotationAngle(rotation, direction, [&](std::int64_t angle) {
    const DisplayFrame rotated = renderRotated(pixels, angle, rotation.centreX, rotation.centreY);
    if (stage.playback.previewOn) drawPreview(stage.console, rotated);
    MessageBuffer buffer;
    for (int panel = 1; panel <= kPanelCount; ++panel) {
      appendFrameLoad(buffer, panel, rotated.panel(panel));
    }
    stage.port.write(buffer);
    // A late rotation step just goes on; unlike the rolls it prints no marker.
    paceStep(stage, stage.settings.rDelay);
  });
  rotation.restAngle = nextRestAngle(rotation, direction);
}

}  // namespace ggx
