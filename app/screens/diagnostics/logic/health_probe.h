// The self-test's health probe: a plain GET of the server's health address, no extra headers,
// 8 s for the whole exchange. Completes with the status, or none when the server was not
// reached in time; never fails.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "toolkit/async/future.h"

namespace quatrima::diagnostics_screen {

inline constexpr std::chrono::seconds kHealthLimit{8};

// `trustedRootPem` empty: the system's roots.
qtk::Future<std::optional<int>> probeHealth(std::string url, std::filesystem::path trustedRootPem);

}  // namespace quatrima::diagnostics_screen
