/*
 * Formats one progress report for the update dialog and keeps nothing between reports. Each call
 * starts from empty lines, so a phase fills in only what it shows, and a fraction left unset stays
 * absent.
 */
#include "app/shell/update_progress_text.h"

#include <cmath>
#include <cstdio>

namespace quatrima {
namespace {

// Bytes as megabytes with one decimal ("100.0"), never with the locale's decimal comma.
std::string megabytes(std::int64_t bytes) {
  char buffer[32];
  // 157286400 bytes give "150.0". snprintf follows the C locale, hence the comma replacement
  // below.
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(bytes) / 1048576.0);
  std::string text(buffer);
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return text;
}

}  // namespace

UpdateProgressLines updateProgressLines(const update::UpdateProgress& progress) {
  using update::UpdatePhase;
  UpdateProgressLines lines;
  switch (progress.phase) {
    case UpdatePhase::downloading: {
      lines.phase = update_progress_text::kDownloading;
      lines.fraction = progress.fraction();
      // A total of zero counts as unknown, and the detail then gives only the received amount.
      if (progress.total && *progress.total > 0) {
        // Rounded down, so a fraction of 0.999 reads %99 and not %100.
        const auto percent = static_cast<long long>(std::floor(progress.fraction().value_or(0) * 100));
        lines.detail = "%" + std::to_string(percent) + " · " + megabytes(progress.received) + " / " +
                       megabytes(*progress.total) + " MB";
      } else {
        lines.detail = megabytes(progress.received) + " MB indirildi";
      }
      break;
    }
    case UpdatePhase::verifying:
      lines.phase = update_progress_text::kVerifying;
      break;
    case UpdatePhase::installing:
      lines.phase = update_progress_text::kInstalling;
      lines.detail = update_progress_text::kInstallingDetail;
      break;
  }
  return lines;
}

}  // namespace quatrima
