// The video view in a real window: a renderer's pictures drawn at the widget's size, mirrored
// for the own camera, filling the widget (cover) or shown whole with bars (contain).
#include <gtest/gtest.h>

#include <gtkmm.h>

#include "app/components/theme.h"
#include "app/components/video_view.h"
#include "support/loop_pump.h"
#include "tests/support/fake_media_engine.h"
#include "tests/support/themed_display.h"

namespace quatrima::ui {
namespace {

using namespace std::chrono_literals;

// A picture whose left half is red and right half blue.
media::VideoFrame twoColourFrame(int width, int height) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = bytes->data() + (y * width + x) * 4;
      const bool left = x < width / 2;
      pixel[0] = left ? 0 : 255;  // blue
      pixel[1] = 0;
      pixel[2] = left ? 255 : 0;  // red
    }
  }
  return {width, height, width * 4, std::shared_ptr<const std::uint8_t>(bytes, bytes->data())};
}

// The colour at (x, y) of a screenshot, as red, green, blue.
std::array<int, 3> colourAt(const Glib::RefPtr<Gdk::Pixbuf>& shot, int x, int y) {
  const guint8* p = shot->get_pixels() + y * shot->get_rowstride() + x * shot->get_n_channels();
  return {p[0], p[1], p[2]};
}

class VideoViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
  }

  // The view showing `frame` in a window of the given size; the screenshot under `name`.
  Glib::RefPtr<Gdk::Pixbuf> shoot(VideoView& view, int width, int height, const std::string& name) {
    Gtk::Window window;
    window.set_default_size(width, height);
    window.add(view);
    window.show_all();
    test::pumpFor(100ms);
    renderer->show(twoColourFrame(160, 90));
    const auto file = test::saveScreenshot(window, name);
    window.remove();
    return Gdk::Pixbuf::create_from_file(file.string());
  }

  std::vector<test::MediaCall> log;
  std::shared_ptr<test::FakeVideoRenderer> renderer = std::make_shared<test::FakeVideoRenderer>(1, log);
};

TEST_F(VideoViewTest, DrawsThePictureMirroredOrNotAndFillsOrFitsTheBox) {
  struct Case {
    const char* name;
    bool mirrored;
    VideoFit fit;
    int width, height;
    std::array<int, 3> leftColour, rightColour;
    bool barsAboveAndBelow;
  };
  const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255};
  const Case cases[] = {
      {"video_view_plain", false, VideoFit::Cover, 320, 180, red, blue, false},
      {"video_view_mirrored", true, VideoFit::Cover, 320, 180, blue, red, false},
      // A square box: cover cuts the sides and fills it, contain leaves dark bars.
      {"video_view_cover_square", false, VideoFit::Cover, 240, 240, red, blue, false},
      {"video_view_contain_square", false, VideoFit::Contain, 240, 240, red, blue, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoView view(renderer);
    view.setMirrored(c.mirrored);
    view.setFit(c.fit);
    const auto shot = shoot(view, c.width, c.height, c.name);
    ASSERT_TRUE(shot);
    EXPECT_GT(view.framesDrawn(), 0u);
    const int middle = c.height / 2;
    EXPECT_EQ(colourAt(shot, c.width / 8, middle), c.leftColour);
    EXPECT_EQ(colourAt(shot, c.width * 7 / 8, middle), c.rightColour);
    const auto top = colourAt(shot, c.width / 8, 2);
    const bool dark = top[0] < 40 && top[1] < 40 && top[2] < 60;
    EXPECT_EQ(dark, c.barsAboveAndBelow) << "top edge " << top[0] << "," << top[1] << "," << top[2];
  }
  EXPECT_TRUE(renderer->framesRendered() >= 4);
}

TEST_F(VideoViewTest, WithoutAPictureOnlyTheBackgroundShowsAndALeftRendererIsNoLongerHeard) {
  VideoView view(renderer);
  Gtk::Window window;
  window.set_default_size(200, 120);
  window.add(view);
  window.show_all();
  test::pumpFor(100ms);
  EXPECT_EQ(view.framesDrawn(), 0u) << "nothing to draw before the first picture";
  view.setRenderer(nullptr);
  renderer->show(twoColourFrame(16, 9));
  test::pumpFor(100ms);
  EXPECT_EQ(view.framesDrawn(), 0u) << "a renderer the view left still reached it";
  window.remove();
}

}  // namespace
}  // namespace quatrima::ui
