#include "app/ui_logic/fallback_letter.h"

#include <vector>

#include <glib.h>
#include <pango/pango.h>

#include "app/models/text_units.h"

namespace quatrima::ui {
namespace {

// Byte length of the first grapheme cluster of valid UTF-8 `text`, by pango's break rules.
size_t firstClusterLength(std::string_view text) {
  const glong characters = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
  std::vector<PangoLogAttr> attributes(static_cast<size_t>(characters) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_from_string("tr"),
                      attributes.data(), static_cast<int>(attributes.size()));
  const char* position = text.data();
  for (glong index = 1; index <= characters; ++index) {
    position = g_utf8_next_char(position);
    if (attributes[static_cast<size_t>(index)].is_cursor_position) break;
  }
  return static_cast<size_t>(position - text.data());
}

}  // namespace

std::string avatarFallbackLetter(std::string_view name) {
  // Names come from other users: invalid UTF-8 is made valid before any character work.
  gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
  const std::string_view trimmed = trimWhitespace(valid);
  std::string letter;
  if (!trimmed.empty()) {
    const std::string_view cluster = trimmed.substr(0, firstClusterLength(trimmed));
    for (const char* p = cluster.data(); p < cluster.data() + cluster.size(); p = g_utf8_next_char(p)) {
      char encoded[6];
      const gint length = g_unichar_to_utf8(g_unichar_toupper(g_utf8_get_char(p)), encoded);
      letter.append(encoded, static_cast<size_t>(length));
    }
  }
  g_free(valid);
  return letter.empty() ? "?" : letter;
}

}  // namespace quatrima::ui
