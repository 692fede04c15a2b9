// What a binding needs from a view that a dialog owns: to know when the view is gone (a token
// that expires with it) and to live exactly as long as the view (owners kept by it). A dialog's
// content is destroyed by the dialog layer or with the window, whichever comes first.
#pragma once

#include <memory>
#include <vector>

namespace quatrima::ui {

class ViewLifetime {
 public:
  // Expires when the view is destroyed.
  std::weak_ptr<void> lifetime() const { return token_; }
  // `owner` is released when the view is destroyed; a shared pointer with a deleter and no
  // object is a callback run at that moment.
  void keep(std::shared_ptr<void> owner) { kept_.push_back(std::move(owner)); }

 protected:
  ViewLifetime() = default;
  ~ViewLifetime() = default;

 private:
  // Released before the token, so a kept owner's deleter still finds the token alive.
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
  std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace quatrima::ui
