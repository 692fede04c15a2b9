// The home screen's file transfers: the binding that holds the client for them.
#include "app/screens/files/friend_file_transfers.h"

#include "app/components/quatrima_toast.h"
#include "app/screens/files/logic/file_transfer_texts.h"
#include "app/screens/files/logic/offer_queue.h"
#include "app/screens/files/views/file_dialogs.h"
#include "app/screens/files/views/file_picking.h"
#include "app/screens/files/views/transfer_cards_view.h"
#include "app/services/client/files/file_batch.h"
#include "app/services/client/files/files_module.h"
#include "app/services/client/files/received_file_names.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"
#include "toolkit/async/timer.h"

namespace quatrima {

using Stage = LiveFileTransferStage;
using namespace std::chrono_literals;

// Receives the client's transfer events and runs the dialogs and sends. It is shared so that work
// which waits can hold it: each coroutine takes its own shared pointer before its first wait,
// while the event listener and the queued offers hold weak ones and do nothing once it is gone.
struct FriendFileTransfers::Binding : std::enable_shared_from_this<Binding> {
  Binding(QuatrimaClient& client, Gtk::Overlay& host, Options options)
      : client(client), host(host), options(std::move(options)),
        view(files_ui::TransferCardActions{
            .cancel = [this](const std::string& id) {
              // Nothing waits for this result, and the click does not touch the card. The card
              // changes when a later transfer event reaches handle.
              auto cancelling = this->client.files().cancelLiveFileTransfer(id);
              (void)cancelling;
            },
            .close = [this](const std::string& id) { removeCard(id); },
            .open = [this](const std::string& path) {
              auto opening = this->client.files().openReceivedFile(path);
              (void)opening;
            },
            .showInFolder = [this](const std::string& path) {
              auto showing = this->client.files().showReceivedFileInFolder(path);
              (void)showing;
            }}) {}

  // Kept out of the constructor because weak_from_this is empty until make_shared has taken
  // ownership. Listening from there would capture an empty pointer and every event would be
  // dropped.
  void start() {
    subscription = client.fileTransferEvents().listen([weak = weak_from_this()](const LiveFileTransferEvent& event) {
      if (auto self = weak.lock()) self->dispatch(event);
    });
  }

  void dispatch(const LiveFileTransferEvent& event) {
    // An offer never becomes a card: it goes to the dialog queue, or nowhere when embedded. Every
    // other stage updates the cards.
    if (event.stage == Stage::offered) {
      if (!options.embedded) queueOffer(event);
      return;
    }
    handle(event);
  }

  void toast(const std::string& text, const char* icon) { ui::showQuatrimaToast(host, text, icon); }

  void handle(const LiveFileTransferEvent& event) {
    cards.store(event);
    view.setCards(cards.newestFirst());
    if (files_ui::transferCardLeavesByItself(event)) {
      // Stored under the transfer id, so a later event of the same transfer that also qualifies
      // puts its own 4 s timer in this one's place.
      removals[event.transferId] = qtk::Timer::oneShot(4s, [this, id = event.transferId] { removeCard(id); });
    }
    if (event.stage == Stage::completed) toast(event.fileName + " aktarımı tamamlandı.", "object-select-symbolic");
    if (event.stage == Stage::failed || event.stage == Stage::rejected || event.stage == Stage::cancelled) {
      toast(event.message, "dialog-error-symbolic");
    }
  }

  void removeCard(const std::string& id) {
    removals.erase(id);
    // remove is false when no card has the id, and then the view is left as it is.
    if (cards.remove(id)) view.setCards(cards.newestFirst());
  }

  // The task may start much later, after earlier dialogs have closed, so it carries its own copy
  // of the event. It holds the Binding weakly, so waiting offers do not keep it alive. When it is
  // gone, the task completes at once and the queue moves on.
  void queueOffer(const LiveFileTransferEvent& event) {
    offers.add(
        [weak = weak_from_this(), event]() -> qtk::Future<void> {
          auto self = weak.lock();
          if (!self) return qtk::Future<void>::ready();
          return self->ask(event);
        },
        [weak = weak_from_this()](std::exception_ptr failure) {
          if (auto self = weak.lock()) self->toast("Dosya isteği açılamadı: " + failureText(failure), "dialog-error-symbolic");
        });
  }

  // Looks at the client's list as it is now, since the queued event only tells what was true when
  // the offer came in.
  bool stillPending(const std::string& transferId) const {
    for (const LiveFileOffer& offer : client.files().pendingLiveFileOffers()) {
      if (offer.transferId == transferId) return true;
    }
    return false;
  }

  // Takes the event by value because a coroutine resumes after its caller has returned, when a
  // reference could dangle. An offer ends in one of three ways here: dropped silently when no
  // longer pending, rejected, or accepted with a reserved file.
  qtk::Future<void> ask(LiveFileTransferEvent event) {
    // Answered elsewhere or withdrawn while earlier offers were asked about.
    if (!event.offer || !stillPending(event.transferId)) co_return;
    auto self = shared_from_this();
    const LiveFileOffer offer = *event.offer;
    client.files().acknowledgeLiveFileOffer(offer.transferId);
    auto asking = files_ui::askToReceiveFile(
        host, {offer.fromName, safeReceivedFileName(offer.fileName), files_ui::formatFileBytes(offer.size)});
    const bool yes = co_await asking;
    if (!yes) {
      client.files().rejectLiveFileOffer(offer);
      co_return;
    }
    std::shared_ptr<ReservedDownload> reserved;
    try {
      // The reservation comes before the accept, while the offer can still be rejected. A failure
      // of the accept itself is only shown as a toast and sends no rejection from here.
      auto reserving = client.files().downloads().destination(offer.fileName);
      reserved = co_await reserving;
    } catch (...) {
      // Without a file to write into, the sender is told no instead of waiting.
      client.files().rejectLiveFileOffer(offer);
      toast(failureText(std::current_exception()), "dialog-error-symbolic");
      co_return;
    }
    try {
      auto accepting = client.files().acceptLiveFileOffer(offer, reserved);
      co_await accepting;
    } catch (...) {
      toast(failureText(std::current_exception()), "dialog-error-symbolic");
    }
  }

  // Rebuilds an offered event for each waiting offer and puts it in the same queue as live ones.
  // It does not pass through dispatch, so the embedded option is not checked. An offer queued
  // twice is asked about once if the first answer took it off the pending list.
  void askPendingOffers() {
    for (const LiveFileOffer& offer : client.files().pendingLiveFileOffers()) {
      LiveFileTransferEvent event;
      event.transferId = offer.transferId;
      event.stage = Stage::offered;
      event.fileName = offer.fileName;
      event.peerName = offer.fromName;
      event.total = offer.size;
      // Must be set, because ask returns at once for an event without an offer.
      event.offer = std::make_shared<const LiveFileOffer>(offer);
      queueOffer(event);
    }
  }

  // Has no catch of its own: pickAndSend shows a failure as a toast, while filesDropped passes it
  // on to its caller. The shared pointer taken first keeps `this` valid for the per-file callback.
  qtk::Future<void> sendFiles(std::string friendUserId, std::vector<std::string> paths) {
    auto self = shared_from_this();
    auto sending = processTransferFiles(std::move(paths), [this, friendUserId](const std::string& path) {
      return client.files().offerLiveFile(path, friendUserId);
    });
    const FileBatchResult result = co_await sending;
    toast(result.summary() + " 24 saat boyunca indirilebilir.", "document-send-symbolic");
  }

  qtk::Future<void> pickAndSend(std::string friendUserId) {
    auto self = shared_from_this();
    // Null when the host is not inside a window. The picker then gets no parent.
    auto* window = dynamic_cast<Gtk::Window*>(host.get_toplevel());
    auto picking = files_ui::pickTransferFiles(window);
    const std::vector<std::string> paths = co_await picking;
    try {
      if (!paths.empty()) {
        auto sending = sendFiles(friendUserId, paths);
        co_await sending;
      }
    } catch (...) {
      toast(failureText(std::current_exception()), "dialog-error-symbolic");
    }
    // Reached after an empty pick, a finished send and a failed send alike, because the catch
    // above swallows the error. It must stay behind the send, which works on the same paths.
    auto releasing = client.files().releaseUnusedPickedTransferFiles(paths);
    co_await releasing;
  }

  // Null when nobody is selected or the selected friend has not been accepted. desktopDropTarget
  // copies the entry at once, so no pointer to it is held across a wait.
  const FriendInfo* selectedAcceptedFriend() const {
    const auto& selected = client.state().selectedFriendId();
    if (!selected) return nullptr;
    for (const FriendInfo& entry : client.state().friends()) {
      if (entry.userId == *selected && entry.accepted()) return &entry;
    }
    return nullptr;
  }

  // The desktop layout's rule: the selected friend, while the friends section shows.
  std::optional<FriendInfo> desktopDropTarget() const {
    // Embedded passes without asking friendsShown. Otherwise an unset friendsShown counts as not
    // shown. A muted session blocks the drop in both cases.
    if (!(options.embedded || (options.friendsShown && options.friendsShown())) || client.session().communicationMuted()) {
      return std::nullopt;
    }
    const FriendInfo* selected = selectedAcceptedFriend();
    return selected != nullptr ? std::optional<FriendInfo>(*selected) : std::nullopt;
  }

  qtk::Future<void> filesDropped(std::vector<std::string> paths, DropTarget target) {
    if (paths.empty() || dropInProgress || !host.get_mapped()) co_return;
    const std::optional<FriendInfo> friendInfo = target();
    if (!friendInfo) co_return;
    auto self = shared_from_this();
    dropInProgress = true;
    try {
      auto confirming = files_ui::askToSendDroppedFiles(host, friendInfo->name, files_ui::droppedFilesText(paths));
      const bool send = co_await confirming;
      // The answer came later: the same friend must still be the one the files go to.
      const std::optional<FriendInfo> still = send && host.get_mapped() ? target() : std::nullopt;
      // Compared by user id: if friend A was selected at the drop and friend B when the dialog
      // closed, nothing is sent and no notice appears.
      if (still && still->userId == friendInfo->userId) {
        auto sending = sendFiles(friendInfo->userId, paths);
        co_await sending;
      }
    } catch (...) {
      // Without this reset one failed send would make every later drop be ignored. The rethrow
      // leaves the failure to the caller.
      dropInProgress = false;
      throw;
    }
    dropInProgress = false;
  }

  QuatrimaClient& client;
  Gtk::Overlay& host;
  Options options;
  files_ui::TransferCardsView view;
  files_ui::TransferCards cards;
  files_ui::IncomingFileOfferQueue offers;
  // Removal timers by transfer id, for cards that leave by themselves.
  std::map<std::string, qtk::Timer> removals;
  // Declared after the view, cards, queue and timers, so it is destroyed before them.
  qtk::Subscription subscription;
  // True from the confirmation until the send has ended, so a second drop during a running send is
  // ignored too.
  bool dropInProgress = false;
};

FriendFileTransfers::FriendFileTransfers(QuatrimaClient& client, Gtk::Overlay& host, Options options)
    : binding_(std::make_shared<Binding>(client, host, std::move(options))) {
  binding_->start();
}

// Gives up only this object's share of the Binding. A dialog or send still running keeps it until
// it finishes, and uses client and host until then.
FriendFileTransfers::~FriendFileTransfers() = default;

Gtk::Widget& FriendFileTransfers::cardsView() { return binding_->view; }
void FriendFileTransfers::askPendingOffers() { binding_->askPendingOffers(); }
qtk::Future<void> FriendFileTransfers::pickAndSend(std::string friendUserId) {
  return binding_->pickAndSend(std::move(friendUserId));
}
qtk::Future<void> FriendFileTransfers::sendFiles(std::string friendUserId, std::vector<std::string> paths) {
  return binding_->sendFiles(std::move(friendUserId), std::move(paths));
}
qtk::Future<void> FriendFileTransfers::filesDropped(std::vector<std::string> paths) {
  // The bare pointer is enough because the coroutine holds a shared pointer to the Binding across
  // its waits.
  return binding_->filesDropped(std::move(paths), [binding = binding_.get()] { return binding->desktopDropTarget(); });
}
qtk::Future<void> FriendFileTransfers::filesDroppedTo(std::vector<std::string> paths, DropTarget target) {
  return binding_->filesDropped(std::move(paths), std::move(target));
}

}  // namespace quatrima
