// The real window on an X server (run through xvfb_run.py): its title, size
// and style for the screen it is on, the capability report and the vsync
// line in the log, a texture drawn where it belongs, and a loader context
// whose upload on another thread the main context draws; which frames are
// drawn again and which parts of a texture count as opaque.
#include "ui/window.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "platform/resource.h"
#include "ui/caps.h"
#include "ui/colour.h"
#include "ui/drawlist.h"
#include "ui/gl_draw.h"
#include "ui/gl_textures.h"
#include "ui/screen.h"
#include "ui/tex_png.h"
#include "ui/tman.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct WindowTest : ::testing::Test {
  std::string log_file;
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X server (run through xvfb_run.py)";
    const char* tmp = getenv("TMPDIR");
    log_file = std::string(tmp ? tmp : "/tmp") + "/window_test_log.txt";
    ASSERT_TRUE(log_open(log_file));
    g_window = WindowRecord();
    g_screen = ScreenState();
    std::string why;
    ASSERT_EQ(window_video_start(&why), 0) << why;
    window_check_display();
    ASSERT_EQ(window_create(), 1);
  }
  void TearDown() override {
    tman_shutdown();
    window_shutdown();
    log_close();
  }
  // RGBA of the back buffer at (x, y), y up from the bottom.
  static uint32_t pixel(int x, int y) {
    std::vector<uint8_t> px;
    gl_read_pixels(x, y, 1, 1, &px);
    return px[0] << 16 | px[1] << 8 | px[2];
  }
};

bool near(uint32_t a, uint32_t b, int tol = 3) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
    if (d > tol || d < -tol) return false;
  }
  return true;
}

TEST_F(WindowTest, TitleSizeAndStyleFollowTheScreen) {
  SDL_Window* w = SDL_GL_GetCurrentWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(w), "Zephroot");
  DisplayMode desk;
  ASSERT_TRUE(window_query_display(0, &desk));
  int cw = 0, ch = 0, x = -1, y = -1;
  SDL_GL_GetDrawableSize(w, &cw, &ch);
  SDL_GetWindowPosition(w, &x, &y);
  const bool borderless = (SDL_GetWindowFlags(w) & SDL_WINDOW_BORDERLESS) != 0;
  if (desk.width >= 1024 && desk.height >= 768) {
    EXPECT_EQ(cw, 800);
    EXPECT_EQ(ch, 600);
    EXPECT_FALSE(borderless);
    int minw, minh, maxw, maxh;
    SDL_GetWindowMinimumSize(w, &minw, &minh);
    SDL_GetWindowMaximumSize(w, &maxw, &maxh);
    EXPECT_EQ(minw, 800);
    EXPECT_EQ(maxh, 600);
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_RESIZABLE, 0u);
  } else {
    // Xvfb offers no other mode: the desktop's mode stays, the window covers it.
    EXPECT_EQ(cw, desk.width);
    EXPECT_EQ(ch, desk.height);
    EXPECT_TRUE(borderless);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
  }
  EXPECT_EQ(g_screen.client_width, cw);
  EXPECT_EQ(g_screen.client_height, ch);
}

TEST_F(WindowTest, MultisamplingAskedForFallsBackToAWindowAllTheSame) {
  // Make the window again asking for 16 samples: the first level the driver
  // offers is kept, and without any the window is single-sampled.
  window_shutdown();
  g_window = WindowRecord();
  g_screen = ScreenState();
  g_window.aa_requested = 4;
  std::string why;
  ASSERT_EQ(window_video_start(&why), 0) << why;
  window_check_display();
  ASSERT_EQ(window_create(), 1);
  EXPECT_GE(g_window.aa_obtained, 0);
  EXPECT_LE(g_window.aa_obtained, 4);
  int buffers = -1, samples = -1;
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers);
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples);
  EXPECT_EQ(buffers, g_window.aa_obtained ? 1 : 0);
  if (g_window.aa_obtained) {
    EXPECT_EQ(samples, 1 << g_window.aa_obtained);
  }
  EXPECT_EQ(glIsEnabled(GL_MULTISAMPLE) == GL_TRUE, g_window.aa_obtained > 0);
}

TEST_F(WindowTest, CapabilityReportAndVsyncLineInTheLog) {
  GlStrings s;
  gl_read_strings(&s);
  GlLimits limits;
  gl_read_limits(true, true, &limits);
  caps_detect(s, limits, window_gl_lookup, true);
  log_flush();
  const std::string log = read_file(log_file);
  EXPECT_NE(log.find("OpenGL Render    : " + s.renderer + "\n"), std::string::npos);
  EXPECT_NE(log.find("threaded_avail   : 1\n"), std::string::npos);
  EXPECT_NE(log.find("max texture size : " + std::to_string(limits.max_tex_size)),
            std::string::npos);
  EXPECT_GE(g_caps.version, 140);  // a compatibility context, not OpenGL 1.1
  const bool vsync_line = log.find(
                              "Warning: unable to set vsync - your video card's driver does "
                              "not support setting v-sync from Zephrix.\n") != std::string::npos;
  EXPECT_EQ(vsync_line, !g_window.vsync_set);
  EXPECT_EQ(log.find("WARNING: extension missing proc"), std::string::npos);
}

TEST_F(WindowTest, BackgroundTextureIsDrawnWhereItBelongs) {
  tman_init(gl_textures_backend());
  ASSERT_EQ(tman_load(4, TEX_NUM_BACKGROUND, kTexFlagsBackground, 2, "RESOURCE:background.png"),
            TEX_NUM_BACKGROUND);
  const TexObject* t = tman_get(TEX_NUM_BACKGROUND);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->gl_name, 0u);
  gl_begin_frame(g_screen.client_width, g_screen.client_height, 0, 0, 0);
  gl_draw_quad(t->gl_name, 0, 0, 800, 600, 0, 0, float(t->image_width) / t->width,
               float(t->image_height) / t->height);

  const char* data;
  size_t size;
  ASSERT_TRUE(resource_find("RESOURCE:background.png", &data, &size));
  Pixbuf pic;
  ImageRequest req;
  req.format = PIX_RGB;
  ASSERT_EQ(tex_png_decode(reinterpret_cast<const uint8_t*>(data), size, req, &pic, nullptr),
            IMG_OK);
  // Spots in the mark, the name, the waves and the footer band (y from the top).
  for (auto [x, y] : {std::pair{44, 40}, {90, 45}, {400, 300}, {700, 100}, {10, 590}}) {
    const uint8_t* p = pic.pixel_from_top(x, y);
    const uint32_t want = p[0] << 16 | p[1] << 8 | p[2];
    EXPECT_TRUE(near(pixel(x, 599 - y), want))
        << x << "," << y << " drawn " << std::hex << pixel(x, 599 - y) << " picture " << want;
  }
  window_present();
}

TEST_F(WindowTest, StatusDisplayDrawsItsPanelAndBarFromTheSheet) {
  const char* data;
  size_t size;
  ASSERT_TRUE(resource_find("RESOURCE:interface.png", &data, &size));
  Pixbuf sheet;
  ImageRequest req;
  ASSERT_EQ(tex_png_decode(reinterpret_cast<const uint8_t*>(data), size, req, &sheet, nullptr),
            IMG_OK);
  tman_init(gl_textures_backend());
  g_tman.interface_image = &sheet;
  ASSERT_EQ(tman_load(0, TEX_NUM_INTERFACE, kTexFlagsInterface, 2, "scratch_array-interface"),
            TEX_NUM_INTERFACE);
  colour_default_palette(g_ui_colours);
  gl_begin_frame(g_screen.client_width, g_screen.client_height, 0, 0, 0);
  screen_draw_status(0.25f, "Starting application.");
  EXPECT_NE(pixel(240, 130), 0u);  // inside the panel (x 10..470, y 31..231)
  // The message: light letters on the dark panel from x 22 on, baseline 60.
  std::vector<uint8_t> band;
  gl_read_pixels(22, 58, 120, 12, &band);
  int lit = 0;
  for (size_t i = 0; i < band.size(); i += 4) lit += band[i] > 160 && band[i + 1] > 160;
  EXPECT_GT(lit, 40);
  EXPECT_EQ(pixel(240, 260), 0u);  // above the panel
  // The bar runs from x 8 to 8 pixels short of the right edge, filled to a quarter.
  float x0, x1;
  screen_status_bar_extent(g_screen.client_width, &x0, &x1);
  EXPECT_EQ(x0, 8);
  EXPECT_EQ(x1, std::min(1016, g_screen.client_width - 8));
  const uint32_t filled = pixel(static_cast<int>(x0 + 0.12f * (x1 - x0)), 23);
  const uint32_t empty = pixel(static_cast<int>(x0 + 0.6f * (x1 - x0)), 23);
  EXPECT_NE(filled, empty);
  EXPECT_NE(empty, 0u);
  EXPECT_EQ(pixel(static_cast<int>(x1) + 3, 23), 0u);
  // The frame is left beside the test's files for a look (status_display.ppm).
  std::vector<uint8_t> frame;
  gl_read_pixels(0, 0, 800, 600, &frame);
  const char* tmp = getenv("TMPDIR");
  if (FILE* f = fopen((std::string(tmp ? tmp : "/tmp") + "/status_display.ppm").c_str(), "wb")) {
    fprintf(f, "P6 800 600 255\n");
    for (int y = 599; y >= 0; --y)
      for (int x = 0; x < 800; ++x) fwrite(&frame[(y * 800 + x) * 4], 1, 3, f);
    fclose(f);
  }
  window_present();
}

TEST_F(WindowTest, LoaderContextUploadsOnAWorkerForTheMainContext) {
  void* loader = window_loader_create();
  ASSERT_NE(loader, nullptr);
  unsigned name = 0;
  int current = 0;
  std::thread worker([&] {
    current = window_loader_make_current(loader);
    if (!current) return;
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = 200;
      pixels[i + 1] = 40;
      pixels[i + 2] = 90;
      pixels[i + 3] = 255;
    }
    TexUpload up;
    up.width = up.height = up.row_length = 4;
    up.format = PIX_RGBA;
    up.pixels = pixels.data();
    name = gl_textures_backend().upload(nullptr, up);
    gl_finish();  // done before the main context draws it
    window_loader_release();
  });
  worker.join();
  ASSERT_EQ(current, 1);
  ASSERT_NE(name, 0u);
  gl_begin_frame(g_screen.client_width, g_screen.client_height, 0, 0, 0);
  gl_draw_quad(name, 100, 100, 50, 50, 0, 0, 1, 1);
  EXPECT_TRUE(near(pixel(125, 125), 0xC8285A)) << std::hex << pixel(125, 125);
  EXPECT_TRUE(near(pixel(90, 90), 0x000000));
  window_present();
  window_loader_destroy(loader);
}

TEST_F(WindowTest, AFrameTheWindowShowsIsNotDrawnAgainUntilSomethingChanges) {
  auto list = [](float x) {
    DrawList l;
    DrawCmd q;
    q.x = x, q.y = 100, q.w = 50, q.h = 50;
    q.r = 1, q.g = 0, q.b = 0;
    l.cmds.push_back(q);
    return l;
  };
  unsigned name = 0;
  enum { NOTHING, EXPOSED, UPLOAD };
  struct Step {
    const char* what;
    float x;  // the list's quad; < 0: no list, the backdrop alone
    int before;
    bool drawn;
  } steps[] = {
      {"first", 100, EXPOSED, true},  // whatever an earlier test left
      {"the same again", 100, NOTHING, false},
      {"and again", 100, NOTHING, false},
      {"a quad moved", 101, NOTHING, true},
      {"exposed", 101, EXPOSED, true},
      {"after the redraw", 101, NOTHING, false},
      {"a texture loaded", 101, UPLOAD, true},
      {"the backdrop alone", -1, NOTHING, true},
      {"the backdrop alone again", -1, NOTHING, false},
  };
  for (const Step& st : steps) {
    if (st.before == EXPOSED) screen_redraw();
    if (st.before == UPLOAD) {
      const uint8_t px[4] = {1, 2, 3, 255};
      TexUpload up;
      up.width = up.height = up.row_length = 1;
      up.pixels = px;
      name = gl_textures_backend().upload(nullptr, up);
    }
    screen_draw_backdrop();
    if (st.x >= 0) screen_draw_list(list(st.x));
    EXPECT_EQ(screen_frame_end(), st.drawn) << st.what;
    if (st.drawn) window_present();
  }
  // A drawn frame holds the list's quad.
  screen_redraw();
  screen_draw_backdrop();
  screen_draw_list(list(100));
  EXPECT_TRUE(screen_frame_end());
  EXPECT_TRUE(near(pixel(125, 125), 0xFF0000)) << std::hex << pixel(125, 125);
  // Timing the drawing draws every frame.
  screen_draw_every_frame(true);
  screen_draw_backdrop();
  screen_draw_list(list(100));
  EXPECT_TRUE(screen_frame_end());
  screen_draw_every_frame(false);
  window_present();
  if (name) gl_textures_backend().destroy(nullptr, name);
}

TEST_F(WindowTest, OpaqueTexelsAreToldFromTranslucentOnesByCellsOfEight) {
  // 32 x 16: the left 16 columns opaque, the right ones half transparent,
  // except texel (3, 12), which is clear.
  std::vector<uint8_t> px(32 * 16 * 4, 200);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) px[(y * 32 + x) * 4 + 3] = x < 16 ? 255 : 128;
  px[(12 * 32 + 3) * 4 + 3] = 0;
  TexUpload up;
  up.width = up.row_length = 32;
  up.height = 16;
  up.pixels = px.data();
  const unsigned name = gl_textures_backend().upload(nullptr, up);
  ASSERT_NE(name, 0u);
  struct Case {
    float x0, y0, x1, y1;
    bool exact, opaque;
  } cases[] = {
      {8, 0, 16, 8, true, true},    // texel for texel, up to the translucent half
      {8, 0, 16, 8, false, false},  // scaled: linear sampling reads column 16
      {8, 0, 15, 7, false, true},   // scaled, one texel short of it
      {0, 0, 6, 6, false, true},    // at the texture's edge: sampling clamps
      {0, 8, 8, 16, true, false},   // the clear texel
      {16, 0, 24, 8, true, false},  // translucent
      {8, 0, 17, 8, true, false},   // one column into the translucent half
  };
  for (const Case& c : cases)
    EXPECT_EQ(gl_textures_opaque(name, c.x0, c.y0, c.x1, c.y1, c.exact), c.opaque)
        << c.x0 << "," << c.y0 << " .. " << c.x1 << "," << c.y1 << (c.exact ? " exact" : "");
  EXPECT_FALSE(gl_textures_opaque(name + 1000, 0, 0, 1, 1, true));  // unknown texture
  gl_textures_backend().destroy(nullptr, name);
  EXPECT_FALSE(gl_textures_opaque(name, 0, 0, 8, 8, true));  // gone
}

}  // namespace
