// Loading the app module, optionally ahead on a thread of its own.
//
// Loading `libquatrima_app.so` (mapping it and the gtkmm, GStreamer and libsoup libraries it
// links, and relocating its ~60,000 entries) costs tens of milliseconds; GTK's own start-up on
// the main thread takes longer still and needs none of it. The runner starts the load first
// thing in `main`, and the view takes the result when it starts the app module.
//
// The load goes through GModule, which holds its lock around the loader: libsoup's constructor
// opens the program's own module through GModule while the loader's lock is held, and GTK's start
// opens its modules through GModule too, so taking GModule's lock first keeps both threads taking
// the two locks in the same order. The app module itself has no static constructors; those of
// the libraries it brings touch neither GTK nor GObject's types (quarks and GModule only).
#pragma once

#include <filesystem>
#include <string>

#include "toolkit/embedder/app_entry.h"

namespace qtk {

struct LoadedAppModule {
  // Null when the module did not load or has no entry; `error` says why.
  AppMainFunction entry = nullptr;
  std::string error;
};

// Starts loading the module at `path` on a thread. At most one load ahead per process; a second
// call is ignored.
void preloadAppModule(std::filesystem::path path);

// The module at `path` with its entry: the one loading ahead once its load has ended (waiting
// for it), or else loaded now. The module stays loaded for the life of the process: it owns
// callbacks on the main loop.
LoadedAppModule loadAppModule(const std::filesystem::path& path);

}  // namespace qtk
