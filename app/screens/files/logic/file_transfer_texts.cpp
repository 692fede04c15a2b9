/*
 * Turns byte counts, transfer stages and remaining times into the texts and decisions the file
 * cards show, without touching a widget or a file. The stage tests build on each other: whether a
 * card leaves by itself follows from the stage being final and from there being a saved file to
 * open. TransferCards is the one piece of state, a list in order of first appearance that is
 * copied out reversed for display.
 */
#include "app/screens/files/logic/file_transfer_texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quatrima::files_ui {
namespace {

// to_chars writes no terminator, so the string is cut at the returned end pointer. 64 characters
// are ample: the longest number the callers here can produce has 16.
std::string fixed(double value, int decimals) {
  std::array<char, 64> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  return std::string(buffer.data(), written.ptr);
}

constexpr std::int64_t kInlinePreviewLimit = 10'485'760;

}  // namespace

std::string formatFileBytes(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024.0;
  for (const char* unit : {" KB", " MB"}) {
    if (value < 1024.0) return fixed(value, value < 10.0 ? 1 : 0) + unit;
    value /= 1024.0;
  }
  return fixed(value, 2) + " GB";
}

// The unit never changes, so a file of 10240 bytes reads "0.0 MB".
std::string storedFileSizeText(std::int64_t bytes) { return fixed(static_cast<double>(bytes) / 1048576.0, 1) + " MB"; }

std::string transferStageTitle(LiveFileTransferStage stage, bool stored) {
  switch (stage) {
    case LiveFileTransferStage::offered:
    case LiveFileTransferStage::waiting: return "Onay bekleniyor";
    case LiveFileTransferStage::connecting: return stored ? "Sunucuya yükleniyor" : "Doğrudan bağlanıyor";
    case LiveFileTransferStage::transferring: return stored ? "Sunucuya yükleniyor" : "Canlı aktarılıyor";
    case LiveFileTransferStage::completed: return "Aktarım tamamlandı";
    case LiveFileTransferStage::rejected: return "Dosya reddedildi";
    case LiveFileTransferStage::cancelled: return "Aktarım iptal edildi";
    case LiveFileTransferStage::failed: return "Aktarım başarısız";
  }
  // Reached only by a value outside the listed stages.
  return {};
}

// An offered transfer is neither active nor final.
bool transferStageActive(LiveFileTransferStage stage) {
  return stage == LiveFileTransferStage::waiting || stage == LiveFileTransferStage::connecting ||
         stage == LiveFileTransferStage::transferring;
}

bool transferStageFinal(LiveFileTransferStage stage) {
  return stage == LiveFileTransferStage::completed || stage == LiveFileTransferStage::rejected ||
         stage == LiveFileTransferStage::cancelled || stage == LiveFileTransferStage::failed;
}

bool transferCardOpensFile(const LiveFileTransferEvent& event) {
  return event.stage == LiveFileTransferStage::completed && event.savedPath && !event.savedPath->empty();
}

// A completed transfer is decided by its saved path: missing or empty, the card leaves; otherwise
// it stays so the file can be opened.
bool transferCardLeavesByItself(const LiveFileTransferEvent& event) {
  return (transferStageFinal(event.stage) && event.stage != LiveFileTransferStage::completed) ||
         (event.stage == LiveFileTransferStage::completed && !transferCardOpensFile(event));
}

bool transferProgressUnknown(LiveFileTransferStage stage) {
  return stage == LiveFileTransferStage::waiting || stage == LiveFileTransferStage::connecting;
}

void TransferCards::store(const LiveFileTransferEvent& event) {
  for (LiveFileTransferEvent& card : cards_) {
    if (card.transferId == event.transferId) {
      // Replaces the whole event, so a field the later event leaves empty is lost.
      card = event;
      return;
    }
  }
  cards_.push_back(event);
}

bool TransferCards::remove(const std::string& transferId) {
  return std::erase_if(cards_, [&](const LiveFileTransferEvent& card) { return card.transferId == transferId; }) > 0;
}

const LiveFileTransferEvent* TransferCards::find(const std::string& transferId) const {
  for (const LiveFileTransferEvent& card : cards_) {
    if (card.transferId == transferId) return &card;
  }
  return nullptr;
}

std::vector<LiveFileTransferEvent> TransferCards::newestFirst() const { return {cards_.rbegin(), cards_.rend()}; }

std::string droppedFilesText(const std::vector<std::string>& paths) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(paths.size(), 5);
  for (std::size_t i = 0; i < shown; ++i) {
    const std::size_t slash = paths[i].rfind('/');
    if (!text.empty()) text += "\n";
    // A path ending in a slash gives an empty name.
    text += slash == std::string::npos ? paths[i] : paths[i].substr(slash + 1);
  }
  // Seven paths give five names and "+2 dosya". An empty list gives an empty text.
  if (paths.size() > shown) text += "\n+" + std::to_string(paths.size() - shown) + " dosya";
  return text;
}

RemainingTone remainingTone(const StoredChatFile& file, DateTime now) {
  if (file.expired(now)) return RemainingTone::urgent;
  // "More than 3 hours" counts minutes: 3 h 1 min is amber, exactly 3 h red.
  const std::int64_t minutes = file.minutesLeft(now);
  if (minutes <= 180) return RemainingTone::urgent;
  // 720 minutes left is still soon, 721 is plenty.
  if (minutes <= 720) return RemainingTone::soon;
  return RemainingTone::plenty;
}

bool previewsInline(const StoredChatFile& file) {
  // The prefix test is case-sensitive and goes by the type and size in the record, not by the
  // content.
  return file.mime.starts_with("image/") && file.size <= kInlinePreviewLimit;
}

}  // namespace quatrima::files_ui
