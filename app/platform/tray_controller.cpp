/*
 * Sends each tray operation as a named call over one method channel and hands back a future
 * without a value, so a caller learns that the call ended but not what it returned. Menu clicks
 * come in over the same channel and reach the installed handler as the item's key.
 */
#include "app/platform/tray_controller.h"

#include "app/platform/channel_results.h"

namespace quatrima::platform {
namespace {

constexpr const char* kTrayChannel = "tray_manager";

}  // namespace

TrayController::TrayController(qtk::BinaryMessenger& messenger) : channel_(messenger, kTrayChannel) {}

void TrayController::setMenuItemHandler(std::function<void(const std::string& key)> handler) {
  // Calling an empty std::function throws, so an empty handler unregisters from the channel
  // instead of being stored.
  if (!handler) {
    channel_.setMethodCallHandler(nullptr);
    return;
  }
  channel_.setMethodCallHandler(
      [handler = std::move(handler)](const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
        if (call.method != "onTrayMenuItemClick") return result->notImplemented();
        // Answered before the handler runs, so the plugin gets its reply even when the key is
        // missing or is not a string.
        result->success();
        if (const auto* key = call.argumentAs<std::string>("key")) handler(*key);
      });
}

qtk::Future<void> TrayController::setIcon(const std::string& iconPath) {
  return discardValue(channel_.invoke("setIcon", qtk::EncodableMap{{"iconPath", iconPath}}));
}

qtk::Future<void> TrayController::setContextMenu(const std::vector<TrayMenuItem>& items) {
  qtk::EncodableList list;
  for (const auto& item : items) {
    qtk::EncodableMap entry{{"type", item.separator ? "separator" : "normal"}, {"disabled", item.disabled}};
    if (!item.separator) {
      entry["key"] = item.key;
      entry["label"] = item.label;
    }
    list.emplace_back(std::move(entry));
  }
  return discardValue(channel_.invoke("setContextMenu", qtk::EncodableMap{{"items", std::move(list)}}));
}

qtk::Future<void> TrayController::destroy() { return discardValue(channel_.invoke("destroy")); }

}  // namespace quatrima::platform
