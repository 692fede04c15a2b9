/*
 * Places buttons at equal angles on an ellipse and shapes the arrow towards each. orbitGeometry
 * derives the centre and radii from the box. orbitConnector takes a centre and one point and
 * measures along the unit vector between them.
 */
#include "app/ui_logic/orbit_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quatrima::ui {

double orbitHeight(std::size_t actionCount) { return std::min(actionCount, kOrbitMaxActions) > 4 ? 320 : 270; }

OrbitGeometry orbitGeometry(double width, double height, std::size_t actionCount) {
  OrbitGeometry geometry;
  geometry.center = {width / 2, height / 2};
  geometry.radiusX = std::max(0.0, width / 2 - 55);
  geometry.radiusY = std::max(0.0, height / 2 - 42);
  const std::size_t n = std::min(actionCount, kOrbitMaxActions);
  for (std::size_t i = 0; i < n; ++i) {
    // The quarter turn back puts index 0 at the top; with y growing downwards, index 1 of four has
    // angle 0 and sits to the right.
    const double angle = static_cast<double>(i) * 2 * std::numbers::pi / static_cast<double>(n) - std::numbers::pi / 2;
    geometry.points.push_back({geometry.center.x + geometry.radiusX * std::cos(angle),
                               geometry.center.y + geometry.radiusY * std::sin(angle)});
  }
  return geometry;
}

std::optional<OrbitConnector> orbitConnector(OrbitPoint center, OrbitPoint point) {
  const double dx = point.x - center.x;
  const double dy = point.y - center.y;
  const double distance = std::hypot(dx, dy);
  if (distance < 1e-9) return std::nullopt;
  const double ux = dx / distance;
  const double uy = dy / distance;
  const double nx = -uy;
  const double ny = ux;
  OrbitConnector connector;
  // From (188, 135) to (321, 135) the unit vector is (1, 0): the line runs from x 255 to the tip
  // at x 291, and the head's back corners lie at x 283, y 139 and 131.
  connector.from = {center.x + 67 * ux, center.y + 67 * uy};
  connector.tip = {point.x - 30 * ux, point.y - 30 * uy};
  connector.left = {connector.tip.x - 8 * ux + 4 * nx, connector.tip.y - 8 * uy + 4 * ny};
  connector.right = {connector.tip.x - 8 * ux - 4 * nx, connector.tip.y - 8 * uy - 4 * ny};
  return connector;
}

}  // namespace quatrima::ui
