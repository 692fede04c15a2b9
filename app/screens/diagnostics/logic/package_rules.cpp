/*
 * Assembles the JSON input of the diagnostic package and proposes a file name for the result.
 * Answers pass through answerOf(), which fills the gaps, into one object that is added to a copy
 * of the snapshot.
 */
#include "app/screens/diagnostics/logic/package_rules.h"

#include <cstdio>

#include "app/models/date_time.h"

namespace quatrima::diagnostics_screen {

std::string answerOf(const ChecklistAnswers& answers, const std::string& key) {
  const auto found = answers.find(key);
  return found == answers.end() || found->second.empty() ? "not_tested" : found->second;
}

nlohmann::ordered_json manualValidation(const ChecklistAnswers& answers) {
  nlohmann::ordered_json validation = nlohmann::ordered_json::object();
  // Walks the whole table, including entries not shown on screen, which stay "not_tested" unless
  // the map holds an answer for them.
  for (const auto& entry : kChecklist) validation[entry.key] = answerOf(answers, entry.key);
  return validation;
}

nlohmann::ordered_json packageInput(const nlohmann::ordered_json& snapshot, const ChecklistAnswers& answers) {
  // A snapshot that is not an object is replaced by an empty one, because text keys can only be
  // assigned on an object.
  nlohmann::ordered_json input = snapshot.is_object() ? snapshot : nlohmann::ordered_json::object();
  input["manualValidation"] = manualValidation(answers);
  return input;
}

std::string suggestedPackageName(std::chrono::system_clock::time_point now) {
  const LocalDateTime local = toLocalDateTime(now);
  // Flooring keeps the remainder between 0 and 999999: 123456 µs gives "-123" and then "456",
  // while 123000 µs gives just "-123".
  const auto sinceSecond = std::chrono::duration_cast<std::chrono::microseconds>(
      now - std::chrono::floor<std::chrono::seconds>(now));
  const long long micros = sinceSecond.count();
  char text[96];
  std::snprintf(text, sizeof text, "QUATRIMA-Tanilama-%04d-%02d-%02dT%02d-%02d-%02d-%03lld", local.year, local.month,
                local.day, local.hour, local.minute, local.second, micros / 1000);
  std::string name = text;
  if (micros % 1000 != 0) {
    std::snprintf(text, sizeof text, "%03lld", micros % 1000);
    name += text;
  }
  return name + ".zip";
}

}  // namespace quatrima::diagnostics_screen
