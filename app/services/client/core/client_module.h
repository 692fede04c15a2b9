// A feature module of the client and the lifecycle hooks the core calls on it.
//
// The core keeps the modules in one ordered list and calls each hook on every module in that
// order, its own connection steps last; so the list is also the order of sign-in work and of
// dispose. Only the core calls hooks: they are protected here and private in every module.
#pragma once

#include <string_view>
#include <vector>

#include "app/services/client/core/client_context.h"
#include "toolkit/async/future.h"

namespace quatrima {

class EnvelopeRules;
class MessageDispatcher;

class ClientModule {
 public:
  virtual ~ClientModule() = default;
  // The module's name in traces and in the hook order.
  virtual std::string_view name() const = 0;

 protected:
  friend class ClientCore;

  // Once, at construction: the server message types the module handles (each type has exactly
  // one owner) and the outgoing types whose envelope it shapes.
  virtual void registerHandlers(MessageDispatcher&, EnvelopeRules&) {}

  // A connection attempt starts (before the preferences are opened).
  virtual void onConnectAttempt() {}
  // After the session token and device id are known, before the socket opens; awaited module by
  // module. A failure ends the attempt and reaches connect()'s caller.
  virtual qtk::Future<void> prepareConnection() { return qtk::Future<void>::ready(); }

  // The server's "welcome": what each connection starts afresh.
  virtual void onWelcome(const WelcomeMessage&) {}
  // "authSuccess", after the state holds the user.
  virtual void onSignedIn(const SignedIn&) {}
  // An "error" frame; a module may replace the text to show or show it itself.
  virtual void onServerError(const ServerErrorMessage&, ServerErrorOutcome&) {}
  // The signed-in session ended.
  virtual void onSessionEnded(SessionEndReason) {}
  // The connection was lost; work that must finish before the next attempt goes in `teardowns`.
  virtual void onConnectionLost(const ConnectionLoss&, std::vector<qtk::Future<void>>& /*teardowns*/) {}

  // Dispose, first: waiters end with their results while the client is still alive.
  virtual void endWaitsForDispose() {}
  // Dispose: every timer, stream, session and player of the module ends, without telling the
  // server; asynchronous closes are started, not awaited.
  virtual void dispose() {}

  virtual void addDiagnostics(DiagnosticFacts&) const {}
};

}  // namespace quatrima
