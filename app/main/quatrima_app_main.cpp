// The app module's one entry, called by the view once it is realised.
#include <gtkmm/bin.h>
#include <gtkmm/main.h>

#include "app/screens/brand_view.h"
#include "toolkit/embedder/app_entry.h"

extern "C" __attribute__((visibility("default"))) void qtk_app_main(const qtk::AppEntryContext& context) {
  Gtk::Main::init_gtkmm_internals();
  auto* host = Glib::wrap(GTK_BIN(context.host));
  auto* brand = Gtk::manage(new quatrima::BrandView());
  brand->show();
  host->add(*brand);
}
