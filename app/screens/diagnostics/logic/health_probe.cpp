/*
 * Reduces one bounded GET to an optional status number. A successful open counts as 200, an HTTP
 * exception passes on the status it carries, and another standard exception becomes none, so the
 * caller awaits a plain value instead of handling errors.
 */
#include "app/screens/diagnostics/logic/health_probe.h"

#include <exception>
#include <limits>

#include "app/services/update/update_errors.h"
#include "app/services/update/update_http.h"

namespace quatrima::diagnostics_screen {

qtk::Future<std::optional<int>> probeHealth(std::string url, std::filesystem::path trustedRootPem) {
  update::HttpGetLimits limits;
  limits.maxBytes = std::numeric_limits<std::uint64_t>::max();  // only the status counts; the body is never read
  limits.responseLimit = kHealthLimit;
  limits.pauseLimit = kHealthLimit;
  limits.wholeLimit = kHealthLimit;
  try {
    auto opening = update::BoundedHttpGet::open(url, trustedRootPem, limits);
    auto get = co_await opening;
    (void)get;
    co_return 200;
  } catch (const update::UpdateHttpException& error) {
    co_return error.statusCode();
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace quatrima::diagnostics_screen
