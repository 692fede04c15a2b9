/*
 * Keeps a view of one conversation's queued messages in step with the outbox. Each notification
 * makes the panel read the whole queue again, filter it by the payload's fields and hand the rows
 * to the view if they differ from the last ones. Retry and removal travel the other way, from the
 * view's callbacks to the outbox by message id, and the rows follow when a later notification
 * leads to a new reading.
 */
#include "app/screens/home/pending_messages_panel.h"

#include "app/services/client/outbox/outbox_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

namespace {

// A missing or non-string field reads as empty text instead of throwing. The result refers into
// `payload` or to the static string, so it must not be kept longer than the payload.
const std::string& textField(const nlohmann::json& payload, const char* key) {
  static const std::string none;
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return none;
  return it->get_ref<const std::string&>();
}

class ClientPendingOutbox final : public PendingOutbox {
 public:
  explicit ClientPendingOutbox(QuatrimaClient& client) : client_(client) {}
  const std::vector<OutboxItem>& pendingMessages() const override { return client_.outbox().pendingMessages(); }
  qtk::Subscription listen(std::function<void()> listener) override { return client_.listen(std::move(listener)); }
  // The outbox reports its own failures (status line, or the item back as failed).
  void retry(const std::string& clientMessageId) override {
    (void)client_.outbox().retryPendingMessage(clientMessageId);
  }
  void discard(const std::string& clientMessageId) override {
    (void)client_.outbox().discardPendingMessage(clientMessageId);
  }

 private:
  QuatrimaClient& client_;
};

}  // namespace

std::unique_ptr<PendingOutbox> clientPendingOutbox(QuatrimaClient& client) {
  return std::make_unique<ClientPendingOutbox>(client);
}

PendingMessagesPanel::PendingMessagesPanel(PendingOutbox& outbox, home::PendingConversation conversation)
    : outbox_(outbox),
      conversation_(std::move(conversation)),
      view_(home::PendingMessagesActions{
          [this](const std::string& id) { outbox_.retry(id); },
          [this](const std::string& id) { outbox_.discard(id); },
      }) {
  // The first rows are read here, without waiting for a notification.
  show();
  // listener_ is declared last, so it is destroyed before the view and the rows its callback uses.
  listener_ = outbox_.listen([this] { show(); });
}

void PendingMessagesPanel::show() {
  std::vector<home::PendingMessageRow> rows;
  for (const OutboxItem& item : outbox_.pendingMessages()) {
    const nlohmann::json& payload = item.payload;
    if (!home::belongsToConversation(conversation_, textField(payload, "type"), textField(payload, "userId"),
                                     textField(payload, "channelId"))) {
      continue;
    }
    rows.push_back({textField(payload, "clientMessageId"), textField(payload, "content"), item.failed, item.inFlight,
                    item.error});
  }
  if (shown_.changed(rows)) view_.setRows(std::move(rows));
}

}  // namespace quatrima
