// Texture manager bookkeeping against a backend that records what it is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "base/alert.h"
#include "base/log.h"
#include "platform/resource.h"
#include "platform/thread.h"
#include "tests/testutil.h"
#include "tests/ui/image_fixtures.h"
#include "ui/tex_png.h"
#include "ui/tman.h"

namespace {

// One call to the backend's upload, captured for later checks; first_row copies the top row
// because pixels may dangle once the call returns.
struct Upload {
  unsigned name;
  int width, height, format, row_length;
  const uint8_t* pixels;  // valid only during the upload
  std::vector<uint8_t> first_row;
};

// Collects every backend call in order; names start at 1 so that 0 stays free to mean no texture,
// as the empty-slot bind shows.
struct Recorder {
  std::vector<Upload> uploads;
  std::vector<unsigned> destroyed;
  std::vector<unsigned> bound;
  unsigned next = 1;
};

// The callbacks are captureless lambdas that reach the Recorder through ctx. Upload hands out next
// and then increments it, so names run 1, 2, 3 in upload order, and max_size reports 4096 as the
// largest side.
TexBackend recording(Recorder* r) {
  TexBackend b;
  b.ctx = r;
  b.upload = [](void* ctx, const TexUpload& up) {
    auto* rec = static_cast<Recorder*>(ctx);
    rec->uploads.push_back({rec->next, up.width, up.height, up.format, up.row_length, up.pixels,
                            std::vector<uint8_t>(up.pixels, up.pixels + up.width * up.format)});
    return rec->next++;
  };
  b.bind = [](void* ctx, int, unsigned name) { static_cast<Recorder*>(ctx)->bound.push_back(name); };
  b.destroy = [](void* ctx, unsigned name) {
    static_cast<Recorder*>(ctx)->destroyed.push_back(name);
  };
  b.max_size = [](void*) { return 4096; };
  return b;
}

struct TmanTest : ::testing::Test {
  std::string dir = testutil::make_temp_dir("tman");
  Recorder rec;
  // A function-local static, so the captureless alert hook set in SetUp can append to it without a
  // pointer to the fixture.
  static std::vector<std::string>& boxes() {
    static std::vector<std::string> b;
    return b;
  }

  void SetUp() override {
    // Each test gets its own log, an empty alert list, alert boxes captured instead of shown, and
    // a manager wired to this test's Recorder.
    log_open(dir + "log.txt");
    boxes().clear();
    g_alert_hooks.box = [](const std::string& text) { boxes().push_back(text); };
    tman_init(recording(&rec));
  }
  void TearDown() override {
    // The manager is shut down first, while the Recorder and the log still exist to take its final
    // destroy calls and lines.
    tman_shutdown();
    g_alert_hooks = AlertHooks();
    log_close();
    testutil::rm_rf(dir);
  }
  std::string log() {
    // Flushed before reading, since buffered lines would otherwise be missing from the file.
    log_flush();
    return testutil::read_file(dir + "log.txt");
  }
  std::string write(const std::string& name, const std::string& bytes) {
    testutil::write_file(dir + name, bytes);
    return dir + name;
  }
};

// Alerts that end the program print their text here, so death tests can match it.
void print_boxes() {
  // EXPECT_EXIT runs its body in a child whose stderr is matched against the message pattern, so
  // the hook must print rather than collect.
  g_alert_hooks.box = [](const std::string& t) { fprintf(stderr, "%s\n", t.c_str()); };
}

TEST_F(TmanTest, TheProgramsImagesLoadRoundedToPowersOfTwoWithoutWarnings) {
  // Each side is rounded up to a power of two on its own: the 504 by 756 map uploads as 512 by
  // 1024, while image_width and image_height keep the picture's own size.
  EXPECT_EQ(tman_load(TEX_FAIL_ESSENTIAL, TEX_NUM_MAP, kTexFlagsElements, 2, "RESOURCE:map.png"),
            TEX_NUM_MAP);
  EXPECT_EQ(tman_load(TEX_FAIL_ESSENTIAL, TEX_NUM_BACKGROUND, kTexFlagsBackground, 2,
                      "RESOURCE:background.png"),
            TEX_NUM_BACKGROUND);
  EXPECT_EQ(tman_load(TEX_FAIL_ESSENTIAL, TEX_NUM_ELEMENTS, kTexFlagsElements, 2,
                      "RESOURCE:ELEMENTS_ENGLISH.PNG"),
            TEX_NUM_ELEMENTS);
  ASSERT_EQ(rec.uploads.size(), 3u);
  EXPECT_EQ(rec.uploads[0].width, 512);
  EXPECT_EQ(rec.uploads[0].height, 1024);
  EXPECT_EQ(rec.uploads[0].format, PIX_RGBA);
  EXPECT_EQ(rec.uploads[1].width, 1024);
  EXPECT_EQ(rec.uploads[1].height, 1024);
  EXPECT_EQ(rec.uploads[1].format, PIX_RGB);
  EXPECT_EQ(rec.uploads[2].width, 1024);
  EXPECT_EQ(rec.uploads[2].height, 128);
  const TexObject* map = tman_get(TEX_NUM_MAP);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->image_width, 504);
  EXPECT_EQ(map->image_height, 756);
  EXPECT_EQ(map->gl_name, rec.uploads[0].name);
  EXPECT_EQ(map->from_file, 1);
  EXPECT_EQ(log().find("power of 2"), std::string::npos);
  EXPECT_TRUE(boxes().empty());

  // The interface texture is made from the image kept in memory.
  const char* data;
  size_t size;
  ASSERT_TRUE(resource_find("RESOURCE:INTERFACE.PNG", &data, &size));
  Pixbuf sheet;
  ASSERT_EQ(tex_png_read("RESOURCE:INTERFACE.PNG", fixtures::bytes(std::string(data, size)), size,
                         &sheet, PIX_RGBA, 0, 1, 0, 1),
            1);
  // A scratch_array path takes its pixels from interface_image; the upload receives the sheet's
  // own buffer pointer, and from_file stays 0.
  g_tman.interface_image = &sheet;
  EXPECT_EQ(tman_load(TEX_FAIL_QUIET, TEX_NUM_INTERFACE, kTexFlagsInterface, 2,
                      "scratch_array-interface"),
            TEX_NUM_INTERFACE);
  ASSERT_EQ(rec.uploads.size(), 4u);
  EXPECT_EQ(rec.uploads[3].pixels, sheet.bytes.data());
  EXPECT_EQ(rec.uploads[3].width, 512);
  EXPECT_EQ(tman_get(TEX_NUM_INTERFACE)->from_file, 0);
}

TEST_F(TmanTest, SizesThatAreNotPowersOfTwoWarnUnlessTheFlagsSayNot) {
  const std::string path = write("odd.png", fixtures::rgb_ramp(3, 5));
  // A 3 by 5 picture is padded to 4 by 8 and warned about once.
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 10, TEX_KIND_RGBA, 2, path), 10);
  EXPECT_NE(log().find("WARNING: texture " + path +
                       " has a size that is not a power of 2; it may not render correctly.\n"),
            std::string::npos);
  ASSERT_EQ(rec.uploads.size(), 1u);
  EXPECT_EQ(rec.uploads[0].width, 4);
  EXPECT_EQ(rec.uploads[0].height, 8);

  for (uint32_t quiet : {TEX_QUIET_SIZE_A, TEX_QUIET_SIZE_B}) {
    // Released first because loading the same image into an occupied slot only adds a reference,
    // which would log nothing whatever the flags.
    tman_release(10);
    const size_t before = log().size();
    EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 10, TEX_KIND_RGBA | quiet, 2, path), 10);
    EXPECT_EQ(log().size(), before);
  }
  // Without padding the texture keeps the picture's size.
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 11, TEX_KIND_RGB | TEX_QUIET_SIZE_B | TEX_PNG_NO_PAD, 2,
                      path),
            11);
  EXPECT_EQ(rec.uploads.back().width, 3);
  EXPECT_EQ(rec.uploads.back().height, 5);
}

TEST_F(TmanTest, FileCandidatesArePngThenDdsThenBmp) {
  const std::vector<uint8_t> magenta = {255, 0, 255, 255, 0, 255};
  write("pic.bmp", fixtures::bmp(2, 1, magenta));
  // Asking for pic.dds finds pic.bmp because neither a png nor a dds exists; the magenta pixels
  // turn into fully transparent black, 2 pixels of 4 zero bytes.
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 20, TEX_KIND_RGBA, 2, dir + "pic.dds"), 20);
  ASSERT_EQ(rec.uploads.size(), 1u);
  EXPECT_EQ(rec.uploads[0].width, 2);
  EXPECT_EQ(rec.uploads[0].first_row, std::vector<uint8_t>(8, 0));  // magenta is transparent

  write("pic.png", fixtures::rgb_ramp(4, 4));
  // Here pic.png exists and wins, even though the request names a tga.
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 21, TEX_KIND_RGB, 2, dir + "pic.tga"), 21);
  EXPECT_EQ(rec.uploads.back().width, 4);
  // A resource path is taken as it stands.
  EXPECT_EQ(tman_load(TEX_FAIL_QUIET, 22, TEX_KIND_RGB, 2, "RESOURCE:MAP.BMP"), 0);
}

// Every failure returns 0 and leaves in the slot a 2 by 2 RGB placeholder that is uploaded and
// marked loaded. Only TEX_FAIL_QUIET logs nothing; each other class logs the missing line and
// raises its own mark, and taking the marks clears them, so a second take is all false.
TEST_F(TmanTest, FailureClassesDecideTheMarksAndTheLogLine) {
  struct Case {
    int cls;
    bool logged, scenery, aircraft, other;
  };
  const Case cases[] = {
      {TEX_FAIL_QUIET, false, false, false, false},
      {TEX_FAIL_SCENERY, true, true, false, false},
      {TEX_FAIL_AIRCRAFT, true, false, true, false},
      {TEX_FAIL_OTHER, true, false, false, true},
  };
  for (const Case& c : cases) {
    // Slot and path both vary with the class, so each case starts from an empty slot and a fresh
    // log line.
    const std::string path = dir + "missing" + std::to_string(c.cls) + ".png";
    const size_t uploads = rec.uploads.size();
    EXPECT_EQ(tman_load(c.cls, 100 + c.cls, TEX_KIND_RGBA, 2, path), 0) << c.cls;
    const TexObject* t = tman_get(100 + c.cls);
    ASSERT_NE(t, nullptr) << c.cls;
    EXPECT_TRUE(t->placeholder);
    EXPECT_EQ(t->loaded.load(), 1);
    ASSERT_EQ(rec.uploads.size(), uploads + 1);
    EXPECT_EQ(rec.uploads.back().width, 2);
    EXPECT_EQ(rec.uploads.back().height, 2);
    EXPECT_EQ(rec.uploads.back().format, PIX_RGB);
    EXPECT_EQ(t->gl_name, rec.uploads.back().name);
    EXPECT_EQ(log().find("WARNING: we are missing the texture: " + path + ".\n") !=
                  std::string::npos,
              c.logged)
        << c.cls;
    const TexFailureMarks m = tman_take_failure_marks();
    EXPECT_EQ(m.scenery, c.scenery) << c.cls;
    EXPECT_EQ(m.aircraft, c.aircraft) << c.cls;
    EXPECT_EQ(m.other, c.other) << c.cls;
    const TexFailureMarks again = tman_take_failure_marks();
    EXPECT_FALSE(again.scenery || again.aircraft || again.other);
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(TmanTest, ATruncatedImageAlertsOnceAndLeavesThePlaceholder) {
  const std::string png = fixtures::rgb_ramp(8, 8);
  // Half of a valid PNG makes the reader run off the end of its buffer.
  const std::string path = write("cut.png", png.substr(0, png.size() / 2));
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 30, TEX_KIND_RGBA, 2, path), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].rfind("PNG Read Error, overran end of buffer!", 0), 0u);
  EXPECT_TRUE(tman_get(30)->placeholder);
  EXPECT_TRUE(tman_take_failure_marks().other);

  // Loading it again once the file is whole replaces the stand-in.
  const unsigned stand_in = tman_get(30)->gl_name;
  write("cut.png", png);
  // The reload destroys exactly the placeholder's name and nothing else.
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 30, TEX_KIND_RGBA, 2, path), 30);
  EXPECT_FALSE(tman_get(30)->placeholder);
  EXPECT_EQ(tman_get(30)->width, 8);
  EXPECT_EQ(rec.destroyed, std::vector<unsigned>{stand_in});
}

TEST_F(TmanTest, AMissingEssentialImageEndsTheProgramWithTheQuittingAlert) {
  // A missing essential texture exits with status 0 after showing the quitting alert, and the
  // missing-texture line still reaches the log file.
  EXPECT_EXIT(
      {
        print_boxes();
        tman_load(TEX_FAIL_ESSENTIAL, TEX_NUM_MAP, kTexFlagsElements, 2, "RESOURCE:NOSUCH.PNG");
      },
      ::testing::ExitedWithCode(0),
      "Trying to load a texture that you do not have!\n\nThis smacks of a mis-installed copy of "
      "Zephrix!\n\n.*NOSUCH.PNG.*\n\nRESOURCE:NOSUCH.PNG");
  EXPECT_NE(log().find("WARNING: we are missing the texture: RESOURCE:NOSUCH.PNG.\n"),
            std::string::npos);
}

TEST_F(TmanTest, SlotsCountReferencesAndDeleteTheirNamesOnce) {
  const std::string a = write("a.png", fixtures::rgb_ramp(2, 2));
  const std::string b = write("b.png", fixtures::rgb_ramp(4, 4));
  // Slot 0 hands out anonymous slots from the top.
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 0, TEX_KIND_RGB, 2, a), kTexSlots - 1);
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 0, TEX_KIND_RGB, 2, a), kTexSlots - 2);
  // An anonymous load that fails gives its slot back.
  EXPECT_EQ(tman_load(TEX_FAIL_QUIET, 0, TEX_KIND_RGB, 2, dir + "none.png"), 0);
  // The failed load would have used kTexSlots - 3; that slot stays empty, and only its placeholder
  // was destroyed.
  EXPECT_EQ(tman_get(kTexSlots - 3), nullptr);
  ASSERT_EQ(rec.destroyed.size(), 1u);  // its placeholder's name

  // The same image in the same slot gains a reference instead of a second upload.
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 50, TEX_KIND_RGB, 2, a), 50);
  const size_t uploads = rec.uploads.size();
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 50, TEX_KIND_RGB, 2, a), 50);
  EXPECT_EQ(rec.uploads.size(), uploads);
  const unsigned name = tman_get(50)->gl_name;
  // Two loads mean two releases: the first only drops the count, and the second destroys the name
  // and empties the slot.
  tman_release(50);
  EXPECT_EQ(rec.destroyed.size(), 1u);
  tman_release(50);
  EXPECT_EQ(rec.destroyed.back(), name);
  EXPECT_EQ(tman_get(50), nullptr);
  tman_release(50);  // an empty slot: nothing happens
  EXPECT_EQ(rec.destroyed.size(), 2u);

  // Another image in an occupied slot replaces it and deletes the old name.
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 51, TEX_KIND_RGB, 2, a), 51);
  const unsigned old_name = tman_get(51)->gl_name;
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 51, TEX_KIND_RGB, 2, b), 51);
  EXPECT_EQ(rec.destroyed.back(), old_name);
  EXPECT_EQ(tman_get(51)->width, 4);
  EXPECT_EQ(g_tman.live.load(), 3);  // two anonymous ones and slot 51

  tman_shutdown();
  EXPECT_EQ(g_tman.live.load(), 0);
  // Six names in all: the failed load's placeholder, slot 50's, and slot 51's first image, then at
  // shutdown the two anonymous textures and slot 51's second image.
  EXPECT_EQ(rec.destroyed.size(), 6u);  // every name exactly once
  std::vector<unsigned> sorted = rec.destroyed;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

// A load_time of 0 records the slot without uploading; the first bind uploads, and later binds
// reuse that name.
TEST_F(TmanTest, DeferredLoadsHappenOnTheFirstBind) {
  const std::string a = write("a.png", fixtures::rgb_ramp(2, 2));
  EXPECT_EQ(tman_load(TEX_FAIL_OTHER, 60, TEX_KIND_RGB, 0, a), 60);
  EXPECT_TRUE(rec.uploads.empty());
  EXPECT_EQ(tman_get(60)->loaded.load(), 0);
  tman_bind(60);
  ASSERT_EQ(rec.uploads.size(), 1u);
  tman_bind(60);
  EXPECT_EQ(rec.uploads.size(), 1u);
  EXPECT_EQ(rec.bound, (std::vector<unsigned>{rec.uploads[0].name, rec.uploads[0].name}));
  tman_bind(61);  // an empty slot binds no texture
  EXPECT_EQ(rec.bound.back(), 0u);
}

TEST_F(TmanTest, NamesReleasedOffTheMainThreadWaitForTheMainLoop) {
  thread_system_start();
  const std::string a = write("a.png", fixtures::rgb_ramp(2, 2));
  ASSERT_EQ(tman_load(TEX_FAIL_OTHER, 70, TEX_KIND_RGB, 2, a), 70);
  const unsigned name = tman_get(70)->gl_name;
  // Released on another thread, the slot empties at once but the name is queued; only
  // tman_flush_deletions destroys it, and a second flush finds the queue empty.
  std::thread([] { tman_release(70); }).join();
  EXPECT_EQ(tman_get(70), nullptr);
  EXPECT_TRUE(rec.destroyed.empty());
  tman_flush_deletions();
  EXPECT_EQ(rec.destroyed, std::vector<unsigned>{name});
  tman_flush_deletions();
  EXPECT_EQ(rec.destroyed.size(), 1u);
  thread_system_stop();
}

// Each bad argument ends a child with status 1 and its message: a slot outside 0 to kTexSlots - 1,
// load_time 3, flags with no colour kind, and a picture 2049 wide, past the 2048 limit.
TEST_F(TmanTest, ProgrammingErrorsEndTheProgram) {
  const std::string big = write("big.png", fixtures::rgb_ramp(2049, 1));
  struct Case {
    int number, load_time;
    uint32_t flags;
    std::string path;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {kTexSlots, 2, TEX_KIND_RGB, "a.png", 1, "Trying to bind too low or high a manual_ref!"},
      {-1, 2, TEX_KIND_RGB, "a.png", 1, "Trying to bind too low or high a manual_ref!"},
      {5, 3, TEX_KIND_RGB, "a.png", 1, "Trying to create an invalid texture load_time!"},
      {5, 2, 0, "a.png", 1, "invalid color kind"},
      {5, 2, TEX_KIND_RGB, big, 1,
       "Trying to create a texture either less than 1 or greater than 2048!"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          print_boxes();
          tman_load(TEX_FAIL_OTHER, c.number, c.flags, c.load_time, c.path);
        },
        ::testing::ExitedWithCode(c.status), c.message)
        << c.message;

  // A buffer texture must have power-of-two sides unless it has flags.
  static Pixbuf odd;
  pixbuf_layout(odd, PIX_RGBA, 3, 3, 0, false);
  g_tman.interface_image = &odd;
  // A 3 by 3 buffer with flags 0 exits with status 0 and the error, while the same buffer with
  // kTexFlagsInterface loads.
  EXPECT_EXIT(
      {
        print_boxes();
        tman_load(TEX_FAIL_QUIET, 80, 0, 2, "scratch_array-odd");
      },
      ::testing::ExitedWithCode(0), "Error: texture buffer has non-power-of-2 dims");
  EXPECT_EQ(tman_load(TEX_FAIL_QUIET, 80, kTexFlagsInterface, 2, "scratch_array-odd"), 80);
}

// The loading line needs an active display, load_time 2, a path outside the scratch_array ones,
// and at least a second since the last line: 5.0 after 4.0 passes, but 5.0 after 4.5 does not.
// With timing out of the way, only 363 and 413 among the sampled slot numbers bring it up.
TEST(TmanStatus, LoadingLineRules) {
  struct Case {
    bool active;
    int load_time;
    const char* path;
    int number;
    double now, last;
    bool want;
  };
  const Case cases[] = {
      {true, 2, "RESOURCE:map.png", 363, 5.0, 3.9, true},
      {false, 2, "RESOURCE:map.png", 363, 5.0, 3.9, false},
      {true, 1, "RESOURCE:map.png", 363, 5.0, 3.9, false},
      {true, 2, "scratch_array-interface", 363, 5.0, 3.9, false},
      {true, 2, "RESOURCE:map.png", 363, 5.0, 4.5, false},
      {true, 2, "RESOURCE:map.png", 363, 5.0, 4.0, true},
      {true, 2, "x.png", 0, 5.0, 0, false},
      {true, 2, "x.png", 277, 5.0, 0, false},
      {true, 2, "x.png", 359, 5.0, 0, false},
      {true, 2, "x.png", 397, 5.0, 0, false},
      {true, 2, "x.png", 412, 5.0, 0, false},
      {true, 2, "x.png", 413, 5.0, 0, true},
      {true, 2, "x.png", 934, 5.0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tman_status_wanted(c.active, c.load_time, c.path, c.number, c.now, c.last), c.want)
        << c.path << " " << c.number << " " << c.last;
}

}  // namespace
