// The app-wide rule that every text is drawn a fifth larger than declared, before the
// platform's own text scaling.
#pragma once

#include <cstddef>
#include <memory>

namespace quatrima::ui {

// How the platform turns a declared font size into a drawn one.
class TextScaler {
 public:
  virtual ~TextScaler() = default;
  virtual double scale(double fontSize) const = 0;
  virtual bool equals(const TextScaler& other) const = 0;
  virtual std::size_t hash() const = 0;
};

// A constant factor (1.0 is the identity, what a platform without text scaling reports).
class LinearTextScaler final : public TextScaler {
 public:
  explicit LinearTextScaler(double factor = 1.0) : factor_(factor) {}
  double scale(double fontSize) const override { return fontSize * factor_; }
  bool equals(const TextScaler& other) const override;
  std::size_t hash() const override;

 private:
  double factor_;
};

// Enlarges by 1.2 and hands the result to the platform's scaler, so a platform clamp applies
// to the enlarged size.
class QuatrimaReadableTextScaler final : public TextScaler {
 public:
  static constexpr double kFactor = 1.2;

  // A null base stands for the identity.
  explicit QuatrimaReadableTextScaler(std::shared_ptr<const TextScaler> base);

  double scale(double fontSize) const override { return base_->scale(fontSize * kFactor); }
  // The older single-factor view of the same scaler.
  double textScaleFactor() const { return scale(14) / 14; }
  bool equals(const TextScaler& other) const override;
  std::size_t hash() const override;
  const TextScaler& base() const { return *base_; }

 private:
  std::shared_ptr<const TextScaler> base_;
};

}  // namespace quatrima::ui
