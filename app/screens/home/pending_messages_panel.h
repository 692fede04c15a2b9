// The pending messages panel's binding: the outbox items of one conversation (a friend's or a
// room channel's) in its view, and the view's retry and removal handed to the outbox. It reads
// the outbox through a narrow port, so a test can give it a fake one.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/home/logic/pending_rules.h"
#include "app/screens/home/views/pending_messages_view.h"
#include "app/screens/screen_kit/shown_value.h"
#include "toolkit/async/subscription.h"

namespace quatrima {

class QuatrimaClient;
struct OutboxItem;

// What the panel needs of the outbox.
class PendingOutbox {
 public:
  virtual ~PendingOutbox() = default;
  // The queued messages in queue order.
  virtual const std::vector<OutboxItem>& pendingMessages() const = 0;
  // Calls `listener` after every change of the queue (and possibly other changes).
  [[nodiscard]] virtual qtk::Subscription listen(std::function<void()> listener) = 0;
  virtual void retry(const std::string& clientMessageId) = 0;
  virtual void discard(const std::string& clientMessageId) = 0;
};

// The client's outbox; it tells of its changes through the client's notifications.
std::unique_ptr<PendingOutbox> clientPendingOutbox(QuatrimaClient& client);

class PendingMessagesPanel {
 public:
  PendingMessagesPanel(PendingOutbox& outbox, home::PendingConversation conversation);
  Gtk::Widget& widget() { return view_; }
  home::PendingMessagesView& view() { return view_; }

 private:
  void show();

  PendingOutbox& outbox_;
  home::PendingConversation conversation_;
  home::PendingMessagesView view_;
  ShownValue<std::vector<home::PendingMessageRow>> shown_;
  qtk::Subscription listener_;
};

}  // namespace quatrima
