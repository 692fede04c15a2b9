/*
 * Checks the desktop entry that starts the program at login, from its exact text to a real launch
 * through GLib. Each test that touches the disk passes temporary folders as the config or home
 * folder, so the user's own autostart entry is not involved. Switching on, switching off and
 * reading back share only the entry file, which the tests inspect directly. Paths that the entry
 * cannot hold and folders that cannot be made must end in an exception with a Turkish text.
 */
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

#include <fstream>
#include <sstream>

#include "app/services/start_on_boot/autostart_entry.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reads in binary so that the comparison sees the bytes as written. A missing file gives an empty
// string, not an error.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AutostartEntry, IsWrittenByteForByteWithTheExecutableQuoted) {
  struct Case {
    std::string executable;
    std::string execLine;
  };
  // Counted through both escaping steps: one backslash becomes two inside the quoted argument and
  // four in the file, a quote ends up behind two backslashes, and "%" becomes two characters
  // without any backslash. Spaces need only the surrounding quotes.
  const std::vector<Case> cases = {
      {"/opt/QUATRIMA/quatrima", R"(Exec="/opt/QUATRIMA/quatrima" --startup-tray)"},
      {"/home/ali/Uygulamalar/Sesli Sohbet/quatrima", R"(Exec="/home/ali/Uygulamalar/Sesli Sohbet/quatrima" --startup-tray)"},
      // A quote, a backslash, "$" and "`" are escaped with a backslash for the quoted argument,
      // and that backslash again for the key file's string escapes; "%" is doubled.
      {R"(/tmp/a"b\c$d`e%f/quatrima)", R"(Exec="/tmp/a\\"b\\\\c\\$d\\`e%%f/quatrima" --startup-tray)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    test::TempFolder config;
    // Both sources are given, so finding the file under the config folder also shows that the home
    // folder is passed over.
    const AutostartSources sources{config.path().string(), "/home/unused"};
    applyStartOnBoot(sources, true, c.executable, "/opt/QUATRIMA/assets/quatrima_logo.png");
    EXPECT_EQ(fileText(config.path() / "autostart" / "quatrima.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=QUATRIMA\n"
              "Comment=QUATRIMA sesli sohbet\n" +
                  c.execLine +
                  "\n"
                  "Icon=/opt/QUATRIMA/assets/quatrima_logo.png\n"
                  "Terminal=false\n"
                  "X-GNOME-Autostart-enabled=true\n");
  }
}

// The icon is a plain string value, not a command argument, so its backslash is doubled once, to
// two and not four, and no quotes are added. The line break stands in an ordinary literal because
// a raw string would keep it as a backslash and an n.
TEST(AutostartEntry, TheIconPathFollowsTheStringEscapes) {
  EXPECT_NE(autostartEntryText("/opt/quatrima", R"(/opt/a\b/quatrima_logo.png)").find(R"(Icon=/opt/a\\b/quatrima_logo.png)" "\n"),
            std::string::npos);
}

// A line break in the path would end the Exec line and could add keys of its own; no escape
// can carry a control character inside an Exec argument, so such a path gets no entry.
TEST(AutostartEntry, APathTheEntryCannotHoldIsRefusedWithATurkishMessage) {
  // Besides line breaks, the list has a tab, the delete character 0x7f and, last, bytes that are
  // not valid UTF-8.
  for (const std::string executable :
       {"/opt/a\nExec=/tmp/other/quatrima", "/opt/a\tb/quatrima", "/opt/a\rb/quatrima", "/opt/a\x7f/quatrima",
        "/opt/\xff\xfe/quatrima"}) {
    SCOPED_TRACE(executable);
    test::TempFolder config;
    const AutostartSources sources{config.path().string(), ""};
    try {
      applyStartOnBoot(sources, true, executable, "/opt/QUATRIMA/assets/quatrima_logo.png");
      // Reached only if nothing was thrown; the text of the entry then shows what slipped through.
      ADD_FAILURE() << "an entry was written:\n" << fileText(*autostartEntryPath(sources));
    } catch (const std::runtime_error& failure) {
      // Searching backwards from position 0 can match only at the start, so this tests the prefix
      // and leaves the rest of the message free.
      EXPECT_EQ(std::string(failure.what()).rfind("Açılışta başlatma kullanılamıyor", 0), 0u) << failure.what();
    }
    // A refusal must come before anything is written, otherwise the entry would read as switched
    // on here.
    EXPECT_FALSE(readStartOnBoot(sources));
    // Switching off still works.
    EXPECT_NO_THROW(applyStartOnBoot(sources, false, executable, "/icon.png"));
  }
}

// The config folder wins when set, and otherwise .config under home is used. A value of only
// spaces or tabs counts as unset, and with neither there is no path at all.
TEST(AutostartEntry, LivesUnderTheConfigFolderOrNowhere) {
  struct Case {
    AutostartSources sources;
    std::optional<fs::path> entry;
  };
  const std::vector<Case> cases = {
      {{"/x/config", "/home/ali"}, "/x/config/autostart/quatrima.desktop"},
      {{"", "/home/ali"}, "/home/ali/.config/autostart/quatrima.desktop"},
      {{" \t", "/home/ali"}, "/home/ali/.config/autostart/quatrima.desktop"},
      {{"/x/config", ""}, "/x/config/autostart/quatrima.desktop"},
      {{"", ""}, std::nullopt},
      {{"", "  "}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(autostartEntryPath(c.sources), c.entry) << c.sources.xdgConfigHome << "|" << c.sources.home;
  }
}

// Follows one entry through its life, using the home folder alone so that the .config fallback is
// really written to. Switching off is repeated before the entry exists and after it is gone, since
// a missing file must not be an error.
TEST(AutostartEntry, SwitchingOnRewritesAndSwitchingOffRemovesQuietly) {
  test::TempFolder home;
  const AutostartSources sources{"", home.path().string()};
  const fs::path entry = home.path() / ".config" / "autostart" / "quatrima.desktop";
  EXPECT_FALSE(readStartOnBoot(sources));
  EXPECT_NO_THROW(applyStartOnBoot(sources, false, "/old/quatrima", "/icon.png"));

  applyStartOnBoot(sources, true, "/old/quatrima", "/icon.png");
  // The second call replaces the whole file: the new path must be there and no trace of the old
  // one may remain.
  applyStartOnBoot(sources, true, "/new/quatrima", "/icon.png");
  EXPECT_TRUE(readStartOnBoot(sources));
  EXPECT_NE(fileText(entry).find("Exec=\"/new/quatrima\" --startup-tray\n"), std::string::npos);
  EXPECT_EQ(fileText(entry).find("/old/"), std::string::npos);

  applyStartOnBoot(sources, false, "/new/quatrima", "/icon.png");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(readStartOnBoot(sources));
  EXPECT_NO_THROW(applyStartOnBoot(sources, false, "/new/quatrima", "/icon.png"));

  // Without a home there is no entry to write or read.
  EXPECT_NO_THROW(applyStartOnBoot({"", ""}, true, "/new/quatrima", "/icon.png"));
  EXPECT_FALSE(readStartOnBoot({"", ""}));
}

TEST(AutostartEntry, AFolderThatCannotBeMadeFailsWithATurkishMessage) {
  test::TempFolder config;
  // The temporary stream closes at the end of this statement, leaving a regular file under the
  // name the folder needs.
  std::ofstream(config.path() / "autostart") << "a file where the folder should be";
  try {
    applyStartOnBoot({config.path().string(), ""}, true, "/opt/quatrima", "/icon.png");
    FAIL() << "writing into a file instead of a folder succeeded";
  } catch (const std::runtime_error& failure) {
    // Only the prefix is compared, as the reason after the colon may vary with the system.
    EXPECT_EQ(std::string(failure.what()).rfind("Açılışta başlatma kaydı yazılamadı: ", 0), 0u) << failure.what();
  }
}

// The desktop's own reader starts the program from the entry with its path intact. GLib checks
// that the program exists before it expands field codes, so "%%" would be looked up literally;
// the path here holds every other character that needs escaping.
TEST(AutostartEntry, TheDesktopStartsTheProgramFromAnAwkwardPath) {
  test::TempFolder root;
  const fs::path folder = root.path() / R"(a"b\c$d`e f)";
  fs::create_directories(folder);
  const fs::path program = folder / "quatrima";
  const fs::path record = root.path() / "arguments";
  // The script writes its own path and its arguments, one per line, to a temporary name and then
  // renames it. The rename makes the record appear complete, so the wait below cannot read half of
  // it.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                         << record.string() << ".tmp' && mv '" << record.string() << ".tmp' '"
                         << record.string() << "'\n";
  // Must come before the entry is loaded, because GLib returns null for an entry whose program is
  // not found as an executable.
  fs::permissions(program, fs::perms::owner_all);

  const AutostartSources sources{root.path().string(), ""};
  applyStartOnBoot(sources, true, program, "/icon.png");
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(autostartEntryPath(sources)->c_str());
  ASSERT_NE(info, nullptr) << fileText(*autostartEntryPath(sources));
  GError* error = nullptr;
  const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
  g_object_unref(info);
  // GoogleTest evaluates the streamed text only on failure, so error is not dereferenced while it
  // is still null.
  ASSERT_TRUE(launched) << error->message;
  // Launching does not wait for the program to run, so the test polls for its record in real time,
  // without a virtual scheduler.
  ASSERT_TRUE(test::pumpUntil([&] { return fs::exists(record); }, nullptr, 10s));
  // The path must come back unescaped and the option as a separate argument, giving exactly two
  // lines.
  EXPECT_EQ(fileText(record), program.string() + "\n--startup-tray\n");
}

}  // namespace
}  // namespace quatrima
