// Release manifest (module manifest): reads "directory.txt", the list of every
// file of a release, into the file plan that the rest of the engine works on,
// and decides which of those files this copy wants (is_wanted).
//
// Called by server discovery once the manifest archive is expanded; the scan,
// the decisions, the scheduler and the install steps then read and write the
// plan. A manifest path that would reach outside the install root (absolute,
// a ".." component, a backslash, a drive prefix) never enters the plan.
//
// State: g_file_plan and g_target_platform (below). Main thread, except that
// the checksum tasks of a scan write their own entries while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Target platform codes. 4 to 6 are further codes; 6 also counts as LIN.
enum { PLATFORM_ALL = 0, PLATFORM_APL = 1, PLATFORM_IBM = 2, PLATFORM_LIN = 3, PLATFORM_MAX = 6 };
// The platform this program runs on: start-up's default target platform.
constexpr int PLATFORM_HOST = PLATFORM_LIN;

// One FILE line of the manifest. The last version of an entry describes the
// file as the release wants it and carries the engine's per-file state; the
// earlier ones are older releases' copies, of which only sig_want is used.
struct FileVersion {
  int32_t platform = 0;      // parser: FILE line's code, clamped to 0..6
  int32_t extra = 0;         // parser: third number of the line; stored, unused
  float download_size = 0;   // parser: kilobytes of the archive on the server
  float installed_size = 0;  // parser: kilobytes once expanded
  std::string sig_want;      // parser: 32 lower-case hex digits (MD5) or "GONE"
  std::string sig_have;      // scan: signature on disk, "NONE" when missing
  std::string path;          // parser: DIR prefix + the line's path
  int32_t disk = 0;          // parser: last DISK value before the line
  int32_t is_current = 0;    // scan / install: sig_have equals sig_want
  int32_t kept = 0;          // scan: a changed file the user chose to keep on an earlier run,
                             // neither it nor the release's signature changed since
  int32_t is_tile = 0;       // parser: a scenery tile with valid bands
  int32_t tile_lat = 0;      // parser: latitude band 0..17
  int32_t tile_lon = 0;      // parser: longitude band 0..35
  int32_t download = 0;      // decisions: fetch and expand this file
  int32_t remove = 0;        // decisions: delete this file
  float progress_start = 0;  // decisions: fraction of the download where it starts
};

// A run of consecutive FILE lines that name the same path.
struct FileEntry {
  std::vector<FileVersion> versions;  // parser appends; never empty
  FileVersion& want() { return versions.back(); }
  const FileVersion& want() const { return versions.back(); }
};

// The file plan: lives from one read_manifest to the next (replaced whole).
// Written by read_manifest; per-file state by the scan, decisions and install.
extern std::vector<FileEntry> g_file_plan;

// Which platform's files this copy installs. Start-up sets PLATFORM_HOST and
// then --os; the preferences screen may change it. Read by is_wanted.
extern int g_target_platform;

// read_manifest results (not search phases: discovery converts them).
enum { MANIFEST_READ = 0, MANIFEST_REJECTED = 1 };

// Clears the plan and fills it from the manifest file. MANIFEST_READ, or
// MANIFEST_REJECTED when the header is not one this program understands (the
// user was told to get a newer updater, its page opened, the quit flag set).
// A missing or empty file, or a FILE line that names a folder, ends the
// program with a quitting alert.
int read_manifest(const std::string& path);

// The parser behind read_manifest, over the lines after the header. Never
// reads outside [begin, end); shows nothing.
struct ManifestParse {
  std::vector<FileEntry> plan;
  std::string folder_path;  // set when a FILE line named a folder; parsing stopped there
  int refused = 0;          // lines dropped because their path leaves the install root
};
void manifest_parse(const char* begin, const char* end, ManifestParse& out);

// A manifest path that stays below the install root once the engine puts the
// root in front of it.
bool manifest_path_is_safe(const std::string& path);

// Tile bands from the last path component ("+40-080.dsf" gives 13 and 10).
// False when the bands fall outside 0..17 and 0..35.
bool manifest_tile_bands(const std::string& path, int& lat, int& lon);

// Whether this copy wants the version, by the target platform.
bool is_wanted(const FileEntry& entry, const FileVersion& version);
