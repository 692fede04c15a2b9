// The contract between the view and the app module it hosts.
//
// The app module is a shared library that exports one C symbol, `qtk_app_main`, of type
// `qtk::AppMainFunction`. The view calls it once, on the main loop, after it has been realised.
// The app module builds its widgets inside `host` and talks to native code only through
// `messenger`; it must not keep `context` itself beyond the call (copy what it needs).
#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace qtk {

class BinaryMessenger;

struct AppEntryContext {
  // The program's arguments without the program name, in order.
  std::vector<std::string> arguments;
  // The app side of the engine's messenger; lives as long as the view.
  BinaryMessenger* messenger = nullptr;
  // A GtkContainer that holds exactly one child: the app module's root widget.
  GtkWidget* host = nullptr;
};

using AppMainFunction = void (*)(const AppEntryContext& context);

inline constexpr const char* kAppMainSymbol = "qtk_app_main";
inline constexpr const char* kAppModuleFileName = "libquatrima_app.so";

}  // namespace qtk
