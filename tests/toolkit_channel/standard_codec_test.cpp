/*
 * Pins down the binary format by encoding values to exact bytes, decoding them back, and feeding
 * the decoder damaged input. A value is a type byte followed by any payload, sizes take one, three
 * or five bytes, and method calls and reply envelopes are built from such values. Expected bytes
 * are written as hex text, which one helper parses and another prints for readable failures. Input
 * that breaks the format must end in a CodecError. The check that needs a memory limit runs in a
 * child process and reports through its exit code.
 */
#include "toolkit/codec/standard_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "tests/support/address_space_limit.h"

namespace qtk {
namespace {

// Turns "07 02" into the bytes 7 and 2. Spaces are skipped one at a time, empty text gives no
// bytes, and text that is not hex throws instead of yielding a shorter test input.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  unsigned byte = 0;
  int used = 0;
  for (size_t at = 0; at < text.size(); at += static_cast<size_t>(used)) {
    if (text[at] == ' ') {
      used = 1;
      continue;
    }
    // Reads at most two digits; %n stores how many characters were consumed, which is how far the
    // loop moves on. It does not count towards the return value, so success is 1.
    if (std::sscanf(text.c_str() + at, "%2x%n", &byte, &used) != 1)
      throw std::invalid_argument(text);
    out.push_back(static_cast<uint8_t>(byte));
  }
  return out;
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Room for a space, two digits and the terminator; the first byte is printed without the space.
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02x", out.empty() ? "" : " ", b);
    out += buf;
  }
  return out;
}

// Depth 0 is a plain null and depth 2 is [[null]], so the argument equals the number of lists.
EncodableValue nestedLists(size_t depth) {
  EncodableValue value;
  for (size_t i = 0; i < depth; ++i) value = EncodableList{std::move(value)};
  return value;
}

struct WireCase {
  const char* name;
  EncodableValue value;
  const char* bytes;
};

// Exact wire bytes for every kind, including the integer/double boundary and double alignment.
TEST(StandardCodec, EncodesEveryKindToTheExpectedBytesAndBack) {
  // A double's eight bytes start at a multiple of 8 within the message. Alone, its type byte is
  // followed by seven padding bytes. In the list, the header and int32 take 7 bytes, the double's
  // type byte sits at offset 7, and its value starts at 8 without padding.
  const std::vector<WireCase> cases = {
      {"null", EncodableValue(), "00"},
      {"true", true, "01"},
      {"false", false, "02"},
      {"int32 one", int32_t{1}, "03 01 00 00 00"},
      {"int32 max", std::numeric_limits<int32_t>::max(), "03 ff ff ff 7f"},
      {"int32 min", std::numeric_limits<int32_t>::min(), "03 00 00 00 80"},
      {"int64 one stays int64", int64_t{1}, "04 01 00 00 00 00 00 00 00"},
      {"int64 past int32", int64_t{1} << 31, "04 00 00 00 80 00 00 00 00"},
      {"int64 min", std::numeric_limits<int64_t>::min(), "04 00 00 00 00 00 00 00 80"},
      {"double one, padded to 8", 1.0, "06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f"},
      {"double negative zero", -0.0, "06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80"},
      {"empty string", "", "07 00"},
      {"utf-8 string", "ğ", "07 02 c4 9f"},
      {"bytes", ByteArray{1, 2, 255}, "08 03 01 02 ff"},
      {"empty list", EncodableList{}, "0c 00"},
      {"list with an aligned double", EncodableList{int32_t{1}, 1.5},
       "0c 02 03 01 00 00 00 06 00 00 00 00 00 00 f8 3f"},
      {"empty map", EncodableMap{}, "0d 00"},
      {"map", EncodableMap{{"a", int32_t{1}}, {"b", EncodableList{true}}},
       "0d 02 07 01 61 03 01 00 00 00 07 01 62 0c 01 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoded = StandardCodec::encode(c.value);
    // Compared as text so that a mismatch prints readable bytes.
    EXPECT_EQ(hexOf(encoded), hexOf(hex(c.bytes)));
    EncodableValue decoded = StandardCodec::decode(encoded);
    // Checks the stored kind as well as the value, so a small int64 that came back as an int32
    // would be noticed.
    EXPECT_EQ(decoded.index(), c.value.index()) << decoded.kindName();
    EXPECT_EQ(decoded, c.value);
  }
}

TEST(StandardCodec, IntegersAndDoublesStayDistinct) {
  const EncodableValue narrow = int32_t{7}, wide = int64_t{7}, real = 7.0;
  EXPECT_NE(narrow, wide);
  EXPECT_NE(narrow, real);
  EXPECT_TRUE(StandardCodec::decode(StandardCodec::encode(narrow)).isInt32());
  EXPECT_TRUE(StandardCodec::decode(StandardCodec::encode(wide)).isInt64());
  EXPECT_TRUE(StandardCodec::decode(StandardCodec::encode(real)).isDouble());
  EXPECT_EQ(wide.asInteger(), 7);
  EXPECT_EQ(narrow.asInteger(), 7);
  // Either integer width can be read as an integer, but a double is refused even when it holds a
  // whole number.
  EXPECT_THROW((void)real.asInteger(), std::bad_variant_access);
}

TEST(StandardCodec, SizePrefixesSwitchWidthAtTheirBoundaries) {
  struct SizeCase {
    size_t length;
    const char* header;  // type byte and size prefix
  };
  // Up to 253 the size is a single byte. From 254 on, 0xfe announces a 16-bit size, and from 65536
  // on, 0xff announces a 32-bit one, both with the low byte first: 65536 is written ff 00 00 01
  // 00.
  const SizeCase cases[] = {
      {253, "07 fd"},
      {254, "07 fe fe 00"},
      {65535, "07 fe ff ff"},
      {65536, "07 ff 00 00 01 00"},
      {1 << 20, "07 ff 00 00 10 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(c.length, 'x');
    auto encoded = StandardCodec::encode(text);
    auto header = hex(c.header);
    // For 254 characters the header takes four bytes, so the message must be exactly 258 long.
    ASSERT_EQ(encoded.size(), header.size() + c.length);
    EXPECT_EQ(
        std::vector<uint8_t>(encoded.begin(), encoded.begin() + static_cast<long>(header.size())),
        header);
    EXPECT_EQ(StandardCodec::decode(encoded).asString(), text);
  }
}

TEST(StandardCodec, LargeAndNestedValuesRoundTrip) {
  EncodableList many;
  for (int32_t i = 0; i < 100000; ++i) {
    // One int32 and then two doubles, repeated. Past the first double, the padding alternates
    // between two bytes after an int32 and seven after another double, so both are exercised many
    // times. The item count also needs the 32-bit size form.
    if (i % 3 == 0) {
      many.emplace_back(i);
    } else {
      many.emplace_back(i * 0.5);
    }
  }
  EncodableValue rich = EncodableMap{
      {"many", many},
      {"blob", ByteArray(70000, 0xab)},
      {"nested", EncodableMap{{"list", EncodableList{EncodableMap{{"deep", nestedLists(40)}}}},
                              {"nothing", EncodableValue()}}},
  };
  EXPECT_EQ(StandardCodec::decode(StandardCodec::encode(rich)), rich);
}

TEST(StandardCodec, NestingIsLimitedOnBothSides) {
  // Exactly at the limit, which must still work both ways; one more list makes the encoder throw.
  const EncodableValue deepest = nestedLists(StandardCodec::kMaxDepth);
  EXPECT_EQ(StandardCodec::decode(StandardCodec::encode(deepest)), deepest);
  EXPECT_THROW(StandardCodec::encode(nestedLists(StandardCodec::kMaxDepth + 1)), CodecError);

  // Bytes of a list nesting one level too deep, made by hand since the encoder refuses them;
  // also far deeper, which must not exhaust the stack.
  for (size_t depth : {StandardCodec::kMaxDepth + 1, size_t{200000}}) {
    std::vector<uint8_t> bytes;
    // Each pair is a list holding one item, the next list; the null added below is the innermost
    // item. At 200000 levels the depth must be refused on the way down, not after recursing
    // through them all.
    for (size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0x0c, 0x01});
    bytes.push_back(0x00);
    EXPECT_THROW(StandardCodec::decode(bytes), CodecError) << depth;
  }
}

// Lists nested to the depth limit, each claiming as many items as the bytes after it could hold,
// with nulls filling the rest of a 1 MiB message. Reserving every claimed count up front asks
// for about 30 GB; the decoder must stay within what the message itself can fill.
std::vector<uint8_t> nestedListsEachClaimingTheRest(size_t messageSize) {
  std::vector<uint8_t> bytes;
  bytes.reserve(messageSize);
  for (size_t depth = 0; depth < StandardCodec::kMaxDepth; ++depth) {
    bytes.push_back(StandardCodec::kList);
    bytes.push_back(0xff);  // 32-bit count follows
    // The bytes left once this count is written. In a 1 MiB message the first list has used 2
    // bytes, so it claims 1048576 - 2 - 4 = 1048570 items, and each deeper list claims 6 fewer.
    // The message must be larger than all the headers together, or the subtraction would wrap
    // around.
    const auto claimed = static_cast<uint32_t>(messageSize - bytes.size() - 4);
    // Low byte first, as the format stores its sizes.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(claimed >> shift));
  }
  bytes.resize(messageSize, StandardCodec::kNull);
  return bytes;
}

TEST(StandardCodec, ReservationsStayWithinWhatTheMessageCanFill) {
  // Built before the child's limit is set. The innermost list can take all the nulls, which leaves
  // its parent without the further items it claimed.
  const auto bytes = nestedListsEachClaimingTheRest(1 << 20);
  // In a child process whose address space is capped well below what blind reservations need.
  EXPECT_EXIT(
      {
        quatrima::test::limitAddressSpaceGrowth(size_t{1} << 30);
        try {
          (void)StandardCodec::decode(bytes);
        } catch (const CodecError&) {
          std::_Exit(0);  // the enclosing lists are short of their items: truncated
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StandardCodec, RejectsMalformedInput) {
  // Each row breaks one rule. "0c 03 00 00" promises three items and holds two; "0d ff ff ff 00 00
  // 07" claims 65535 entries with one byte left; the duplicate key row uses "a" twice. A complete
  // value followed by more bytes is refused as well.
  const std::pair<const char*, const char*> cases[] = {
      {"no bytes", ""},
      {"unknown type (large int)", "05 00"},
      {"unknown type (typed list)", "09 00"},
      {"unknown type byte 0xff", "ff"},
      {"truncated int32", "03 01 02"},
      {"truncated int64", "04 01 02 03 04 05 06 07"},
      {"truncated double padding", "06 00 00"},
      {"truncated double", "06 00 00 00 00 00 00 00 00 00"},
      {"truncated 16-bit size", "07 fe 01"},
      {"truncated 32-bit size", "07 ff 01 00"},
      {"string longer than the rest", "07 05 61 62"},
      {"absurd string size", "07 ff ff ff ff ff 61"},
      {"absurd byte array size", "08 ff ff ff ff 7f"},
      {"absurd list count", "0c ff ff ff ff 7f 00"},
      {"list shorter than its count", "0c 03 00 00"},
      {"absurd map count", "0d ff ff ff 00 00 07"},
      {"map key not a string", "0d 01 03 01 00 00 00 00"},
      {"map value missing", "0d 01 07 01 61"},
      {"duplicate map key", "0d 02 07 01 61 00 07 01 61 01"},
      {"trailing byte", "00 00"},
      {"trailing bytes after a list", "0c 01 01 02 02"},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_THROW(StandardCodec::decode(hex(bytes)), CodecError) << name;
  }
}

// Cutting a valid message anywhere, or changing any single byte, must end in a value or a
// CodecError and never read past the end (run under a sanitizer to see the latter).
TEST(StandardCodec, TruncatedOrCorruptedMessagesNeverCrash) {
  // Combines a 16-bit size, padded doubles, both integer widths and raw bytes, so that cuts and
  // changes land in many different parts of the format.
  const auto bytes = StandardCodec::encodeMethodCall(
      {"create", EncodableMap{{"id", int64_t{5}},
                              {"bounds", EncodableList{1.0, 2.5, int32_t{3}}},
                              {"url", std::string(300, 'u')},
                              {"data", ByteArray{1, 2, 3}}}});
  // Stops before the full length, as only strict prefixes are certain to be incomplete.
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_THROW(StandardCodec::decodeMethodCall(std::span(bytes.data(), length)), CodecError)
        << length;
  }
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(42);
  for (int round = 0; round < 5000; ++round) {
    auto corrupted = bytes;
    // May write the value that was already there or produce another valid message, which is why
    // decoding without an error also passes.
    corrupted[random() % corrupted.size()] = static_cast<uint8_t>(random());
    try {
      (void)StandardCodec::decodeMethodCall(corrupted);
    } catch (const CodecError&) {
    }
  }
}

TEST(StandardCodec, MethodCallsRoundTripAndRejectBadShapes) {
  const MethodCall call{"snapshot", EncodableMap{{"rows", EncodableList{}}, {"visible", true}}};
  const auto bytes = StandardCodec::encodeMethodCall(call);
  const MethodCall back = StandardCodec::decodeMethodCall(bytes);
  EXPECT_EQ(back.method, "snapshot");
  EXPECT_EQ(back.arguments, call.arguments);
  // The typed lookup gives a null pointer when the argument is of another kind, as the next line
  // shows with a string.
  ASSERT_NE(back.argumentAs<bool>("visible"), nullptr);
  EXPECT_EQ(back.argumentAs<std::string>("visible"), nullptr);
  EXPECT_EQ(back.argument("missing"), nullptr);

  // A call is simply two values in a row, the name and the arguments, with null standing for no
  // arguments.
  EXPECT_EQ(hexOf(StandardCodec::encodeMethodCall({"ab", {}})), "07 02 61 62 00");
  const std::pair<const char*, const char*> bad[] = {
      {"no bytes", ""},
      {"name not a string", "03 01 00 00 00 00"},
      {"arguments missing", "07 02 61 62"},
      {"trailing byte", "07 02 61 62 00 00"},
  };
  for (const auto& [name, bytes_] : bad) {
    EXPECT_THROW(StandardCodec::decodeMethodCall(hex(bytes_)), CodecError) << name;
  }
}

TEST(StandardCodec, ReplyEnvelopes) {
  // Success is 00 and then the value, here null. An error is 01 followed by code, message and
  // details, and "not implemented" is a reply with no bytes at all.
  EXPECT_EQ(hexOf(StandardCodec::encodeSuccessEnvelope()), "00 00");
  EXPECT_EQ(hexOf(StandardCodec::encodeErrorEnvelope("x", "y")), "01 07 01 78 07 01 79 00");
  EXPECT_TRUE(StandardCodec::encodeNotImplemented().empty());

  auto success = StandardCodec::decodeEnvelope(
      StandardCodec::encodeSuccessEnvelope(EncodableMap{{"ok", true}}));
  ASSERT_TRUE(success.isSuccess());
  EXPECT_EQ(success.value, (EncodableValue(EncodableMap{{"ok", true}})));

  auto error = StandardCodec::decodeEnvelope(
      StandardCodec::encodeErrorEnvelope("invalid_arguments", "Geçersiz bağımsız değişkenler"));
  ASSERT_TRUE(error.isError());
  EXPECT_EQ(error.errorCode, "invalid_arguments");
  EXPECT_EQ(error.errorMessage, "Geçersiz bağımsız değişkenler");

  EXPECT_TRUE(StandardCodec::decodeEnvelope({}).isNotImplemented());

  // Senders of the common format may leave the message null or attach details.
  auto lenient = StandardCodec::decodeEnvelope(hex("01 07 01 78 00 07 01 64"));
  ASSERT_TRUE(lenient.isError());
  EXPECT_EQ(lenient.errorCode, "x");
  EXPECT_EQ(lenient.errorMessage, "");

  // The leniency covers only the message: a null code is refused, and so is a message of another
  // kind, here true. The details must be present even when they are null.
  const std::pair<const char*, const char*> bad[] = {
      {"unknown envelope", "02 00"},
      {"success without value", "00"},
      {"success with trailing byte", "00 00 00"},
      {"error code not a string", "01 00 07 01 79 00"},
      {"error message not a string", "01 07 01 78 01 00"},
      {"error without details", "01 07 01 78 07 01 79"},
      {"error with trailing byte", "01 07 01 78 07 01 79 00 00"},
  };
  for (const auto& [name, bytes] : bad) {
    EXPECT_THROW(StandardCodec::decodeEnvelope(hex(bytes)), CodecError) << name;
  }
}

TEST(EncodableValue, MapHelpersCheckKindAndPresence) {
  const EncodableValue args =
      EncodableMap{{"id", int32_t{4}}, {"big", int64_t{1} << 40}, {"ratio", 0.5}, {"name", "a"}};
  // Reads either integer width as 64 bits. A double and an absent key both give nullopt, so the
  // caller cannot tell them apart.
  EXPECT_EQ(args.findInteger("id"), 4);
  EXPECT_EQ(args.findInteger("big"), int64_t{1} << 40);
  EXPECT_EQ(args.findInteger("ratio"), std::nullopt);
  EXPECT_EQ(args.findInteger("missing"), std::nullopt);
  // Asks for the exact kind; an int32 is not converted to a double.
  EXPECT_EQ(args.findAs<double>("id"), nullptr);
  ASSERT_NE(args.findAs<double>("ratio"), nullptr);
  EXPECT_EQ(*args.findAs<std::string>("name"), "a");
  EXPECT_EQ(EncodableValue("text").findInMap("name"), nullptr);  // not a map
  EXPECT_TRUE(EncodableValue("text").isString());                // a literal never becomes a bool
}

}  // namespace
}  // namespace qtk
