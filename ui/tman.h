// Texture manager (module tman): numbered texture slots, loading images from
// files and "RESOURCE:" paths into them, buffer textures made from an image
// kept in memory, reference counts, and the deletion of texture names.
//
// Every call into OpenGL goes through the backend in g_tman.backend: the real
// one is in gl_textures.cpp; tests put in one that records uploads and
// deletions, so the bookkeeping is tested without a window.
// Called by start-up (the program's own images), widgets and fonts (bind),
// and the main loop (deletion queue, failure marks).
// State: g_tman, one process-wide instance set up by tman_init after the
// OpenGL context exists and torn down by tman_shutdown before it goes.
// Threads: loads may run on a loader thread that has a loader context; slot
// changes hold g_tman.mu, reference counts and marks are atomic, and names
// released off the main thread wait in the deletion queue for the main loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/pixbuf.h"

constexpr int kTexSlots = 1244;  // numbers 0 .. 1243; 0 asks for a new anonymous slot

// Flags (bits of one word). The low 4 bits are the colour kind.
constexpr uint32_t TEX_KIND_MASK = 0xF;
constexpr uint32_t TEX_3D = 16;               // three-dimensional target
constexpr uint32_t TEX_NO_DDS_FIRST = 512;    // do not try ".dds" before ".png"
constexpr uint32_t TEX_QUIET_SIZE_A = 16384;  // either: no warning for sizes that are
constexpr uint32_t TEX_QUIET_SIZE_B = 32768;  //   not powers of two
constexpr uint32_t TEX_PNG_NO_PAD = 524288;   // decode PNG without power-of-two padding
// Colour kinds.
constexpr uint32_t TEX_KIND_RGB = 1;
constexpr uint32_t TEX_KIND_RGBA = 2;
constexpr uint32_t TEX_KIND_ALPHA = 3;
constexpr uint32_t TEX_KIND_RGB_MODE2 = 4;
constexpr uint32_t TEX_KIND_RGB_MODE1 = 5;
constexpr uint32_t TEX_KIND_RGBA_MODE1 = 6;
constexpr uint32_t TEX_KIND_DEPTH = 7;
constexpr uint32_t TEX_KIND_BGRA = 8;
constexpr uint32_t TEX_KIND_TWO_CHANNEL = 10;
// What a missing or unreadable image leads to.
enum {
  TEX_FAIL_QUIET = 0,     // the load just answers 0
  TEX_FAIL_SCENERY = 1,   // classes 1 to 3 set a texture-failure mark that the
  TEX_FAIL_AIRCRAFT = 2,  //   main loop turns into one information alert
  TEX_FAIL_OTHER = 3,
  TEX_FAIL_ESSENTIAL = 4,  // the program cannot run without it: quitting alert
};
enum { TEX_TARGET_2D = 2, TEX_TARGET_3D = 3 };

// The program's own texture numbers and their load arguments.
enum {
  TEX_NUM_INTERFACE = 359,   // "scratch_array-interface", from the kept interface image
  TEX_NUM_ELEMENTS = 362,
  TEX_NUM_MAP = 363,
  TEX_NUM_BACKGROUND = 364,
};
constexpr uint32_t kTexFlagsElements = 295490;   // RGBA, 64, 512, 32768, 262144 (also the map)
constexpr uint32_t kTexFlagsBackground = 295489; // RGB with the same other bits
constexpr uint32_t kTexFlagsInterface = 262722;  // RGBA, 64, 512, 262144

// One upload handed to the backend.
struct TexUpload {
  int target = TEX_TARGET_2D;
  int width = 0, height = 0;  // pixels
  int format = PIX_RGBA;      // PixFormat of the pixels
  int row_length = 0;         // pixels from one stored row to the next (>= width)
  const uint8_t* pixels = nullptr;
};

// The OpenGL side. Any member may be null (then nothing is drawn).
struct TexBackend {
  void* ctx = nullptr;
  unsigned (*upload)(void* ctx, const TexUpload& up) = nullptr;  // a new name, 0 on failure
  void (*bind)(void* ctx, int target, unsigned name) = nullptr;
  void (*destroy)(void* ctx, unsigned name) = nullptr;
  int (*max_size)(void* ctx) = nullptr;  // the card's largest texture side
};

struct TexObject {
  std::string path;        // file or "RESOURCE:" path, or "scratch_array..." for a buffer texture
  int from_file = 0;       // 1 loaded from a path, 0 made from a buffer
  const Pixbuf* buffer = nullptr;  // buffer textures: the image (owned by whoever made it)
  int number = 0;          // slot number
  unsigned gl_name = 0;    // 0 until uploaded; written by the loading thread before `loaded`
  int width = 0, height = 0;              // after any rounding to powers of two
  int image_width = 0, image_height = 0;  // the picture inside (texture coordinates)
  int format = PIX_RGBA;   // pixel format uploaded
  uint32_t flags = 0;
  int failure_class = 0;
  int target = TEX_TARGET_2D;
  int load_time = 2;       // 2 at once; 0 and 1 on the first bind
  bool placeholder = false;    // the 2 x 2 stand-in for an image that failed
  std::atomic<int> loaded{0};  // 1 once an attempt has completed (release/acquire)
  std::atomic<int> refs{1};
};

// Hooks of the start-up status display (null when absent).
struct TexStatusHooks {
  bool (*active)() = nullptr;                         // the status display is showing
  void (*message)(const std::string& text) = nullptr; // show one status line
};

struct TexManager {
  std::mutex mu;  // guards slots (the pointers; objects are filled by their loader)
  std::unique_ptr<TexObject> slots[kTexSlots];
  TexBackend backend;               // set by tman_init (main thread)
  TexStatusHooks status;            // set by start-up
  const Pixbuf* interface_image = nullptr;  // set by start-up: source of "scratch_array" textures
  bool compressed_textures = false; // ".dds" first when set (this program never sets it)
  double last_status_time = -1e9;   // main thread: time of the last "Loading bitmap" line
  std::atomic<int> live{0};         // texture objects alive
  std::atomic<int> failed_scenery{0}, failed_aircraft{0}, failed_other{0};  // failure marks
  std::mutex queue_mu;              // guards deletions
  std::vector<unsigned> deletions;  // names released off the main thread
};

extern TexManager g_tman;

void tman_init(const TexBackend& backend);
// Deletes every name still held (and the queue) and empties the slots.
void tman_shutdown();

// Loads an image into slot number (0: a new anonymous slot) and answers its
// number, or 0 on failure (the slot then holds a 2 x 2 placeholder and the
// failure class decides what else happens). A slot that already holds the same
// image gains a reference instead of loading again; one holding the placeholder
// of a failed load, or another image, is replaced.
int tman_load(int failure_class, int number, uint32_t flags, int load_time,
              const std::string& path);
// Main thread: puts pixels made in memory (a glyph atlas) into slot number
// as a buffer texture named name, replacing what the slot held (its
// references stay). Answers number, or 0 when the upload failed.
int tman_load_pixbuf(int number, const Pixbuf& px, const std::string& name);
// Binds the slot's texture for drawing (loading a deferred one first); an
// empty slot binds no texture.
void tman_bind(int number);
// The slot's object, or null (main thread; valid until the slot is released).
TexObject* tman_get(int number);
void tman_retain(int number);
// Drops one reference; at zero the slot empties and the OpenGL name is
// deleted, at once on the main thread, else by the next tman_flush_deletions.
void tman_release(int number);
// Main loop: deletes the names queued by other threads.
void tman_flush_deletions();

// Main loop: answers the failure marks and clears them.
struct TexFailureMarks {
  bool scenery = false, aircraft = false, other = false;
};
TexFailureMarks tman_take_failure_marks();

// Whether a load shows the start-up status line "Loading bitmap ...": the
// display is active, the load is immediate, the path is a file, the number is
// none of the program's silent ones and a second has passed since the last line.
bool tman_status_wanted(bool display_active, int load_time, const std::string& path, int number,
                        double now, double last_time);
