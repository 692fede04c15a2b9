// A minimal gtkmm window titled like the app, with one label: what any gtkmm program pays to
// get a window on screen. bench/runner/first_frame.sh measures it beside `quatrima`.
#include <gtkmm/application.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

int main(int argc, char** argv) {
  auto application = Gtk::Application::create(argc, argv, "tr.com.tamsulka.quatrima.bench", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window window;
  window.set_title("QUATRIMA");
  window.set_default_size(380, 420);
  Gtk::Label label("QUATRIMA");
  window.add(label);
  label.show();
  return application->run(window);
}
