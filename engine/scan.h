// Local scan and per-file decisions (module scan).
//
// After the manifest is read, the scan computes the MD5 signature of every
// wanted file of the chosen copy on worker threads (scan_job_step, polled once per
// pass by the Search for Updates screen); compute_totals then gives the
// download and disk figures; decide, run when the installation starts, settles
// per file whether to fetch it, delete it or leave it, asking the user before a
// file they changed is overwritten or deleted.
//
// State (all process-wide, main thread): the install root, the two totals and
// the region selection; a scan's pool and cursor belong to its ScanJob. While
// a job runs, its checksum tasks write sig_have and is_current of their own
// entries of the file plan; the main thread leaves the plan alone until the
// job has ended or been cancelled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/step.h"
#include "engine/sigcache.h"
#include "platform/thread.h"

// Folder of the copy being updated, ending with "/". Set by the wizard before
// a scan; read by the scan, the decisions and the install steps.
extern std::string g_install_root;

// Kilobytes to download and kilobytes the fetched files take on disk, from
// compute_totals. An install total of 0 means the copy is up to date.
extern float g_download_total;
extern float g_install_total;

// Which 10-degree scenery regions (tile_lon 0..35, tile_lat 0..17) this copy
// has: set at the end of each scan for every region with at least one tile on
// disk, so the copy's own regions are updated and completed and no other
// region is downloaded or deleted. Read by compute_totals and decide.
struct RegionSelection {
  bool on[36][18] = {};
};
extern RegionSelection g_regions;

// The local path of a manifest path: everything up to and including its first
// "/" is replaced by the install root.
std::string scan_local_path(const std::string& manifest_path);
// The same path below the copy: the manifest path less its first component.
std::string scan_relative_path(const std::string& manifest_path);

// What the scan saw of one plan entry's file.
enum {
  SEEN_NOTHING = 0,  // not looked at yet
  SEEN_MISSING = 1,  // no stamp: missing, or not a regular file
  SEEN_STAMPED = 2,  // stamp taken, the cache does not vouch for the file: to be read
  SEEN_TRUSTED = 3,  // signature from the cache
  SEEN_HASHED = 4,   // read after its stamp was taken
};
struct ScanSeen {
  int how = SEEN_NOTHING;  // one of the SEEN_ values, written by the entry's tasks
  FileStamp stamp;         // the file's stamp, taken before it was read
  long long seen_ns = 0;   // calendar time taken before the stamp
};

struct ScanJob;

// Hashes entries [first, end) of the file plan on a worker thread, taking the
// signature of a file from the job's cache when its stamp allows.
struct ChecksumTask : WorkTask {
  uint32_t first = 0;
  uint32_t end = 0;
  ScanJob* job = nullptr;  // its cache is read, its seen entries [first, end) written
  bool stamps_only = false;  // takes the stamps and the cache's signatures, reads no file
  void run() override;
};

// The scan of one copy as a job: it owns its worker pool and its cursor.
// The screen that starts it steps it once per pass and cancels it when the
// screen is left, so no checksum task outlives the screen; the file plan is
// replaced only while no job's workers write into it (scan_plan_in_use).
struct ScanJob {
  WorkPool* pool = nullptr;  // the checksum workers; made by the first step, ended by the
                             //   last step or by the cancel (main thread)
  uint32_t cursor = 0;       // plan entries handed out so far
  // The copy's signatures from the last scan, loaded by the first step (left
  // empty by --full_scan) and only read while the workers run.
  SigCache cache;
  std::vector<ScanSeen> seen;  // per plan entry; sized by the first step, each written by its task
  uint32_t checked = 0;        // plan entries handed to stamp tasks (all of them without a cache)
  uint32_t checking = 0;       // stamp tasks not yet collected; files are read once none is left
  uint32_t trusted = 0;        // files whose signature came from the cache, counted at the end
  uint32_t hashed = 0;         // files read, counted at the end
};

// One poll of the job; progress: cursor / entry count. STEP_DONE when the
// scan has finished (the region selection is set, the changed files kept on
// an earlier run are marked and named through g_engine_hooks.note_kept, and
// the copy's signature cache is g_sigcache and saved), else STEP_NOT_YET. Never waits. A finished or cancelled job starts again
// from the first entry.
int scan_job_step(ScanJob& job, float& progress);

// Lets the running tasks finish, waits for them and ends the job's pool; the
// job then starts from the first entry. Nothing happens for a job not running.
void scan_job_cancel(ScanJob& job);

// True while a job's workers may write into the file plan.
bool scan_plan_in_use();

struct FileEntry;

// Fills g_download_total and g_install_total from the scanned plan. A changed
// file the user kept on an earlier run (kept) is not counted.
void compute_totals();
// True for an entry those totals count: a file this copy wants that is not
// installed as the release has it (nor kept as the user changed it).
bool scan_needs_fetch(const FileEntry& e);

// What an update does with one entry of the scanned plan, before any
// question is asked: the per-file decision that decide acts on and that the
// verify report lists. Whether the user kept a changed file on an earlier run
// is the entry's kept flag, beside this.
enum FileState {
  FILE_NOT_WANTED = 0,   // another platform's file: never scanned, fetched or deleted
  FILE_CURRENT,          // as the release has it (or dropped and not on disk): left alone
  FILE_MISSING,          // not on disk: fetched
  FILE_OUTDATED,         // an older release's copy: replaced without a question
  FILE_DROPPED,          // an older release's copy of a file the release drops: deleted
  FILE_CHANGED,          // matches no release's copy: replaced only when the user agrees
  FILE_CHANGED_DROPPED,  // the same, of a file the release drops: deleted only when the user agrees
};
int scan_file_state(const FileEntry& e);

// Settles download and remove of every entry and each one's progress_start,
// asking about changed files (g_engine_hooks); one kept on an earlier run is
// kept without a question. The changed files kept are remembered for later
// runs (module kept). 1 when done, 0 when the user cancelled the installation.
int decide();
