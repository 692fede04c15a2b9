/*
 * Gathers the diagnostics ZIP in memory and has libzip write it out at the end. The summary and
 * readme texts arrive finished in the request; the tails of the newest log files are read here and
 * pass through text redaction before they are added. ZipWriter holds the entry contents until the
 * archive is closed, since libzip reads them only then. An exception before that point discards
 * the archive, so the target is written only by a successful close.
 */
#include "app/services/diagnostics/diagnostic_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "app/build_config.h"
#include "app/models/ascii_case.h"
#include "app/services/diagnostics/redaction.h"

namespace quatrima::diagnostics {
namespace {

// Runs when a ZipWriter goes away without a successful close(): the pending entries are dropped
// and nothing is written to the target.
struct ZipDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Closed on every path, also when reading fails.
struct ReadOnlyFile {
  explicit ReadOnlyFile(const std::filesystem::path& file) : fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
  }
  // Runs only for a file that opened, because an object whose constructor throws is never
  // destroyed, so fd is valid here.
  ~ReadOnlyFile() { ::close(fd); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd;
};

class ZipWriter {
 public:
  ZipWriter(const std::filesystem::path& file, WallTime createdAt)
      : createdAt_(std::chrono::system_clock::to_time_t(createdAt)) {
    int code = 0;
    // libzip writes into a temporary file beside the target and renames it on close, so an
    // existing file is replaced only by a complete archive.
    archive_.reset(zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive_) throw std::runtime_error("ZIP arşivi açılamadı: " + zipErrorText(code));
  }

  // `data` must stay alive until close(); the writer keeps it.
  void add(const std::string& name, std::string data, bool logFile) {
    // Each string gets its own heap object because libzip keeps the raw pointer. Strings stored
    // directly in the vector could move when it grows and leave that pointer dangling.
    contents_.push_back(std::make_unique<std::string>(std::move(data)));
    const std::string& kept = *contents_.back();
    zip_source_t* source = zip_source_buffer(archive_.get(), kept.data(), kept.size(), 0);
    if (source == nullptr) fail("ZIP girdisi hazırlanamadı");
    const zip_int64_t index = zip_file_add(archive_.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds, so after a failure it is freed
      // here.
      zip_source_free(source);
      fail("ZIP girdisi eklenemedi");
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    zip_file_set_mtime(archive_.get(), entry, createdAt_, 0);
    if (logFile) {
      // On Unix the file mode sits in the upper 16 bits of the attributes, hence the shift; the
      // logs are marked as regular files with rw-r--r--.
      zip_file_set_external_attributes(archive_.get(), entry, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFREG | 0644) << 16);
    }
  }

  void close() {
    // A failed zip_close leaves the archive open, so fail() can still read its error text and the
    // deleter discards it afterwards.
    if (zip_close(archive_.get()) != 0) fail("ZIP dosyası yazılamadı");
    archive_.release();  // zip_close freed it
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + zip_strerror(archive_.get()));
  }

  std::unique_ptr<zip_t, ZipDiscarder> archive_;
  std::vector<std::unique_ptr<std::string>> contents_;
  std::time_t createdAt_;
};

}  // namespace

std::string packageSummaryText(WallTime createdAt, const nlohmann::json& snapshot,
                               const std::string& operatingSystemVersion) {
  nlohmann::ordered_json summary;
  summary["generatedAt"] = utcIsoTime(createdAt);
  summary["application"] = "QUATRIMA";
  summary["version"] = build_config::kAppVersion;
  summary["operatingSystem"] = build_config::kPlatform;
  summary["operatingSystemVersion"] = operatingSystemVersion;
  summary["snapshot"] = nlohmann::ordered_json(redactDetails(snapshot));
  summary["privacy"] = "Parola, oturum tokenı, shared secret ve mesaj içerikleri pakete eklenmez.";
  // Invalid UTF-8 becomes the replacement character, where the default handler would throw.
  return summary.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string packageReadmeText(WallTime createdAt) {
  return std::string("QUATRIMA yerel tanılama paketi\n") + "Oluşturulma: " + utcIsoTime(createdAt) + "\n" +
         "Sürüm: " + build_config::kAppVersion + "\n" + "\n" +
         "Bu paket bağlantı, ses, cihaz ve çökme tanılama verilerini içerir.\n" +
         "Parola, token, shared secret ve mesaj içeriği bilerek dışarıda bırakılmıştır.\n";
}

std::filesystem::path withZipExtension(const std::filesystem::path& path) {
  const std::string text = path.string();
  // Only the comparison is lowercased: Report.ZIP stays as it is, report.txt becomes
  // report.txt.zip.
  if (asciiLower(text).ends_with(".zip")) return path;
  return std::filesystem::path(text + ".zip");
}

std::string readTail(const std::filesystem::path& file, std::uintmax_t length) {
  const ReadOnlyFile input(file);
  const int fd = input.fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw std::system_error(errno, std::generic_category(), "stat " + file.string());
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  const std::uintmax_t wanted = std::min(size, length);
  std::string data(static_cast<size_t>(wanted), '\0');
  // With a 5 MiB file and a 2 MiB length, wanted is 2097152 and reading starts at byte 3145728. A
  // shorter file gives offset 0.
  auto offset = static_cast<off_t>(size - wanted);
  size_t done = 0;
  // pread may return fewer bytes than asked, so the loop goes on until the buffer is full or the
  // file ends; an interrupting signal only repeats the call.
  while (done < data.size()) {
    const ssize_t got = ::pread(fd, data.data() + done, data.size() - done, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read " + file.string());
    }
    if (got == 0) break;  // the file shrank meanwhile
    done += static_cast<size_t>(got);
    offset += got;
  }
  // Cuts off the zero bytes that were never filled when the file ended early.
  data.resize(done);
  return data;
}

std::vector<std::filesystem::path> newestFiles(const std::filesystem::path& folder, size_t limit) {
  struct Candidate {
    std::filesystem::path path;
    std::filesystem::file_time_type modified;
  };
  std::vector<Candidate> candidates;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code error;
    // The error_code overloads keep one entry that cannot be examined from ending the whole
    // listing; it is skipped.
    if (!entry.is_regular_file(error) || error) continue;
    const auto modified = entry.last_write_time(error);
    if (error) continue;
    candidates.push_back({entry.path(), modified});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path.filename() > b.path.filename();  // same time: the later stamp first
  });
  if (candidates.size() > limit) candidates.resize(limit);
  std::vector<std::filesystem::path> files;
  for (auto& candidate : candidates) files.push_back(std::move(candidate.path));
  return files;
}

WrittenPackage writeDiagnosticPackage(const PackageRequest& request) {
  std::vector<std::filesystem::path> logs;
  try {
    logs = newestFiles(request.logFolder, kPackageLogFiles);
  } catch (const std::filesystem::filesystem_error& error) {
    throw std::runtime_error("Tanılama klasörü okunamadı: " + request.logFolder.string() + " (" +
                             error.code().message() + ")");
  }

  const std::filesystem::path file = withZipExtension(request.target);
  std::error_code folderError;
  // A bare file name has no parent path, so there is no folder to create for it.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), folderError);
  if (folderError) {
    throw std::runtime_error("Klasör oluşturulamadı: " + file.parent_path().string() + " (" + folderError.message() +
                             ")");
  }

  ZipWriter zip(file, request.createdAt);
  zip.add("diagnostic-summary.json", request.summaryText, false);
  zip.add("README.txt", request.readmeText, false);
  for (const auto& log : logs) {
    std::string tail;
    bool cut = false;
    try {
      std::error_code sizeError;
      // On failure file_size returns the largest value, which would look longer than the limit, so
      // the error is checked too. The flag tells the redaction that the tail begins partway into
      // the file.
      cut = std::filesystem::file_size(log, sizeError) > kPackageTailBytes && !sizeError;
      tail = readTail(log, kPackageTailBytes);
    } catch (const std::system_error&) {
      continue;  // one unreadable file does not spoil the package
    }
    // The lines were redacted by key when they were recorded, but messages and library texts
    // can still carry a token, a password or a credential in their words.
    zip.add("logs/" + log.filename().string(), redactLogText(tail, cut), true);
  }
  zip.close();

  std::error_code sizeError;
  const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
  // The archive is already complete here, so a size that cannot be read is given as 0 instead of
  // failing the call.
  return {file, sizeError ? 0 : size};
}

}  // namespace quatrima::diagnostics
