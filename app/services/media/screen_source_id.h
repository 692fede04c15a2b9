// What a screen capture source id names: a whole monitor (its rectangle on the X screen), one
// window (its X id), or a screen-cast stream the desktop portal handed out (a PipeWire node).
// The source lists make these ids and the engine's capture reads them; nothing else looks
// inside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quatrima::media {

struct ScreenSourceId {
  enum class Type { Monitor, Window, PortalStream };
  Type type = Type::Monitor;
  // Monitor: the rectangle on the X screen; all zero means the whole screen.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // Window: the X window id. PortalStream: the PipeWire node id.
  std::uint64_t number = 0;

  // "monitor:X,Y,WxH", "window:ID", "portal:NODE".
  std::string text() const;
  // Also reads a bare decimal number as a window and the empty text as the whole screen.
  static std::optional<ScreenSourceId> parse(const std::string& text);

  bool operator==(const ScreenSourceId&) const = default;
};

}  // namespace quatrima::media
