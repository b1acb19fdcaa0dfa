// Fuzz target: zip_to_file and zip_expand_single on arbitrary archive bytes.
// Each input is written to a scratch folder and expanded into out/ below it;
// nothing may appear anywhere else, and out/ is emptied after each run.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file_ops.h"
#include "platform/zip.h"

namespace {

std::string s_dir;  // scratch folder of this fuzzing process

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void empty_folder(const std::string& folder) {
  nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  mkdir(folder.c_str(), 0755);
}

int count_entries(const std::string& folder) {
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      n += name != "." && name != "..";
    }
    closedir(d);
  }
  return n;
}

bool s_stray = false;
int find_temp(const char* path, const struct stat*, int, struct FTW* ftw) {
  if (file_is_work_name(path + ftw->base)) s_stray = true;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed when the system has it: thousands of small files a second.
  const char* tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zx-fuzz-zip-XXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  s_dir = tmpl + "/";
  mkdir((s_dir + "out").c_str(), 0755);
  atexit([] { nftw(s_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = s_dir + "in.zip";
  FILE* f = fopen(archive.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  zip_to_file(archive, s_dir + "out/");
  if (count_entries(s_dir) != 2) abort();  // in.zip and out/, nothing beside them
  nftw((s_dir + "out").c_str(), find_temp, 16, FTW_PHYS);
  if (s_stray) abort();  // a temporary file was left behind
  empty_folder(s_dir + "out");

  // The single-file form: the one entry "a.txt" replaces out/a.txt, or the old
  // file stays exactly as it was.
  const std::string dest = s_dir + "out/a.txt";
  f = fopen(dest.c_str(), "wb");
  if (!f) abort();
  fputs("old", f);
  fclose(f);
  ZipSingleFile check;
  check.entry_name = "a.txt";
  check.accept = [](void*) { return true; };
  if (zip_expand_single(archive, dest, check) != 0) {
    char old[8] = {};
    f = fopen(dest.c_str(), "rb");
    if (!f || fread(old, 1, sizeof old, f) != 3 || std::string(old) != "old") abort();
    fclose(f);
  }
  if (count_entries(s_dir + "out") != 1 || count_entries(s_dir) != 2) abort();
  empty_folder(s_dir + "out");
  return 0;
}
