// Stored-file cards against the development server in a real window: deniz sends ekin a file,
// and ekin's card for the message that arrived is shown in the window's overlay.
#pragma once

#include <gtkmm.h>

#include <filesystem>

#include "app/screens/files/stored_chat_file_card.h"
#include "app/screens/files/views/stored_file_card_view.h"
#include "app/services/client/files/files_module.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/dialog_host_fixture.h"

namespace quatrima::test {

class StoredFileCardFixture : public DevServerClientTest {
 protected:
  void SetUp() override {
    if (!themedDisplayReady()) GTEST_SKIP() << "no X display";
    ui = std::make_unique<DialogWindow>(900, 700);
  }
  void TearDown() override { ui.reset(); }

  // The file as ekin's chat has it, from the message that arrived.
  StoredChatFile send(Device& from, Device& to, const std::filesystem::path& path) {
    auto uploading = from.client->files().offerLiveFile(path.string(), dev->user("ekin").id);
    EXPECT_TRUE(pumpUntil([&] { return uploading.isReady(); }, std::chrono::seconds(20))) << "waited for the upload of " << path;
    const std::string senderId = dev->user("deniz").id;
    std::optional<StoredChatFile> file;
    EXPECT_TRUE(pumpUntil([&] {
      const FriendMessageList* messages = to.state().friendMessages().find(senderId);
      if (messages != nullptr && !messages->empty()) file = StoredChatFile::parse(messages->back().content);
      return file.has_value() && file->name == path.filename().string();
    })) << "waited for the message of " << path;
    return file.value_or(StoredChatFile{});
  }

  // The card, placed one under the other from the window's top left.
  files_ui::StoredFileCardView& show(Device& device, const StoredChatFile& file) {
    Gtk::Widget* card = makeStoredChatFileCard(*device.client, file);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    box->set_halign(Gtk::ALIGN_START);
    box->set_valign(Gtk::ALIGN_START);
    box->set_margin_start(20);
    box->set_margin_top(20 + 320 * shown++);
    box->pack_start(*card, Gtk::PACK_SHRINK);
    ui->host->add_overlay(*box);
    box->show_all();
    return dynamic_cast<files_ui::StoredFileCardView&>(*card);
  }

  std::unique_ptr<DialogWindow> ui;
  int shown = 0;
};

}  // namespace quatrima::test
