// Images from other users: the data-URL cache, strict base64, and decoding that refuses hostile
// or broken data instead of crashing or allocating without bound.
#include <gtest/gtest.h>

#include "app/ui_logic/avatar_source.h"
#include "app/ui_logic/data_url_image_cache.h"
#include "app/ui_logic/image_decoder.h"
#include "app/ui_logic/kit_geometry.h"
#include "components/image_test_data.h"

namespace quatrima::ui {
namespace {

using test::Bytes;

// A data URL whose payload decodes to exactly `size` bytes, distinct per `seed`.
std::string dataUrlOfSize(size_t size, int seed) {
  // Every byte holds the low 8 bits of the seed and byte 0 then takes the next 8, so payloads of
  // two or more bytes differ for any two seeds from 0 to 65535. Seed 200 gives 0 followed by bytes
  // of 200.
  Bytes bytes(size, static_cast<std::uint8_t>(seed));
  // Indexing an empty vector is undefined, so a payload of size 0 stays without its first-byte
  // mark.
  if (size > 0) bytes[0] = static_cast<std::uint8_t>(seed >> 8);
  return "data:image/png;base64," + test::base64(bytes);
}

// A null result means refused, while the empty text is valid and gives a non-null, empty result.
// The refused rows are missing padding, data after padding, too much padding, the URL-safe
// underscore and an inner space. "QR==" looks well formed, but R is 17, binary 010001, and its low
// four bits fall outside the single decoded byte. Strict decoding wants them zero, as in "QQ==".
TEST(Base64Image, StrictStandardAlphabet) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"", true},     {"QUJD", true},  {"QUI=", true},  {"QQ==", true},  {"QQ", false},
               {"QQ=A", false}, {"Q===", false}, {"QR==", false}, {"QU_D", false}, {"QU D", false}};
  for (const auto& c : cases) EXPECT_EQ(decodeBase64Image(c.text, 100) != nullptr, c.ok) << c.text;
  EXPECT_EQ(*decodeBase64Image("QUJD", 100), (Bytes{'A', 'B', 'C'}));
  // The size limit is checked from the text's length, before decoding.
  EXPECT_NE(decodeBase64Image("QUJD", 3), nullptr);
  // Four characters without padding stand for three bytes, so a limit of 3 passes and a limit of 2
  // refuses the same text.
  EXPECT_EQ(decodeBase64Image("QUJD", 2), nullptr);
}

// lookup() both decodes and stores, and returns null for what it refuses. One accepted image
// followed by three refused texts must leave a size of 1, or broken links could push good images
// out of the cache.
TEST(DataUrlImageCache, SizeLimitAndFailuresAreNotCached) {
  DataUrlImageCache cache;
  // The limit is inclusive: exactly kMaxImageBytes decoded bytes are accepted and one byte more is
  // refused.
  const std::string exact = dataUrlOfSize(DataUrlImageCache::kMaxImageBytes, 1);
  ASSERT_NE(cache.lookup(exact), nullptr);
  EXPECT_EQ(cache.lookup(dataUrlOfSize(DataUrlImageCache::kMaxImageBytes + 1, 2)), nullptr);
  EXPECT_EQ(cache.lookup("data:image/png;base64"), nullptr);  // no comma
  EXPECT_EQ(cache.lookup("data:image/png;base64,@@@@"), nullptr);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(DataUrlImageCache, EvictsOldestInsertedByCountAndBytes) {
  DataUrlImageCache cache;
  std::vector<std::string> urls;
  // One more URL than the 40 entries the cache holds. At 16 bytes each they stay far below the
  // byte limit, so only the count can evict here.
  for (int i = 0; i < 41; ++i) urls.push_back(dataUrlOfSize(16, i));
  for (int i = 0; i < 40; ++i) ASSERT_NE(cache.lookup(urls[static_cast<size_t>(i)]), nullptr);
  // A hit returns the same bytes and does not protect the entry.
  EXPECT_EQ(cache.lookup(urls[0]), cache.lookup(urls[0]));
  // Eviction goes by insertion and not by last use: urls[0] was hit twice just above and still
  // goes first. contains() is used for the checks because lookup() would put a missing entry back.
  cache.lookup(urls[40]);
  EXPECT_EQ(cache.size(), 40u);
  EXPECT_FALSE(cache.contains(urls[0]));
  EXPECT_TRUE(cache.contains(urls[1]));

  // 20 MiB held in four entries, then 5 MiB more: the oldest go until the total fits 24 MiB.
  DataUrlImageCache bytesCache;
  constexpr size_t MiB = 1024 * 1024;
  std::vector<std::string> big;
  for (int i = 0; i < 4; ++i) big.push_back(dataUrlOfSize(5 * MiB, 100 + i));
  // Four entries are far from the count limit, which leaves the byte total as the only reason to
  // evict.
  for (const auto& url : big) bytesCache.lookup(url);
  ASSERT_EQ(bytesCache.totalBytes(), 20 * MiB);
  // 20 + 5 = 25 MiB is over 24, and dropping big[0] brings the total back to 20. Eviction has to
  // stop there, so big[1] stays.
  bytesCache.lookup(dataUrlOfSize(5 * MiB, 200));
  EXPECT_FALSE(bytesCache.contains(big[0]));
  EXPECT_TRUE(bytesCache.contains(big[1]));
  EXPECT_EQ(bytesCache.totalBytes(), 20 * MiB);
}

// A source is given either as decoded bytes or as a profile path. Refused text must leave both
// empty, which is why the loop checks the two fields for each row.
TEST(AvatarSource, DataUrlProfilePathOrNothing) {
  DataUrlImageCache cache;
  // The letter a is a hexadecimal digit, so 64 of them make a well-formed lower-case file name.
  const std::string hash(64, 'a');
  EXPECT_NE(resolveAvatarSource(dataUrlOfSize(4, 1), cache).bytes, nullptr);
  EXPECT_EQ(resolveAvatarSource("/profile-avatars/" + hash + ".webp", cache).profilePath, "/profile-avatars/" + hash + ".webp");
  // Each row breaks one rule: an extension outside the accepted ones, upper-case digits, 63 digits
  // instead of 64, a foreign web address, and a data URL that is no base64 image. The payload of
  // the last one, "QQ==", is valid base64, so its prefix has to cause the refusal.
  const std::string rejected[] = {"/profile-avatars/" + hash + ".svg", "/profile-avatars/" + std::string(64, 'A') + ".png",
                                  "/profile-avatars/" + hash.substr(1) + ".png", "https://x.io/a.png", "data:text/plain,QQ=="};
  for (const auto& text : rejected) {
    const AvatarSource source = resolveAvatarSource(text, cache);
    EXPECT_EQ(source.bytes, nullptr) << text;
    EXPECT_TRUE(source.profilePath.empty()) << text;
  }
}

std::pair<int, int> sizeOf(const PixbufRef& pixbuf) {
  return {gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get())};
}

TEST(ImageDecoder, ChoosesByMagicBytesAndDecodesAtTheTargetSize) {
  const SizeRule fit64 = [](int w, int h) { return fitWithinBox(w, h, 64); };
  const Bytes png = test::encodedImage(300, 150, "png");
  const Bytes jpeg = test::encodedImage(300, 150, "jpeg");
  EXPECT_EQ(sniffImageFormat(png), ImageFormat::png);
  EXPECT_EQ(sniffImageFormat(jpeg), ImageFormat::jpeg);
  EXPECT_EQ(sniffImageFormat(test::gifImage(1, 0)), ImageFormat::gif);
  // The length field after RIFF is zero here: recognising WebP takes only the two tags at bytes 0
  // and 8.
  EXPECT_EQ(sniffImageFormat(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}), ImageFormat::webp);
  for (const Bytes* image : {&png, &jpeg}) {
    // The longer side, 300, becomes 64 and the shorter follows in proportion: 150 * 64 / 300 = 32.
    const PixbufRef decoded = decodeStill(*image, fit64);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(sizeOf(decoded), std::make_pair(64, 32));
  }
  // Without a size rule the image keeps its encoded size.
  EXPECT_EQ(sizeOf(decodeStill(png)), std::make_pair(300, 150));

  const AnimationRef gif = decodeGif(test::gifImage(3, 2));
  ASSERT_NE(gif, nullptr);
  EXPECT_FALSE(gdk_pixbuf_animation_is_static_image(gif.get()));
}

TEST(ImageDecoder, WebpWhenTheSystemHasItsLoader) {
  bool webpLoader = false;
  // The list belongs to the caller but the formats in it belong to gdk-pixbuf, so g_slist_free
  // releases only the list. Each name is a copy and needs its own g_free.
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* f = formats; f != nullptr; f = f->next) {
    gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
    webpLoader = webpLoader || g_strcmp0(name, "webp") == 0;
    g_free(name);
  }
  g_slist_free(formats);
  // GTEST_SKIP returns from the test, so the format list has to be freed before this line.
  if (!webpLoader) GTEST_SKIP() << "no WebP loader for gdk-pixbuf (package webp-pixbuf-loader)";
  const Bytes webp = test::encodedImage(128, 128, "webp");
  ASSERT_EQ(sniffImageFormat(webp), ImageFormat::webp);
  const PixbufRef decoded = decodeStill(webp, [](int w, int h) { return fitWithinBox(w, h, 64); });
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(sizeOf(decoded), std::make_pair(64, 64));
}

TEST(ImageDecoder, RefusesMalformedAndHostileData) {
  const Bytes png = test::encodedImage(64, 64, "png");
  const Bytes gif = test::gifImage(2, 2);
  Bytes jpegOnGif = gif;
  // FF D8 FF is the JPEG signature. The bytes are now taken for a JPEG while the rest is still GIF
  // data, so the failure has to come out of decoding as null.
  jpegOnGif[0] = 0xFF, jpegOnGif[1] = 0xD8, jpegOnGif[2] = 0xFF;
  Bytes hugeGif = gif;
  // Bytes 6 to 9 of a GIF hold the screen width and height, low byte first: 0x60 0xEA is 0xEA60,
  // or 60000. The frames inside still claim 2 x 2.
  hugeGif[6] = 0x60, hugeGif[7] = 0xEA, hugeGif[8] = 0x60, hugeGif[9] = 0xEA;  // 60000 x 60000 screen
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"truncated PNG", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
      {"JPEG header on GIF data", jpegOnGif},
      {"60000 x 60000 PNG header", test::pngHeaderOnly(60000, 60000)},
      {"60000 x 60000 GIF header", hugeGif},
      {"16385 px wide PNG header", test::pngHeaderOnly(16385, 1)},
      {"SVG text", Bytes{'<', 's', 'v', 'g', '/', '>'}},
      {"BMP", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0}},
      {"empty", Bytes{}},
  };
  for (const auto& c : cases) {
    // Every case goes through both decoders, since each has to refuse on its own and report it as
    // null.
    EXPECT_EQ(decodeStill(c.bytes, [](int w, int h) { return fitWithinBox(w, h, 64); }), nullptr) << c.name;
    EXPECT_EQ(decodeGif(c.bytes), nullptr) << c.name;
  }
  EXPECT_EQ(decodeGif(png), nullptr);  // the GIF path takes GIFs only
}

TEST(ImageDecoder, GifFramesComeOutInTurnAndFitTheDecodeSize) {
  // The delay is given in hundredths of a second, so 2 becomes the 20 ms expected for each frame.
  const std::shared_ptr<FrameSource> frames = animationFrames(decodeGif(test::gifImage(3, 2)));
  ASSERT_TRUE(frames->multiFrame());
  std::vector<guchar> firstPixels;
  for (int i = 0; i < 4; ++i) {
    const Frame frame = frames->nextFrame();
    ASSERT_NE(frame.image, nullptr);
    EXPECT_EQ(frame.duration, std::chrono::milliseconds(20));
    // Each frame fills the canvas with one colour, so the first byte of the first pixel tells
    // white from black.
    const guchar red = gdk_pixbuf_get_pixels(frame.image.get())[0];
    firstPixels.push_back(red);
  }
  // Frames alternate white (colour 0) and black (colour 1) and loop after the third.
  EXPECT_EQ(firstPixels, (std::vector<guchar>{0xFF, 0x00, 0xFF, 0xFF}));

  // gdk_pixbuf_new leaves the pixels unset, which does no harm because only sizes and object
  // identity are compared. The shorter side, 200, becomes 64 and 300 * 64 / 200 = 96.
  const PixbufRef large = adoptPixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 300, 200));
  EXPECT_EQ(sizeOf(copyAtDecodeSize(large.get(), 64)), std::make_pair(96, 64));
  const PixbufRef unscaled = copyAtDecodeSize(large.get(), 512);
  EXPECT_EQ(sizeOf(unscaled), std::make_pair(300, 200));
  EXPECT_NE(unscaled, large);  // a copy: the animation draws its next frame over the original
}

}  // namespace
}  // namespace quatrima::ui
