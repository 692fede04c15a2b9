// Files between the user and friends on the home screen: the cards of every transfer (shown
// under the direct chat), the one-at-a-time dialogs for offers friends send, sending picked or
// dropped files to the selected friend as stored chat files. The home screen makes one and
// packs its cards view; an embedded home screen leaves offers to the room screen.
#pragma once

#include <gtkmm/overlay.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/friend_info.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

class FriendFileTransfers {
 public:
  struct Options {
    bool embedded = false;
    // The home screen takes dropped files now (its friends section is shown, or it is embedded).
    std::function<bool()> friendsShown;
  };

  // Dialogs and toasts open over `host`, which must outlive this object.
  FriendFileTransfers(QuatrimaClient& client, Gtk::Overlay& host, Options options);
  ~FriendFileTransfers();

  // The card column to pack under the direct chat (hidden while there are no cards).
  Gtk::Widget& cardsView();
  // After the first frame: the offers already waiting are asked about, one at a time.
  void askPendingOffers();
  // The attach button: the desktop's multi-file dialog, then each picked file is sent.
  qtk::Future<void> pickAndSend(std::string friendUserId);
  // Sends each file to the friend and shows the batch's notice.
  qtk::Future<void> sendFiles(std::string friendUserId, std::vector<std::string> paths);
  // Files dropped on the home screen; ignored unless an accepted friend is selected, nothing
  // else is being confirmed, and the friends section is shown.
  qtk::Future<void> filesDropped(std::vector<std::string> paths);
  // The friend dropped files go to by another layout's rule (the phone-size flow's); none
  // ignores the drop. Asked when the files arrive and again after the confirmation.
  using DropTarget = std::function<std::optional<FriendInfo>()>;
  // Files dropped where `target` names the friend; ignored while something else is confirmed.
  qtk::Future<void> filesDroppedTo(std::vector<std::string> paths, DropTarget target);

  struct Binding;

 private:
  std::shared_ptr<Binding> binding_;
};

}  // namespace quatrima
