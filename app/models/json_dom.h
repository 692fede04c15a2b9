// What the readers share about the fast parser's documents: the way a view stands for one of
// their elements, and the nlohmann value built from one. Only the JSON reader's own sources
// include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "app/models/json_view.h"

namespace quatrima::json_read {

struct ViewAccess {
  static_assert(sizeof(simdjson::dom::element) <= sizeof(View::storage_));
  static_assert(std::is_trivially_copyable_v<simdjson::dom::element>);

  static View of(simdjson::dom::element element) noexcept {
    View view;
    std::memcpy(view.storage_, &element, sizeof element);
    view.backing_ = View::Backing::document;
    view.type_ = typeOf(element);
    return view;
  }
  static View::Type typeOf(simdjson::dom::element element) noexcept {
    switch (element.type()) {
      case simdjson::dom::element_type::STRING:
        return View::Type::text;
      case simdjson::dom::element_type::BOOL:
        return View::Type::boolean;
      case simdjson::dom::element_type::INT64:
        return View::Type::integer;
      case simdjson::dom::element_type::UINT64: {
        std::uint64_t value = 0;
        if (element.get(value) != simdjson::SUCCESS) value = 0;
        return value > static_cast<std::uint64_t>(INT64_MAX) ? View::Type::bigUnsigned : View::Type::integer;
      }
      case simdjson::dom::element_type::DOUBLE:
        return View::Type::real;
      case simdjson::dom::element_type::OBJECT:
        return View::Type::object;
      case simdjson::dom::element_type::ARRAY:
        return View::Type::list;
      case simdjson::dom::element_type::NULL_VALUE:
        return View::Type::null;
    }
    return View::Type::null;
  }
  static View of(const nlohmann::json& value) noexcept { return View(value); }
  static bool inDocument(const View& view) noexcept { return view.backing_ == View::Backing::document; }
  static simdjson::dom::element element(const View& view) noexcept {
    simdjson::dom::element element;
    std::memcpy(&element, view.storage_, sizeof element);
    return element;
  }
  static const nlohmann::json* tree(const View& view) noexcept { return view.treeOf(); }
  static const FillIn* fill(const View& view) noexcept { return view.fill_; }
};

// Builds the nlohmann value of a document simdjson has read, giving each value the type the
// reference reading gives it. False (the caller then falls back to the reference reading) where
// the two could differ: a container past the limit, and an integer zero when the text holds a
// "-0", which the reference reading types as signed while the document only says zero.
template <class Json>
class FastBuilder {
 public:
  FastBuilder(std::string_view text, std::size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}

  bool build(simdjson::dom::element element, Json& out, std::size_t depth) {
    switch (element.type()) {
      case simdjson::dom::element_type::ARRAY: {
        if (depth >= maxDepth_) return false;
        out = Json::array();
        auto& items = out.template get_ref<typename Json::array_t&>();
        simdjson::dom::array array;
        if (element.get(array) != simdjson::SUCCESS) return false;
        items.reserve(array.size());
        for (const simdjson::dom::element item : array) {
          if (!build(item, items.emplace_back(), depth + 1)) return false;
        }
        return true;
      }
      case simdjson::dom::element_type::OBJECT: {
        if (depth >= maxDepth_) return false;
        simdjson::dom::object object;
        if (element.get(object) != simdjson::SUCCESS) return false;
        out = Json::object();
        for (const simdjson::dom::key_value_pair field : object) {
          // A repeated key keeps its first place and takes the last value, as the text parser does.
          if (!build(field.value, out[std::string(field.key)], depth + 1)) return false;
        }
        return true;
      }
      case simdjson::dom::element_type::INT64: {
        std::int64_t value = 0;
        if (element.get(value) != simdjson::SUCCESS) return false;
        if (value < 0) {
          out = value;
        } else {
          if (value == 0 && holdsNegativeZero()) return false;
          out = static_cast<std::uint64_t>(value);
        }
        return true;
      }
      case simdjson::dom::element_type::UINT64:
        return readScalar<std::uint64_t>(element, out);
      case simdjson::dom::element_type::DOUBLE:
        return readScalar<double>(element, out);
      case simdjson::dom::element_type::STRING:
        return readScalar<std::string_view>(element, out);
      case simdjson::dom::element_type::BOOL:
        return readScalar<bool>(element, out);
      case simdjson::dom::element_type::NULL_VALUE:
        out = nullptr;
        return true;
    }
    return false;
  }

 private:
  template <class Scalar>
  static bool readScalar(simdjson::dom::element element, Json& out) {
    Scalar value{};
    if (element.get(value) != simdjson::SUCCESS) return false;
    if constexpr (std::is_same_v<Scalar, std::string_view>) {
      out = std::string(value);
    } else {
      out = value;
    }
    return true;
  }

  // Whether a "-0" stands in the text as a number of its own (not the start of "-03" in a date,
  // nor of "-0.5"); a "-0" inside a text value counts too, which only costs the slower reading.
  bool holdsNegativeZero() {
    if (!negativeZero_) {
      negativeZero_ = false;
      for (std::size_t at = text_.find("-0"); at != std::string_view::npos; at = text_.find("-0", at + 2)) {
        const char next = at + 2 < text_.size() ? text_[at + 2] : ' ';
        if (!(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E') {
          negativeZero_ = true;
          break;
        }
      }
    }
    return *negativeZero_;
  }

  std::string_view text_;
  std::size_t maxDepth_;
  std::optional<bool> negativeZero_;
};

}  // namespace quatrima::json_read
