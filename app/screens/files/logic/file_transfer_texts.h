// The texts and rules of the file views without GTK: sizes, the transfer cards' titles and
// lifetimes, the stored-file card's remaining-time colour, the drop confirmation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/models/date_time.h"
#include "app/models/stored_chat_file.h"
#include "app/models/live_file_transfer.h"

namespace quatrima::files_ui {

// "1023 B", "1.0 KB", "10 KB", "1.00 GB": one decimal below 10 (measured before rounding), none
// above, two for gigabytes; always a point, whatever the locale.
std::string formatFileBytes(std::int64_t bytes);
// The stored-file card's size: mebibytes with one decimal ("12.3 MB").
std::string storedFileSizeText(std::int64_t bytes);

// "Canlı aktarılıyor", "Sunucuya yükleniyor", ...
std::string transferStageTitle(LiveFileTransferStage stage, bool stored);
bool transferStageActive(LiveFileTransferStage stage);
bool transferStageFinal(LiveFileTransferStage stage);
// A card that goes by itself 4 s after this event: a failure, a refusal, a cancel, or a
// completion without a saved file (an upload). A completed download stays until closed.
bool transferCardLeavesByItself(const LiveFileTransferEvent& event);
// A completed download: its card offers "Aç" and "Klasörde Göster".
bool transferCardOpensFile(const LiveFileTransferEvent& event);
// The progress bar runs without a value while waiting and connecting.
bool transferProgressUnknown(LiveFileTransferStage stage);

// The transfers shown as cards: the newest event of each transfer, newest transfer first; a
// later event keeps its transfer's place.
class TransferCards {
 public:
  void store(const LiveFileTransferEvent& event);
  // False when nothing was stored under the id.
  bool remove(const std::string& transferId);
  const LiveFileTransferEvent* find(const std::string& transferId) const;
  // Newest transfer first.
  std::vector<LiveFileTransferEvent> newestFirst() const;
  bool empty() const { return cards_.empty(); }

 private:
  std::vector<LiveFileTransferEvent> cards_;  // in the order transfers first appeared
};

// The drop confirmation's text: up to five names, one per line, and "+N dosya" for the rest.
std::string droppedFilesText(const std::vector<std::string>& paths);

enum class RemainingTone { urgent, soon, plenty };
// Red when expired or 3 hours or less remain, amber up to 12 hours, green beyond.
RemainingTone remainingTone(const StoredChatFile& file, DateTime now);

// An image of at most 10 MiB is shown inline on its card.
bool previewsInline(const StoredChatFile& file);

}  // namespace quatrima::files_ui
