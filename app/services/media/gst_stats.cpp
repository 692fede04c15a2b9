/*
 * Turns a two-level GstStructure into a flat list of reports. Each outer field that holds a
 * structure yields one report, and each inner field is converted to JSON by its GValue type and
 * stored under its respelled name. The string fields `id` and `type` go to the report's own
 * members instead of its values.
 */
#include "app/services/media/gst_stats.h"

#include <gst/webrtc/webrtc.h>

namespace quatrima::media::gst {
namespace {

// Drops each '-' or '_' and raises the ASCII letter after it: "round-trip-time" gives
// "roundTripTime". A digit after a separator stays as it is.
std::string camelCase(const char* name) {
  std::string text;
  bool upper = false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '-' || *c == '_') {
      upper = true;
    } else {
      text += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 32) : *c;
      upper = false;
    }
  }
  return text;
}

// Null stands for a null string or a type not handled here, such as a nested structure; the caller
// then leaves the field out.
nlohmann::json jsonOf(const GValue* value) {
  const GType type = G_VALUE_TYPE(value);
  if (type == G_TYPE_STRING) {
    const gchar* text = g_value_get_string(value);
    return text != nullptr ? nlohmann::json(text) : nlohmann::json();
  }
  if (type == G_TYPE_BOOLEAN) return g_value_get_boolean(value) != FALSE;
  if (type == G_TYPE_INT) return g_value_get_int(value);
  if (type == G_TYPE_UINT) return g_value_get_uint(value);
  if (type == G_TYPE_INT64) return g_value_get_int64(value);
  if (type == G_TYPE_UINT64) return g_value_get_uint64(value);
  if (type == G_TYPE_DOUBLE) return g_value_get_double(value);
  if (type == G_TYPE_FLOAT) return g_value_get_float(value);
  if (G_TYPE_IS_ENUM(type)) {
    GEnumClass* enumClass = static_cast<GEnumClass*>(g_type_class_ref(type));
    const GEnumValue* named = g_enum_get_value(enumClass, g_value_get_enum(value));
    // The nick belongs to the enum class, so it is copied into the JSON before the class is
    // released. A number without a name stays a number.
    nlohmann::json result = named != nullptr ? nlohmann::json(named->value_nick) : nlohmann::json(g_value_get_enum(value));
    g_type_class_unref(enumClass);
    return result;
  }
  return nullptr;
}

}  // namespace

std::vector<StatsReport> statsReportsOf(const GstStructure* answer) {
  std::vector<StatsReport> reports;
  if (answer == nullptr) return reports;
  const int fields = gst_structure_n_fields(answer);
  for (int i = 0; i < fields; ++i) {
    const GValue* value = gst_structure_get_value(answer, gst_structure_nth_field_name(answer, i));
    if (value == nullptr || !GST_VALUE_HOLDS_STRUCTURE(value)) continue;
    const GstStructure* stats = gst_value_get_structure(value);
    StatsReport report;
    const int count = gst_structure_n_fields(stats);
    for (int j = 0; j < count; ++j) {
      const char* name = gst_structure_nth_field_name(stats, j);
      const nlohmann::json field = jsonOf(gst_structure_get_value(stats, name));
      if (field.is_null()) continue;
      const std::string key = camelCase(name);
      // Tested after conversion, so an enumeration, by now its nick, also passes as a string.
      if (key == "id" && field.is_string()) {
        report.id = field.get<std::string>();
      } else if (key == "type" && field.is_string()) {
        report.type = field.get<std::string>();
      } else {
        report.values[key] = field;
      }
    }
    // Without an id of its own, a report takes the name of its outer field.
    if (report.id.empty()) report.id = gst_structure_nth_field_name(answer, i);
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace quatrima::media::gst
