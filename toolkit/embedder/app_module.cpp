#include "toolkit/embedder/app_module.h"

#include <elf.h>
#include <gmodule.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

namespace qtk {
namespace {

LoadedAppModule openAppModule(const std::filesystem::path& path) {
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (module == nullptr) {
    return {nullptr, "Failed to load the app module " + path.string() + ": " + g_module_error()};
  }
  gpointer entry = nullptr;
  if (!g_module_symbol(module, kAppMainSymbol, &entry) || entry == nullptr) {
    g_module_close(module);
    return {nullptr, "The app module " + path.string() + " has no entry " + kAppMainSymbol};
  }
  g_module_make_resident(module);
  return {reinterpret_cast<AppMainFunction>(entry), ""};
}

// The module's own libraries first, one load each, the last named first (the linker names the
// module's direct needs before the libraries under them): the loader's lock is then held for one
// library at a time, so GTK's start on the main thread, which loads its GL driver and GIO
// modules, waits at most for one library rather than for the whole module. Each stays loaded,
// as the module needs it anyway; one that does not load is left to the module's own load, which
// reports what is wrong.
//
// Between two steps the thread pauses: the loader's lock is not fair, and a thread that takes it
// again at once, before the one it woke on release gets to run, kept GTK's start waiting for
// nearly the whole sequence (1.21–1.25x the bare window's time without the pause, 1.06–1.07x with
// 200 us, 1.08–1.12x with 0.5–1 ms). The ~30 pauses lengthen only this thread's work, which ends
// long before the view asks for the module.
constexpr auto kPauseBetweenSteps = std::chrono::microseconds(200);

LoadedAppModule openAppModuleInSteps(const std::filesystem::path& path) {
  const std::vector<std::string> needed = neededLibraries(path);
  for (auto it = needed.rbegin(); it != needed.rend(); ++it) {
    if (GModule* library = g_module_open(it->c_str(), G_MODULE_BIND_LOCAL)) g_module_make_resident(library);
    std::this_thread::sleep_for(kPauseBetweenSteps);
  }
  return openAppModule(path);
}

// The one load ahead. Started and taken on the main thread; the thread's end (joined) hands the
// result over. A program that ends before taking it waits for the load at exit rather than
// unmapping libraries under the loader.
struct Preload {
  std::filesystem::path path;
  std::thread thread;
  std::optional<LoadedAppModule> result;
  bool started = false;

  ~Preload() {
    if (thread.joinable()) thread.join();
  }
};

Preload& preload() {
  static Preload instance;
  return instance;
}

template <typename T>
bool readAt(std::ifstream& in, std::uint64_t offset, T& value) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(&value), sizeof(T));
  return in.good();
}

}  // namespace

std::vector<std::string> neededLibraries(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in || !readAt(in, 0, header)) return {};
  const bool nativeElf64 = header.e_ident[EI_MAG0] == ELFMAG0 && header.e_ident[EI_MAG1] == ELFMAG1 &&
                           header.e_ident[EI_MAG2] == ELFMAG2 && header.e_ident[EI_MAG3] == ELFMAG3 &&
                           header.e_ident[EI_CLASS] == ELFCLASS64 &&
                           header.e_ident[EI_DATA] ==
                               (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB) &&
                           header.e_phentsize == sizeof(Elf64_Phdr);
  if (!nativeElf64) return {};

  std::vector<Elf64_Phdr> loads;
  std::optional<Elf64_Phdr> dynamic;
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (!readAt(in, header.e_phoff + std::uint64_t{i} * sizeof(Elf64_Phdr), segment)) return {};
    if (segment.p_type == PT_LOAD) loads.push_back(segment);
    if (segment.p_type == PT_DYNAMIC) dynamic = segment;
  }
  if (!dynamic) return {};

  std::vector<std::uint64_t> nameOffsets;
  std::uint64_t stringsAddress = 0;
  std::uint64_t stringsSize = 0;
  for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->p_filesz; at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn entry{};
    if (!readAt(in, dynamic->p_offset + at, entry)) return {};
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_NEEDED) nameOffsets.push_back(entry.d_un.d_val);
    if (entry.d_tag == DT_STRTAB) stringsAddress = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) stringsSize = entry.d_un.d_val;
  }
  // The string table is named by its address once loaded: find where that lies in the file.
  std::optional<std::uint64_t> stringsOffset;
  for (const Elf64_Phdr& load : loads) {
    if (stringsAddress >= load.p_vaddr && stringsAddress + stringsSize <= load.p_vaddr + load.p_filesz) {
      stringsOffset = stringsAddress - load.p_vaddr + load.p_offset;
    }
  }
  constexpr std::uint64_t kMostStrings = 64u << 20;
  if (!stringsOffset || stringsSize == 0 || stringsSize > kMostStrings) return {};
  std::string strings(stringsSize, '\0');
  in.seekg(static_cast<std::streamoff>(*stringsOffset));
  in.read(strings.data(), static_cast<std::streamsize>(stringsSize));
  if (!in.good()) return {};

  std::vector<std::string> names;
  for (const std::uint64_t offset : nameOffsets) {
    if (offset >= strings.size()) return {};
    const std::size_t end = strings.find('\0', offset);
    if (end == std::string::npos) return {};
    names.push_back(strings.substr(offset, end - offset));
  }
  return names;
}

void preloadAppModule(std::filesystem::path path) {
  Preload& ahead = preload();
  if (ahead.started) return;
  ahead.started = true;
  ahead.path = std::move(path);
  ahead.thread = std::thread([&ahead] { ahead.result = openAppModuleInSteps(ahead.path); });
}

LoadedAppModule loadAppModule(const std::filesystem::path& path) {
  Preload& ahead = preload();
  if (ahead.thread.joinable()) ahead.thread.join();
  if (ahead.result && ahead.path == path) {
    LoadedAppModule loaded = std::move(*ahead.result);
    ahead.result.reset();
    return loaded;
  }
  return openAppModule(path);
}

}  // namespace qtk
