// The HTTP origin beside the WebSocket: "/health" and the privacy notice "/kvkk.json".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quatrima::devserver {

struct HttpAnswer {
  int status = 404;
  std::string contentType = "application/json";
  std::string body;
};

// The answer to one request; plain logic, no socket.
HttpAnswer answerHttp(std::string_view method, std::string_view path, std::size_t connections);

}  // namespace quatrima::devserver
