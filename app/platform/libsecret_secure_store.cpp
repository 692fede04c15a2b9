/*
 * Stores secrets through libsecret's asynchronous calls, one item per key. Each operation
 * allocates a Pending, takes its future and hands the raw pointer to libsecret; the matching
 * callback takes ownership back, finishes the call and completes the future with a result or a
 * SecureStoreError. GLib delivers those callbacks through the main context of the starting thread,
 * so that context must keep running for a future to complete.
 */
#include <libsecret/secret.h>

#include <memory>

#include "app/platform/secure_store.h"

namespace quatrima::platform {
namespace {

const SecretSchema* quatrimaSchema() {
  // Items are matched by this schema name as well as by "key", so changing either leaves already
  // stored secrets unfindable. The entry with a null name ends the attribute list.
  static const SecretSchema schema = {
      "tr.com.tamsulka.quatrima.Secret",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

// One running operation; owned by the libsecret callback, which may outlive the store.
template <class T>
struct Pending {
  std::string operation;
  std::string key;
  qtk::Completer<T> completer;
};

// Only the operation, the key name and libsecret's message: never the secret.
void failWith(auto& pending, GError* error) {
  const std::string detail = "secret " + pending.operation + " of \"" + pending.key +
                             "\" failed: " + (error ? error->message : "unknown error");
  // Freed only after its message was copied into `detail`.
  if (error) g_error_free(error);
  pending.completer.completeError(std::make_exception_ptr(SecureStoreError(detail)));
}

void onLookupDone(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<std::optional<std::string>>> pending(
      static_cast<Pending<std::optional<std::string>>*>(data));
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_finish(result, &error);
  if (error) return failWith(*pending, error);
  // Null without an error means nothing is stored under the key, which is an empty result and not
  // a failure.
  if (!value) {
    pending->completer.complete(std::nullopt);
    return;
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Built from pointer and length, so zero bytes inside the secret survive, and copied before the
  // unref below can free them.
  std::string secret(bytes, length);
  secret_value_unref(value);
  pending->completer.complete(std::move(secret));
}

void onStoreDone(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<void>> pending(static_cast<Pending<void>*>(data));
  GError* error = nullptr;
  if (!secret_password_store_finish(result, &error)) return failWith(*pending, error);
  pending->completer.complete();
}

void onClearDone(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending<void>> pending(static_cast<Pending<void>*>(data));
  GError* error = nullptr;
  // FALSE without an error only means nothing was stored under the key.
  secret_password_clear_finish(result, &error);
  if (error) return failWith(*pending, error);
  pending->completer.complete();
}

}  // namespace

qtk::Future<std::optional<std::string>> LibsecretSecureStore::read(std::string key) {
  auto* pending = new Pending<std::optional<std::string>>{"read", key, {}};
  // Taken before the call starts, because from then on `pending` belongs to the callback, which
  // deletes it.
  auto future = pending->completer.future();
  secret_password_lookup(quatrimaSchema(), nullptr, onLookupDone, pending, "key", key.c_str(), nullptr);
  return future;
}

qtk::Future<void> LibsecretSecureStore::write(std::string key, std::string value) {
  auto* pending = new Pending<void>{"write", key, {}};
  auto future = pending->completer.future();
  const std::string label = "QUATRIMA: " + key;
  // The explicit size keeps values with embedded zero bytes whole, as the binary lookup in read
  // expects.
  SecretValue* secret = secret_value_new(value.data(), gssize(value.size()), "text/plain");
  secret_password_store_binary(quatrimaSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                               nullptr, onStoreDone, pending, "key", key.c_str(), nullptr);
  // Drops only this function's reference; the running store operation keeps its own.
  secret_value_unref(secret);
  return future;
}

qtk::Future<void> LibsecretSecureStore::remove(std::string key) {
  auto* pending = new Pending<void>{"remove", key, {}};
  auto future = pending->completer.future();
  secret_password_clear(quatrimaSchema(), nullptr, onClearDone, pending, "key", key.c_str(), nullptr);
  return future;
}

}  // namespace quatrima::platform
