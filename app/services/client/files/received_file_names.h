// The names received files are saved under. A sender chooses the name, so it is cleaned before
// it touches the file system or a dialog: no folder part, no character a desktop cannot store,
// none that hides or reorders text in the warning dialog (controls, bidirectional overrides),
// no device name, and at most 255 bytes with the " (n)" that keeps it unique.
#pragma once

#include <string>
#include <string_view>

namespace quatrima {

inline constexpr std::size_t kMaxFileNameBytes = 255;

// The name made safe to create; "dosya" when nothing is left.
std::string safeReceivedFileName(std::string_view name);

// The base and the extension of a safe name: the extension starts at the last dot when that dot
// is not the first character ("arşiv.tar.gz" → "arşiv.tar" and ".gz"; ".env" has none).
struct NameParts {
  std::string base;
  std::string extension;
};
NameParts splitFileName(std::string_view name);

// The n-th candidate of a reservation: the name itself for 0, else "base (n).ext"; the base is
// cut at a character boundary so the whole stays within kMaxFileNameBytes.
std::string numberedFileName(const NameParts& parts, int n);

}  // namespace quatrima
