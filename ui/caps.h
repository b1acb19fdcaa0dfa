// OpenGL capabilities (module caps): what the driver offers, read once right
// after the main context exists, switched off where a driver is known to
// misbehave or an option asks, reported to the log, and checked against the
// least the program needs.
//
// The rules are functions over the driver's strings and limits (tested with
// tables); caps_detect adds the log report and the alerts. The strings and
// limits themselves come from ui/gl_draw.cpp, entry points from the window.
// Called by start-up (caps_detect), the texture manager (limits) and the
// worker pool set-up (threaded OpenGL).
// State: g_caps, one process-wide instance written by caps_detect on the main
// thread during start-up and read-only afterwards (any thread).
#pragma once

#include <string>
#include <vector>

// What the driver says about itself.
struct GlStrings {
  std::string vendor, renderer, version, extensions;
  std::string glsl_version;  // empty when the driver has no shading language
};

// Limits the driver reports.
struct GlLimits {
  int max_tex_units = 1;
  int fs_units = 0, vs_units = 0;  // shader texture units (0 without shaders)
  int max_tex_size = 0;
  float max_aniso = 1.0f;  // only read when anisotropic filtering is offered
  float max_point_size = 1.0f;
};

struct GlCaps {
  GlStrings strings;
  int version = 100;  // major * 100 + minor * 10
  // Flags, each 0 or 1.
  int tex_clamp = 0, multitexture = 0, add_env = 0, combine = 0, tex_comp = 0, fsaa = 0;
  int automini = 0, depth_tex = 0, sblend_func = 0, sblend_eq = 0, vbo = 0, pbo = 0;
  int occlude = 0, sprites = 0, shad_objs = 0, vshader = 0, fshader = 0, glsl = 0;
  int drawbuf = 0, drawbuf2 = 0, non_pots = 0, shad_lod = 0, framebuf = 0, frameblit = 0;
  int packed_stencil = 0, tex_float = 0, texture_rg = 0, framebuffer_srgb = 0;
  int aniso = 0, dis_fog = 0, buniform = 0, two_sided_stencil = 0, separate_stencil = 0;
  int vprog = 0, fprog = 0, instancing = 0, gshader = 0, first_gen = 0;
  int threaded = 0;  // a loader thread may have its own context
  int idx_vram = 0;  // index buffers may live in video memory
  int subtex = 1;    // partial texture updates
  // Limits.
  int max_tex_units = 1, fs_units = 0, vs_units = 0, max_tex_size = 0;
  float max_aniso = 1.0f, max_point_size = 1.0f;
  int vsync_a = 0, vsync_b = 0;  // the swap-interval settings (2a + b)
};

extern GlCaps g_caps;  // lives for the whole run

// The version number N from the driver's version string.
int caps_version_number(const std::string& version);
// N and every flag from the strings (the flag table); limits are not touched.
void caps_from_strings(const GlStrings& s, GlCaps* caps);
// Driver workarounds, then the --no_* / --use_* options. Answers the log lines
// it writes (workarounds only; options are silent).
std::vector<std::string> caps_apply_workarounds(GlCaps* caps);
void caps_apply_options(GlCaps* caps);
// Looks up the entry points of each extension in use (lookup answers null for
// a missing one); a missing one clears its flag. Answers the warning lines.
using GlLookup = void* (*)(const char* name);
std::vector<std::string> caps_check_entry_points(GlCaps* caps, GlLookup lookup);
// The log report, label by label.
std::string caps_report(const GlCaps& caps);

// Why the hardware is below the minimum (the last reason that applies wins).
enum CapsRefusal {
  CAPS_OK = 0,
  CAPS_NO_MULTITEXTURE,  // no multitexturing and N below 121
  CAPS_NO_DRIVER,        // the renderer is the system's software fallback
  CAPS_OLD_OPENGL,       // no separate blend function and N below 140
};
int caps_minimum_verdict(const GlCaps& caps);
// A software renderer (the alert that the frame rate will suffer).
bool caps_is_software_renderer(const std::string& renderer);
// An old driver for a card with pixel shaders: 1 ATI, 2 NVIDIA, else 0.
int caps_old_driver(const GlCaps& caps);

// Start-up, main context current: reads, adjusts, reports, checks. threaded:
// whether the window can give a loader thread a context. Ends the program
// through a quitting alert when the hardware is below the minimum (unless
// --force_run).
void caps_detect(const GlStrings& s, const GlLimits& limits, GlLookup lookup, bool threaded);
// A loader thread could not get its context: one information alert per run.
void caps_loader_failed();
