/*
 * Gives text scalers equality by value with matching hashes, so two separately built ones with the
 * same factor, or with equal bases, compare equal.
 */
#include "app/ui_logic/readable_text_scaler.h"

#include <functional>
#include <typeinfo>

namespace quatrima::ui {

bool LinearTextScaler::equals(const TextScaler& other) const {
  const auto* linear = dynamic_cast<const LinearTextScaler*>(&other);
  return linear != nullptr && linear->factor_ == factor_;
}

std::size_t LinearTextScaler::hash() const {
  return std::hash<double>()(factor_) ^ typeid(LinearTextScaler).hash_code();
}

// Filling in a factor of 1.0 for null lets scale, equals and hash dereference base_ without a
// check.
QuatrimaReadableTextScaler::QuatrimaReadableTextScaler(std::shared_ptr<const TextScaler> base)
    : base_(base ? std::move(base) : std::make_shared<LinearTextScaler>()) {}

bool QuatrimaReadableTextScaler::equals(const TextScaler& other) const {
  if (typeid(other) != typeid(QuatrimaReadableTextScaler)) return false;
  return static_cast<const QuatrimaReadableTextScaler&>(other).base_->equals(*base_);
}

std::size_t QuatrimaReadableTextScaler::hash() const {
  return typeid(QuatrimaReadableTextScaler).hash_code() * 31 + base_->hash();
}

}  // namespace quatrima::ui
