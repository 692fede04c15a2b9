// Choosing files to send with the desktop's own open dialog (GtkFileChooserNative, through the
// portal where one runs), and taking files dropped from the file manager (GTK drag and drop of
// "text/uri-list"; only local files are taken).
#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/async/future.h"

namespace quatrima::files_ui {

// The chosen files in the dialog's order; empty when cancelled.
qtk::Future<std::vector<std::string>> pickTransferFiles(Gtk::Window* parent);

// Makes `target` take dropped files; `onFiles` gets the local paths of each drop while the
// widget is shown (a dialog over it takes the drop itself).
void acceptFileDrops(Gtk::Widget& target, std::function<void(std::vector<std::string> paths)> onFiles);

// The local paths of a "text/uri-list" text: "file:" addresses only, comments and others skipped.
std::vector<std::string> localPathsOfUriList(const std::string& uriList);

}  // namespace quatrima::files_ui
