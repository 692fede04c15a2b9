// The app module's one entry, called by the view once it is realised.
#include "app/main/app_start.h"
#include "toolkit/embedder/app_entry.h"

extern "C" __attribute__((visibility("default"))) void qtk_app_main(const qtk::AppEntryContext& context) {
  quatrima::startApp(context);
}
