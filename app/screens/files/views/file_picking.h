// Choosing files to send with the desktop's own open dialog (GtkFileChooserNative, through the
// portal where one runs), and taking files dropped from the file manager (GTK drag and drop of
// "text/uri-list"; only local files are taken).
#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/async/future.h"

namespace quatrima::files_ui {

// One entry of the dialog's type list: a label and the file endings (without the dot) and MIME
// types it shows.
struct FileTypeGroup {
  std::string label;
  std::vector<std::string> extensions;
  std::vector<std::string> mimeTypes;
};

// "Görseller": JPEG, PNG and WebP pictures, the one group of the single-image picker.
const FileTypeGroup& imageTypeGroup();

// The chosen files in the dialog's order; empty when cancelled. No groups: any file.
qtk::Future<std::vector<std::string>> pickTransferFiles(Gtk::Window* parent,
                                                        std::vector<FileTypeGroup> acceptedTypeGroups = {});

// One picture (the image group above); nothing when cancelled.
qtk::Future<std::optional<std::string>> pickTransferFile(Gtk::Window* parent);

// Picked files stay where they are on this desktop: nothing to release.
qtk::Future<void> releasePickedTransferFiles(const std::vector<std::string>& paths);

// Makes `target` take dropped files; `onFiles` gets the local paths of each drop while the
// widget is shown (a dialog over it takes the drop itself).
void acceptFileDrops(Gtk::Widget& target, std::function<void(std::vector<std::string> paths)> onFiles);

// The local paths of a "text/uri-list" text: "file:" addresses only, comments and others skipped.
std::vector<std::string> localPathsOfUriList(const std::string& uriList);

}  // namespace quatrima::files_ui
