/*
 * Checks where the platform code puts application data, downloads and temporary files, and that
 * the folders it names exist on disk afterwards. Cases about application support and process
 * sources change real environment variables through a guard object, while the downloads cases pass
 * their sources in directly and leave the environment alone. Expected paths are built under a
 * temporary root, so the user's real home is not consulted for them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/platform/platform_folders.h"
#include "tests/support/temp_folder.h"

namespace quatrima::platform {
namespace {

namespace fs = std::filesystem;

// Sets or unsets environment variables for one test and restores them afterwards.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    // An entry without a value marks a variable that was unset before the test, so it is unset
    // again rather than left behind as an empty string.
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change of a name records the old value. Setting HOME twice would otherwise
    // save the test's own first value and restore that.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // The text is copied because a later setenv or unsetenv may invalidate the pointer getenv
      // returned.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PlatformFoldersTest, ApplicationSupportFollowsXdgDataHomeElseHome) {
  test::TempFolder root;
  const std::string home = (root.path() / "ev").string();
  struct Case {
    std::optional<std::string> dataHome;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {(root.path() / "veri").string(), root.path() / "veri" / "QUATRIMA"},
      {std::nullopt, fs::path(home) / ".local" / "share" / "QUATRIMA"},
      {"", fs::path(home) / ".local" / "share" / "QUATRIMA"},
      // Relative values are invalid under the XDG rules and ignored.
      {"relative/data", fs::path(home) / ".local" / "share" / "QUATRIMA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataHome.value_or("(unset)"));
    // Declared inside the loop, so each case's variables are restored before the next case starts.
    ScopedEnvironment environment;
    environment.set("HOME", home);
    environment.set("XDG_DATA_HOME", c.dataHome);
    const fs::path folder = applicationSupportDirectory();
    EXPECT_EQ(folder, c.expected);
    EXPECT_TRUE(fs::is_directory(folder));  // created on demand
  }
}

TEST(PlatformFoldersTest, DownloadsUseTheXdgUserFolderElseHomeDownloads) {
  test::TempFolder root;
  const std::string home = (root.path() / "ev").string();
  const std::string configured = (root.path() / "İndirilenler").string();
  struct Case {
    std::string userDownloadDir;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {configured, configured},
      {"", fs::path(home) / "Downloads"},
      // xdg-user-dirs disables a folder by pointing it at the home folder.
      {home + "/", fs::path(home) / "Downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userDownloadDir);
    const PlatformFolders folders(FolderSources{.home = home, .userDownloadDir = c.userDownloadDir});
    EXPECT_EQ(folders.downloads(), c.expected);
    // The test creates neither the home folder nor its Downloads, so downloads() has to make the
    // missing parents too.
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
}

TEST(PlatformFoldersTest, ProcessSourcesComeFromTheEnvironment) {
  test::TempFolder root;
  ScopedEnvironment environment;
  environment.set("HOME", root.path().string());
  environment.set("XDG_DATA_HOME", std::nullopt);
  const auto sources = FolderSources::fromProcess();
  EXPECT_EQ(sources.home, root.path().string());
  EXPECT_EQ(sources.xdgDataHome, "");
  EXPECT_TRUE(fs::is_directory(temporaryDirectory()));
}

}  // namespace
}  // namespace quatrima::platform
