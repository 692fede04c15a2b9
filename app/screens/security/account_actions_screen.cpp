/*
 * Runs the update check and the account deletion as coroutines over a host overlay. One binding
 * class holds both flows and is used in two ways: attached to a section view that keeps it alive,
 * or created by a free function that holds it for a single call. Because the section can vanish
 * during any wait, the flows ask shown() again after each co_await before they touch the view or
 * the host.
 */
#include "app/screens/security/account_actions_screen.h"

#include "app/components/quatrima_dialog.h"
#include "app/screens/security/logic/account_deletion.h"
#include "app/screens/security/logic/update_check.h"
#include "app/screens/security/views/security_dialogs.h"
#include "app/screens/shell/views/snack_bar.h"
#include "app/screens/shell/views/update_progress_dialog.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

using namespace security;

class AccountActionsBinding : public std::enable_shared_from_this<AccountActionsBinding> {
 public:
  AccountActionsBinding(Gtk::Overlay& host, QuatrimaClient& client, AccountActionsHooks hooks)
      : host_(host), client_(client), hooks_(std::move(hooks)) {
    if (!hooks_.updates) hooks_.updates = std::make_shared<update::AppUpdateService>();
    if (!hooks_.install) {
      // The hook is stored in the binding itself, so it captures a plain this; a shared pointer
      // here would make the binding keep itself alive.
      hooks_.install = [this](const update::AppUpdateInfo& info) {
        return showUpdateInstallationDialog(host_, hooks_.updates, info);
      };
    }
  }

  // The binding lives as long as the section; a check or a dialog still running afterwards
  // finds the section gone and touches nothing.
  void attach(AccountActionsView& view) {
    view_ = &view;
    attached_ = true;
    viewLifetime_ = view.lifetime();
    // From here the view owns the binding, while the binding holds only a raw pointer and a weak
    // lifetime back, so there is no ownership cycle.
    view.keep(shared_from_this());
  }

  qtk::Future<void> checkForUpdates() {
    // shown() is tested first because view_ is not cleared when the section goes, and checking()
    // must not be reached through a dead pointer. A second press during a check ends here.
    if (!shown() || (view_ != nullptr && view_->checking())) co_return;
    // Lives in the coroutine's frame and holds the binding across the waits, when the caller's
    // reference may already be gone.
    const std::shared_ptr<AccountActionsBinding> keep = shared_from_this();
    if (view_ != nullptr) view_->setChecking(true);
    auto checking = checkLinuxUpdates(*hooks_.updates);
    const UpdateCheckOutcome outcome = co_await checking;
    if (shown() && outcome.kind != UpdateCheckOutcome::Kind::newer) {
      showSnackBar(host_, outcome.snackText, kUpdateSnackTime);
    }
    if (shown() && outcome.kind == UpdateCheckOutcome::Kind::newer) {
      auto asking = askToInstallRelease(host_, outcome.offerTitle, outcome.offerText);
      const bool install = co_await asking;
      // Asked again because the section can disappear while the question is open.
      if (install && shown()) {
        // Catching here lets control go on to setChecking(false); otherwise a failed installation
        // would leave the view marked as checking.
        try {
          // The hook takes the offer by reference; outcome stays in this frame until the
          // installation has ended.
          auto installing = hooks_.install(*outcome.offer);
          co_await installing;
        } catch (const std::exception&) {
          // The installation dialog reported its own failure.
        }
      }
    }
    if (shown() && view_ != nullptr) view_->setChecking(false);
  }

  qtk::Future<void> deleteAccount() {
    if (!shown()) co_return;
    const std::shared_ptr<AccountActionsBinding> keep = shared_from_this();
    // The dialog's callbacks capture the client, not the binding, so they do not depend on the
    // section still being there.
    QuatrimaClient& client = client_;
    auto answered = ui::showQuatrimaDialog<bool>(
        host_,
        [&client](std::shared_ptr<ui::DialogRoute<bool>> route) {
          // The first callback is left empty because the flow it would call needs the view to
          // exist first; the delete button is connected further down instead.
          auto* view = Gtk::make_managed<AccountDeletionView>(std::function<void(std::string)>{},
                                                              [route] { route->pop(false); });
          // The flow lives with the dialog's content and stops reporting when it goes.
          auto flow = std::make_shared<AccountDeletionFlow>(
              [&client](const std::string& password) { return client.session().deleteOwnAccount(password); },
              [view, route](const DeletionState& state) {
                view->set(state);
                if (state.deleted) route->pop(true);
              });
          // A raw pointer is enough here, as the view keeps the flow.
          view->deleteButton().signal_clicked().connect([flow = flow.get(), view] {
            flow->press(view->password().get_text());
          });
          view->keep(flow);
          return view;
        },
        ui::DialogOptions{.barrierDismissible = false});
    const std::optional<bool> deleted = co_await answered;
    // Closing without an answer counts as false, so the settings close only after the flow
    // reported the deletion and popped true.
    if (deleted.value_or(false) && shown() && hooks_.closeSettings) hooks_.closeSettings();
  }

 private:
  // Without a section of its own (a page with its own buttons called it) the binding answers
  // for as long as the call runs; the host outlives it.
  bool shown() const { return !attached_ || !viewLifetime_.expired(); }

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  AccountActionsHooks hooks_;
  AccountActionsView* view_ = nullptr;
  // Stays false for the calls without a section, which makes shown() true throughout.
  bool attached_ = false;
  std::weak_ptr<void> viewLifetime_;
};

}  // namespace

qtk::Future<void> checkForUpdatesOver(Gtk::Overlay& host, QuatrimaClient& client, AccountActionsHooks hooks) {
  // Never attached, so this frame's pointer keeps the binding alive until the flow has ended.
  auto binding = std::make_shared<AccountActionsBinding>(host, client, std::move(hooks));
  auto checking = binding->checkForUpdates();
  co_await checking;
}

qtk::Future<void> deleteAccountOver(Gtk::Overlay& host, QuatrimaClient& client, AccountActionsHooks hooks) {
  auto binding = std::make_shared<AccountActionsBinding>(host, client, std::move(hooks));
  auto deleting = binding->deleteAccount();
  co_await deleting;
}

Gtk::Widget& makeAccountActionsSection(Gtk::Overlay& host, QuatrimaClient& client, AccountActionsHooks hooks) {
  auto binding = std::make_shared<AccountActionsBinding>(host, client, std::move(hooks));
  // The view is built before attach can tie the binding to it, so its callbacks look the binding
  // up weakly.
  const std::weak_ptr<AccountActionsBinding> weak = binding;
  auto* view = Gtk::make_managed<AccountActionsView>(
      [weak] {
        if (auto self = weak.lock()) {
          auto checking = self->checkForUpdates();
          (void)checking;
        }
      },
      [weak] {
        if (auto self = weak.lock()) {
          auto deleting = self->deleteAccount();
          (void)deleting;
        }
      });
  binding->attach(*view);
  return *view;
}

}  // namespace quatrima
