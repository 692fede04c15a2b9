// One GIO-style asynchronous call (libsoup, GIO streams and sockets) as a Future, on the loop:
//
//   auto reading = qtk::gioCall<gssize>(
//       [&](GAsyncReadyCallback done, gpointer data) { g_input_stream_read_async(..., done, data); },
//       [](GObject* source, GAsyncResult* result, GError** error) {
//         return g_input_stream_read_finish(G_INPUT_STREAM(source), result, error); });
//
// `start` begins the call; `finish` ends it in GIO's callback. A GError fails the future with
// GioError. GIO always calls back (with G_IO_ERROR_CANCELLED after a cancel), so the future
// always completes. What `finish` returns must own what it holds (a smart pointer): the caller
// may have stopped waiting.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "toolkit/async/future.h"

namespace qtk {

// A failed GIO call; keeps the error's domain and code.
struct GioError : std::runtime_error {
  explicit GioError(const GError& error) : std::runtime_error(error.message), domain(error.domain), code(error.code) {}
  bool matches(GQuark errorDomain, int errorCode) const { return domain == errorDomain && code == errorCode; }

  GQuark domain;
  int code;
};

template <class T, class Start, class Finish>
Future<T> gioCall(Start&& start, Finish finish) {
  struct Call {
    Completer<T> completer;
    Finish finish;
  };
  auto* call = new Call{Completer<T>(), std::move(finish)};
  Future<T> future = call->completer.future();
  start(
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> ended(static_cast<Call*>(data));
        GError* error = nullptr;
        if constexpr (std::is_void_v<T>) {
          ended->finish(source, result, &error);
          if (error == nullptr) ended->completer.complete();
        } else {
          T value = ended->finish(source, result, &error);
          if (error == nullptr) ended->completer.complete(std::move(value));
        }
        if (error != nullptr) {
          ended->completer.completeError(std::make_exception_ptr(GioError(*error)));
          g_error_free(error);
        }
      },
      static_cast<gpointer>(call));
  return future;
}

// Takes over one GObject reference (nothing for null); futures carry it as a shared pointer.
template <class T>
std::shared_ptr<T> adoptGObject(T* object) {
  if (object == nullptr) return nullptr;
  return std::shared_ptr<T>(object, [](T* owned) { g_object_unref(owned); });
}

}  // namespace qtk
