// The binary encoding of method-channel values, calls and replies.
//
// Wire shape (little-endian), the familiar "standard message codec" layout:
//   one type byte, then the payload:
//     0 null, 1 true, 2 false, 3 int32 (4 bytes), 4 int64 (8 bytes),
//     6 double (padding up to the next multiple of 8 from the start of the message, then 8 bytes),
//     7 string (size, UTF-8 bytes), 8 byte array (size, bytes),
//     12 list (size, values), 13 map (size, then key value, value... with string keys).
//   Sizes: 0..253 in one byte; 254 then a uint16; 255 then a uint32.
// Doubles are aligned so that bytes captured from a channel read the same as the common format;
// the padding bytes are written as zero and skipped unread.
// A method call is the method name (a string value) followed by the arguments value.
// Replies: success = [0][value]; error = [1][code][message][details = null];
// not implemented = no bytes at all.
//
// Decoding never trusts the input: truncated data, unknown type bytes, sizes larger than what is
// left, non-string map keys, duplicate map keys, nesting deeper than kMaxDepth and bytes left over
// after the value all throw CodecError. Strings are carried as bytes and not checked for UTF-8.
// Memory reserved ahead of reading stays within one list item per byte of the message, so a
// message cannot claim more than it could fill; running out of memory while decoding a valid
// but huge message still throws std::bad_alloc, which the channel layer answers like a
// CodecError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/codec/encodable_value.h"
#include "toolkit/codec/method_call.h"
#include "toolkit/codec/method_response.h"

namespace qtk {

struct CodecError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class StandardCodec {
 public:
  // Lists and maps may nest at most this deep (a flat list is depth 1).
  static constexpr size_t kMaxDepth = 512;

  enum TypeByte : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kDouble = 6,
    kString = 7,
    kBytes = 8,
    kList = 12,
    kMap = 13,
  };

  // Throws CodecError when the value nests too deep or a size exceeds 32 bits.
  static std::vector<uint8_t> encode(const EncodableValue& value);
  // Exactly one value spanning all of `bytes`; throws CodecError otherwise.
  static EncodableValue decode(std::span<const uint8_t> bytes);

  static std::vector<uint8_t> encodeMethodCall(const MethodCall& call);
  static MethodCall decodeMethodCall(std::span<const uint8_t> bytes);

  static std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& result = {});
  static std::vector<uint8_t> encodeErrorEnvelope(const std::string& code,
                                                  const std::string& message);
  // The not-implemented reply: empty bytes.
  static std::vector<uint8_t> encodeNotImplemented() { return {}; }
  // Empty bytes read as not implemented. An error envelope's message may be null (read as empty)
  // and its details value, whatever it is, is dropped.
  static MethodResponse decodeEnvelope(std::span<const uint8_t> bytes);
};

}  // namespace qtk
