// The card of a stored chat file inside a chat message (a room channel or a direct chat): it
// asks the server for the file's record every 60 s while the file is kept, shows small images
// inline, and opens or downloads the file. The message views make it with the parsed file.
#pragma once

#include <gtkmm/widget.h>

#include "app/models/stored_chat_file.h"

namespace quatrima {

class QuatrimaClient;

// A managed widget; its binding lives as long as it.
Gtk::Widget* makeStoredChatFileCard(QuatrimaClient& client, StoredChatFile file);

}  // namespace quatrima
