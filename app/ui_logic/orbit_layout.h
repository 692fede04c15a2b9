// Where the profile action orbit puts its buttons: at most eight on an ellipse around the
// avatar disc, the first straight above it and the others clockwise at equal angles, and the
// arrows drawn from the disc towards each.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace quatrima::ui {

inline constexpr std::size_t kOrbitMaxActions = 8;
inline constexpr double kOrbitWidth = 376;
// The box's height for n actions: taller above four.
double orbitHeight(std::size_t actionCount);

struct OrbitPoint {
  double x = 0;
  double y = 0;
  bool operator==(const OrbitPoint&) const = default;
};

struct OrbitGeometry {
  OrbitPoint center;
  double radiusX = 0;
  double radiusY = 0;
  std::vector<OrbitPoint> points;  // the buttons' centres, in action order
};
// In a box of `width` × `height` (as allocated; may be smaller than asked); only the first
// eight actions are placed. The radii never go below zero, so a tiny box stacks the buttons on
// the centre instead of turning them inside out.
OrbitGeometry orbitGeometry(double width, double height, std::size_t actionCount);

// One connector: a line from `from` to `tip` and an arrow head with corners tip, left, right.
struct OrbitConnector {
  OrbitPoint from;
  OrbitPoint tip;
  OrbitPoint left;
  OrbitPoint right;
};
// Nothing for a point on the centre, which has no direction.
std::optional<OrbitConnector> orbitConnector(OrbitPoint center, OrbitPoint point);

}  // namespace quatrima::ui
