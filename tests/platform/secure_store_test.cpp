#include <gio/gio.h>
#include <gtest/gtest.h>

#include <random>

#include "app/platform/secure_store.h"
#include "tests/support/loop_pump.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::platform {
namespace {

using namespace std::chrono_literals;

template <class T>
T await(const qtk::Future<T>& future) {
  EXPECT_TRUE(test::pumpUntil([&] { return future.isReady(); }, nullptr, 20s)) << "secure store timed out";
  return future.get();
}

bool nameOwned(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Only a Secret Service already running counts: one merely activatable on the bus would start
// locked, with no prompter to unlock it. gnome-keyring-daemon --unlock returns a moment before
// it owns its bus name, so a just-started one is given a few seconds.
bool secretServiceRunning() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool owned = false;
  for (int attempt = 0; attempt < 60 && !(owned = nameOwned(bus, "org.freedesktop.secrets")); ++attempt) {
    g_usleep(50'000);
  }
  g_object_unref(bus);
  return owned;
}

TEST(LibsecretSecureStoreTest, WriteReadOverwriteAndRemoveAgainstTheKeyring) {
  if (!secretServiceRunning()) GTEST_SKIP() << "no Secret Service running on the session bus";

  // A key of its own, so a run never touches real entries.
  const std::string key = "quatrima_test_" + std::to_string(std::random_device{}());
  const std::string other = key + "_other";
  LibsecretSecureStore store;

  EXPECT_EQ(await(store.read(key)), std::nullopt);
  await(store.write(key, "ilk-jeton"));
  await(store.write(other, "başka"));
  EXPECT_EQ(await(store.read(key)), "ilk-jeton");

  // Any bytes survive: UTF-8, newlines and a NUL in the middle.
  const std::string replacement = std::string("{\"anahtar\":\"ğüş\"}\n") + '\0' + "son";
  await(store.write(key, replacement));
  EXPECT_EQ(await(store.read(key)), replacement);

  await(store.remove(key));
  EXPECT_EQ(await(store.read(key)), std::nullopt);
  EXPECT_EQ(await(store.read(other)), "başka");  // removal is by exact key
  await(store.remove(key));                         // removing again is fine
  await(store.remove(other));
}

TEST(InMemorySecureStoreTest, StoresAndFailsLikeTheRealOne) {
  InMemorySecureStore store;
  await(store.write("quatrima_session", "jeton"));
  EXPECT_EQ(await(store.read("quatrima_session")), "jeton");
  await(store.remove("quatrima_session"));
  EXPECT_EQ(await(store.read("quatrima_session")), std::nullopt);

  store.setUnavailable(true);
  auto failed = store.read("quatrima_session");
  try {
    failed.get();
    FAIL() << "expected a SecureStoreError";
  } catch (const SecureStoreError& error) {
    EXPECT_EQ(error.userMessage(), "Güvenli depoya erişilemedi.");
    EXPECT_FALSE(error.technicalDetail().empty());
  }
}

}  // namespace
}  // namespace quatrima::platform
