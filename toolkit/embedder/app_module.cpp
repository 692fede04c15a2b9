#include "toolkit/embedder/app_module.h"

#include <gmodule.h>

#include <optional>
#include <thread>
#include <utility>

namespace qtk {
namespace {

LoadedAppModule openAppModule(const std::filesystem::path& path) {
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (module == nullptr) {
    return {nullptr, "Failed to load the app module " + path.string() + ": " + g_module_error()};
  }
  gpointer entry = nullptr;
  if (!g_module_symbol(module, kAppMainSymbol, &entry) || entry == nullptr) {
    g_module_close(module);
    return {nullptr, "The app module " + path.string() + " has no entry " + kAppMainSymbol};
  }
  g_module_make_resident(module);
  return {reinterpret_cast<AppMainFunction>(entry), ""};
}

// The one load ahead. Started and taken on the main thread; the thread's end (joined) hands the
// result over. A program that ends before taking it waits for the load at exit rather than
// unmapping libraries under the loader.
struct Preload {
  std::filesystem::path path;
  std::thread thread;
  std::optional<LoadedAppModule> result;
  bool started = false;

  ~Preload() {
    if (thread.joinable()) thread.join();
  }
};

Preload& preload() {
  static Preload instance;
  return instance;
}

}  // namespace

void preloadAppModule(std::filesystem::path path) {
  Preload& ahead = preload();
  if (ahead.started) return;
  ahead.started = true;
  ahead.path = std::move(path);
  ahead.thread = std::thread([&ahead] { ahead.result = openAppModule(ahead.path); });
}

LoadedAppModule loadAppModule(const std::filesystem::path& path) {
  Preload& ahead = preload();
  if (ahead.thread.joinable()) ahead.thread.join();
  if (ahead.result && ahead.path == path) {
    LoadedAppModule loaded = std::move(*ahead.result);
    ahead.result.reset();
    return loaded;
  }
  return openAppModule(path);
}

}  // namespace qtk
