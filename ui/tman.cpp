// Texture manager; see tman.h.
#include "ui/tman.h"

#include <string>

#include "base/alert.h"
#include "base/log.h"
#include "l10n/translate.h"
#include "platform/app_clock.h"
#include "platform/resource.h"
#include "platform/thread.h"
#include "platform/xmap.h"
#include "ui/tex_bmp.h"
#include "ui/tex_png.h"

// The one manager every function below and the header's callers share; its slots, counters and
// deletion queue are reached only through this object.
TexManager g_tman;

namespace {

const char kModule[] = "tman";
const char kObjModule[] = "TEX_obj";
const int kMaxSide = 2048;

// rfind starting at position 0 can match only at the front, so this is a prefix test;
// "scratch_array" paths are recognised this way as buffer textures.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The translation lookup belongs to the main thread; a loader thread keeps English.
std::string tr(const char* text) { return thread_is_main() ? translate(text) : text; }

// The decoder's wanted format and mode for a colour kind; false for kinds no
// decoder here gives (depth, BGRA, two-channel, invalid).
bool kind_format(uint32_t flags, int* format, int* mode) {
  *mode = 0;
  // Only the low four bits choose the kind, so other bits such as TEX_3D are ignored; e.g. flags
  // 18 (TEX_3D plus kind 2) give PIX_RGBA with mode 0.
  switch (flags & TEX_KIND_MASK) {
    case TEX_KIND_RGB: *format = PIX_RGB; return true;
    case TEX_KIND_RGBA: *format = PIX_RGBA; return true;
    case TEX_KIND_ALPHA: *format = PIX_ALPHA; return true;
    case TEX_KIND_RGB_MODE2: *format = PIX_RGB; *mode = 2; return true;
    case TEX_KIND_RGB_MODE1: *format = PIX_RGB; *mode = 1; return true;
    case TEX_KIND_RGBA_MODE1: *format = PIX_RGBA; *mode = 1; return true;
    // Here format keeps whatever the caller set; load_file ignores the false and keeps PIX_RGBA,
    // while tman_load alerts on it.
    default: return false;
  }
}

// Name 0 means nothing was uploaded. Off the main thread the name is queued under queue_mu instead
// of calling the backend, and tman_flush_deletions deletes it later.
void destroy_name(unsigned name) {
  if (!name) return;
  if (thread_is_main()) {
    if (g_tman.backend.destroy) g_tman.backend.destroy(g_tman.backend.ctx, name);
    return;
  }
  std::lock_guard<std::mutex> lock(g_tman.queue_mu);
  g_tman.deletions.push_back(name);
}

// Uploads the pixels; false when the backend refused them.
bool upload(TexObject& t, const Pixbuf& px) {
  // The sizes and format are recorded even without an upload hook, so bookkeeping and tests still
  // see the decoded dimensions.
  t.width = px.width;
  t.height = px.height;
  t.image_width = px.image_width;
  t.image_height = px.image_height;
  t.format = px.format;
  if (!g_tman.backend.upload) return true;  // nothing draws: no name to make
  TexUpload up;
  up.target = t.target;
  up.width = px.width;
  up.height = px.height;
  up.format = px.format;
  // row_padding is in bytes and the format value equals the bytes per pixel, so this gives pixels;
  // e.g. width 100, RGB, 12 bytes of padding gives a row length of 104.
  up.row_length = px.width + px.row_padding / px.format;
  up.pixels = px.bytes.data();
  t.gl_name = g_tman.backend.upload(g_tman.backend.ctx, up);
  return t.gl_name != 0;
}

// A 2 x 2 mid-grey RGB picture stands in for a failed image, so binding the slot still gives a
// texture; any earlier name is dropped first so it is not lost.
void make_placeholder(TexObject& t) {
  Pixbuf px;
  pixbuf_layout(px, PIX_RGB, 2, 2, 0, false);
  for (uint8_t& b : px.bytes) b = 128;
  destroy_name(t.gl_name);
  t.gl_name = 0;
  t.target = TEX_TARGET_2D;
  t.placeholder = true;
  upload(t, px);
}

void load_failure(TexObject& t) {
  make_placeholder(t);
  // loaded is set on failure too, so tman_bind does not try the load again on each draw.
  t.loaded.store(1, std::memory_order_release);
  const int cls = t.failure_class;
  // Class 0 and classes outside 1 to 4 get only the placeholder.
  if (cls < TEX_FAIL_SCENERY || cls > TEX_FAIL_ESSENTIAL) return;
  // Written before the alert of class 4, which ends the program.
  g_log << "WARNING: we are missing the texture: " << t.path << ".\n";
  if (cls == TEX_FAIL_SCENERY) g_tman.failed_scenery = 1;
  if (cls == TEX_FAIL_AIRCRAFT) g_tman.failed_aircraft = 1;
  if (cls == TEX_FAIL_OTHER) g_tman.failed_other = 1;
  if (cls == TEX_FAIL_ESSENTIAL) {
    // The message names only the file: it starts as the path, is_resource_path may replace it, and
    // everything up to the last slash is cut off.
    std::string file = t.path;
    is_resource_path(t.path, &file);
    const size_t slash = file.find_last_of('/');
    if (slash != std::string::npos) file = file.substr(slash + 1);
    alert(0, tr("Trying to load a texture that you do not have!"),
          tr("This smacks of a mis-installed copy of Zephrix!"),
          tr("Please download the updater again from ") + ZX_MAKER_SITE + tr(": it lacks ") +
              file + ".",
          t.path, t_quit, kObjModule, __LINE__);
  }
}

// Side checks of one texture: kind 3 alerts, as these are the program's own images.
void check_side(const TexObject& t, int side) {
  // Sides are those of the stored buffer, after any power-of-two rounding; e.g. a 1500-wide
  // picture padded to 2048 passes, one padded to 4096 alerts.
  if (side < 1 || side > kMaxSide)
    alert(0, "Trying to create a texture either less than 1 or greater than 2048!", t.path,
          "value:", std::to_string(side), t_crash, kObjModule, __LINE__);
  // Without a max_size hook the limit is taken as 2048; an answer of 0 or less skips the second
  // check.
  const int hw = g_tman.backend.max_size ? g_tman.backend.max_size(g_tman.backend.ctx) : kMaxSide;
  if (hw > 0 && side > hw)
    alert(0, "Trying to create a texture either less than 1 or greater than the hw size!", t.path,
          "value:", std::to_string(side), t_crash, kObjModule, __LINE__);
}

// The file names tried for a path, in order.
std::vector<std::string> candidates(const std::string& path, uint32_t flags) {
  const size_t n = path.size();
  // Resource paths and names without a three-letter extension are tried only as given; otherwise
  // "a/b.png" tries "a/b.png", "a/b.dds", "a/b.bmp", with ".dds" first only when compressed
  // textures are on and TEX_NO_DDS_FIRST is clear.
  if (is_resource_path(path) || n < 4 || path[n - 4] != '.') return {path};
  const std::string stem = path.substr(0, n - 4);
  if (g_tman.compressed_textures && !(flags & TEX_NO_DDS_FIRST))
    return {stem + ".dds", stem + ".png", stem + ".bmp"};
  return {stem + ".png", stem + ".dds", stem + ".bmp"};
}

bool load_file(TexObject& t) {
  Xmap file;
  // The loop stops at the first candidate that opens; the next test treats a null begin as no file
  // found.
  for (const std::string& c : candidates(t.path, t.flags))
    if (file.open(c)) break;
  if (!file.begin) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(file.begin);
  const size_t size = file.size();
  int format = PIX_RGBA, mode = 0;
  // The result is ignored: a kind no decoder gives leaves RGBA with mode 0.
  kind_format(t.flags, &format, &mode);
  Pixbuf px;
  int ok = 0;
  // The decoder is chosen by the file's first bytes, not by the extension tried. A DDS image is
  // only logged and so ends as a failed load.
  if (size >= 4 && std::string(file.begin, 4) == "DDS ") {
    g_log << "WARNING: texture " << t.path << " is a compressed (DDS) image, which is not read here.\n";
  } else if (tex_bmp_signature(data, size)) {
    // BMPs are always padded to powers of two; PNGs are padded unless TEX_PNG_NO_PAD is set, and
    // always get the interface gamma.
    ok = tex_bmp_read(t.path, data, size, &px, format, 0, 1, mode);
  } else if (tex_png_signature(data, size)) {
    ok = tex_png_read(t.path, data, size, &px, format, 0, !(t.flags & TEX_PNG_NO_PAD), mode, 1);
  }
  // An unknown signature also reaches here with ok still 0.
  if (!ok) return false;
  // The test uses the picture inside rather than the padded size, so padded images still warn
  // unless either quiet flag is set.
  if ((!pixbuf_is_pow2(px.image_width) || !pixbuf_is_pow2(px.image_height)) &&
      !(t.flags & (TEX_QUIET_SIZE_A | TEX_QUIET_SIZE_B)))
    g_log << "WARNING: texture " << t.path
          << " has a size that is not a power of 2; it may not render correctly.\n";
  check_side(t, px.width);
  check_side(t, px.height);
  return upload(t, px);
}

bool load_buffer(TexObject& t) {
  // Every buffer texture draws from the one interface image that start-up sets; the object keeps
  // only a pointer to it.
  const Pixbuf* px = g_tman.interface_image;
  t.buffer = px;
  if (!px || px->bytes.empty()) return false;
  // The power-of-two demand applies only when no flag bit at all is set.
  if (t.flags == 0 && (!pixbuf_is_pow2(px->width) || !pixbuf_is_pow2(px->height)))
    alert(0, "Error: texture buffer has non-power-of-2 dims", t.path, "", "", t_quit, kObjModule,
          182);
  check_side(t, px->width);
  check_side(t, px->height);
  return upload(t, *px);
}

void load_now(TexObject& t) {
  // Both outcomes set loaded, so a deferred texture is attempted at most once by tman_bind.
  const bool ok = t.from_file ? load_file(t) : load_buffer(t);
  if (!ok) {
    load_failure(t);
    return;
  }
  t.placeholder = false;
  t.loaded.store(1, std::memory_order_release);
}

void bad_number(int number) {
  alert(0, "Trying to bind too low or high a manual_ref!", "value:", std::to_string(number), "",
        t_crash, kModule, __LINE__);
}

}  // namespace

void tman_init(const TexBackend& backend) {
  g_tman.backend = backend;
  // Starting far in the past lets the first eligible load show its status line at once.
  g_tman.last_status_time = -1e9;
}

void tman_shutdown() {
  // Each slot is taken out under mu and its name deleted after the lock is released, so the
  // backend is never called with mu held.
  for (auto& slot : g_tman.slots) {
    std::unique_ptr<TexObject> t;
    {
      std::lock_guard<std::mutex> lock(g_tman.mu);
      t = std::move(slot);
    }
    if (!t) continue;
    if (t->gl_name && g_tman.backend.destroy) g_tman.backend.destroy(g_tman.backend.ctx, t->gl_name);
    --g_tman.live;
  }
  tman_flush_deletions();
  g_tman.backend = TexBackend();
  g_tman.status = TexStatusHooks();
  g_tman.interface_image = nullptr;
}

bool tman_status_wanted(bool display_active, int load_time, const std::string& path, int number,
                        double now, double last_time) {
  // Deferred loads, buffer textures and the listed numbers never show a line; otherwise one per
  // second at most, e.g. last 10.2 with now 11.0 gives false, now 11.2 gives true.
  if (!display_active || load_time != 2 || starts_with(path, "scratch_array")) return false;
  if (number == 0 || number == 277 || number == TEX_NUM_INTERFACE || number == 934 ||
      (number >= 397 && number <= 412))
    return false;
  return now - last_time >= 1.0;
}

int tman_load(int failure_class, int number, uint32_t flags, int load_time,
              const std::string& path) {
  if (number < 0 || number >= kTexSlots) bad_number(number);
  if (load_time < 0 || load_time >= 3)
    alert(0, "Trying to create an invalid texture load_time!", "value:",
          std::to_string(load_time), "", t_crash, kModule, __LINE__);
  int format = 0, mode = 0;
  // A buffer texture takes the buffer's format; a file texture needs a kind to decode to.
  if (!starts_with(path, "scratch_array") && !kind_format(flags, &format, &mode))
    alert(0, "Trying to create a texture with an invalid color kind!", path, "value:",
          std::to_string(flags & TEX_KIND_MASK), t_crash, kModule, __LINE__);

  // The status hooks and last_status_time are used only from the main thread.
  if (thread_is_main() && g_tman.status.message) {
    const bool active = g_tman.status.active && g_tman.status.active();
    const double now = app_clock_now();
    if (tman_status_wanted(active, load_time, path, number, now, g_tman.last_status_time)) {
      g_tman.last_status_time = now;
      g_tman.status.message(tr("Loading bitmap ") + path + ".");
    }
  }

  const bool anonymous = number == 0;
  std::unique_ptr<TexObject> old;
  TexObject* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_tman.mu);
    if (anonymous) {
      // An anonymous load takes the highest free slot, searching down from 1243 and never reaching
      // 0; with every slot full, number stays 0.
      for (int n = kTexSlots - 1; n > 0 && !number; --n)
        if (!g_tman.slots[n]) number = n;
    } else if (TexObject* have = g_tman.slots[number].get()) {
      // Reuse needs equal path, flags and failure class and a real image; the count grows and
      // nothing is loaded.
      if (have->path == path && have->flags == flags && have->failure_class == failure_class &&
          !have->placeholder) {
        ++have->refs;
        return number;
      }
      // Any other occupant is moved out here and its name freed after mu is released.
      old = std::move(g_tman.slots[number]);
    }
    if (number) {
      auto made = std::make_unique<TexObject>();
      made->path = path;
      // The path prefix decides whether load_now later runs load_file or load_buffer.
      made->from_file = starts_with(path, "scratch_array") ? 0 : 1;
      made->number = number;
      made->flags = flags;
      made->failure_class = failure_class;
      made->target = (flags & TEX_3D) ? TEX_TARGET_3D : TEX_TARGET_2D;
      made->load_time = load_time;
      t = made.get();
      g_tman.slots[number] = std::move(made);
    }
  }
  if (old) {
    destroy_name(old->gl_name);
    --g_tman.live;
  }
  if (!t) {
    g_log << "WARNING: no free texture slot for " << path << ".\n";
    return 0;
  }
  ++g_tman.live;
  // Deferred textures (load_time 0 or 1) already count as live and are loaded by their first
  // tman_bind.
  if (load_time != 2) return number;  // loaded on its first bind
  load_now(*t);
  if (!t->placeholder) return number;
  // The caller gets 0 for a failed anonymous load and could not release it, so its one reference
  // is dropped here; a numbered slot keeps its placeholder.
  if (anonymous) tman_release(number);  // nobody could ever release it
  return 0;
}

int tman_load_pixbuf(int number, const Pixbuf& px, const std::string& name) {
  if (number <= 0 || number >= kTexSlots) bad_number(number);
  TexObject* t = nullptr;
  unsigned old_name = 0;
  {
    std::lock_guard<std::mutex> lock(g_tman.mu);
    // Only a new object adds to live; an existing one is reused, so its refs survive the
    // replacement.
    if (!g_tman.slots[number]) {
      g_tman.slots[number] = std::make_unique<TexObject>();
      ++g_tman.live;
    }
    t = g_tman.slots[number].get();
    old_name = t->gl_name;
    t->gl_name = 0;
    t->path = name;
    t->from_file = 0;
    t->buffer = nullptr;  // the pixels are the caller's and may go after the upload
    t->number = number;
    t->flags = TEX_QUIET_SIZE_B;
    t->target = TEX_TARGET_2D;
    t->load_time = 2;
  }
  destroy_name(old_name);
  const bool ok = upload(*t, px);
  // Set even when the upload fails, so a later bind never runs load_buffer for this slot.
  t->placeholder = false;
  t->loaded.store(1, std::memory_order_release);
  return ok ? number : 0;
}

TexObject* tman_get(int number) {
  // Out-of-range numbers give null here, without the alert tman_bind raises.
  if (number < 0 || number >= kTexSlots) return nullptr;
  std::lock_guard<std::mutex> lock(g_tman.mu);
  return g_tman.slots[number].get();
}

void tman_bind(int number) {
  if (number < 0 || number >= kTexSlots) bad_number(number);
  TexObject* t = tman_get(number);
  // A deferred slot is loaded on its first bind, on the thread that binds.
  if (t && !t->loaded.load(std::memory_order_acquire)) load_now(*t);
  if (g_tman.backend.bind)
    g_tman.backend.bind(g_tman.backend.ctx, t ? t->target : TEX_TARGET_2D, t ? t->gl_name : 0);
}

void tman_retain(int number) {
  TexObject* t = tman_get(number);
  // Each object starts with one reference, so a count of zero or less after adding one shows it
  // had already gone below zero.
  if (t && t->refs.fetch_add(1) + 1 <= 0)
    alert(0, "Ref count never went positive", t->path, "", "", t_crash, kModule, __LINE__);
}

void tman_release(int number) {
  std::unique_ptr<TexObject> gone;
  std::string path;
  bool negative = false;
  {
    std::lock_guard<std::mutex> lock(g_tman.mu);
    if (number <= 0 || number >= kTexSlots || !g_tman.slots[number]) return;
    TexObject& t = *g_tman.slots[number];
    // fetch_sub answers the old value, so left is the count after this release; e.g. 1 becomes 0
    // and the slot is emptied.
    const int left = t.refs.fetch_sub(1) - 1;
    if (left == 0) gone = std::move(g_tman.slots[number]);
    negative = left < 0;
    path = t.path;
  }
  if (negative)
    alert(0, "Ref count never went positive", path, "", "", t_crash, kModule, __LINE__);
  if (!gone) return;
  destroy_name(gone->gl_name);
  --g_tman.live;
}

void tman_flush_deletions() {
  std::vector<unsigned> names;
  {
    std::lock_guard<std::mutex> lock(g_tman.queue_mu);
    // Swapping takes the whole queue at once, so other threads can keep queuing while these names
    // are deleted without the lock.
    names.swap(g_tman.deletions);
  }
  if (!g_tman.backend.destroy) return;
  for (unsigned n : names) g_tman.backend.destroy(g_tman.backend.ctx, n);
}

TexFailureMarks tman_take_failure_marks() {
  TexFailureMarks m;
  // exchange reads and clears each mark in one step, so a mark set between two calls is reported
  // exactly once.
  m.scenery = g_tman.failed_scenery.exchange(0) != 0;
  m.aircraft = g_tman.failed_aircraft.exchange(0) != 0;
  m.other = g_tman.failed_other.exchange(0) != 0;
  return m;
}
