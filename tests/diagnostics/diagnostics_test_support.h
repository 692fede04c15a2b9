// Small helpers shared by the diagnostics tests.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::test {

using namespace std::chrono_literals;

// Runs the virtual loop, and waits for worker threads, until `future` is ready.
template <class T>
bool settle(qtk::VirtualScheduler& loop, const qtk::Future<T>& future) {
  return loop.waitUntil([&] { return future.isReady(); }, std::chrono::milliseconds(10s));
}

// A wall-clock time given in the local time zone.
inline std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                       int second, int millis) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(millis);
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Sets a file's modification time to `age` before now.
inline void makeOlder(const std::filesystem::path& path, std::chrono::system_clock::duration age) {
  const auto when = std::chrono::system_clock::now() - age;
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

}  // namespace quatrima::test
