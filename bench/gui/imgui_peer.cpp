// The window benchmark's peer: a small Dear ImGui window on SDL2 and OpenGL 2
// (Debian's libimgui-dev and its backends) showing a page like the
// updater's: the same background and map pictures, a title, a paragraph, a
// progress bar and two buttons, paced like the updater's main loop (all
// waiting events, else a wait of at most 16 ms).
//
//   imgui_peer RESOURCES_FOLDER [--pass_stats=N]
//
// Prints "First frame presented (monotonic clock S s)." once the first frame
// is on screen and, with --pass_stats, the work per pass (after the event
// wait) over N passes, then ends.
#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui/backends/imgui_impl_opengl2.h>
#include <imgui/backends/imgui_impl_sdl.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Decodes the picture forced to four channels (RGBA) whatever its own channel count, and uploads
// it as one level only; the linear filters matter because GL's default minifying filter uses
// mipmaps, which this texture lacks. Answers 0 when the picture cannot be loaded.
GLuint load_texture(const std::string& path, int* w, int* h) {
  int n = 0;
  unsigned char* pixels = stbi_load(path.c_str(), w, h, &n, 4);
  if (!pixels) return 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, *w, *h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  stbi_image_free(pixels);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: imgui_peer RESOURCES_FOLDER [--pass_stats=N]\n");
    return 2;
  }
  // The folder gains a trailing "/" so the picture names can be appended directly.
  const std::string res = std::string(argv[1]) + "/";
  int wanted = 0;
  // A missing or non-numeric value leaves 0, which turns the statistics off; the last occurrence
  // wins.
  for (int i = 2; i < argc; ++i)
    if (!strncmp(argv[i], "--pass_stats=", 13)) wanted = atoi(argv[i] + 13);

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_Window* window = SDL_CreateWindow("ImGui peer", 0, 0, 800, 600, SDL_WINDOW_OPENGL);
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  SDL_GL_MakeCurrent(window, gl);
  // Ties each swap to the display's refresh.
  SDL_GL_SetSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  // No ini file is read or written, so every run starts from the same layout.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsLight();
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL2_Init();

  int bw = 0, bh = 0, mw = 0, mh = 0;
  const GLuint background = load_texture(res + "BACKGROUND.PNG", &bw, &bh);
  const GLuint map = load_texture(res + "MAP.PNG", &mw, &mh);

  std::vector<double> work;
  bool done = false, first = true;
  float progress = 0;
  while (!done) {
    SDL_Event e;
    // Counts the queued events: only when none were waiting does the pass block, for up to 16 ms;
    // whatever arrives then is drained too. A timeout still falls through and draws, so the window
    // redraws about every 16 ms even with no input.
    int handled = 0;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_QUIT) done = true;
      ++handled;
    }
    if (!handled && SDL_WaitEventTimeout(&e, 16)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_QUIT) done = true;
      while (SDL_PollEvent(&e)) {
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_QUIT) done = true;
      }
    }
    // Started after the event wait, so the time spent waiting is not counted as work.
    const double started = monotonic_seconds();
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    // The background list is drawn behind every window; its rectangles use the fixed 800x600
    // window size.
    ImDrawList* back = ImGui::GetBackgroundDrawList();
    back->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(background)), ImVec2(0, 0),
                   ImVec2(800, 600));
    back->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(map)), ImVec2(528, 102),
                   ImVec2(780, 480));
    ImGui::SetNextWindowPos(ImVec2(30, 100));
    ImGui::SetNextWindowSize(ImVec2(470, 380));
    ImGui::Begin("Welcome", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
    ImGui::TextWrapped(
        "I will guide you through the process of updating your copy of Zephrix 9 to the latest "
        "version.");
    ImGui::ProgressBar(progress);
    if (ImGui::Button("QUIT")) done = true;
    ImGui::SameLine();
    // Each press adds 0.1, clamped at 1.
    if (ImGui::Button("CONTINUE")) progress = std::min(1.0f, progress + 0.1f);
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, 800, 600);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    // Only the first pass prints, and its printf and fflush fall inside that pass's measured time.
    if (first) {
      first = false;
      printf("First frame presented (monotonic clock %.6f s).\n", monotonic_seconds());
      fflush(stdout);
    }
    if (wanted > 0) {
      work.push_back(monotonic_seconds() - started);
      // Once N passes are recorded, the sorted times give the median at index N/2 and the 99th
      // percentile at index N*99/100; for N=200 these are indexes 100 and 198, always inside the
      // vector.
      if (static_cast<int>(work.size()) == wanted) {
        std::sort(work.begin(), work.end());
        printf("Pass time over %d passes: median %.3f ms, 99th percentile %.3f ms.\n", wanted,
               work[work.size() / 2] * 1000, work[(work.size() * 99) / 100] * 1000);
        done = true;
      }
    }
  }
  // Teardown runs in the reverse order of setup: ImGui backends, ImGui context, then GL context,
  // window and SDL.
  ImGui_ImplOpenGL2_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
