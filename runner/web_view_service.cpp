// The web views' module (libquatrima_web_views.so): the service behind "quatrima/music_webview",
// with the web engine it needs. This build serves the stored-file preview: one page of the
// server's own origin per view, in a context that keeps nothing, with scripts unable to open
// windows, downloads cancelled and permissions denied. A view is an overlay child of the
// container, hidden until the app places it with "bounds".
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "runner/web_view_module.h"
#include "runner/web_view_rules.h"

namespace {

using namespace web_view_rules::answers;

// Upper limit on open views: with four ids open, a "create" for a fifth is refused with kBadSource
// until a "dispose" removes one.
constexpr std::size_t kMostViews = 4;

// One open preview. The view's signal handlers hold this object's address, so it sits on the heap
// behind a unique_ptr and must outlive them until release() has disconnected them.
struct Browser {
  WebKitWebView* view = nullptr;  // a reference of ours; the container holds another
  WebKitWebContext* context = nullptr;
  std::int64_t id = 0;
  // Compared character for character with each navigation's target in preview_policy_cb; only an
  // exact match loads.
  std::string previewUrl;
  // position_cb reads this during layout, so a change takes effect only once a resize is queued.
  web_view_rules::Bounds bounds;
};

// Keeps the open previews by id and answers the app's calls on them. handle() picks the view,
// create() and dispose() add and remove map entries, and place() stores a rectangle that
// position_cb hands to the overlay at its next layout. GTK and WebKit call the static callbacks
// with the pointer given at connection.
class PreviewWebViews final : public WebViewService {
 public:
  PreviewWebViews(GtkOverlay* container, WebViewSettings settings)
      : container_(GTK_OVERLAY(g_object_ref(container))), settings_(std::move(settings)) {
    // The handler gets a raw `this`, which is why the destructor has to disconnect it.
    g_signal_connect(container_, "get-child-position", G_CALLBACK(position_cb), this);
  }

  ~PreviewWebViews() override {
    // The engine is shutting down: the views go with the container.
    for (auto& [id, browser] : browsers_) release(*browser, false);
    // By data: the container may be destroyed already, its handlers gone with it.
    g_signal_handlers_disconnect_by_data(container_, this);
    // Our own reference keeps the container's memory valid up to here, even if GTK has already
    // destroyed the widget.
    g_object_unref(container_);
  }

  PreviewWebViews(const PreviewWebViews&) = delete;
  PreviewWebViews& operator=(const PreviewWebViews&) = delete;

  // Checks run in a fixed order: a valid id first, then "create", the one call whose id must not
  // exist yet, then the lookup that the remaining calls depend on. The helpers borrow the result
  // by reference; it lives until this method returns.
  void handle(const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) override {
    const std::optional<std::int64_t> id = web_view_rules::viewIdOf(call.arguments);
    if (!id) return result->error(kErrorCode, kBadId);
    if (call.method == "create") return create(*id, call.arguments, *result);
    const auto found = browsers_.find(*id);
    if (found == browsers_.end()) return result->error(kErrorCode, kClosed);
    Browser& browser = *found->second;
    if (call.method == "bounds") return place(browser, call.arguments, *result);
    if (call.method == "dispose") {
      dispose(*id);
      return result->success();
    }
    if (call.method == "evaluate") return result->error(kErrorCode, kNotControllable);  // previews run no app scripts
    if (call.method == "load") return result->error(kErrorCode, kBadAddress);  // a preview shows its one page
    if (call.method == "back" || call.method == "forward" || call.method == "reload") {
      if (call.method == "back") webkit_web_view_go_back(browser.view);
      if (call.method == "forward") webkit_web_view_go_forward(browser.view);
      if (call.method == "reload") webkit_web_view_reload(browser.view);
      return result->success();
    }
    if (call.method == "status") {
      return result->success(qtk::EncodableMap{{"loading", static_cast<bool>(webkit_web_view_is_loading(browser.view))}});
    }
    // Reached only with an open view: an unknown method on an id that is not open gets kClosed
    // instead.
    result->notImplemented();
  }

 private:
  void create(std::int64_t id, const qtk::EncodableValue& arguments, qtk::MethodResult& result) {
    const std::optional<std::string> url = web_view_rules::previewToCreate(arguments, settings_.previewOrigins);
    // A refused address, an id already in use and a full map all give the same error. An existing
    // view is never replaced, and nothing has been allocated yet, so there is nothing to undo.
    if (!url || browsers_.contains(id) || browsers_.size() >= kMostViews) return result.error(kErrorCode, kBadSource);
    auto browser = std::make_unique<Browser>();
    browser->id = id;
    browser->previewUrl = *url;
    browser->context = webkit_web_context_new_ephemeral();
    // WebKit wants the sandbox chosen before the context starts a web process, so this comes
    // before the view is made.
    webkit_web_context_set_sandbox_enabled(browser->context, TRUE);
    g_signal_connect(browser->context, "download-started", G_CALLBACK(download_cb), nullptr);
    // A new widget has a floating reference; sinking it makes it ours. The container takes a
    // second one below, so the view pointer stays valid after gtk_widget_destroy until release()
    // drops ours.
    browser->view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(browser->context)));

    WebKitSettings* viewSettings = webkit_web_view_get_settings(browser->view);
    webkit_settings_set_enable_developer_extras(viewSettings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(viewSettings, FALSE);
    webkit_settings_set_enable_javascript(viewSettings, TRUE);
    webkit_settings_set_enable_javascript_markup(viewSettings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(viewSettings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const GdkRGBA black{0, 0, 0, 1};
    webkit_web_view_set_background_color(browser->view, &black);
    g_signal_connect(browser->view, "permission-request", G_CALLBACK(permission_cb), browser.get());
    // Must be connected before the load below, so that the first navigation is already checked
    // against previewUrl.
    g_signal_connect(browser->view, "decide-policy", G_CALLBACK(preview_policy_cb), browser.get());

    GtkWidget* widget = GTK_WIDGET(browser->view);
    gtk_overlay_add_overlay(container_, widget);
    // Keeps a gtk_widget_show_all on a parent from revealing the view before "bounds" has placed
    // it.
    gtk_widget_set_no_show_all(widget, TRUE);
    gtk_widget_hide(widget);
    webkit_web_view_load_uri(browser->view, url->c_str());
    // Moving the unique_ptr leaves the Browser at the same address, so the pointers given to the
    // handlers stay valid.
    browsers_[id] = std::move(browser);
    result.success();
  }

  void place(Browser& browser, const qtk::EncodableValue& arguments, qtk::MethodResult& result) {
    const std::optional<web_view_rules::Bounds> bounds = web_view_rules::readBounds(arguments);
    // Bad arguments leave the earlier rectangle and visibility as they were.
    if (!bounds) return result.error(kErrorCode, kBadArea);
    browser.bounds = *bounds;
    setVisible(GTK_WIDGET(browser.view), bounds->visible);
    // Storing the bounds moves nothing by itself; the new layout makes the overlay ask position_cb
    // again.
    gtk_widget_queue_resize(GTK_WIDGET(container_));
    result.success();
  }

  // Hiding the view that has the keyboard gives it back to the toolkit view.
  void setVisible(GtkWidget* view, bool show) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(view);
    GtkWidget* focus = GTK_IS_WINDOW(toplevel) ? gtk_window_get_focus(GTK_WINDOW(toplevel)) : nullptr;
    // Worked out before the visibility changes, because hiding a widget can make GTK clear the
    // window's focus. The focus may also be on a child inside the view.
    const bool hadFocus = focus != nullptr && (focus == view || gtk_widget_is_ancestor(focus, view));
    gtk_widget_set_visible(view, show);
    if (show || !hadFocus) return;
    // The bin's child is the overlay's main widget; views added with gtk_overlay_add_overlay are
    // not returned here.
    GtkWidget* main = gtk_bin_get_child(GTK_BIN(container_));
    if (main != nullptr && gtk_widget_get_visible(main)) gtk_widget_grab_focus(main);
  }

  void dispose(std::int64_t id) {
    const auto found = browsers_.find(id);
    if (found == browsers_.end()) return;
    // The entry leaves the map before teardown, so a layout caused by hiding or destroying the
    // view no longer finds it, while the local pointer keeps the Browser alive until release()
    // returns.
    std::unique_ptr<Browser> browser = std::move(found->second);
    browsers_.erase(found);
    release(*browser, true);
  }

  // With `destroy` the view is also stopped, muted and taken out of the container; without it only
  // the handlers and our two references go.
  void release(Browser& browser, bool destroy) {
    // Matches handlers by their data pointer, so it finds those connected with this Browser. It
    // goes first so that the teardown below cannot call back into them.
    g_signal_handlers_disconnect_by_data(browser.view, &browser);
    if (destroy) {
      webkit_web_view_stop_loading(browser.view);
      webkit_web_view_set_is_muted(browser.view, TRUE);
      // Done while the view is still in its window, so that the keyboard focus can be handed back.
      setVisible(GTK_WIDGET(browser.view), false);
      gtk_widget_destroy(GTK_WIDGET(browser.view));
    }
    g_object_unref(browser.view);
    g_object_unref(browser.context);
  }

  // Called by the overlay for each overlay child it lays out. TRUE means the rectangle was filled
  // in; FALSE, for a child that is not in the map, leaves the placement to GTK's default.
  static gboolean position_cb(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer data) {
    auto* self = static_cast<PreviewWebViews*>(data);
    for (const auto& [id, browser] : self->browsers_) {
      if (GTK_WIDGET(browser->view) != child) continue;
      *allocation = GdkRectangle{browser->bounds.x, browser->bounds.y, browser->bounds.width, browser->bounds.height};
      return TRUE;
    }
    return FALSE;
  }

  static gboolean permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static void download_cb(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

  // The page itself loads; a link the user clicks to another web page opens in the desktop's
  // browser; anything else (scripts, redirects, frames, other schemes) goes nowhere.
  static gboolean preview_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    // Other decisions, such as those on responses, go to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    const auto* browser = static_cast<Browser*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing address becomes an empty string, so the comparison and the rules below never see
    // null.
    const std::string target = uri != nullptr ? uri : "";
    // A request for a new window is not accepted here even when it names the preview's own
    // address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target == browser->previewUrl) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // The view's own navigation is refused first; opening the link on the desktop is a separate
    // step that does not change that.
    webkit_policy_decision_ignore(decision);
    // Both are required: a link-type navigation without a user gesture does not count as a click.
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    if (web_view_rules::outsideNavigation(target, clicked) == web_view_rules::OutsideNavigation::openOnDesktop) {
      GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
      gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, target.c_str(), GDK_CURRENT_TIME,
                             nullptr);
    }
    return TRUE;
  }

  GtkOverlay* container_;
  WebViewSettings settings_;
  std::map<std::int64_t, std::unique_ptr<Browser>> browsers_;
};

}  // namespace

// C linkage keeps the symbol name unmangled for lookup in the loaded module, and default
// visibility exports it. The settings are copied into the service, and nothing here keeps the
// returned pointer.
extern "C" __attribute__((visibility("default"))) WebViewService* quatrima_web_views_new(GtkOverlay* container,
                                                                                      const WebViewSettings& settings) {
  return new PreviewWebViews(container, settings);
}
