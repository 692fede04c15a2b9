// The own profile dialog: a working copy of the signed-in user taken at opening, one command on
// save, and nothing sent on cancel.
#include <filesystem>
#include <fstream>

#include <glibmm/main.h>

#include "app/components/quatrima_dialog.h"
#include "app/screens/profile/logic/avatar_choice.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/views/color_dialog.h"
#include "app/screens/profile/views/picture_chooser.h"
#include "app/screens/profile/views/profile_dialog_view.h"
#include "app/screens/profile/views/social_views.h"
#include "app/screens/shell/views/snack_bar.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima {
namespace {

using namespace profile;

// How long the snack bar keeps a refused picture's reason on screen.
constexpr std::chrono::seconds kPictureSnackTime{4};

// The picked file's bytes, or the reason it cannot be the avatar. Read and checked on a worker:
// a large picture takes a while to decode.
struct PictureRead {
  // One of the two is filled: a good picture leaves problem empty, a refusal leaves dataUrl empty.
  // choosePicture() tests problem alone.
  std::string dataUrl;
  std::string problem;
};

// Runs off the main thread, so it works from its arguments and touches neither widgets nor the
// client. The checks go from cheap to costly: size, then reading, then the content check on the
// bytes.
PictureRead readPicture(const std::string& path, std::int64_t gifMaxBytes) {
  // The type and the limit follow the file's own name, not the folders it sits in.
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string extension = imageExtension(name);
  // With an error code the size lookup does not throw for a missing file. The failure is kept and
  // answered after the read, with the same text as a file that will not open.
  std::error_code failed;
  const auto size = std::filesystem::file_size(path, failed);
  const std::int64_t limit = avatarByteLimit(extension, gifMaxBytes);
  // A file over the limit is refused before it is read at all.
  if (!failed && static_cast<std::int64_t>(size) > limit) return {"", avatarTooLargeText(extension, limit)};
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that failed to open is neither good nor at its end, so it is caught here before the
  // empty bytes reach the content check.
  if (failed || (!in.good() && !in.eof())) return {"", kAvatarNotPictureText};
  if (auto problem = avatarChoiceProblem(name, bytes, gifMaxBytes)) return {"", *problem};
  return {avatarDataUrl(name, bytes), ""};
}

// Ties one opened dialog to the client. The coroutines hold a shared pointer to it while they
// wait, and the view's callbacks hold weak ones, so the binding can go once nothing is running,
// and a late callback then does nothing.
class ProfileDialogBinding : public std::enable_shared_from_this<ProfileDialogBinding> {
 public:
  ProfileDialogBinding(Gtk::Overlay& host, QuatrimaClient& client, ProfileDialogHooks hooks)
      : host_(host), client_(client), hooks_(std::move(hooks)) {}

  // Shows the form and finishes when the dialog has closed. The local shared pointer keeps the
  // binding alive meanwhile, which the builder lambda's plain this relies on.
  qtk::Future<void> run(ProfileDraft draft) {
    const std::shared_ptr<ProfileDialogBinding> keep = shared_from_this();
    openedUsername_ = draft.username;
    auto shown = ui::showQuatrimaDialog<bool>(host_, [this, draft](std::shared_ptr<ui::DialogRoute<bool>> route) {
      route_ = route;
      view_ = Gtk::make_managed<ProfileDialogView>(draft, host_.get_allocated_width(), host_.get_allocated_height(),
                                                   actions(), host_);
      const std::weak_ptr<ProfileDialogBinding> weak = weak_from_this();
      // A shared pointer made from null still runs its deleter, so this serves as a hook: when the
      // view lets go of what it keeps, view_ is cleared and no later step uses a dead widget.
      view_->keep(std::shared_ptr<void>(nullptr, [weak](void*) {
        if (auto self = weak.lock()) self->viewGone();
      }));
      // The form follows the window: a dialog box from 600 px up, a full page below.
      resized_ = host_.signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
        if (view_ == nullptr) return;
        const int width = allocation.get_width();
        const int height = allocation.get_height();
        // Changing a child's size inside the allocation pass would ask for a new layout in the
        // middle of one, so it waits for the idle loop. The view may have gone by then, hence the
        // second test.
        Glib::signal_idle().connect_once([weak = weak_from_this(), width, height] {
          if (auto self = weak.lock(); self && self->view_ != nullptr) self->view_->setSize(width, height);
        });
      });
      view_->show();
      return view_;
    });
    auto closed = co_await shown;
    (void)closed;
    // May be the second call after the view's own hook; clearing the pointer and disconnecting
    // again do no harm.
    viewGone();
  }

 private:
  void viewGone() {
    view_ = nullptr;
    resized_.disconnect();
  }

  void close() {
    if (route_) route_->pop();
  }

  // The callbacks end up inside the view, so they carry weak pointers and lock them on use. Each
  // save sends its one command and then closes without waiting for the server's answer.
  ProfileDialogActions actions() {
    ProfileDialogActions actions;
    const std::weak_ptr<ProfileDialogBinding> weak = weak_from_this();
    actions.saveProfile = [weak](const ProfileDraft& draft) {
      auto self = weak.lock();
      if (!self) return;
      // The user name is not among these fields: it goes through updateAccount, which also takes
      // the current password.
      self->client_.session().updateProfile({draft.avatarColor, draft.avatarImage, draft.displayName, draft.nameColor,
                                             draft.presenceStatus, draft.showLastSeen, draft.statusText});
      self->close();
    };
    actions.saveUsername = [weak](const std::string& current, const std::string& username) {
      auto self = weak.lock();
      if (!self) return;
      self->client_.session().updateAccount(current, username);
      self->close();
    };
    actions.savePassword = [weak](const std::string& current, const std::string& newPassword) {
      auto self = weak.lock();
      if (!self) return;
      // This call takes a user name as well, so a password change repeats the one from opening
      // instead of anything typed in the form since.
      self->client_.session().updateAccount(current, self->openedUsername_, newPassword);
      self->close();
    };
    actions.cancel = [weak] {
      if (auto self = weak.lock()) self->close();
    };
    actions.logout = [weak] {
      auto self = weak.lock();
      if (!self) return;
      // The local self holds the binding across both calls, even if closing lets run() finish and
      // drop its own reference.
      self->close();
      self->client_.session().logout();
    };
    actions.openBlockedUsers = [weak] {
      if (auto self = weak.lock()) {
        auto shown = showBlockedUsersDialog(self->host_, self->client_);
        (void)shown;
      }
    };
    actions.choosePicture = [weak] {
      if (auto self = weak.lock()) {
        auto choosing = self->choosePicture();
        (void)choosing;
      }
    };
    actions.confirmLastSeenOff = [weak](std::function<void(bool)> answer) {
      if (auto self = weak.lock()) {
        auto asking = self->askLastSeen(std::move(answer));
        (void)asking;
      }
    };
    actions.pickColor = [weak](const std::string& color, const std::string& label, std::function<void(std::string)> chosen) {
      if (auto self = weak.lock()) {
        auto picking = self->pick(color, label, std::move(chosen));
        (void)picking;
      }
    };
    return actions;
  }

  // Picks a file, checks it on a worker and puts it in the form. The dialog can close during
  // either wait, so view_ is tested after both.
  qtk::Future<void> choosePicture() {
    const std::shared_ptr<ProfileDialogBinding> keep = shared_from_this();
    auto choosing = hooks_.choosePictureFile ? hooks_.choosePictureFile() : choosePictureFile(host_);
    const std::optional<std::string> path = co_await choosing;
    if (!path || view_ == nullptr) co_return;
    // The limit is read here and copied into the job together with the path, so the worker never
    // reaches into the client.
    const std::int64_t gifMaxBytes = client_.capabilities().profileGifMaxBytes;
    auto reading = qtk::runOnWorker<PictureRead>([file = *path, gifMaxBytes] { return readPicture(file, gifMaxBytes); });
    const PictureRead read = co_await reading;
    if (view_ == nullptr) co_return;
    if (!read.problem.empty()) {
      showSnackBar(host_, read.problem, kPictureSnackTime);
      co_return;
    }
    view_->setAvatarImage(read.dataUrl);
  }

  qtk::Future<void> askLastSeen(std::function<void(bool)> answer) {
    const std::shared_ptr<ProfileDialogBinding> keep = shared_from_this();
    auto asking = askLastSeenOff(host_);
    const bool yes = co_await asking;
    // A no is passed on as well as a yes, unlike the colour question, where cancelling leaves the
    // callback uncalled. The callback belongs to the form, so it is dropped once the form is gone.
    if (view_ != nullptr) answer(yes);
  }

  // The strings are taken by value because the coroutine outlives the caller's references once it
  // waits.
  qtk::Future<void> pick(std::string color, std::string label, std::function<void(std::string)> chosen) {
    const std::shared_ptr<ProfileDialogBinding> keep = shared_from_this();
    auto picking = pickColor(host_, color, label);
    const std::optional<std::string> picked = co_await picking;
    if (picked && view_ != nullptr) chosen(*picked);
  }

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  ProfileDialogHooks hooks_;
  std::string openedUsername_;
  std::shared_ptr<ui::DialogRoute<bool>> route_;
  // Not owned: the widget is managed by GTK. Null before the dialog is built and again after it
  // has gone, which is what the waiting coroutines test.
  ProfileDialogView* view_ = nullptr;
  sigc::connection resized_;
};

}  // namespace

qtk::Future<void> openProfileDialog(Gtk::Overlay& host, QuatrimaClient& client, ProfileDialogHooks hooks) {
  const auto& user = client.state().user();
  if (!user) co_return;
  // Filled by position, so the order must match ProfileDraft's fields. These are copies: a later
  // change of the client's user does not alter the open form.
  ProfileDraft draft{user->username,    user->displayName, user->statusText,     user->avatarColor,
                     user->nameColor,   user->presenceStatus, user->showLastSeen, user->avatarImage};
  // run() calls shared_from_this(), which throws unless a shared pointer already owns the binding.
  auto binding = std::make_shared<ProfileDialogBinding>(host, client, std::move(hooks));
  auto running = binding->run(std::move(draft));
  co_await running;
}

}  // namespace quatrima
