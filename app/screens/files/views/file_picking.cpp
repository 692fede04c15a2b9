/*
 * Gets local file paths from the user in two ways: through the desktop's open dialog and through
 * drag and drop. Both pickers go through runOpenDialog, which wraps the dialog's response signal
 * in a future; the single-file picker then reduces the list to an optional. Drops arrive as a URI
 * list that localPathsOfUriList turns into paths before the callback sees them. In both ways an
 * empty list means that nothing usable was chosen.
 */
#include "app/screens/files/views/file_picking.h"

#include <gtk/gtk.h>

#include <sstream>

namespace quatrima::files_ui {

namespace {

// The dialog's filters: one per group, and no filter at all (any file) without groups.
void addFilters(GtkFileChooser* chooser, const std::vector<FileTypeGroup>& groups) {
  for (const FileTypeGroup& group : groups) {
    // The new filter has a floating reference that the chooser takes over when it is added, so
    // there is no unref here. A file passes when one of the patterns or MIME types matches.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, group.label.c_str());
    for (const std::string& extension : group.extensions) {
      // Endings match whatever their case: "FOTO.JPG" is a picture too.
      std::string pattern = "*.";
      // Builds a glob with both cases of each letter: "jpg" becomes "*.[jJ][pP][gG]". A character
      // without case, such as the digit in "7z", is kept as it is, giving "*.7[zZ]".
      for (const char c : extension) {
        const char lower = g_ascii_tolower(c);
        const char upper = g_ascii_toupper(c);
        pattern += lower == upper ? std::string(1, c) : std::string("[") + lower + upper + "]";
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    for (const std::string& mime : group.mimeTypes) gtk_file_filter_add_mime_type(filter, mime.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Shows the desktop's open dialog; completes with the chosen paths in its order, none when
// cancelled.
qtk::Future<std::vector<std::string>> runOpenDialog(Gtk::Window* parent, const char* title, bool multiple,
                                                    const std::vector<FileTypeGroup>& groups) {
  qtk::Completer<std::vector<std::string>> done;
  // The future must be taken before the completer is moved to the heap below.
  auto future = done.future();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent != nullptr ? parent->gobj() : nullptr,
                                                             GTK_FILE_CHOOSER_ACTION_OPEN, "Seç", "Vazgeç");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple ? TRUE : FALSE);
  addFilters(GTK_FILE_CHOOSER(dialog), groups);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // A C signal handler receives a single data pointer, so the completer moves to the heap. The
  // handler takes it back into a unique_ptr and frees it, which means it may run only once per
  // dialog.
  auto* held = new qtk::Completer<std::vector<std::string>>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     std::unique_ptr<qtk::Completer<std::vector<std::string>>> completer(
                         static_cast<qtk::Completer<std::vector<std::string>>*>(data));
                     // Stays empty for any response but accept, so cancelling still completes the
                     // future instead of leaving the caller waiting.
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The caller owns both the list and its strings. They are copied into paths
                       // first, then freed together.
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                       for (GSList* at = files; at != nullptr; at = at->next) {
                         paths.emplace_back(static_cast<char*>(at->data));
                       }
                       g_slist_free_full(files, g_free);
                     }
                     completer->complete(std::move(paths));
                     // Releases the reference that gtk_file_chooser_native_new returned; no other
                     // code here holds the dialog.
                     g_object_unref(native);
                   }),
                   held);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return future;
}

}  // namespace

// The static is built on first use and lives until the program ends, so callers may keep the
// reference.
const FileTypeGroup& imageTypeGroup() {
  static const FileTypeGroup group{"Görseller", {"jpg", "jpeg", "png", "webp"}, {"image/jpeg", "image/png", "image/webp"}};
  return group;
}

qtk::Future<std::vector<std::string>> pickTransferFiles(Gtk::Window* parent, std::vector<FileTypeGroup> acceptedTypeGroups) {
  return runOpenDialog(parent, "Gönderilecek dosyaları seç", true, acceptedTypeGroups);
}

qtk::Future<std::optional<std::string>> pickTransferFile(Gtk::Window* parent) {
  // The temporary group list is enough, because runOpenDialog has read it by the time it returns
  // its future.
  auto picking = runOpenDialog(parent, "Görsel seç", false, {imageTypeGroup()});
  const std::vector<std::string> paths = co_await picking;
  // Cancelling gives an empty list, on which front() would be undefined.
  if (paths.empty()) co_return std::nullopt;
  co_return paths.front();
}

qtk::Future<void> releasePickedTransferFiles(const std::vector<std::string>&) { return qtk::Future<void>::ready(); }

std::vector<std::string> localPathsOfUriList(const std::string& uriList) {
  std::vector<std::string> paths;
  std::istringstream lines(uriList);
  std::string line;
  while (std::getline(lines, line)) {
    // The lines of a URI list end in CRLF while getline splits at the LF, so a leftover CR would
    // become part of the file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    // Decodes escapes, so "a%20b.txt" ends as "a b.txt". Entries that are not valid file URIs give
    // null and are skipped without losing the rest of the drop.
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
        // GTK reports a negative length when the data could not be fetched, hence the test for
        // more than zero.
        std::vector<std::string> paths = data.get_length() > 0 ? localPathsOfUriList(data.get_data_as_string())
                                                               : std::vector<std::string>{};
        context->drag_finish(!paths.empty(), false, time);
        // The callback is skipped for a drop without local paths and for a target that is not on
        // screen.
        if (!paths.empty() && target.get_mapped() && onFiles) onFiles(std::move(paths));
      });
}

}  // namespace quatrima::files_ui
