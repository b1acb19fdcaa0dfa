// Download scheduler (module download): spreads the files of the plan over
// every server of the server list at once, one stream per server entry, each
// on its own HTTP slot (3 and up); a failing server is held for 30 seconds and
// its file goes to the next free stream ahead of new files.
//
// Called by the Install Updates screen: download_reset on entry and at the end,
// download_step repeatedly within its time budget, download_stop when the user
// stops, and the text functions for the page. State: g_download (below). Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/step.h"
#include "platform/thread.h"

struct StreamSlot {
  uint32_t file_index = 0;  // plan index being worked on; the plan's size when out of work
  int needs_next = 1;       // must take a new file before working
  float in_flight = 0;      // KB of the current archive received (estimate), per step
  float done = 0;           // compressed KB this stream completed
  double hold_time = 0;     // application clock before which the stream takes no work
  std::string error_text;   // translated reason of the last failure
  int64_t seen_bytes = 0;   // bytes of the current archive seen at the last step
};

// A file unpacked and checked on a worker, waiting under its work name for the
// next batch that puts files in place (file_replace_batch): one flush of the
// disk for many files, and the workers never wait for the disk.
struct ReadyFile {
  uint32_t index = 0;   // plan entry
  std::string archive;  // the archive it came from (for a failure's report)
  std::string local;    // its place in the copy
  std::string temp;     // its work name beside that place
};

// What the scheduler did last, for the caption.
enum { ACT_DELETING = 0, ACT_DOWNLOADING = 1, ACT_SKIP_INSTALLED = 2, ACT_SKIP_UNNEEDED = 3 };

struct DownloadState {
  std::vector<StreamSlot> slots;     // one per server index that has worked
  std::vector<uint32_t> retry;       // failed files; the back is the most recent (a stack);
                                     // taken by any stream, even one out of new files, but
                                     // never by a server that sent a bad copy of that file
  uint32_t cursor = 0;               // next plan file not yet handed out
  double start_time = 0;             // application clock at the last reset
  float in_flight_total = 0;         // KB, recomputed on every step
  float done_total = 0;              // compressed KB of completed archives
  float installed_so_far = 0;        // installed KB of files unpacked so far
  int activity = ACT_SKIP_UNNEEDED;  // caption kind
  std::string current_file_name;     // last component of the archive handled last
  float file_progress = 0;           // fraction of that archive; -0.01 while its length is unknown
  std::vector<std::set<int>> bad_copies;  // per plan index: servers that sent a wrong copy
  uint64_t events = 0;  // grows whenever a step moved anything (bytes, a file, a failure)
  // Arrived archives are unpacked and checked on worker threads while the
  // streams fetch their next files. Created at the first arrival.
  WorkPool* unpack_pool = nullptr;
  int unpacking = 0;         // archives handed over and not yet reported
  uint64_t unpack_seq = 0;   // names the archives handed over
  std::vector<ReadyFile> ready;  // checked files waiting for the next batch
  double ready_since = 0;        // application clock when the first of them was checked
  bool committing = false;       // a batch is being put in place on a worker
};

extern DownloadState g_download;  // lives for the whole run; written by download_* only

// Abandons the streams: ends their transfers, deletes their archives, empties
// the slots and the retry list, restarts the counters at the clock's time.
void download_reset();

// Stop before the end (Quit, Ctrl-C, a kill): unpacking under way ends at
// once, each worker removing its work file (the old file stays); the files
// already checked are put in place, the streams abandoned (download_reset),
// and the folders that the deleted files left empty removed, as at the end of
// an update.
void download_stop();

// One round over the servers. STEP_DONE when the work is over: every stream
// ran out of files (the final cleanup has then run) or a problem ended the
// install; else STEP_NOT_YET.
int download_step();

// Archives handed to the unpacking workers and not yet reported, at most.
constexpr int kUnpackQueue = 64;

// Kilobytes the temporary folder must hold at once during the install: the
// archives of the largest files to fetch, one per stream plus as many as may
// wait to be unpacked (never more than all of them together).
float download_temp_need_kb();

// The stream's archive in the engine's temporary folder: "<i>.zip".
std::string download_archive_path(int stream);

// Page texts: the overall line followed by one paragraph per server.
std::string download_body_text();
// The caption line for the activity.
std::string download_caption();
