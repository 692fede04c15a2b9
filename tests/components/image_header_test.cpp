// Sizes read from image headers before any decoder sees the bytes, and headers that promise a
// huge image refused without a loader ever being started.
#include <gtest/gtest.h>

#include <optional>

#include "app/ui_logic/image_decoder.h"
#include "app/ui_logic/image_header.h"
#include "app/ui_logic/kit_geometry.h"
#include "components/image_test_data.h"

namespace quatrima::ui {
namespace {

using test::Bytes;

// Only JPEG and WebP have a header reader here. Any other format gives nullopt, which the table
// cannot tell from a header that was refused.
std::optional<ImageSize> headerSizeOf(const Bytes& bytes) {
  switch (sniffImageFormat(bytes)) {
    case ImageFormat::jpeg: return jpegHeaderSize(bytes);
    case ImageFormat::webp: return webpHeaderSize(bytes);
    default: return std::nullopt;
  }
}

TEST(ImageHeader, ReadsTheSizeTheDecoderWillUse) {
  // SOI, APP0, two stray bytes, DHT, TEM, fill bytes, then a frame header of 640 x 480.
  const Bytes walked = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0xAA, 0xBB, 0x12, 0x34, 0xFF, 0xC4, 0, 3, 0, 0xFF, 0x01,
                        0xFF, 0xFF, 0xFF, 0xC2, 0, 11, 8, 0x01, 0xE0, 0x02, 0x80, 1, 1, 0x11, 0, 0xFF, 0xD9};
  Bytes scanFirst = walked;
  // Compressed image data follows a start of scan, so the reader must give up there instead of
  // finding the intact frame header further on.
  scanFirst[11] = 0xDA;  // the DHT becomes a start of scan
  Bytes noLines = walked;
  // Bytes 24 and 25 are the height, high byte first: 0x01E0 is 480. Zero lines give no usable
  // size.
  noLines[24] = 0, noLines[25] = 0;
  // The first 26 bytes include the height but end just before the width, so reading on would run
  // past the buffer.
  const Bytes cut(walked.begin(), walked.begin() + 26);
  Bytes notKeyFrame = test::webpHeaderOnly("VP8 ", 300, 150);
  // Byte 20 is the first of the chunk's data, after 12 bytes of RIFF header and 8 of chunk header.
  // Its lowest bit is 0 for a key frame, and only key frames carry a size.
  notKeyFrame[20] |= 1;
  // The readers report what a header claims without judging it: the 20000 px canvas comes back as
  // it is, and refusing large sizes is left to decoding.
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<ImageSize> size;
  } cases[] = {
      {"JPEG from an encoder", test::encodedImage(300, 150, "jpeg"), ImageSize{300, 150}},
      {"JPEG with stray and fill bytes before its markers", walked, ImageSize{640, 480}},
      {"JPEG whose scan comes before a frame header", scanFirst, std::nullopt},
      {"JPEG claiming no lines", noLines, std::nullopt},
      {"JPEG cut inside its frame header", cut, std::nullopt},
      {"WebP VP8", test::webpHeaderOnly("VP8 ", 300, 150), ImageSize{300, 150}},
      {"WebP VP8 that is no key frame", notKeyFrame, std::nullopt},
      {"WebP VP8L", test::webpHeaderOnly("VP8L", 16384, 3), ImageSize{16384, 3}},
      {"WebP VP8X canvas", test::webpHeaderOnly("VP8X", 20000, 7), ImageSize{20000, 7}},
      {"WebP starting with another chunk", test::webpHeaderOnly("ALPH", 1, 1), std::nullopt},
      {"WebP cut inside its header", Bytes{'R', 'I', 'F', 'F', 8, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'},
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(headerSizeOf(c.bytes), c.size) << c.name;
}

TEST(ImageDecoder, HugeHeadersNeverReachALoader) {
  // The rule asks for a small result, yet the images below are refused for the size they claim,
  // not for the size wanted.
  const SizeRule fit64 = [](int w, int h) { return fitWithinBox(w, h, 64); };
  const struct {
    const char* name;
    Bytes bytes;
  } refused[] = {
      {"JPEG claiming 30000 x 30000", test::jpegClaiming(30000, 30000)},
      {"JPEG claiming 16385 x 1", test::jpegClaiming(16385, 1)},
      {"WebP VP8L claiming 16384 x 16384", test::webpHeaderOnly("VP8L", 16384, 16384)},
      {"WebP VP8 claiming 16383 x 16383", test::webpHeaderOnly("VP8 ", 16383, 16383)},
      {"WebP VP8X claiming 16777216 x 1", test::webpHeaderOnly("VP8X", 1u << 24, 1)},
      {"WebP starting with another chunk", test::webpHeaderOnly("ALPH", 1, 1)},
  };
  // A null result alone would prove little, as a loader would also fail on headers without image
  // data. The run counter shows that none was started. 16385 x 1 has few pixels, so a limit on the
  // area alone would let it through. A WebP whose size cannot be read is refused as well.
  for (const auto& c : refused) {
    const std::uint64_t runs = loaderRuns();
    EXPECT_EQ(decodeStill(c.bytes, fit64), nullptr) << c.name;
    EXPECT_EQ(loaderRuns(), runs) << c.name << " reached a loader";
  }
  // The same JPEG within the limits does reach one and decodes.
  const std::uint64_t runs = loaderRuns();
  // This shows that the counter does move, so the unchanged counts above mean something. The
  // claimed 8 x 8 is the real size of the encoded image.
  EXPECT_NE(decodeStill(test::jpegClaiming(8, 8), fit64), nullptr);
  EXPECT_EQ(loaderRuns(), runs + 1);
}

}  // namespace
}  // namespace quatrima::ui
