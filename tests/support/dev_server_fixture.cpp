/*
 * Starts a development server in the test process, collects its console lines in a shared vector,
 * and looks up its seeded users and issued codes for the test. Construction returns with the
 * server started; destruction stops it and then pumps the loop.
 */
#include "tests/support/dev_server_fixture.h"

#include <stdexcept>

#include "tests/support/loop_pump.h"

namespace quatrima::test {

TestDevServer::TestDevServer(std::filesystem::path stateFile) {
  devserver::DevServerOptions options;
  options.stateFile = std::move(stateFile);
  // The callback shares ownership of the vector, so it stays valid for as long as the server keeps
  // the callback.
  options.print = [console = console_](const std::string& line) { console->push_back(line); };
  server_ = std::make_unique<devserver::DevServer>(std::move(options));
  server_->start();
}

TestDevServer::~TestDevServer() {
  server_.reset();
  // Let the closes reach the wire before the next test starts.
  drainPending();
}

const devserver::SeededUser& TestDevServer::user(std::string_view username) const {
  for (const devserver::SeededUser& seeded : server_->seededUsers()) {
    if (seeded.username == username) return seeded;
  }
  throw std::out_of_range("no seeded user " + std::string(username));
}

std::optional<std::string> TestDevServer::codeFor(std::string_view purpose, std::string_view address) const {
  const auto& codes = server_->issuedCodes();
  // Walks from the newest code back: after 111 and then 222 for the same purpose and address, this
  // gives 222.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    if (it->purpose == purpose && it->address == address) return it->code;
  }
  return std::nullopt;
}

}  // namespace quatrima::test
