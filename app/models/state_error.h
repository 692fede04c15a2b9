// A refusal whose message is already the text to show the user ("İndirme klasörü
// kaydedilemedi."): screens show it as it is instead of adding their own prefix.
#pragma once

#include <stdexcept>

namespace quatrima {

class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quatrima
