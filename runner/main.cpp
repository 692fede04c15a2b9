#include <fontconfig/fontconfig.h>

#include <thread>

#include "runner/my_application.h"
#include "toolkit/embedder/app_module.h"
#include "toolkit/embedder/project.h"

int main(int argc, char** argv) {
  // The first text laid out reads the font configuration (its files and caches); read it on a
  // thread of its own while GTK starts, so the first frame finds it done.
  std::thread([] { FcInit(); }).detach();
  // The app module loads on a thread while GTK starts here; the view takes it once realised.
  qtk::preloadAppModule(qtk::Project().resolveAppModulePath());
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
