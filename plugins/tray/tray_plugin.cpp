#include "plugins/tray/tray_plugin.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <memory>
#include <string>

#include "toolkit/channel/method_channel.h"

namespace {

constexpr const char* kIndicatorId = "quatrima";

struct Tray {
  qtk::BinaryMessenger* messenger = nullptr;
  AppIndicator* indicator = nullptr;
};

void onItemActivated(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  if (tray->messenger == nullptr) return;  // the app module is gone
  const auto* key = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quatrima-key"));
  qtk::MethodChannel channel(*tray->messenger, kTrayChannelName);
  channel.invokeMethod("onTrayMenuItemClick", qtk::EncodableMap{{"key", key ? key : ""}});
}

GtkWidget* buildMenu(Tray* tray, const qtk::EncodableValue* items) {
  GtkWidget* menu = gtk_menu_new();
  if (items == nullptr || !items->isList()) return menu;
  for (const auto& entry : items->asList()) {
    if (!entry.isMap()) continue;
    const auto* type = entry.findAs<std::string>("type");
    const auto* disabled = entry.findAs<bool>("disabled");
    GtkWidget* item = nullptr;
    if (type != nullptr && *type == "separator") {
      item = gtk_separator_menu_item_new();
    } else {
      const auto* label = entry.findAs<std::string>("label");
      const auto* key = entry.findAs<std::string>("key");
      item = gtk_menu_item_new_with_label(label ? label->c_str() : "");
      g_object_set_data_full(G_OBJECT(item), "quatrima-key", g_strdup(key ? key->c_str() : ""), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(onItemActivated), tray);
    }
    gtk_widget_set_sensitive(item, !(disabled != nullptr && *disabled));
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return menu;
}

void method_cb(const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result, void* userData) {
  auto* tray = static_cast<Tray*>(userData);
  if (call.method == "setIcon") {
    const auto* path = call.argumentAs<std::string>("iconPath");
    if (path == nullptr) return result->error("invalid_arguments", "iconPath is required");
    if (tray->indicator == nullptr) {
      tray->indicator = app_indicator_new(kIndicatorId, path->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      // An indicator without a menu is never shown by the tray host.
      app_indicator_set_menu(tray->indicator, GTK_MENU(buildMenu(tray, nullptr)));
    }
    app_indicator_set_icon_full(tray->indicator, path->c_str(), "QUATRIMA");
    app_indicator_set_title(tray->indicator, "QUATRIMA");
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    result->success();
  } else if (call.method == "setContextMenu") {
    if (tray->indicator == nullptr) return result->error("no_tray_icon", "setIcon must come first");
    app_indicator_set_menu(tray->indicator, GTK_MENU(buildMenu(tray, call.argument("items"))));
    result->success();
  } else if (call.method == "destroy") {
    if (tray->indicator != nullptr) {
      app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_clear_object(&tray->indicator);
    }
    result->success();
  } else {
    result->notImplemented();
  }
}

}  // namespace

void TrayPluginRegisterWithRegistrar(qtk::PluginRegistrar& registrar) {
  auto* tray = new Tray();  // lives as long as the process: the indicator outlives the window
  tray->messenger = &registrar.messenger();
  qtk::MethodChannel channel(registrar.messenger(), kTrayChannelName);
  channel.setMethodCallHandler(method_cb, tray);
  // The messenger ends with the view; menu clicks after that have nobody to go to.
  g_signal_connect(registrar.view(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Tray*>(data)->messenger = nullptr;
                   }), tray);
}
