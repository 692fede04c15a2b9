// What the update progress dialog shows for one progress report: the phase line, the bar (a
// fraction, or running without an end) and the line under it.
#pragma once

#include <optional>
#include <string>

#include "app/services/update/update_file_download.h"

namespace quatrima {

namespace update_progress_text {
inline constexpr const char* kTitle = "QUATRIMA güncelleniyor";
inline constexpr const char* kDownloading = "Güncelleme indiriliyor…";
inline constexpr const char* kVerifying = "İndirme tamamlandı. Dosya doğrulanıyor…";
inline constexpr const char* kInstalling = "Güncelleme kuruluyor…";
inline constexpr const char* kInstallingDetail = "Doğrulanan DEB paketi sistem paket yükleyicisinde açılacak.";
}  // namespace update_progress_text

struct UpdateProgressLines {
  std::string phase;
  // Nothing: the bar runs without an end (no total, verifying, installing).
  std::optional<double> fraction;
  // Empty while verifying.
  std::string detail;

  bool operator==(const UpdateProgressLines&) const = default;
};

UpdateProgressLines updateProgressLines(const update::UpdateProgress& progress);

}  // namespace quatrima
