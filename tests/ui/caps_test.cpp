// Capability rules over the driver's strings: version number, flags,
// workarounds, options, missing entry points, the report and the verdicts.
#include "ui/caps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "base/options.h"

namespace {

// Options are global, so clearing them after each test stops a flag parsed in one test from
// reaching the next.
struct CapsTest : ::testing::Test {
  void TearDown() override { opt_clear(); }
};

// The caps come only from the four driver strings. Fields such as texture limits keep the defaults
// caps_from_strings leaves unless a test sets them.
GlCaps from(const char* version, const char* exts, const char* renderer = "r",
            const char* vendor = "v") {
  GlStrings s;
  s.vendor = vendor;
  s.renderer = renderer;
  s.version = version;
  s.extensions = exts;
  GlCaps c;
  caps_from_strings(s, &c);
  return c;
}

TEST_F(CapsTest, VersionNumber) {
  const struct {
    const char* text;
    int n;
  } cases[] = {
      {"2.1.2 NVIDIA 169.21", 210},
      {"1.5.0 - Build 7.14", 150},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", 450},
      {"1.1.0", 110},
      {"Version 3", 100},
      {"", 100},
      {"2.0beta", 200},  // no "%d.%d" with digits after the dot: the prefix counts
      {"1.", 100},
  };
  // The result is major × 100 plus the first minor digit × 10: "2.1.2" gives 210 and "4.5" gives
  // 450. Text without a leading number, such as "" or "Version 3", gives 100.
  for (const auto& c : cases) EXPECT_EQ(caps_version_number(c.text), c.n) << c.text;
}

TEST_F(CapsTest, FlagsFromCoreVersionOrExtensions) {
  const struct {
    const char* version;
    const char* exts;
    // A pointer to member lets one table check a different flag in each row.
    int GlCaps::*flag;
    int expected;
  } cases[] = {
      {"1.1", "", &GlCaps::tex_clamp, 0},
      {"1.2", "", &GlCaps::tex_clamp, 1},
      {"1.1", "GL_SGIS_texture_edge_clamp", &GlCaps::tex_clamp, 1},
      {"1.2", "", &GlCaps::multitexture, 0},
      {"1.2", "GL_ARB_multitexture", &GlCaps::multitexture, 1},
      {"1.3", "", &GlCaps::tex_comp, 1},
      {"1.3", "GL_ARB_depth_texture", &GlCaps::depth_tex, 0},  // needs both extensions
      {"1.3", "GL_ARB_depth_texture GL_ARB_shadow", &GlCaps::depth_tex, 1},
      {"1.4", "", &GlCaps::sblend_func, 1},
      {"1.4", "", &GlCaps::vbo, 0},
      {"1.5", "", &GlCaps::vbo, 1},
      {"2.0", "", &GlCaps::pbo, 0},
      {"2.1", "", &GlCaps::pbo, 1},
      {"2.0", "", &GlCaps::separate_stencil, 1},
      {"2.0", "", &GlCaps::sblend_eq, 1},
      {"2.1", "GL_ARB_framebuffer_object", &GlCaps::frameblit, 1},
      {"3.0", "", &GlCaps::framebuffer_srgb, 1},
      {"4.5", "", &GlCaps::aniso, 0},  // no core version gives these
      {"4.5", "GL_EXT_texture_filter_anisotropic", &GlCaps::aniso, 1},
      {"4.5", "", &GlCaps::vprog, 0},
      {"1.1", "GL_ARB_vertex_program GL_ARB_fragment_program", &GlCaps::fprog, 1},
  };
  for (const auto& c : cases) {
    GlCaps caps = from(c.version, c.exts);
    EXPECT_EQ(caps.*c.flag, c.expected) << c.version << " [" << c.exts << "]";
  }
}

TEST_F(CapsTest, WorkaroundsAndOptions) {
  // A renderer containing "Intel" loses VBOs. PBOs are dropped in a second step because they need
  // VBOs, so the two lines come in that order.
  GlCaps c = from("2.1", "", "Intel 965");
  std::vector<std::string> lines = caps_apply_workarounds(&c);
  EXPECT_EQ(c.vbo, 0);
  EXPECT_EQ(c.pbo, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Disabling VBOs for Intel hardware.\n");
  EXPECT_EQ(lines[1],
            "Disabling PBOs because VBOs are not available.  This probably means that VBOs are "
            "disabled for compatibility reasons.\n");

  // --use_vbos overrides the Intel workaround, leaving no lines and VBOs on.
  opt_parse("--use_vbos");
  c = from("2.1", "", "Intel 965");
  EXPECT_TRUE(caps_apply_workarounds(&c).empty());
  EXPECT_EQ(c.vbo, 1);
  // Clearing here keeps --use_vbos out of the Wildcat case below.
  opt_clear();

  c = from("2.0", "", "Wildcat Realizm 200", "3Dlabs");
  EXPECT_EQ(caps_apply_workarounds(&c),
            std::vector<std::string>{"Disabling GLSL for Wildcat Realizm drivers.\n"});
  EXPECT_EQ(c.glsl, 0);

  // Clearing vbo also clears pbo. --no_aniso_filtering sets max_aniso to 1 even though it was 16,
  // --limited_glsl sets first_gen, and --num_units=3 sets max_tex_units to 3.
  opt_parse("--no_vbos --no_glsl --no_aniso_filtering --limited_glsl --num_units=3");
  c = from("4.5", "GL_EXT_texture_filter_anisotropic");
  c.max_aniso = 16;
  caps_apply_options(&c);
  EXPECT_EQ(c.vbo, 0);
  EXPECT_EQ(c.pbo, 0);
  EXPECT_EQ(c.glsl, 0);
  EXPECT_EQ(c.aniso, 0);
  EXPECT_EQ(c.max_aniso, 1.0f);
  EXPECT_EQ(c.first_gen, 1);
  EXPECT_EQ(c.max_tex_units, 3);
  const std::string report = caps_report(c);
  EXPECT_NE(report.find("\nvbo_avail        : 0\n"), std::string::npos);
  EXPECT_NE(report.find("\npbo_avail        : 0\n"), std::string::npos);
}

TEST_F(CapsTest, MissingEntryPointClearsItsFlag) {
  GlCaps c = from("2.1", "");
  auto lookup = [](const char* name) -> void* {
    static int any;
    // Every name except one resolves to the address of a static int, which is simply a non-null
    // pointer. This isolates the single missing entry point.
    return strcmp(name, "glBlendFuncSeparateEXT") == 0 ? nullptr : &any;
  };
  const std::vector<std::string> lines = caps_check_entry_points(&c, lookup);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "WARNING: extension missing proc glBlendFuncSeparateEXT.  This is a problem with your "
            "video driver.\n");
  // Only the flag that owns the missing function is cleared; sblend_eq stays on.
  EXPECT_EQ(c.sblend_func, 0);
  EXPECT_EQ(c.sblend_eq, 1);
}

TEST_F(CapsTest, ReportHasEveryLabelInOrder) {
  GlCaps c = from("2.1.2 NVIDIA", "GL_X GL_Y", "GeForce", "NVIDIA Corporation");
  c.strings.glsl_version = "1.20";
  c.max_tex_units = 4;
  c.fs_units = 16;
  c.vs_units = 8;
  c.max_tex_size = 4096;
  c.max_aniso = 16;
  c.max_point_size = 63.375f;
  c.vsync_b = 1;
  const std::string report = caps_report(c);
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The report has 48 lines in a fixed order, so a new label shifts the indices checked below.
  ASSERT_EQ(lines.size(), 48u);
  EXPECT_EQ(lines[0], "OpenGL Vendor    : NVIDIA Corporation");
  EXPECT_EQ(lines[1], "OpenGL Render    : GeForce");
  EXPECT_EQ(lines[2], "OpenGL Version   : 2.1.2 NVIDIA (210)");
  EXPECT_EQ(lines[3], "OpenGL Extensions: GL_X GL_Y");
  EXPECT_EQ(lines[4], "threaded_avail   : 0");
  // Two flags share this line, written as "func/eq".
  EXPECT_EQ(lines[20], "sblend_avail     : 1/1");
  EXPECT_EQ(lines[27], "glsl_avail       : 1 (1.20)");
  EXPECT_EQ(lines[41], "max tex units    : 4 (16/8)");
  EXPECT_EQ(lines[42], "max iso filtering: 16");
  EXPECT_EQ(lines[43], "max texture size : 4096 (hardware limit)");
  EXPECT_EQ(lines[44], "max point size   : 63.375");
  EXPECT_EQ(lines[46], "use_vsync1       : 0");
  EXPECT_EQ(lines[47], "use_vsync2       : 1");
  // Every label is padded to 17 characters, so ": " always falls at column 17.
  for (const std::string& l : lines) EXPECT_EQ(l.substr(17, 2), ": ") << l;
  c.glsl = 0;
  // With GLSL off, the version in brackets reads "n/a" even though a version string is set.
  EXPECT_NE(caps_report(c).find("glsl_avail       : 0 (n/a)\n"), std::string::npos);
}

TEST_F(CapsTest, MinimumSoftwareAndOldDriverVerdicts) {
  const struct {
    const char* version;
    const char* exts;
    const char* renderer;
    int verdict;
  } cases[] = {
      {"4.5", "", "llvmpipe (LLVM 15.0.6, 256 bits)", CAPS_OK},
      {"1.1.0", "", "GDI Generic", CAPS_OLD_OPENGL},  // the last reason that applies
      {"1.1.0", "GL_ARB_multitexture GL_EXT_blend_func_separate", "GDI Generic", CAPS_NO_DRIVER},
      {"1.2", "GL_EXT_blend_func_separate", "card", CAPS_NO_MULTITEXTURE},
      {"1.3", "", "card", CAPS_OLD_OPENGL},
      {"1.4", "", "card", CAPS_OK},
  };
  // Each check that fails sets the verdict, so the last one that applies wins. "GDI Generic" at
  // 1.1.0 is reported as old OpenGL, and only once multitexture and blend-func-separate are
  // present does the software-driver verdict show.
  for (const auto& c : cases)
    EXPECT_EQ(caps_minimum_verdict(from(c.version, c.exts, c.renderer)), c.verdict)
        << c.version << " " << c.renderer;

  EXPECT_TRUE(caps_is_software_renderer("GDI Generic"));
  EXPECT_TRUE(caps_is_software_renderer("Mesa GLX Indirect"));
  EXPECT_TRUE(caps_is_software_renderer("software generic"));
  // llvmpipe is not counted as a software renderer.
  EXPECT_FALSE(caps_is_software_renderer("llvmpipe (LLVM 15.0.6, 256 bits)"));

  // Without GLSL the result is 0. With GLSL at 1.5, an ATI vendor gives 1 and NVIDIA gives 2, and
  // version 2.0 gives 0.
  EXPECT_EQ(caps_old_driver(from("1.5.0", "", "x", "ATI Technologies Inc.")), 0);  // no GLSL
  EXPECT_EQ(
      caps_old_driver(from("1.5.0", "GL_ARB_shading_language_100", "x", "ATI Technologies Inc.")),
      1);
  EXPECT_EQ(
      caps_old_driver(from("1.5.0", "GL_ARB_shading_language_100", "x", "NVIDIA Corporation")), 2);
  EXPECT_EQ(caps_old_driver(from("2.0", "", "x", "NVIDIA Corporation")), 0);
}

}  // namespace
