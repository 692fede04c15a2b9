// The diagnostic package's suggested file name and what goes into it beside the client's
// snapshot: the answers of the manual validation checklist.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quatrima::diagnostics_screen {

struct ChecklistEntry {
  const char* key;
  const char* text;
  bool shown;  // the entry about the other desktop's ducking never applies here
};

inline constexpr std::array<ChecklistEntry, 6> kChecklist = {{
    {"music", "Windows “diğer sesleri azalt” seçiliyken müzik + kanala katılma: sesler aynı kalıyor", false},
    {"device", "Mikrofon / kulaklık değiştirdikten sonra ses devam ediyor", true},
    {"rejoin", "Kanaldan çıkıp yeniden girme: ses ve görüntü geri geliyor", true},
    {"new_to_old", "Yeni sürümden eski sürüme ekran paylaşımı", true},
    {"old_to_new", "Eski sürümden yeni sürüme ekran paylaşımı", true},
    {"both_directions", "İki kişi aynı anda yayın açıp birbirini izliyor", true},
}};

struct ChecklistAnswer {
  const char* value;
  const char* label;
};

inline constexpr std::array<ChecklistAnswer, 3> kChecklistAnswers = {{
    {"not_tested", "Henüz denenmedi"},
    {"passed", "Çalışıyor"},
    {"failed", "Sorun var"},
}};

using ChecklistAnswers = std::map<std::string, std::string>;

// The stored answer of `key`, "not_tested" when there is none.
std::string answerOf(const ChecklistAnswers& answers, const std::string& key);

// "manualValidation": every checklist key in table order with its answer.
nlohmann::ordered_json manualValidation(const ChecklistAnswers& answers);

// The package's input: every entry of the snapshot, then "manualValidation".
nlohmann::ordered_json packageInput(const nlohmann::ordered_json& snapshot, const ChecklistAnswers& answers);

// "QUATRIMA-Tanilama-2026-12-16T09-05-03-123.zip" for 09:05:03.123 local time (microseconds
// follow the milliseconds when they are not zero).
std::string suggestedPackageName(std::chrono::system_clock::time_point now);

// The newest `limit` events first, from a list kept oldest first.
template <class Event>
std::vector<Event> newestFirst(const std::vector<Event>& oldestFirst, std::size_t limit) {
  std::vector<Event> newest;
  for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend() && newest.size() < limit; ++it) newest.push_back(*it);
  return newest;
}

inline constexpr std::size_t kShownEvents = 14;

}  // namespace quatrima::diagnostics_screen
