#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <sstream>

#include "app/build_config.h"
#include "app/services/diagnostics/diagnostic_package.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "tests/diagnostics/diagnostics_test_support.h"
#include "tests/support/temp_folder.h"

namespace quatrima {
namespace {

using nlohmann::json;
using test::readFile;
using test::settle;

struct ZipEntry {
  std::string name;
  std::string data;
  zip_uint32_t unixMode = 0;
};

// Reads an archive back with libzip, entries in archive order.
std::vector<ZipEntry> readZip(const std::filesystem::path& file) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) throw std::runtime_error("cannot open zip, error " + std::to_string(error));
  std::vector<ZipEntry> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    ZipEntry entry;
    entry.name = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    entry.data.resize(stat.size);
    zip_file_t* content = zip_fopen_index(archive, i, 0);
    if (stat.size > 0) zip_fread(content, entry.data.data(), stat.size);
    zip_fclose(content);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, i, 0, &system, &attributes);
    if (system == ZIP_OPSYS_UNIX) entry.unixMode = (attributes >> 16) & 07777;
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  return entries;
}

class DiagnosticPackageTest : public ::testing::Test {
 protected:
  DiagnosticPackageTest() : service(temp.path() / "diagnostics") {
    loop.setWallTime(std::chrono::system_clock::now());
    settle(loop, service.initialize());
  }

  // Worker jobs post back to this test's scheduler: let them finish before it goes.
  void TearDown() override { settle(loop, service.writesIdle()); }

  std::filesystem::path folder() const { return temp.path() / "diagnostics"; }

  std::filesystem::path createPackage(const std::filesystem::path& target, json snapshot = json::object()) {
    auto created = service.createPackage(target, std::move(snapshot));
    EXPECT_TRUE(settle(loop, created));
    return created.get();
  }

  test::TempFolder temp{"quatrima-package"};
  qtk::ScopedVirtualScheduler loop;
  DiagnosticsService service;
};

TEST_F(DiagnosticPackageTest, SummaryAndReadmeComeFirst) {
  const auto createdAt = loop.wallNow();
  const json snapshot = {{"connected", true}, {"sessionToken", "st-secret"}, {"voice", {{"peerPassword", "pw"}}}};
  const auto file = createPackage(temp.path() / "paket.zip", snapshot);

  const auto entries = readZip(file);
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "diagnostic-summary.json");
  EXPECT_EQ(entries[1].name, "README.txt");

  const std::string& summaryText = entries[0].data;
  EXPECT_EQ(summaryText.substr(0, 20), "{\n  \"generatedAt\": \"");
  const auto summary = nlohmann::ordered_json::parse(summaryText);
  std::vector<std::string> keys;
  for (const auto& item : summary.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"generatedAt", "application", "version", "operatingSystem",
                                            "operatingSystemVersion", "snapshot", "privacy"}));
  EXPECT_EQ(summary["generatedAt"], diagnostics::utcIsoTime(createdAt));
  EXPECT_EQ(summary["application"], "QUATRIMA");
  EXPECT_EQ(summary["version"], build_config::kAppVersion);
  EXPECT_EQ(summary["operatingSystem"], "linux");
  EXPECT_EQ(summary["snapshot"]["connected"], true);
  EXPECT_EQ(summary["snapshot"]["sessionToken"], "[REDACTED]");
  EXPECT_EQ(summary["snapshot"]["voice"]["peerPassword"], "[REDACTED]");
  EXPECT_EQ(summary["privacy"], "Parola, oturum tokenı, shared secret ve mesaj içerikleri pakete eklenmez.");
  EXPECT_EQ(summaryText.find("st-secret"), std::string::npos);

  EXPECT_EQ(entries[1].data, "QUATRIMA yerel tanılama paketi\n"
                             "Oluşturulma: " + diagnostics::utcIsoTime(createdAt) + "\n"
                             "Sürüm: " + std::string(build_config::kAppVersion) + "\n"
                             "\n"
                             "Bu paket bağlantı, ses, cihaz ve çökme tanılama verilerini içerir.\n"
                             "Parola, token, shared secret ve mesaj içeriği bilerek dışarıda bırakılmıştır.\n");

  // The package run itself is logged, with the final path and the size.
  const auto event = service.recentEvents().back();
  EXPECT_EQ(event.category, "diagnostics");
  EXPECT_EQ(event.message, "Yerel tanılama paketi oluşturuldu.");
  EXPECT_EQ(event.details["file"], file.string());
  EXPECT_EQ(event.details["sizeBytes"], std::filesystem::file_size(file));
}

TEST_F(DiagnosticPackageTest, TakesTheTwelveNewestFilesWithTheCurrentSession) {
  service.record("connection", "Sunucu bağlantısı kuruldu.");
  std::vector<std::string> expected = {"logs/" + service.sessionFile().filename().string()};
  for (int i = 1; i <= 15; ++i) {
    const std::string name = "crash-" + std::to_string(100 + i) + ".json";
    test::writeFile(folder() / name, "{\"n\": " + std::to_string(i) + "}");
    test::makeOlder(folder() / name, std::chrono::hours(i));
    if (i <= 11) expected.push_back("logs/" + name);
  }
  std::filesystem::create_directory(folder() / "sub");  // folders are not files

  const auto entries = readZip(createPackage(temp.path() / "paket.zip"));
  std::vector<std::string> logs;
  for (size_t i = 2; i < entries.size(); ++i) {
    logs.push_back(entries[i].name);
    EXPECT_EQ(entries[i].unixMode, 0644u) << entries[i].name;
  }
  EXPECT_EQ(logs, expected);  // newest first
  // The session entry already holds the line recorded just before packaging.
  EXPECT_NE(entries[2].data.find("Sunucu bağlantısı kuruldu."), std::string::npos);
}

TEST_F(DiagnosticPackageTest, LargeLogContributesOnlyItsLastTwoMebibytes) {
  // Lines of 1 KiB: the tail starts inside a line, which is left out, so every line of the
  // entry is a whole one of the last 2 MiB.
  std::string big;
  int lines = 0;
  while (big.size() < 3u * 1024 * 1024) {
    std::string line = "{\"n\":" + std::to_string(lines++) + ",\"message\":\"";
    line += std::string(1023 - line.size() - 3, 'x') + "\"}\n";
    big += line;
  }
  test::writeFile(folder() / "session-big.jsonl", big);

  const auto entries = readZip(createPackage(temp.path() / "paket.zip"));
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [](const ZipEntry& entry) { return entry.name == "logs/session-big.jsonl"; });
  ASSERT_NE(found, entries.end());
  EXPECT_LE(found->data.size(), 2'097'152u);
  EXPECT_GT(found->data.size(), 2'097'152u - 1024);
  EXPECT_TRUE(big.ends_with(found->data));
}

TEST_F(DiagnosticPackageTest, ZipEndingIsAddedOnlyWhenMissing) {
  EXPECT_EQ(createPackage(temp.path() / "Tanilama"), temp.path() / "Tanilama.zip");
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "Tanilama.zip"));
  EXPECT_EQ(createPackage(temp.path() / "BUYUK.ZIP"), temp.path() / "BUYUK.ZIP");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "BUYUK.ZIP.zip"));
  EXPECT_EQ(readZip(temp.path() / "BUYUK.ZIP")[0].name, "diagnostic-summary.json");
  // Missing parent folders are created; an existing file is replaced.
  const auto nested = temp.path() / "yeni" / "klasor" / "paket.zip";
  EXPECT_EQ(createPackage(nested), nested);
  test::writeFile(temp.path() / "eski.zip", "not a zip at all");
  EXPECT_EQ(readZip(createPackage(temp.path() / "eski.zip"))[1].name, "README.txt");
}

TEST_F(DiagnosticPackageTest, UnwritableTargetFailsWithATurkishReason) {
  test::writeFile(temp.path() / "dosya", "x");
  const size_t eventsBefore = service.recentEvents().size();
  auto created = service.createPackage(temp.path() / "dosya" / "paket.zip", json::object());
  ASSERT_TRUE(settle(loop, created));
  ASSERT_TRUE(created.hasError());
  try {
    created.get();
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Klasör oluşturulamadı: ", 0), 0u) << error.what();
  }
  EXPECT_EQ(service.recentEvents().size(), eventsBefore);  // nothing recorded on failure
}

// Secrets that reached the log's free text (a message, a library's error) stay out of the
// package, and every line of a log entry is still one JSON object.
TEST_F(DiagnosticPackageTest, SecretsInLogTextStayOutOfThePackage) {
  const std::vector<std::string> secrets = {"tok-SESSION-123", "Hunter2!pw", "turnpass-77", "sk_live_abc",
                                            "ticket-XYZ-9", "bob:s3cr3t"};
  service.record("connection", "login failed: password=Hunter2!pw, token: tok-SESSION-123 (sessionToken=tok-SESSION-123)");
  service.record("voice", "TURN turn:relay.example:3478 credential: turnpass-77", "warning",
                 json{{"error", "GET https://bob:s3cr3t@files.example/x?ticket=ticket-XYZ-9 failed"},
                      {"provider", json{{"apiKey", "sk_live_abc"}}}});
  // An older log written by hand, its first line cut as a tail would be.
  test::writeFile(folder() / "session-old.jsonl",
                  "{\"message\":\"Authorization: Bearer tok-SESSION-123\"}\nnot json password: Hunter2!pw\n");
  test::makeOlder(folder() / "session-old.jsonl", std::chrono::hours(1));
  settle(loop, service.writesIdle());

  const auto entries = readZip(createPackage(temp.path() / "paket.zip"));
  ASSERT_GE(entries.size(), 4u);
  for (const auto& entry : entries) {
    for (const auto& secret : secrets) EXPECT_EQ(entry.data.find(secret), std::string::npos) << entry.name << ": " << secret;
    if (!entry.name.starts_with("logs/session")) continue;
    std::istringstream lines(entry.data);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      const json parsed = json::parse(line, nullptr, false);
      EXPECT_TRUE(parsed.is_object()) << entry.name << ": " << line;
    }
    EXPECT_GT(count, 0) << entry.name;
  }
  // What is not a secret is kept.
  const auto session = std::find_if(entries.begin(), entries.end(), [this](const ZipEntry& entry) {
    return entry.name == "logs/" + service.sessionFile().filename().string();
  });
  ASSERT_NE(session, entries.end());
  EXPECT_NE(session->data.find("files.example/x?[REDACTED]"), std::string::npos) << session->data;
  EXPECT_NE(session->data.find("turn:relay.example:3478"), std::string::npos);
}

TEST(DiagnosticPackageFiles, ReadTailOfShortAndLongFiles) {
  test::TempFolder temp("quatrima-tail");
  test::writeFile(temp.path() / "a", "0123456789");
  EXPECT_EQ(diagnostics::readTail(temp.path() / "a", 4), "6789");
  EXPECT_EQ(diagnostics::readTail(temp.path() / "a", 100), "0123456789");
  EXPECT_THROW(diagnostics::readTail(temp.path() / "missing", 4), std::system_error);
}

}  // namespace
}  // namespace quatrima
