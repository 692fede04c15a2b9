/*
 * Turns values, method calls and replies into bytes and back. Encoding builds a Writer, appends
 * values in order and takes its buffer; decoding runs a Reader over the caller's span, then checks
 * that nothing is left. Both recurse through lists and maps with a depth counter that starts at 0.
 * Both also measure double padding from the start of the whole message, so the parts of one
 * message must pass through the same Writer or Reader. A CodecError ends the work with no partial
 * result.
 */
#include "toolkit/codec/standard_codec.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>

namespace qtk {
namespace {

constexpr uint8_t kSize16 = 254;
constexpr uint8_t kSize32 = 255;

class Writer {
 public:
  std::vector<uint8_t> take() { return std::move(bytes_); }

  // `depth` counts the lists and maps around this value. std::visit picks the overload for the
  // alternative held, so each alternative needs its own: a near match could convert silently and
  // go out under another type byte.
  void writeValue(const EncodableValue& value, size_t depth) {
    std::visit([&](const auto& v) { writeAlternative(v, depth); },
               static_cast<const EncodableValue::Variant&>(value));
  }

  void writeByte(uint8_t b) { bytes_.push_back(b); }

 private:
  // The cast to unsigned keeps the bit pattern, and shifting makes the output independent of the
  // host's byte order: int32 -2 becomes FE FF FF FF.
  template <class Int>
  void writeLittleEndian(Int v) {
    using U = std::make_unsigned_t<Int>;
    auto bits = static_cast<U>(v);
    for (size_t i = 0; i < sizeof(U); ++i) {
      bytes_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
  }

  // Takes the shortest form that fits: 253 is the single byte FD, 254 becomes FE FE 00, and 65536
  // becomes FF 00 00 01 00. A bare 254 or 255 would be read back as a marker.
  void writeSize(size_t size) {
    if (size < kSize16) {
      writeByte(static_cast<uint8_t>(size));
    } else if (size <= std::numeric_limits<uint16_t>::max()) {
      writeByte(kSize16);
      writeLittleEndian(static_cast<uint16_t>(size));
    } else if (size <= std::numeric_limits<uint32_t>::max()) {
      writeByte(kSize32);
      writeLittleEndian(static_cast<uint32_t>(size));
    } else {
      throw CodecError("value too large to encode");
    }
  }

  void writeRaw(const void* data, size_t size) {
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), begin, begin + size);
  }

  // The depth inside a container found at `depth`: a top-level list gets 1, level 512 passes and
  // level 513 throws, which bounds the recursion.
  static size_t nested(size_t depth) {
    if (depth + 1 > StandardCodec::kMaxDepth) throw CodecError("value nests too deep to encode");
    return depth + 1;
  }

  void writeAlternative(std::monostate, size_t) { writeByte(StandardCodec::kNull); }
  void writeAlternative(bool v, size_t) {
    writeByte(v ? StandardCodec::kTrue : StandardCodec::kFalse);
  }
  void writeAlternative(int32_t v, size_t) {
    writeByte(StandardCodec::kInt32);
    writeLittleEndian(v);
  }
  void writeAlternative(int64_t v, size_t) {
    writeByte(StandardCodec::kInt64);
    writeLittleEndian(v);
  }
  void writeAlternative(double v, size_t) {
    // The type byte goes in first and counts towards the padding: after a success envelope's 0
    // byte it makes the size 2, so six zeros follow and the double starts at offset 8.
    writeByte(StandardCodec::kDouble);
    while (bytes_.size() % 8 != 0) writeByte(0);
    writeLittleEndian(std::bit_cast<uint64_t>(v));
  }
  void writeAlternative(const std::string& v, size_t) {
    writeByte(StandardCodec::kString);
    writeSize(v.size());
    writeRaw(v.data(), v.size());
  }
  void writeAlternative(const ByteArray& v, size_t) {
    writeByte(StandardCodec::kBytes);
    writeSize(v.size());
    writeRaw(v.data(), v.size());
  }
  void writeAlternative(const EncodableList& v, size_t depth) {
    size_t inner = nested(depth);
    writeByte(StandardCodec::kList);
    writeSize(v.size());
    for (const auto& item : v) writeValue(item, inner);
  }
  void writeAlternative(const EncodableMap& v, size_t depth) {
    size_t inner = nested(depth);
    writeByte(StandardCodec::kMap);
    writeSize(v.size());
    for (const auto& [key, item] : v) {
      // The key gets its own string type byte, which the reader demands before each key.
      writeAlternative(key, inner);
      writeValue(item, inner);
    }
  }

  std::vector<uint8_t> bytes_;
};

class Reader {
 public:
  // Holds only a view, so the bytes must outlive the Reader; decoded strings and byte arrays are
  // copies.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes), reserveBudget_(bytes.size()) {}

  bool atEnd() const { return pos_ == bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }

  void expectEnd() const {
    if (!atEnd()) throw CodecError("unexpected bytes after the value");
  }

  uint8_t readByte() {
    need(1);
    return bytes_[pos_++];
  }

  EncodableValue readValue(size_t depth) { return readValueOfType(readByte(), depth); }

  EncodableValue readValueOfType(uint8_t type, size_t depth) {
    switch (type) {
      case StandardCodec::kNull:
        return {};
      case StandardCodec::kTrue:
        return true;
      case StandardCodec::kFalse:
        return false;
      case StandardCodec::kInt32:
        return readLittleEndian<int32_t>();
      case StandardCodec::kInt64:
        return readLittleEndian<int64_t>();
      case StandardCodec::kDouble:
        skipPadding();
        return std::bit_cast<double>(readLittleEndian<uint64_t>());
      case StandardCodec::kString:
        return readString();
      case StandardCodec::kBytes: {
        size_t size = readSize(1);
        ByteArray out(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + size));
        pos_ += size;
        return out;
      }
      case StandardCodec::kList: {
        size_t inner = nested(depth);
        size_t count = readSize(1);  // every item takes at least its type byte
        EncodableList out;
        // Nested lists may each claim the same remaining bytes, so reserving every claim would
        // add up to hundreds of gigabytes for a few megabytes of input. All reservations of one
        // message together stay within one item per byte of it; past that, a list grows only
        // as its items actually arrive.
        const size_t reserved = std::min(count, reserveBudget_);
        // In a 100-byte message, an outer list claiming 90 items reserves 90; a nested one
        // claiming 80 then reserves the 10 left and grows by push_back.
        reserveBudget_ -= reserved;
        out.reserve(reserved);
        for (size_t i = 0; i < count; ++i) out.push_back(readValue(inner));
        return out;
      }
      case StandardCodec::kMap: {
        size_t inner = nested(depth);
        size_t count = readSize(2);  // every entry takes at least two type bytes
        EncodableMap out;
        for (size_t i = 0; i < count; ++i) {
          if (readByte() != StandardCodec::kString) throw CodecError("map key is not a string");
          // Key and value are read in separate statements because the evaluation order of call
          // arguments is unspecified, and the key's bytes come first.
          std::string key = readString();
          EncodableValue item = readValue(inner);
          if (!out.emplace(std::move(key), std::move(item)).second) {
            throw CodecError("duplicate map key");
          }
        }
        return out;
      }
      default:
        throw CodecError("unknown type byte " + std::to_string(type));
    }
  }

  std::string readString() {
    size_t size = readSize(1);
    std::string out(reinterpret_cast<const char*>(bytes_.data() + pos_), size);
    pos_ += size;
    return out;
  }

 private:
  // Must run before bytes are taken: it keeps `pos_` within the span, without which the
  // subtraction in remaining() would wrap.
  void need(size_t count) const {
    if (count > remaining()) throw CodecError("message is truncated");
  }

  template <class Int>
  Int readLittleEndian() {
    using U = std::make_unsigned_t<Int>;
    need(sizeof(U));
    U bits = 0;
    for (size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<U>(bytes_[pos_ + i]) << (8 * i);
    pos_ += sizeof(U);
    return static_cast<Int>(bits);
  }

  // A size prefix, checked against what is left: each counted unit needs at least `unitBytes`.
  size_t readSize(size_t unitBytes) {
    size_t size = readByte();
    if (size == kSize16) {
      size = readLittleEndian<uint16_t>();
    } else if (size == kSize32) {
      size = readLittleEndian<uint32_t>();
    }
    // Dividing keeps the check free of overflow: with 7 bytes left and two per map entry, 3
    // entries pass and 4 throw.
    if (size > remaining() / unitBytes) throw CodecError("size prefix exceeds the message");
    return size;
  }

  void skipPadding() {
    // The outer remainder turns 8 into 0 at an aligned position: `pos_` 2 skips 6 bytes, `pos_` 8
    // skips none.
    size_t padding = (8 - pos_ % 8) % 8;
    need(padding);
    pos_ += padding;
  }

  static size_t nested(size_t depth) {
    if (depth + 1 > StandardCodec::kMaxDepth) throw CodecError("value nests too deep");
    return depth + 1;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  size_t reserveBudget_;  // list items that may still be reserved ahead of reading them
};

}  // namespace

std::vector<uint8_t> StandardCodec::encode(const EncodableValue& value) {
  Writer writer;
  writer.writeValue(value, 0);
  return writer.take();
}

EncodableValue StandardCodec::decode(std::span<const uint8_t> bytes) {
  Reader reader(bytes);
  EncodableValue value = reader.readValue(0);
  reader.expectEnd();
  return value;
}

std::vector<uint8_t> StandardCodec::encodeMethodCall(const MethodCall& call) {
  Writer writer;
  writer.writeValue(call.method, 0);
  writer.writeValue(call.arguments, 0);
  return writer.take();
}

MethodCall StandardCodec::decodeMethodCall(std::span<const uint8_t> bytes) {
  Reader reader(bytes);
  // The type byte is checked here because readValue would accept a name of another kind.
  if (reader.readByte() != kString) throw CodecError("method name is not a string");
  MethodCall call;
  call.method = reader.readString();
  call.arguments = reader.readValue(0);
  reader.expectEnd();
  return call;
}

std::vector<uint8_t> StandardCodec::encodeSuccessEnvelope(const EncodableValue& result) {
  Writer writer;
  writer.writeByte(0);
  writer.writeValue(result, 0);
  return writer.take();
}

std::vector<uint8_t> StandardCodec::encodeErrorEnvelope(const std::string& code,
                                                        const std::string& message) {
  Writer writer;
  writer.writeByte(1);
  writer.writeValue(code, 0);
  writer.writeValue(message, 0);
  // The null details must be written: decodeEnvelope reads a value here and throws if the bytes
  // end first.
  writer.writeValue(EncodableValue(), 0);
  return writer.take();
}

MethodResponse StandardCodec::decodeEnvelope(std::span<const uint8_t> bytes) {
  // Must come before the first readByte, which throws on an empty span.
  if (bytes.empty()) return MethodResponse::notImplemented();
  Reader reader(bytes);
  switch (reader.readByte()) {
    case 0: {
      EncodableValue result = reader.readValue(0);
      reader.expectEnd();
      return MethodResponse::success(std::move(result));
    }
    case 1: {
      if (reader.readByte() != kString) throw CodecError("error code is not a string");
      std::string code = reader.readString();
      std::string message;
      uint8_t messageType = reader.readByte();
      if (messageType == kString) {
        message = reader.readString();
      } else if (messageType != kNull) {
        throw CodecError("error message is not a string");
      }
      // Still parsed in full, as only reading it shows where it ends, and expectEnd needs `pos_`
      // past it.
      reader.readValue(0);  // details: not carried further
      reader.expectEnd();
      return MethodResponse::error(std::move(code), std::move(message));
    }
    default:
      throw CodecError("unknown reply envelope");
  }
}

}  // namespace qtk
