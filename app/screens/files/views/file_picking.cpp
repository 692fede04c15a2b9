#include "app/screens/files/views/file_picking.h"

#include <gtk/gtk.h>

#include <sstream>

namespace quatrima::files_ui {

qtk::Future<std::vector<std::string>> pickTransferFiles(Gtk::Window* parent) {
  qtk::Completer<std::vector<std::string>> done;
  auto future = done.future();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Gönderilecek dosyaları seç", parent != nullptr ? parent->gobj() : nullptr,
                                                             GTK_FILE_CHOOSER_ACTION_OPEN, "Seç", "Vazgeç");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* held = new qtk::Completer<std::vector<std::string>>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     std::unique_ptr<qtk::Completer<std::vector<std::string>>> completer(
                         static_cast<qtk::Completer<std::vector<std::string>>*>(data));
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                       for (GSList* at = files; at != nullptr; at = at->next) {
                         paths.emplace_back(static_cast<char*>(at->data));
                       }
                       g_slist_free_full(files, g_free);
                     }
                     completer->complete(std::move(paths));
                     g_object_unref(native);
                   }),
                   held);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return future;
}

std::vector<std::string> localPathsOfUriList(const std::string& uriList) {
  std::vector<std::string> paths;
  std::istringstream lines(uriList);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    gchar* path = g_filename_from_uri(line.c_str(), nullptr, nullptr);
    if (path == nullptr) continue;
    paths.emplace_back(path);
    g_free(path);
  }
  return paths;
}

void acceptFileDrops(Gtk::Widget& target, std::function<void(std::vector<std::string> paths)> onFiles) {
  target.drag_dest_set({Gtk::TargetEntry("text/uri-list")}, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);
  target.signal_drag_data_received().connect(
      [&target, onFiles = std::move(onFiles)](const Glib::RefPtr<Gdk::DragContext>& context, int, int,
                                              const Gtk::SelectionData& data, guint, guint time) {
        std::vector<std::string> paths = data.get_length() > 0 ? localPathsOfUriList(data.get_data_as_string())
                                                               : std::vector<std::string>{};
        context->drag_finish(!paths.empty(), false, time);
        if (!paths.empty() && target.get_mapped() && onFiles) onFiles(std::move(paths));
      });
}

}  // namespace quatrima::files_ui
