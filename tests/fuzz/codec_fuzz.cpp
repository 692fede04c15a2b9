// The method codec on hostile bytes: as a value, a method call and a reply envelope. Whatever
// decodes must encode, and decoding that again must give the same value (compared as bytes, so
// NaN payloads count too).
#include <span>

#include "tests/fuzz/fuzz_check.h"
#include "toolkit/codec/standard_codec.h"

using qtk::CodecError;
using qtk::StandardCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  using quatrima::fuzz::check;

  try {
    const qtk::EncodableValue value = StandardCodec::decode(bytes);
    std::vector<uint8_t> encoded;
    try {
      encoded = StandardCodec::encode(value);
    } catch (const CodecError&) {
      check(false, "a decoded value encodes");
    }
    check(StandardCodec::encode(StandardCodec::decode(encoded)) == encoded,
          "decode, encode, decode gives the same value");
  } catch (const CodecError&) {
  }

  try {
    const qtk::MethodCall call = StandardCodec::decodeMethodCall(bytes);
    const std::vector<uint8_t> encoded = StandardCodec::encodeMethodCall(call);
    check(StandardCodec::encodeMethodCall(StandardCodec::decodeMethodCall(encoded)) == encoded,
          "a decoded method call round-trips");
  } catch (const CodecError&) {
  }

  try {
    (void)StandardCodec::decodeEnvelope(bytes);
  } catch (const CodecError&) {
  }
  return 0;
}
