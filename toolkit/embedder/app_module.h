// Loading the app module, optionally ahead on a thread of its own.
//
// Loading `libquatrima_app.so` costs 50-65 ms, nearly all of it mapping and relocating the ~55
// libraries it brings that the runner does not link (gtkmm and giomm alone ~20 ms, OpenSSL,
// GStreamer, libsoup, PulseAudio); the module's own ~60,000 relocations take ~5 ms, as they name
// ~200 symbols in sorted runs. GTK's start-up on the main thread needs none of it, so the runner
// starts the load first thing in `main`, and the view takes the result when it starts the app
// module.
//
// The load runs in steps, one library the module needs at a time, then the module itself:
// GTK's own start loads its GL driver and GIO modules on the main thread, and the loader takes
// one lock for a whole load, so the main thread waits at most for one library. Every step goes
// through GModule, which holds its own lock around the loader's: libsoup's constructor opens the
// program's own module through GModule while the loader's lock is held, and GTK opens its
// modules through GModule too, so both threads take the two locks in the same order. The app
// module itself has no static constructors; those of the libraries it brings touch neither GTK
// nor GObject's types (quarks and GModule only).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/embedder/app_entry.h"

namespace qtk {

struct LoadedAppModule {
  // Null when the module did not load or has no entry; `error` says why.
  AppMainFunction entry = nullptr;
  std::string error;
};

// The libraries an ELF file names as needed (DT_NEEDED), in its order; empty when the file is
// not a 64-bit ELF file of this machine's byte order or cannot be read.
std::vector<std::string> neededLibraries(const std::filesystem::path& path);

// Starts loading the module at `path` on a thread. At most one load ahead per process; a second
// call is ignored.
void preloadAppModule(std::filesystem::path path);

// The module at `path` with its entry: the one loading ahead once its load has ended (waiting
// for it), or else loaded now. The module stays loaded for the life of the process: it owns
// callbacks on the main loop.
LoadedAppModule loadAppModule(const std::filesystem::path& path);

}  // namespace qtk
