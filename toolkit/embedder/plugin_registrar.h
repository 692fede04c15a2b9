// Handed to each native plugin library when the runner registers it: the plugin installs its
// method channels on the native side of the engine's messenger and may reach the view.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace qtk {

class BinaryMessenger;

class PluginRegistrar {
 public:
  PluginRegistrar(std::string pluginName, BinaryMessenger& messenger, GtkWidget* view)
      : pluginName_(std::move(pluginName)), messenger_(messenger), view_(view) {}

  const std::string& pluginName() const { return pluginName_; }
  BinaryMessenger& messenger() const { return messenger_; }
  GtkWidget* view() const { return view_; }

 private:
  std::string pluginName_;
  BinaryMessenger& messenger_;
  GtkWidget* view_;
};

// The signature every plugin library exports for the runner to call.
using PluginRegisterFunction = void (*)(PluginRegistrar& registrar);

}  // namespace qtk
