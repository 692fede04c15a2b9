// Loading the app module: the list of libraries its load ahead takes in steps, and what the view
// gets from a module loaded ahead, loaded now, missing or without an entry.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/embedder/app_module.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) { return fs::path(QUATRIMA_BINARY_DIR) / "tests" / name; }

bool names(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(AppModule, NeededLibrariesAreReadFromTheModuleAndNothingFromOtherFiles) {
  const auto probe = qtk::neededLibraries(QUATRIMA_PROBE_MODULE);
  EXPECT_TRUE(names(probe, "libquatrima_toolkit_core.so")) << "the probe links the toolkit's core";
  EXPECT_TRUE(names(probe, "libgtk-3.so.0"));
  EXPECT_TRUE(names(probe, "libc.so.6"));

  const fs::path text = scratch("app-module-not-elf.txt");
  std::ofstream(text) << "not a library\n";
  const fs::path truncated = scratch("app-module-truncated.so");
  {
    std::ifstream in(QUATRIMA_PROBE_MODULE, std::ios::binary);
    std::string head(200, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(truncated, std::ios::binary) << head;
  }
  for (const fs::path& other : {text, truncated, scratch("no-such-module.so")}) {
    SCOPED_TRACE(other.string());
    EXPECT_TRUE(qtk::neededLibraries(other).empty());
  }
}

// One process has one load ahead, so this case takes it through every step.
TEST(AppModule, AModuleLoadedAheadIsTheOneTheViewGets) {
  qtk::preloadAppModule(QUATRIMA_PROBE_MODULE);
  // A second load ahead is ignored rather than started beside the first.
  qtk::preloadAppModule(scratch("no-such-module.so"));
  // It loads on its own thread, before anyone asks for it.
  bool mapped = false;
  for (int i = 0; i < 1000 && !mapped; ++i) {
    if (void* loaded = dlopen(QUATRIMA_PROBE_MODULE, RTLD_NOW | RTLD_NOLOAD)) {
      mapped = true;
      dlclose(loaded);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(mapped) << "the module was not loaded ahead within 10 s";
  const qtk::LoadedAppModule ahead = qtk::loadAppModule(QUATRIMA_PROBE_MODULE);
  ASSERT_NE(ahead.entry, nullptr) << ahead.error;
  void* handle = dlopen(QUATRIMA_PROBE_MODULE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr) << "the module is not loaded";
  EXPECT_EQ(reinterpret_cast<void*>(ahead.entry), dlsym(handle, "qtk_app_main"));
  dlclose(handle);

  // Taken once: asked again, the module is loaded (again) now and gives the same entry.
  EXPECT_EQ(qtk::loadAppModule(QUATRIMA_PROBE_MODULE).entry, ahead.entry);
}

TEST(AppModule, AMissingModuleOrOneWithoutAnEntryIsAnErrorNamingIt) {
  struct Case {
    std::string path;
    std::string error;
  };
  const std::string missing = scratch("no-such-module.so").string();
  const std::string core = QUATRIMA_TOOLKIT_CORE;
  const std::vector<Case> cases = {
      {missing, "Failed to load the app module " + missing + ": "},
      // A library that loads but is no app module.
      {core, "The app module " + core + " has no entry qtk_app_main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const qtk::LoadedAppModule loaded = qtk::loadAppModule(c.path);
    EXPECT_EQ(loaded.entry, nullptr);
    EXPECT_EQ(loaded.error.substr(0, c.error.size()), c.error);
  }
}

}  // namespace
