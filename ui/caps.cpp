// OpenGL capabilities; see caps.h.
#include "ui/caps.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/alert.h"
#include "base/log.h"
#include "base/options.h"
#include "l10n/translate.h"

#ifndef ZX_MAKER_SITE
// Overridable at build time; the string is appended to the support and requirement lines of the
// alerts below.
#define ZX_MAKER_SITE "www.zephrix.example"
#endif

// The one process-wide capability record; caps_detect resets and refills it, so readers should
// look at it only after detection has run.
GlCaps g_caps;

namespace {

// Plain substring search, so a name that is a prefix of a longer extension name in the string also
// matches; a null name never matches, which is how unused second names in the tables drop out.
bool has(const std::string& exts, const char* name) {
  return name && exts.find(name) != std::string::npos;
}

// A flag is on when N reaches its core version or the extensions string
// names one of its extensions (both, for depth textures).
struct FlagRule {
  // Member pointer into GlCaps, so one loop can set any of the int flags from the table.
  int GlCaps::*flag;
  int core;  // 0: no core version gives it
  const char* ext1;
  const char* ext2;
  // When set, the extension path needs both names present; otherwise either one is enough.
  bool need_both;
};

// Each flag appears once here, so the order of rules does not matter; flags not listed (threaded,
// idx_vram, subtex, first_gen) keep the values caps_detect or the options give them.
const FlagRule kFlagRules[] = {
    {&GlCaps::tex_clamp, 120, "GL_EXT_texture_edge_clamp", "GL_SGIS_texture_edge_clamp", false},
    {&GlCaps::multitexture, 130, "GL_ARB_multitexture", nullptr, false},
    {&GlCaps::add_env, 130, "GL_ARB_texture_env_add", "GL_EXT_texture_env_add", false},
    {&GlCaps::combine, 130, "GL_ARB_texture_env_combine", "GL_EXT_texture_env_combine", false},
    {&GlCaps::tex_comp, 130, "GL_ARB_texture_compression", nullptr, false},
    {&GlCaps::fsaa, 130, "GL_ARB_multisample", nullptr, false},
    {&GlCaps::automini, 140, "GL_SGIS_generate_mipmap", nullptr, false},
    {&GlCaps::depth_tex, 140, "GL_ARB_depth_texture", "GL_ARB_shadow", true},
    {&GlCaps::sblend_func, 140, "GL_EXT_blend_func_separate", nullptr, false},
    {&GlCaps::vbo, 150, "GL_ARB_vertex_buffer_object", nullptr, false},
    {&GlCaps::occlude, 150, "GL_ARB_occlusion_query", nullptr, false},
    {&GlCaps::sprites, 200, "GL_ARB_point_sprite", nullptr, false},
    {&GlCaps::shad_objs, 200, "GL_ARB_shader_objects", nullptr, false},
    {&GlCaps::vshader, 200, "GL_ARB_vertex_shader", nullptr, false},
    {&GlCaps::fshader, 200, "GL_ARB_fragment_shader", nullptr, false},
    {&GlCaps::glsl, 200, "GL_ARB_shading_language_100", nullptr, false},
    {&GlCaps::sblend_eq, 200, "GL_EXT_blend_equation_separate", nullptr, false},
    {&GlCaps::drawbuf, 200, "GL_ARB_draw_buffers", nullptr, false},
    {&GlCaps::non_pots, 200, "GL_ARB_texture_non_power_of_two", nullptr, false},
    {&GlCaps::pbo, 210, "GL_ARB_pixel_buffer_object", nullptr, false},
    {&GlCaps::shad_lod, 300, "GL_ARB_shader_texture_lod", "GL_EXT_gpu_shader4", false},
    {&GlCaps::framebuf, 300, "GL_EXT_framebuffer_object", "GL_ARB_framebuffer_object", false},
    {&GlCaps::frameblit, 300, "GL_EXT_framebuffer_blit", "GL_ARB_framebuffer_object", false},
    {&GlCaps::drawbuf2, 300, "GL_EXT_draw_buffers2", nullptr, false},
    {&GlCaps::packed_stencil, 300, "GL_EXT_packed_depth_stencil", nullptr, false},
    {&GlCaps::tex_float, 300, "GL_ARB_texture_float", nullptr, false},
    {&GlCaps::texture_rg, 300, "GL_ARB_texture_rg", nullptr, false},
    {&GlCaps::framebuffer_srgb, 300, "GL_ARB_framebuffer_sRGB", "GL_EXT_framebuffer_sRGB", false},
    {&GlCaps::aniso, 0, "GL_EXT_texture_filter_anisotropic", nullptr, false},
    {&GlCaps::dis_fog, 0, "GL_NV_fog_distance", nullptr, false},
    {&GlCaps::buniform, 0, "GL_EXT_bindable_uniform", nullptr, false},
    {&GlCaps::two_sided_stencil, 0, "GL_EXT_stencil_two_side", nullptr, false},
    {&GlCaps::separate_stencil, 200, nullptr, nullptr, false},
    {&GlCaps::vprog, 0, "GL_ARB_vertex_program", nullptr, false},
    {&GlCaps::fprog, 0, "GL_ARB_fragment_program", nullptr, false},
    // Not in the driver's classic list but read the same way.
    {&GlCaps::instancing, 310, "GL_ARB_draw_instanced", "GL_EXT_draw_instanced", false},
    {&GlCaps::gshader, 320, "GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4", false},
};

// The entry points each extension needs; a driver that lacks one gets the flag cleared.
struct EntryRule {
  // Only checked when this flag is already on after caps_from_strings.
  int GlCaps::*flag;
  // Unused slots are value-initialised to null and end the list; the buffer rule fills all six.
  const char* names[6];
};

// vprog and fprog share the same entry points, so a driver lacking them loses both flags and logs
// each missing name twice.
const EntryRule kEntryRules[] = {
    {&GlCaps::multitexture,
     {"glActiveTextureARB", "glClientActiveTextureARB", "glMultiTexCoord2fARB"}},
    {&GlCaps::tex_comp, {"glCompressedTexImage2DARB"}},
    {&GlCaps::vbo,
     {"glBindBufferARB", "glBufferDataARB", "glGenBuffersARB", "glDeleteBuffersARB",
      "glMapBufferARB", "glUnmapBufferARB"}},
    {&GlCaps::occlude,
     {"glGenQueriesARB", "glBeginQueryARB", "glEndQueryARB", "glGetQueryObjectuivARB"}},
    {&GlCaps::sblend_func, {"glBlendFuncSeparateEXT"}},
    {&GlCaps::sblend_eq, {"glBlendEquationSeparateEXT"}},
    {&GlCaps::shad_objs,
     {"glCreateShaderObjectARB", "glShaderSourceARB", "glCompileShaderARB", "glLinkProgramARB",
      "glUseProgramObjectARB"}},
    {&GlCaps::framebuf,
     {"glGenFramebuffersEXT", "glBindFramebufferEXT", "glFramebufferTexture2DEXT",
      "glCheckFramebufferStatusEXT"}},
    {&GlCaps::frameblit, {"glBlitFramebufferEXT"}},
    {&GlCaps::drawbuf, {"glDrawBuffersARB"}},
    {&GlCaps::two_sided_stencil, {"glActiveStencilFaceEXT"}},
    {&GlCaps::separate_stencil, {"glStencilOpSeparate"}},
    {&GlCaps::vprog, {"glProgramStringARB", "glBindProgramARB"}},
    {&GlCaps::fprog, {"glProgramStringARB", "glBindProgramARB"}},
};

std::atomic<bool> s_loader_alert_shown{false};  // any thread: one alert per run

}  // namespace

// Turns a version string into major * 100 + minor * 10; for example "2.1.8 build" gives 210 and
// "1.4" gives 140.
int caps_version_number(const std::string& version) {
  int major = 0, minor = 0;
  // sscanf stops after the minor number, so any release or vendor text after it is ignored.
  if (sscanf(version.c_str(), "%d.%d", &major, &minor) == 2) return major * 100 + minor * 10;
  static const struct {
    const char* prefix;
    int n;
  } kPrefixes[] = {{"1.1", 110}, {"1.2", 120}, {"1.3", 130}, {"1.4", 140},
                   {"1.5", 150}, {"2.0", 200}, {"2.1", 210}};
  // Reached only when two numbers could not be read; 100 is the answer when no prefix matches
  // either.
  int n = 100;
  // No break: the last matching prefix in the list wins.
  for (const auto& p : kPrefixes)
    if (version.compare(0, strlen(p.prefix), p.prefix) == 0) n = p.n;
  return n;
}

// Turns the driver strings into the version number and every table flag; it does not touch limits,
// entry points or options, which caps_detect applies afterwards.
void caps_from_strings(const GlStrings& s, GlCaps* caps) {
  // The strings are kept so the workarounds and the report can read vendor and renderer later.
  caps->strings = s;
  caps->version = caps_version_number(s.version);
  const int n = caps->version;
  for (const FlagRule& r : kFlagRules) {
    // Core rule: for example version 140 turns automini on with no extension, while 130 needs
    // GL_SGIS_generate_mipmap in the string.
    bool on = r.core && n >= r.core;
    // depth_tex below 140 needs both the depth texture and shadow extensions named.
    if (r.need_both)
      on = on || (has(s.extensions, r.ext1) && has(s.extensions, r.ext2));
    else
      on = on || has(s.extensions, r.ext1) || has(s.extensions, r.ext2);
    // Every table flag is written, 1 or 0, so earlier values never leak through.
    caps->*r.flag = on ? 1 : 0;
  }
}

// Returns the log lines instead of writing them, so the caller decides where they go.
std::vector<std::string> caps_apply_workarounds(GlCaps* caps) {
  std::vector<std::string> lines;
  const GlStrings& s = caps->strings;
  // Either command line option keeps the buffer objects on this renderer.
  if (s.renderer.find("Intel") != std::string::npos && caps->vbo && !opt_has("--use_vbos") &&
      !opt_has("--no_workaround")) {
    caps->vbo = 0;
    lines.push_back("Disabling VBOs for Intel hardware.\n");
  }
  // Needs an exact vendor match and the renderer substring; the option keeps GLSL on.
  if (s.vendor == "3Dlabs" && s.renderer.find("Wildcat Realizm") != std::string::npos &&
      caps->glsl && !opt_has("--use_glsl")) {
    caps->glsl = 0;
    lines.push_back("Disabling GLSL for Wildcat Realizm drivers.\n");
  }
  // Runs after the two renderer checks, so a buffer flag cleared above takes pixel buffers with
  // it.
  if (!caps->vbo && caps->pbo) {
    caps->pbo = 0;
    lines.push_back(
        "Disabling PBOs because VBOs are not available.  This probably means that VBOs are "
        "disabled for compatibility reasons.\n");
  }
  return lines;
}

// Runs last in caps_detect, so the command line overrides the driver, the entry point check and
// the workarounds.
void caps_apply_options(GlCaps* caps) {
  static const struct {
    const char* option;
    int GlCaps::*flag;
  } kOff[] = {
      {"--no_vbos", &GlCaps::vbo},
      {"--no_vbos", &GlCaps::pbo},
      {"--no_pbos", &GlCaps::pbo},
      {"--no_sprites", &GlCaps::sprites},
      {"--no_pixel_counters", &GlCaps::occlude},
      {"--no_idx_vram", &GlCaps::idx_vram},
      {"--no_subtex", &GlCaps::subtex},
      {"--no_aniso_filtering", &GlCaps::aniso},
      {"--no_hw_mipmap", &GlCaps::automini},
      {"--no_vshaders", &GlCaps::vprog},
      {"--no_fshaders", &GlCaps::fprog},
      {"--no_glsl", &GlCaps::glsl},
      {"--no_shader_lod", &GlCaps::shad_lod},
      {"--no_fbos", &GlCaps::framebuf},
      {"--no_fbo_blit", &GlCaps::frameblit},
      {"--no_threaded_ogl", &GlCaps::threaded},
      {"--no_sblendf", &GlCaps::sblend_func},
      {"--no_sblende", &GlCaps::sblend_eq},
      {"--no_instancing", &GlCaps::instancing},
      {"--no_tex_rg", &GlCaps::texture_rg},
      {"--no_srgb", &GlCaps::framebuffer_srgb},
  };
  // One option can clear several flags, as --no_vbos clears both vbo and pbo.
  for (const auto& o : kOff)
    if (opt_has(o.option)) caps->*o.flag = 0;
  // Drops the filtering limit to 1 as well as the flag, so nothing still asks for a higher level.
  if (opt_has("--no_aniso_filtering")) caps->max_aniso = 1.0f;
  // Applied after the off list, so this turns shader LOD on even when --no_shader_lod is also
  // given.
  if (opt_has("--use_shader_lod")) caps->shad_lod = 1;
  if (opt_has("--limited_glsl")) caps->first_gen = 1;
  // Checked after --limited_glsl, so with both options first_gen ends up 0.
  if (opt_has("--unlimited_glsl")) caps->first_gen = 0;
  // Replaces the driver's unit count with the option's value.
  if (opt_has("--num_units")) caps->max_tex_units = opt_int("--num_units");
}

// With a null lookup every listed name counts as missing, so every flag that has entry points
// listed is cleared.
std::vector<std::string> caps_check_entry_points(GlCaps* caps, GlLookup lookup) {
  std::vector<std::string> lines;
  for (const EntryRule& r : kEntryRules) {
    // Flags already off are skipped, so missing names are reported only for features that would be
    // used.
    if (!(caps->*r.flag)) continue;
    // The loop keeps going after a clear, so one line is logged for every missing name, not just
    // the first.
    for (const char* name : r.names) {
      if (!name) break;
      if (lookup && lookup(name)) continue;
      lines.push_back(std::string("WARNING: extension missing proc ") + name +
                      ".  This is a problem with your video driver.\n");
      caps->*r.flag = 0;
    }
  }
  if (!caps->vbo) caps->pbo = 0;  // pixel buffers use the buffer entry points
  return lines;
}

std::string caps_report(const GlCaps& c) {
  std::ostringstream o;
  auto num = [](double v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  o << "OpenGL Vendor    : " << c.strings.vendor << "\n";
  o << "OpenGL Render    : " << c.strings.renderer << "\n";
  o << "OpenGL Version   : " << c.strings.version << " (" << c.version << ")\n";
  o << "OpenGL Extensions: " << c.strings.extensions << "\n";
  const struct {
    const char* label;
    int value;
  } kFlags1[] = {
      {"threaded_avail   : ", c.threaded},
      {"tex_clamp_avail  : ", c.tex_clamp},
      {"add_env_avail    : ", c.add_env},
      {"combine_avail    : ", c.combine},
      {"dis_fog_avail    : ", c.dis_fog},
      {"instance_avail   : ", c.instancing},
      {"two-sided stencil: ", c.two_sided_stencil},
      {"separate stencil : ", c.separate_stencil},
      {"tex_comp_avail   : ", c.tex_comp},
      {"vbo_avail        : ", c.vbo},
      {"pbo_avail        : ", c.pbo},
      {"automini_avail   : ", c.automini},
      {"aniso_avail      : ", c.aniso},
      {"fsaa_avail       : ", c.fsaa},
      {"occlude_avail    : ", c.occlude},
      {"sprites_avail    : ", c.sprites},
  };
  for (const auto& f : kFlags1) o << f.label << f.value << "\n";
  o << "sblend_avail     : " << c.sblend_func << "/" << c.sblend_eq << "\n";
  const struct {
    const char* label;
    int value;
  } kFlags2[] = {
      {"vprog_avail      : ", c.vprog},     {"fprog_avail      : ", c.fprog},
      {"depth_tex_avail  : ", c.depth_tex}, {"shad_objs_avail  : ", c.shad_objs},
      {"vshader_avail    : ", c.vshader},   {"fshader_avail    : ", c.fshader},
  };
  for (const auto& f : kFlags2) o << f.label << f.value << "\n";
  // The GLSL version is shown only when GLSL is on and the driver gave a version string; otherwise
  // "n/a".
  o << "glsl_avail       : " << c.glsl << " ("
    << (c.glsl && !c.strings.glsl_version.empty() ? c.strings.glsl_version : "n/a") << ")\n";
  const struct {
    const char* label;
    int value;
  } kFlags3[] = {
      {"first-gen shaders: ", c.first_gen},        {"gshader_avail    : ", c.gshader},
      {"buniform_avail   : ", c.buniform},         {"shad_lod_avail   : ", c.shad_lod},
      {"framebuf_avail   : ", c.framebuf},         {"frameblit_avail  : ", c.frameblit},
      {"drawbuf_avail    : ", c.drawbuf},          {"drawbuf2_avail   : ", c.drawbuf2},
      {"tex_float_avail  : ", c.tex_float},        {"non_pots_avail   : ", c.non_pots},
      {"packed_stencil   : ", c.packed_stencil},   {"texture_rg       : ", c.texture_rg},
      {"framebuffer_srgb : ", c.framebuffer_srgb},
  };
  for (const auto& f : kFlags3) o << f.label << f.value << "\n";
  // The total unit count followed by the fragment and vertex shader counts in brackets.
  o << "max tex units    : " << c.max_tex_units << " (" << c.fs_units << "/" << c.vs_units << ")\n";
  o << "max iso filtering: " << num(c.max_aniso) << "\n";
  o << "max texture size : " << c.max_tex_size << " (hardware limit)\n";
  o << "max point size   : " << num(c.max_point_size) << "\n";
  o << "idx in vram      : " << c.idx_vram << "\n";
  o << "use_vsync1       : " << c.vsync_a << "\n";
  o << "use_vsync2       : " << c.vsync_b << "\n";
  return o.str();
}

// Later checks overwrite earlier ones, so with several failures the OpenGL version verdict wins
// over the driver one, which wins over the multitexture one.
int caps_minimum_verdict(const GlCaps& c) {
  int verdict = CAPS_OK;
  if (!c.multitexture && c.version < 121) verdict = CAPS_NO_MULTITEXTURE;
  // Exact renderer name only; other software renderers are caught by caps_is_software_renderer.
  if (c.strings.renderer == "GDI Generic") verdict = CAPS_NO_DRIVER;
  if (!c.sblend_func && c.version < 140) verdict = CAPS_OLD_OPENGL;
  return verdict;
}

// Case variants are listed one by one because the search is case-sensitive.
bool caps_is_software_renderer(const std::string& r) {
  for (const char* w : {"GENERIC", "Generic", "generic", "Mesa GLX Indirect"})
    if (r.find(w) != std::string::npos) return true;
  return false;
}

int caps_old_driver(const GlCaps& c) {
  // Only an exact version of 150 with GLSL on qualifies; any other version answers 0.
  if (c.version != 150 || !c.glsl) return 0;
  if (c.strings.vendor == "ATI Technologies Inc.") return 1;
  if (c.strings.vendor == "NVIDIA Corporation") return 2;
  return 0;
}

// Order matters: table flags, limits, entry points, the index buffer flag, workarounds and then
// options, and only then the report, so the log shows the values after options.
void caps_detect(const GlStrings& s, const GlLimits& limits, GlLookup lookup, bool threaded) {
  GlCaps& c = g_caps;
  const int vsync_a = c.vsync_a, vsync_b = c.vsync_b;  // set by the window
  // Resetting the whole record clears all flags from an earlier detection; the two vsync values
  // are saved above and put back.
  c = GlCaps();
  c.vsync_a = vsync_a;
  c.vsync_b = vsync_b;
  caps_from_strings(s, &c);
  c.max_tex_units = limits.max_tex_units;
  c.fs_units = limits.fs_units;
  c.vs_units = limits.vs_units;
  c.max_tex_size = limits.max_tex_size;
  // Without the filtering extension, the driver's limit is ignored and 1 is used.
  c.max_aniso = c.aniso ? limits.max_aniso : 1.0f;
  c.max_point_size = limits.max_point_size;
  c.threaded = threaded ? 1 : 0;
  for (const std::string& line : caps_check_entry_points(&c, lookup)) g_log << line;
  // Copied after the entry point check but before the workarounds and options, so later changes to
  // vbo do not carry over to idx_vram; --no_idx_vram clears it on its own.
  c.idx_vram = c.vbo;
  for (const std::string& line : caps_apply_workarounds(&c)) g_log << line;
  caps_apply_options(&c);
  g_log << caps_report(c);
  log_flush();

  // A nonzero verdict indexes kFirst; entry 0 is null and is never used here.
  if (int verdict = caps_minimum_verdict(c)) {
    static const char* const kFirst[] = {
        nullptr,
        TR_LATER("Your graphics hardware cannot support Zephrix. Zephrix requires a graphics card "
                 "with 16 MB of VRAM and multitexturing."),
        TR_LATER("You do not have OpenGL drivers installed!"),
        TR_LATER("Your graphics hardware cannot support Zephrix. Your card must at least support "
                 "OpenGL 1.4 or higher."),
    };
    const std::string first = translate(kFirst[verdict]);
    // Without --force_run the alert is of kind t_quit; with it, the same first line comes with
    // t_info and a warning that the run may crash.
    if (!opt_has("--force_run"))
      alert(0, first, translate("First, try updating or re-installing your graphics drivers."),
            translate("If this does not help, check your graphics card specifications."),
            translate("For technical support, write to the support address at ") + ZX_MAKER_SITE +
                ".",
            t_quit, "OGL_extensions", 857);
    else
      alert(0, first, translate("Your system does not meet Zephrix's hardware requirements."),
            translate("You have used the force-run command inline option to run Zephrix anyway, "
                      "but it may crash."),
            translate("The system requirements are on the web site ") + ZX_MAKER_SITE + ".", t_info,
            "OGL_extensions", 857);
  }
  // Checked on the raw renderer string, independently of the verdict, so a software renderer can
  // raise a second alert after the first.
  if (caps_is_software_renderer(s.renderer))
    alert(0,
          translate("I can not find a 3-D accelerator card that can handle OpenGL that has "
                    "correctly installed drivers."),
          translate("I will still let you run the simulator, but the frame rate will NOT allow for "
                    "a good simulation."),
          translate("For you to fly realistically, you must use Zephrix version Classic, or get a "
                    "3-D accelerator card that can handle OpenGL."),
          translate("A list of compatible cards is on the web site ") + ZX_MAKER_SITE + ".", t_info,
          "OGL_extensions", 870);
  // The code 1 or 2 picks which download text and alert number are used.
  if (int old = caps_old_driver(c)) {
    alert(0,
          old == 1 ? translate("You have a newer ATI graphics card with pixel shaders, but you do "
                               "not have new drivers.")
                   : translate("You have a newer nVidia graphics card with pixel shaders, but you "
                               "do not have new drivers."),
          translate("Zephrix may run slower, crash, or show artifacts if you do not update your "
                    "drivers."),
          "",
          old == 1 ? translate("Please download the latest drivers from www.amd.com.")
                   : translate("Please download the latest drivers from www.nvidia.com."),
          t_info, "OGL_extensions", old == 1 ? 884 : 894);
    // Cleared after the report has been logged, so the logged glsl line still shows the driver's
    // value.
    c.glsl = 0;
  }
}

void caps_loader_failed() {
  // exchange answers the old value, so only the first call from any thread gets false and shows
  // the alert; every later call returns at once.
  if (s_loader_alert_shown.exchange(true)) return;
  alert(0, translate("There was a problem setting up OpenGL."),
        translate("You can still fly, but you may experience pauses during flight while scenery "
                  "loads."),
        translate("(Please send your log.txt file to Quillon Works for debugging purposes.)"), "",
        t_info, "OGL_extensions", 906);
}
