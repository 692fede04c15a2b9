// Installing an update: the package download with its checks, the private folder, the progress
// and the hand-off to the desktop's installer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/services/update/app_update_service.h"
#include "app/services/update/linux_update_service.h"
#include "app/services/update/update_file_download.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/temp_folder.h"
#include "tests/update/update_test_fixture.h"

namespace quatrima::update::test {
namespace {

// Runs package installs against the test host under virtual time and follows each to its file, its
// progress reports and the opener commands. The usual path goes from a verified manifest through
// AppUpdateService::install, which downloads into a new folder under Downloads, checks the bytes
// and starts the desktop's opener. Failures before that hand-off must leave no folder behind,
// while a package that no opener took is kept. Tests serve the answer first, start the install,
// then pump the loop and advance the clock by hand.
constexpr const char* kPackagePath = "/assets/linux/quatrima.deb";

// Keeps the declared length apart from the body's real size, so a test can announce more or fewer
// bytes than it sends.
std::string rawResponse(std::size_t declaredLength, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(declaredLength) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class PackageInstallTest : public UpdateHostTest {
 protected:
  // Virtual time: the thinning of progress and the time limits are exact.
  qtk::ScopedVirtualScheduler time;
  // Filled by the callback in install() and not emptied between installs, so a test that waits for
  // the first report of a later install must clear it first.
  std::vector<UpdateProgress> progress;

  // Goes through the real manifest check, so the address and digest are those of a manifest that
  // was accepted.
  AppUpdateInfo info() const { return AppUpdateInfo::fromVerifiedLinuxManifest(manifest(), config().resolved()); }

  // The service object is a temporary that is gone when this returns, so the running install must
  // not depend on it. The callback holds this fixture, which has to outlive the install.
  qtk::Future<std::filesystem::path> install(const AppUpdateInfo& update) {
    return AppUpdateService(config()).install(update, [this](const UpdateProgress& p) { progress.push_back(p); });
  }

  // The update folders left in ~/Downloads.
  std::vector<std::filesystem::path> updateFolders() const {
    std::vector<std::filesystem::path> found;
    // The Downloads folder may not have been created yet, and iterating a missing folder would
    // throw. It counts as no update folders.
    if (!std::filesystem::exists(home / "Downloads")) return found;
    for (const auto& entry : std::filesystem::directory_iterator(home / "Downloads")) found.push_back(entry.path());
    return found;
  }
};

TEST_F(PackageInstallTest, DownloadsIntoAPrivateFolderReportsProgressAndOpensTheVerifiedPackage) {
  host.serve(kPackagePath, kPackage);
  const std::filesystem::path file = awaitValue(install(info()), &time);

  EXPECT_EQ(file.filename(), "quatrima.deb");
  // The layout is Downloads, then a folder with a varying name, then the package, hence two steps
  // up.
  EXPECT_EQ(file.parent_path().parent_path(), home / "Downloads");
  EXPECT_TRUE(file.parent_path().filename().string().starts_with("QUATRIMA-update-"));
  struct stat folderStatus {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &folderStatus), 0);
  // The mask drops the file type and special bits. 0700 leaves the folder to its owner alone.
  EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kPackage);

  // Time stood still, so the downloading reports after the first one were thinned out.
  const auto total = static_cast<std::int64_t>(kPackage.size());
  // Verifying repeats the full byte count, while installing has no measurable size and so carries
  // no total.
  EXPECT_EQ(progress, (std::vector<UpdateProgress>{{UpdatePhase::downloading, 0, total},
                                                   {UpdatePhase::verifying, total, total},
                                                   {UpdatePhase::installing, 0, std::nullopt}}));
  ASSERT_EQ(launcher->calls().size(), 1u);
  EXPECT_EQ(launcher->calls()[0].argv, (std::vector<std::string>{"xdg-open", file.string()}));
  // The command is not detached, so its exit status can be known. The fallback to a second opener
  // relies on that.
  EXPECT_FALSE(launcher->calls()[0].detached);
}

TEST_F(PackageInstallTest, ReportsDownloadsWithoutADeclaredLengthAsOpenEnded) {
  host.serveWithoutLength(kPackagePath, kPackage);
  awaitValue(install(info()), &time);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[0], (UpdateProgress{UpdatePhase::downloading, 0, std::nullopt}));
  EXPECT_FALSE(progress[0].fraction().has_value());
  // Without a declared length the received bytes are still counted, but the total stays unknown
  // even after the download is complete.
  EXPECT_EQ(progress[1], (UpdateProgress{UpdatePhase::verifying, static_cast<std::int64_t>(kPackage.size()), std::nullopt}));
}

TEST_F(PackageInstallTest, DeletesTheFolderOfEveryPackageThatFailsItsChecks) {
  // Has the same length as the real package, so the length check passes and only the digest can
  // refuse it.
  const std::string otherBytes(kPackage.size(), 'x');
  struct Case {
    std::string name;
    std::function<void()> serve;
    std::string expected;
  };
  // The oversized answer sends one byte and stays open, so it must be refused from its header,
  // without waiting for a body. The short body sends 1000 bytes of a larger declared size and
  // fails as incomplete before its digest matters.
  const Case cases[] = {
      {"a short body", [&] { host.serveRaw(kPackagePath, rawResponse(kPackage.size(), kPackage.substr(0, 1000))); },
       update_text::kIncomplete},
      // Only the declared bytes belong to the answer; they are not the signed package.
      {"a long body", [&] { host.serveRaw(kPackagePath, rawResponse(kPackage.size() - 1000, kPackage)); },
       update_text::kDigestMismatch},
      {"other bytes", [&] { host.serve(kPackagePath, otherBytes); }, update_text::kDigestMismatch},
      {"a declared length above 256 MiB",
       [&] { host.serveRaw(kPackagePath, rawResponse(kMaxPackageBytes + 1, "x"), /*holdOpen=*/true); },
       update_text::kTooLarge},
      {"a redirect", [&] { host.serveStatus(kPackagePath, 302, host.url("/assets/linux/elsewhere.deb")); },
       std::string(update_text::kHttpFailedPrefix) + "302"},
      {"no package", [&] { host.serveStatus(kPackagePath, 404); }, std::string(update_text::kHttpFailedPrefix) + "404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    EXPECT_EQ(failureOf(install(info()), &time), c.expected);
    // Checks the folder as well as the file: an empty private folder left behind would also fail
    // here.
    EXPECT_TRUE(updateFolders().empty());
  }
  EXPECT_TRUE(launcher->calls().empty());
}

TEST_F(PackageInstallTest, CountsReceivedBytesAgainstTheLimitWhenNoLengthIsDeclared) {
  UpdateConfig small = config();
  // One byte below the package's size is the tightest limit it can break. With no declared length,
  // the excess shows only by counting bytes as they arrive.
  small.maxPackageBytes = kPackage.size() - 1;
  host.serveWithoutLength(kPackagePath, kPackage);
  EXPECT_EQ(failureOf(AppUpdateService(small).install(info()), &time), update_text::kTooLarge);
  EXPECT_TRUE(updateFolders().empty());
}

TEST_F(PackageInstallTest, GivesUpWhenTheAnswerDoesNotBeginOrItsBodyPauses) {
  struct Case {
    std::string name;
    std::string sent;  // then the connection stays open and silent
    std::chrono::seconds limit;
  };
  // The first case sends nothing, so the 15 s wait for an answer applies. The second sends
  // complete headers and no body, which moves it to the 30 s limit for pauses.
  const Case cases[] = {
      {"no answer begins", "", 15s},
      {"the body pauses", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 30s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body case waits for a first report, and one left over from the previous case would end
    // that wait too early.
    progress.clear();
    host.serveRaw(kPackagePath, c.sent, /*holdOpen=*/true);
    // The host's count carries over from case to case, so the new request shows only as an
    // increase.
    const int requestsBefore = host.requestCount(kPackagePath);
    const auto installing = install(info());
    // Asked, and for the body case the answer has begun (its first report follows the change of
    // limit on the loop).
    ASSERT_TRUE(pumpUntil([&] { return host.requestCount(kPackagePath) > requestsBefore; }, &time));
    if (!c.sent.empty()) {
      ASSERT_TRUE(pumpUntil([&] { return !progress.empty(); }, &time));
    }
    // Stops one second short, at 14 s or 29 s. The short pump afterwards gives a timeout that
    // fired too early the chance to show, and the last second then reaches the limit exactly.
    time.advance(c.limit - 1s);
    quatrima::test::pumpFor(50ms, &time);
    EXPECT_FALSE(installing.isReady());
    time.advance(1s);
    EXPECT_EQ(failureOf(installing, &time), update_text::kTimedOut);
    EXPECT_TRUE(updateFolders().empty());
  }
}

// A body that trickles in just fast enough never pauses for 30 s; the whole download still ends
// after an hour, its connection and its partial file with it.
TEST_F(PackageInstallTest, ATricklingPackageEndsAfterAnHour) {
  quatrima::test::RawHttpServer dripping(certificates.serverChainPem, certificates.serverKeyPem);
  // Sends only the headers. The body follows by hand through drip(), so the test decides when each
  // byte arrives.
  dripping.answerWith("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPackage.size()) + "\r\n\r\n");
  UpdateConfig trickling = config();
  // The configured web host must match the package's address, or the download would be refused as
  // untrusted before it began.
  trickling.webHost = "localhost:" + std::to_string(dripping.port());
  const std::filesystem::path file = folder.path() / "quatrima.deb";
  // Calls the download directly with a chosen file, so there is no private folder here and the
  // check at the end looks at the file itself.
  const auto downloading = downloadUpdateToFile(
      PackageDownload{"https://" + trickling.webHost + kPackagePath, packageDigest(), file, trickling.resolved()},
      [this](const UpdateProgress& p) { progress.push_back(p); });
  ASSERT_TRUE(pumpUntil([&] { return !progress.empty(); }, &time)) << "waited for the answer to begin";

  // Stays below the 30 s pause limit, so no single gap can end the transfer.
  constexpr auto kStep = 25s;
  std::int64_t received = 0;
  // With a limit of 3600 s the loop runs from 25 s to 3575 s, which is 143 steps and 14,300 bytes.
  // The package must be longer than that, or it would be complete before the hour. The step after
  // the loop reaches 3600 s.
  for (auto elapsed = kStep; elapsed < std::chrono::duration_cast<std::chrono::seconds>(kPackageTransferLimit);
       elapsed += kStep) {
    time.advance(kStep);
    dripping.drip(kPackage.substr(static_cast<std::size_t>(received), 100));
    received += 100;
    // The chunk must be counted before the clock moves again. Otherwise two steps could add up to
    // a 50 s pause and trigger the other limit.
    ASSERT_TRUE(pumpUntil([&] { return progress.back().received == received; }, &time))
        << "waited for byte " << received << " at " << elapsed.count() << " s";
  }
  EXPECT_FALSE(downloading.isReady());
  time.advance(kStep);
  EXPECT_EQ(failureOf(downloading, &time), update_text::kTimedOut);
  EXPECT_TRUE(pumpUntil([&] { return dripping.openConnectionCount() == 0; }, &time))
      << "waited for the client to end the transfer";
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PackageInstallTest, FallsBackToGioAndKeepsAPackageNoOpenerTook) {
  host.serve(kPackagePath, kPackage);
  // The first opener does not start at all. Nothing is queued for gio, whose default result lets
  // the install succeed.
  launcher->enqueueResult("xdg-open", {.failedToStart = true});
  const std::filesystem::path file = awaitValue(install(info()), &time);
  ASSERT_EQ(launcher->calls().size(), 2u);
  EXPECT_EQ(launcher->calls()[1].argv, (std::vector<std::string>{"gio", "open", file.string()}));

  launcher->clearCalls();
  // Here both openers start but exit with an error, which counts as not having taken the package.
  launcher->enqueueResult("xdg-open", {.exitStatus = 3});
  launcher->enqueueResult("gio", {.exitStatus = 1});
  const auto failing = install(info());
  const std::string failure = failureOf(failing, &time);
  ASSERT_TRUE(failure.starts_with(update_text::kInstallerFailedPrefix));
  // The failure text is the prefix followed by the package's path, so the user can find the file.
  // Cutting off the prefix leaves the path to check.
  const std::filesystem::path kept = failure.substr(std::string(update_text::kInstallerFailedPrefix).size());
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(launcher->calls().size(), 2u);
}

TEST_F(PackageInstallTest, RunsOneInstallationAtATime) {
  host.serve(kPackagePath, kPackage);
  const auto first = install(info());
  // Started while the first install is still pending. The refusal must not disturb that one, which
  // is awaited next and still delivers its file.
  EXPECT_EQ(failureOf(install(info()), &time), update_text::kAlreadyRunning);
  EXPECT_TRUE(std::filesystem::exists(awaitValue(first, &time)));
  // Once it ended, the next one may start.
  EXPECT_TRUE(std::filesystem::exists(awaitValue(install(info()), &time)));
}

TEST_F(PackageInstallTest, RefusesWhatCannotBeInstalled) {
  AppUpdateInfo badDigest = info();
  // Changed after the manifest was accepted, so install() has to check the digest again itself.
  badDigest.debSha256 = "abc";
  UpdateConfig homeless = config();
  homeless.home = "";
  struct Case {
    std::string name;
    std::function<qtk::Future<std::filesystem::path>()> start;
    std::string expected;
  };
  // Each case is a function so that its install starts inside the loop, under its own trace. The
  // tar package goes to the lower-level function because install() takes the whole release and not
  // a single artifact.
  const Case cases[] = {
      {"the tar package",
       [&] { return downloadAndOpenLinuxDeb(info().linuxArtifact(LinuxInstallKind::tar), {}, config()); },
       update_text::kDebRequired},
      {"a bad digest", [&] { return AppUpdateService(config()).install(badDigest); }, update_text::kPackageMissing},
      {"no home folder", [&] { return AppUpdateService(homeless).install(info()); }, update_text::kNoDownloadsFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(c.start(), &time), c.expected);
  }
  // All three are refused before any request is sent or any folder is made.
  EXPECT_EQ(host.requestCount(kPackagePath), 0);
  EXPECT_TRUE(updateFolders().empty());
}

TEST(UpdateProgressFraction, IsKnownOnlyForAPositiveTotalAndStaysWithinOne) {
  // 104857600 of 209715200 bytes is exactly one half. 300 of 200 would be 1.5 and is held at 1,
  // and a total of 0 gives no fraction instead of a division by zero.
  EXPECT_EQ((UpdateProgress{UpdatePhase::downloading, 104857600, 209715200}).fraction(), 0.5);
  EXPECT_EQ((UpdateProgress{UpdatePhase::downloading, 300, 200}).fraction(), 1.0);
  EXPECT_FALSE((UpdateProgress{UpdatePhase::downloading, 300, 0}).fraction().has_value());
  EXPECT_FALSE((UpdateProgress{UpdatePhase::verifying, 300, std::nullopt}).fraction().has_value());
}

}  // namespace
}  // namespace quatrima::update::test
