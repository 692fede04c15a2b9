/*
 * Shows a native save dialog without blocking and hands back a future for its outcome. The
 * function returns while the dialog is still open; the response handler later completes the future
 * from the GTK main loop, so that loop must keep running for a waiting caller to continue.
 */
#include "app/screens/diagnostics/views/package_save_dialog.h"

#include <gtk/gtk.h>

#include <memory>

namespace quatrima::diagnostics_screen {

qtk::Future<std::optional<std::filesystem::path>> choosePackagePath(Gtk::Window* parent,
                                                                    const std::string& suggestedName) {
  qtk::Completer<std::optional<std::filesystem::path>> done;
  auto future = done.future();
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Tanılama paketini kaydet", parent != nullptr ? parent->gobj() : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr,
      nullptr);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "ZIP arşivi");
  gtk_file_filter_add_pattern(filter, "*.zip");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggestedName.c_str());

  // The local completer ends with this function, so a heap copy travels through the signal's data
  // pointer. The handler's unique_ptr takes it over and frees it after completing.
  auto* pending = new qtk::Completer<std::optional<std::filesystem::path>>(done);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<qtk::Completer<std::optional<std::filesystem::path>>> completer(
                         static_cast<qtk::Completer<std::optional<std::filesystem::path>>*>(data));
                     std::optional<std::filesystem::path> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // GTK returns null when the choice has no local file name; the result is
                       // then empty, just as after a cancel.
                       if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); file != nullptr) {
                         chosen = std::filesystem::path(file);
                         g_free(file);
                       }
                     }
                     completer->complete(std::move(chosen));
                     // Drops the reference obtained at creation, which kept the dialog alive while
                     // it was open. It comes last because the file name is read from the dialog.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return future;
}

}  // namespace quatrima::diagnostics_screen
