// The shell's update flows on virtual time: the optional prompt after the splash with a fake
// dialog and installer, and the required-update screen's search and installation against the
// local HTTPS web host, with the card's texts for each state.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/services/update/app_update_service.h"
#include "app/shell/update_flows.h"
#include "app/shell/update_progress_text.h"
#include "tests/update/update_test_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

// Drives one prompt without a screen. The hooks capture this, so a rig must stay where it was
// built, neither copied nor moved. The prompt is declared last because its hooks write into the
// members above it, which then exist before the prompt and outlive it.
struct PromptRig {
  qtk::ScopedVirtualScheduler time;
  bool forced = false;
  // Empty until the prompt asks. Each ask puts in a new completer, so a test answers the dialog by
  // completing it, and only after prompt() has run.
  std::optional<qtk::Completer<bool>> dialog;
  int dialogs = 0;
  std::vector<std::string> installed;
  std::optional<std::string> installFails;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> snacks;
  OptionalUpdatePrompt prompt{hooks()};

  // The lambdas read forced and installFails when they are called, not when the hooks are built,
  // so a test may set both after constructing the rig.
  OptionalUpdateHooks hooks() {
    OptionalUpdateHooks h;
    h.forceUpdateRequired = [this] { return forced; };
    h.ask = [this](const update::AppUpdateInfo&) {
      ++dialogs;
      dialog.emplace();
      return dialog->future();
    };
    h.install = [this](const update::AppUpdateInfo& info) -> qtk::Future<void> {
      installed.push_back(info.version);
      // The version is recorded before this check, so a failing installation still counts as
      // attempted. The failure travels inside the returned future and is not thrown at the caller.
      if (installFails) return qtk::Future<void>::failed(std::make_exception_ptr(update::UpdateError(*installFails)));
      return qtk::Future<void>::ready();
    };
    h.showSnack = [this](const std::string& text, std::chrono::milliseconds shown) { snacks.emplace_back(text, shown); };
    return h;
  }
};

update::AppUpdateInfo release(const std::string& version) {
  update::AppUpdateInfo info;
  info.version = version;
  return info;
}

// Runs each answer on a new rig, so dialog counts, versions and snacks start from zero. The
// failing case shows how the snack is composed: a fixed lead-in followed by the installer's own
// error text.
TEST(OptionalUpdatePrompt, InstallsOnlyWhenAcceptedAndSaysHowItWent) {
  struct Case {
    const char* name;
    bool accept;
    std::optional<std::string> installFails;
    std::vector<std::string> installed;
    std::vector<std::string> snacks;
  };
  const std::vector<Case> cases = {
      {"later: nothing installed, nothing said", false, std::nullopt, {}, {}},
      {"accepted", true, std::nullopt, {"5.1.0"}, {"Güncelleme başlatıldı."}},
      {"accepted, installer fails",
       true,
       "Güncelleme dosyası doğrulanamadı.",
       {"5.1.0"},
       {"Güncelleme tamamlanamadı: Güncelleme dosyası doğrulanamadı."}},
  };
  for (const auto& c : cases) {
    PromptRig rig;
    rig.installFails = c.installFails;
    auto prompting = rig.prompt.prompt(release("5.1.0"));
    EXPECT_TRUE(rig.prompt.open()) << c.name;
    // Asked while the first dialog is still unanswered: the second future is ready at once, and
    // the dialog count of 1 checked below proves that it opened nothing.
    auto second = rig.prompt.prompt(release("5.1.0"));
    EXPECT_TRUE(second.isReady()) << c.name << ": one prompt at a time";
    rig.dialog->complete(c.accept);
    // Virtual time moves only when advanced; this gives the rest of the flow its turn between the
    // answer and the checks.
    rig.time.advance(1ms);
    ASSERT_TRUE(prompting.isReady()) << c.name;
    EXPECT_FALSE(rig.prompt.open()) << c.name;
    EXPECT_EQ(rig.dialogs, 1) << c.name;
    EXPECT_EQ(rig.installed, c.installed) << c.name;
    std::vector<std::string> snacks;
    for (const auto& [text, shown] : rig.snacks) {
      snacks.push_back(text);
      // Checked apart from the text, so the table lists texts only while each snack must still ask
      // for four seconds.
      EXPECT_EQ(shown, 4000ms);
    }
    EXPECT_EQ(snacks, c.snacks) << c.name;
  }
}

// Two ways to stay silent. Under a forced update the future is ready immediately and no dialog is
// asked for. After unmount() the dialog is still open, and even a late yes must neither install
// nor show a snack.
TEST(OptionalUpdatePrompt, StaysClosedUnderAForcedUpdateAndEndsQuietlyWhenUnmounted) {
  PromptRig forced;
  forced.forced = true;
  auto prompting = forced.prompt.prompt(release("5.1.0"));
  EXPECT_TRUE(prompting.isReady());
  EXPECT_EQ(forced.dialogs, 0);

  PromptRig gone;
  auto running = gone.prompt.prompt(release("5.1.0"));
  gone.prompt.unmount();
  gone.dialog->complete(true);
  gone.time.advance(1ms);
  EXPECT_TRUE(gone.installed.empty());
  EXPECT_TRUE(gone.snacks.empty());
}

// Covers how bytes become text. A bar needs a known total above zero: 100 of 200 MiB gives 0.5 and
// %50, while a total of 0 is treated like an unknown one and shows only the amount. Verifying has
// no bar although both counts are equal.
TEST(UpdateProgressLines, ShowPhaseBarAndMegabytesOfEachReport) {
  using update::UpdatePhase;
  // The texts say MB but divide by 1048576: 3 * kMiB / 2 is 1572864 bytes and reads 1.5, while 999
  // bytes are about 0.001 and read 0.0.
  constexpr std::int64_t kMiB = 1048576;
  const struct {
    update::UpdateProgress progress;
    UpdateProgressLines lines;
  } cases[] = {
      {{UpdatePhase::downloading, 0, std::nullopt}, {"Güncelleme indiriliyor…", std::nullopt, "0.0 MB indirildi"}},
      {{UpdatePhase::downloading, 3 * kMiB / 2, std::nullopt}, {"Güncelleme indiriliyor…", std::nullopt, "1.5 MB indirildi"}},
      {{UpdatePhase::downloading, 100 * kMiB, 200 * kMiB}, {"Güncelleme indiriliyor…", 0.5, "%50 · 100.0 / 200.0 MB"}},
      // The percentage is the whole part, never rounded up.
      {{UpdatePhase::downloading, 999, 1000}, {"Güncelleme indiriliyor…", 0.999, "%99 · 0.0 / 0.0 MB"}},
      {{UpdatePhase::downloading, 10, 0}, {"Güncelleme indiriliyor…", std::nullopt, "0.0 MB indirildi"}},
      {{UpdatePhase::verifying, 200 * kMiB, 200 * kMiB}, {"İndirme tamamlandı. Dosya doğrulanıyor…", std::nullopt, ""}},
      {{UpdatePhase::installing, 0, std::nullopt},
       {"Güncelleme kuruluyor…", std::nullopt, "Doğrulanan DEB paketi sistem paket yükleyicisinde açılacak."}},
  };
  for (const auto& c : cases) {
    const UpdateProgressLines lines = updateProgressLines(c.progress);
    EXPECT_EQ(lines.phase, c.lines.phase);
    EXPECT_EQ(lines.detail, c.lines.detail);
    // Must be fatal: the comparison below dereferences both fractions once the first is present.
    ASSERT_EQ(lines.fraction.has_value(), c.lines.fraction.has_value()) << c.lines.detail;
    if (lines.fraction) {
      EXPECT_NEAR(*lines.fraction, *c.lines.fraction, 1e-9);
    }
  }
}

// The card is computed from the facts alone, so no flow or service is needed. While searching or
// installing, the action is None and progress shows; otherwise a known package offers Install and
// a missing one Retry.
TEST(RequiredUpdateCard, ShowsTheStateOfTheSearchAndTheInstallation) {
  using Action = RequiredUpdateCard::Action;
  struct Case {
    const char* name;
    // In the rows below the first two texts are the minimum and the latest version. The three
    // flags mean package known, searching and installing, and the message comes last. The download
    // icon follows the first flag even while busy.
    RequiredUpdateFacts facts;
    std::string versionLine;
    std::string button;
    std::string icon;
    Action action;
    bool progress;
  };
  const std::string needs6 = "Devam etmek için QUATRIMA 6.0.0 veya daha yeni bir sürüm gereklidir.";
  const std::vector<Case> cases = {
      {"searching, nothing known", {"6.0.0", "", "", false, true, false, ""}, needs6, "Paket denetleniyor…",
       "view-refresh-symbolic", Action::None, true},
      {"searching again with a package known", {"6.0.0", "", "", true, true, false, ""}, needs6,
       "Paket denetleniyor…", "folder-download-symbolic", Action::None, true},
      {"installing", {"6.0.0", "", "", true, false, true, ""}, needs6, "Güncelleme hazırlanıyor…",
       "folder-download-symbolic", Action::None, true},
      {"no package: retry", {"6.0.0", "", "", false, false, false, "Şu an Linux güncellemesi yayınlanmamış"}, needs6,
       "Yeniden Dene", "view-refresh-symbolic", Action::Retry, false},
      {"package known: install", {"6.0.0", "", "", true, false, false, ""}, needs6, "Şimdi Güncelle",
       "folder-download-symbolic", Action::Install, false},
      {"empty minimum names the latest version", {"", "6.0.0", "", false, false, false, ""}, needs6, "Yeniden Dene",
       "view-refresh-symbolic", Action::Retry, false},
      {"no version at all", {"", "", "", false, false, false, ""}, "Devam etmek için QUATRIMA güncellenmelidir.",
       "Yeniden Dene", "view-refresh-symbolic", Action::Retry, false},
  };
  for (const auto& c : cases) {
    const RequiredUpdateCard card = requiredUpdateCard(c.facts);
    EXPECT_EQ(card.versionLine, c.versionLine) << c.name;
    EXPECT_EQ(card.buttonLabel, c.button) << c.name;
    EXPECT_EQ(card.buttonIcon, c.icon) << c.name;
    EXPECT_EQ(card.action, c.action) << c.name;
    EXPECT_EQ(card.progress, c.progress) << c.name;
    // The flow's message reaches the card unchanged, also when it is empty.
    EXPECT_EQ(card.flowMessage, c.facts.flowMessage) << c.name;
  }
}

// Joins the real search and service to the flow. Members are built in order: the service before
// the flow that uses it, and the counter before the listener that increments it.
class RequiredUpdateFlowTest : public update::test::UpdateHostTest {
 protected:
  qtk::ScopedVirtualScheduler time;
  std::shared_ptr<update::AppUpdateService> service = std::make_shared<update::AppUpdateService>(config());
  RequiredUpdateFlow flow{std::make_shared<update::RequiredUpdateSearch>(service),
                          [this](const update::AppUpdateInfo& info) -> qtk::Future<void> {
                            // Awaiting the service's future passes its failure on to the flow,
                            // which turns it into the message the test reads.
                            auto installing = service->install(info);
                            co_await installing;
                          }};
  int changes = 0;
  qtk::ListenerId listener = flow.addListener([this] { ++changes; });

  // Pumps the loop together with virtual time, because the requests to the web host need real loop
  // turns. It waits only for work already marked as begun; without loading or installing set
  // beforehand it would return at once.
  void settle() {
    ASSERT_TRUE(update::test::pumpUntil([&] { return !flow.loading() && !flow.installing(); }, &time, 20s));
  }
};

// One flow passes through four operations in order: a search that finds nothing, a retry that
// finds 5.1.0, an installation with a wrong file and one with the right file. Each step relies on
// the state left by the one before.
TEST_F(RequiredUpdateFlowTest, SearchesRetriesAndHandsThePackageToTheInstaller) {
  // Nothing published on the web host.
  flow.onForcedUpdateNotification();
  EXPECT_TRUE(flow.loading());
  settle();
  EXPECT_FALSE(flow.update().has_value());
  EXPECT_EQ(flow.message(), "Şu an Linux güncellemesi yayınlanmamış");

  // Published meanwhile; the retry button finds it.
  publishSigned(update::kManifestPath, manifest().dump());
  auto retrying = flow.retry();
  // Checked before settle(), since the message must be gone when the search starts, not when it
  // ends.
  EXPECT_EQ(flow.message(), "") << "a new search clears the old message";
  settle();
  ASSERT_TRUE(flow.update().has_value());
  EXPECT_EQ(flow.update()->version, "5.1.0");

  // A package that does not match its digest: the failure's text, the button stays.
  host.serve("/assets/linux/quatrima.deb", "not the package");
  auto failing = flow.install();
  EXPECT_TRUE(flow.installing());
  settle();
  EXPECT_EQ(flow.message(), update::update_text::kDigestMismatch);
  EXPECT_TRUE(flow.update().has_value());

  // The update found earlier is still held, so serving the matching bytes is enough and no new
  // search is needed.
  host.serve("/assets/linux/quatrima.deb", update::test::kPackage);
  auto installing = flow.install();
  settle();
  EXPECT_EQ(flow.message(),
            "Güncelleme kurucusu başlatıldı. Kurulum tamamlandıktan sonra QUATRIMA\u2019i yeniden açın.");
  EXPECT_FALSE(launcher->calls().empty()) << "the installer was started";
  // Two searches and two installations make four operations, so more than four changes means at
  // least one of them notified the listener more than once.
  EXPECT_GT(changes, 4);
}

}  // namespace
}  // namespace quatrima
