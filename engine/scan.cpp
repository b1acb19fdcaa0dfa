// Local scan and per-file decisions; see scan.h.
//
// The scan hands the file plan out in tasks of ten entries to a pool with one
// thread per processor and at most four outstanding tasks per thread; the main
// thread only hands out and collects, never waits. A task writes only its own
// entries, and the pool's hand-over orders those writes before the main thread
// reads them once the task is collected.
#include "engine/scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "base/log.h"
#include "base/options.h"
#include "engine/hooks.h"
#include "engine/kept.h"
#include "engine/manifest.h"
#include "engine/md5.h"
#include "engine/sigcache.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"

std::string g_install_root;
float g_download_total = 0;
float g_install_total = 0;
RegionSelection g_regions;

namespace {

constexpr uint32_t kEntriesPerTask = 10;  // files to read per task
constexpr uint32_t kStampsPerTask = 64;   // at least, per task that only takes stamps
constexpr int kTasksPerThread = 4;

// Jobs whose workers are running (main thread).
int s_jobs_running = 0;

const char kNone[] = "NONE";
const char kGone[] = "GONE";

void log_clock(const char* what) {
  char secs[32];
  snprintf(secs, sizeof secs, "%.3f", app_clock_now());
  g_log << what << secs << "\n";
}

// Marks the regions of which the scan found at least one tile on disk.
void select_regions_on_disk() {
  g_regions = RegionSelection{};
  for (const FileEntry& e : g_file_plan) {
    const FileVersion& v = e.want();
    if (!v.is_tile || v.sig_have.empty() || v.sig_have == kNone) continue;
    if (v.tile_lon >= 0 && v.tile_lon < 36 && v.tile_lat >= 0 && v.tile_lat < 18)
      g_regions.on[v.tile_lon][v.tile_lat] = true;
  }
}

bool region_selected(const FileVersion& v) {
  if (v.tile_lon < 0 || v.tile_lon >= 36 || v.tile_lat < 0 || v.tile_lat >= 18) return false;
  return g_regions.on[v.tile_lon][v.tile_lat];
}

void finish_tasks(ScanJob& job, bool wait) {
  for (;;) {
    WorkTask* t = wait ? work_pool_wait_finished(job.pool) : work_pool_poll_finished(job.pool);
    if (!t) return;
    if (static_cast<ChecksumTask*>(t)->stamps_only) --job.checking;
    delete t;
  }
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The user changed the present file: its signature is that of no version of
// the entry, this release's or an older one.
bool changed_by_user(const FileEntry& e) {
  const FileVersion& v = e.want();
  if (v.sig_have.empty() || v.sig_have == kNone) return false;
  return std::none_of(e.versions.begin(), e.versions.end(),
                      [&](const FileVersion& old) { return old.sig_want == v.sig_have; });
}

// Marks the changed files the user chose to keep on an earlier run while
// neither the file nor the release's signature changed since, and names each.
void mark_kept() {
  for (FileEntry& e : g_file_plan) e.want().kept = 0;
  if (!g_engine_hooks.use_kept_choices) return;
  const KeptMap kept = kept_load();
  if (kept.empty()) return;
  for (FileEntry& e : g_file_plan) {
    FileVersion& v = e.want();
    if (!is_wanted(e, v) || !changed_by_user(e)) continue;
    const std::string local = scan_local_path(v.path);
    const auto it = kept.find(local);
    if (it == kept.end() || it->second.sig_have != v.sig_have || it->second.sig_want != v.sig_want)
      continue;
    v.kept = 1;
    g_log << "Kept as chosen before: " << local << "  sig_want=" << v.sig_want
          << "  sig_have=" << v.sig_have << "\n";
    if (g_engine_hooks.note_kept) g_engine_hooks.note_kept(local, v.sig_want == kGone);
  }
}

// The scan has ended: counts what came from the cache, logs it, and keeps
// the signatures worth trusting next time as the copy's cache.
void keep_signatures(ScanJob& job) {
  SigCache next;
  next.root = job.cache.root;
  next.changed = true;
  job.trusted = job.hashed = 0;
  for (size_t i = 0; i < g_file_plan.size() && i < job.seen.size(); ++i) {
    const ScanSeen& s = job.seen[i];
    const FileVersion& v = g_file_plan[i].want();
    if (s.how == SEEN_TRUSTED) ++job.trusted;
    if (s.how == SEEN_HASHED) ++job.hashed;
    // A file whose times were not settled when it was read may change within
    // the same tick without moving its stamp: it is read again next time.
    if (s.how != SEEN_TRUSTED && s.how != SEEN_HASHED) continue;
    if (v.sig_have == kNone) continue;
    if (s.how == SEEN_HASHED && !sigcache_settled(s.stamp, s.seen_ns)) continue;
    sigcache_put(next, scan_relative_path(v.path), s.stamp, v.sig_have);
  }
  g_log << "Signature cache: " << job.trusted << " files unchanged since the last scan, "
        << job.hashed << " files read.\n";
  // A copy that did not change leaves the file as it is (and its write time,
  // which every entry kept from it was settled against).
  bool same = next.entries.size() == job.cache.entries.size() && job.cache.written_ns > 0;
  for (auto it = next.entries.begin(); same && it != next.entries.end(); ++it) {
    const auto old = job.cache.entries.find(it->first);
    same = old != job.cache.entries.end() && sigcache_same_stamp(old->second.stamp, it->second.stamp) &&
           memcmp(old->second.md5, it->second.md5, sizeof old->second.md5) == 0;
  }
  if (same) {
    next.written_ns = job.cache.written_ns;
    next.changed = false;
  }
  job.cache = SigCache();
  job.seen.clear();
  g_sigcache = std::move(next);
  if (!g_sigcache.root.empty() && g_sigcache.changed) sigcache_save(g_sigcache);
}

}  // namespace

std::string scan_local_path(const std::string& manifest_path) {
  return g_install_root + scan_relative_path(manifest_path);
}

std::string scan_relative_path(const std::string& manifest_path) {
  const size_t slash = manifest_path.find('/');
  return manifest_path.substr(slash == std::string::npos ? 0 : slash + 1);
}

namespace {

// Takes the stamp of entry i's file and, when the job's cache vouches for
// it, its signature; seen_ns was read before the stamp (worker threads, each
// on its own entries).
void look_at(ScanJob& job, uint32_t i, long long seen_ns) {
  FileVersion& v = g_file_plan[i].want();
  ScanSeen& seen = job.seen[i];
  seen = ScanSeen();
  seen.how = SEEN_MISSING;
  if (file_stamp(scan_local_path(v.path), &seen.stamp) != 0) return;
  seen.seen_ns = seen_ns;
  seen.how = SEEN_STAMPED;
  std::string sig;
  if (!sigcache_lookup(job.cache, scan_relative_path(v.path), seen.stamp, &sig)) return;
  seen.how = SEEN_TRUSTED;
  v.sig_have = sig;
  v.is_current = v.sig_have == v.sig_want;
}

}  // namespace

void ChecksumTask::run() {
  // Taken before any stamp: a file's times are judged against this moment.
  const long long seen_ns = app_clock_wall_ns();
  std::vector<uint32_t> wanted;
  std::vector<std::string> paths;
  for (uint32_t i = first; i < end; ++i) {
    FileEntry& e = g_file_plan[i];
    FileVersion& v = e.want();
    if (!is_wanted(e, v)) continue;
    // The stamp comes before the read: a change after it moves the stamp, so
    // a signature is never kept under a stamp newer than the bytes it was read from.
    if (job->seen[i].how == SEEN_NOTHING) look_at(*job, i, seen_ns);
    if (stamps_only || job->seen[i].how == SEEN_TRUSTED) continue;
    if (job->seen[i].how == SEEN_STAMPED) job->seen[i].how = SEEN_HASHED;
    wanted.push_back(i);
    paths.push_back(scan_local_path(v.path));
  }
  // Hashed two at a time: see files_md5.
  std::vector<std::string> sigs;
  std::vector<int> codes;
  files_md5(paths, sigs, codes);
  for (size_t k = 0; k < wanted.size(); ++k) {
    FileVersion& v = g_file_plan[wanted[k]].want();
    v.sig_have = codes[k] == 0 ? sigs[k] : kNone;  // an unreadable file counts as absent
    v.is_current = v.sig_have == v.sig_want;
  }
}

bool scan_plan_in_use() { return s_jobs_running > 0; }

int scan_job_step(ScanJob& job, float& progress) {
  const uint32_t count = static_cast<uint32_t>(g_file_plan.size());
  if (!job.pool && !folder_is_present(g_install_root)) {
    for (FileEntry& e : g_file_plan) {
      e.want().sig_have = kNone;
      e.want().is_current = e.want().sig_want == kNone;
    }
    progress = 1.0f;
    g_sigcache = SigCache();
    select_regions_on_disk();
    mark_kept();
    return STEP_DONE;
  }
  if (!job.pool) {
    const int threads = std::max(1, thread_processor_count());
    job.pool = work_pool_create(threads, kTasksPerThread * threads);
    job.cursor = 0;
    job.checking = 0;
    ++s_jobs_running;
    job.seen.assign(count, ScanSeen());
    if (opt_has("--full_scan")) {
      job.cache = SigCache();
      job.cache.root = folder_real_path(g_install_root);
      g_log << "Full scan: every file is read, the signature cache is not used.\n";
    } else {
      sigcache_load(g_install_root, job.cache);
    }
    job.checked = job.cache.entries.empty() ? count : 0;  // nothing to check stamps against
    log_clock(" Start of MD5 at ");
  }
  // Collecting first frees the slots of tasks that finished since the last
  // poll, so the pool is refilled in this same poll.
  finish_tasks(job, false);
  // With a cache, the stamps of every file come first, in a few large tasks
  // handed out at once: a stamp costs no read, and a copy that did not
  // change is then scanned in two or three polls.
  while (job.checked < count && work_pool_can_add(job.pool)) {
    const uint32_t per_task = std::max<uint32_t>(
        kStampsPerTask, (count + kTasksPerThread * std::max(1, thread_processor_count()) - 1) /
                            (kTasksPerThread * std::max(1, thread_processor_count())));
    auto* t = new ChecksumTask;
    t->first = job.checked;
    t->end = job.checked + std::min(per_task, count - job.checked);
    t->job = &job;
    t->stamps_only = true;
    job.checked = t->end;
    ++job.checking;
    work_pool_add(job.pool, t);
  }
  uint32_t& cursor = job.cursor;
  while (job.checked == count && job.checking == 0 && cursor < count &&
         work_pool_can_add(job.pool)) {
    // Ten files to read per task; files the cache vouched for cost nothing,
    // and a stretch of them alone needs no task at all.
    const uint32_t first = cursor;
    uint32_t reads = 0;
    while (cursor < count && reads < kEntriesPerTask) {
      const FileEntry& e = g_file_plan[cursor];
      if (is_wanted(e, e.want()) && job.seen[cursor].how != SEEN_TRUSTED) ++reads;
      ++cursor;
    }
    if (reads == 0) continue;
    auto* t = new ChecksumTask;
    t->first = first;
    t->end = cursor;
    t->job = &job;
    work_pool_add(job.pool, t);
  }
  progress = count ? static_cast<float>(cursor) / static_cast<float>(count) : 0.0f;
  if (cursor < count || work_pool_outstanding(job.pool) > 0) return STEP_NOT_YET;
  work_pool_destroy(job.pool);
  job.pool = nullptr;
  --s_jobs_running;
  log_clock(" End of MD5 at ");
  keep_signatures(job);
  select_regions_on_disk();
  mark_kept();
  return STEP_DONE;
}

void scan_job_cancel(ScanJob& job) {
  if (job.pool) {
    while (work_pool_outstanding(job.pool) > 0) finish_tasks(job, true);
    work_pool_destroy(job.pool);
    job.pool = nullptr;
    --s_jobs_running;
    g_log << "The scan was stopped.\n";
  }
  job.cursor = 0;
  job.cache = SigCache();
  job.seen.clear();
}

bool scan_needs_fetch(const FileEntry& e) {
  const FileVersion& v = e.want();
  if (v.sig_want == kGone || v.is_current || v.kept || !is_wanted(e, v)) return false;
  return !v.is_tile || region_selected(v);
}

void compute_totals() {
  g_download_total = 0;
  g_install_total = 0;
  for (const FileEntry& e : g_file_plan) {
    if (!scan_needs_fetch(e)) continue;
    const FileVersion& v = e.want();
    g_download_total += v.download_size;
    g_install_total += v.installed_size;
  }
}

int scan_file_state(const FileEntry& e) {
  const FileVersion& v = e.want();
  if (!is_wanted(e, v)) return FILE_NOT_WANTED;
  bool gone = v.sig_want == kGone;
  const bool present = v.sig_have != kNone;
  bool same = present && v.sig_have == v.sig_want;
  // A tile of a region the copy does not have is not the copy's to fetch.
  if (v.is_tile && !region_selected(v)) {
    gone = true;
    same = false;
  }
  if (!present) return gone ? FILE_CURRENT : FILE_MISSING;
  if (same) return FILE_CURRENT;
  if (std::any_of(e.versions.begin(), e.versions.end(),
                  [&](const FileVersion& old) { return old.sig_want == v.sig_have; }))
    return gone ? FILE_DROPPED : FILE_OUTDATED;  // an unchanged copy of some release
  return gone ? FILE_CHANGED_DROPPED : FILE_CHANGED;
}

int decide() {
  std::set<std::string> keep_every, do_every;  // folders, for this run only
  std::set<std::string> decided;               // local paths of the copy's wanted files
  KeptMap kept;                                // the changed files kept in this run
  // Flags of a previous attempt must not survive on entries a cancel leaves unsettled.
  for (FileEntry& e : g_file_plan) e.want().download = e.want().remove = 0;
  for (FileEntry& e : g_file_plan) {
    FileVersion& v = e.want();
    const int state = scan_file_state(e);
    if (state == FILE_NOT_WANTED) continue;
    const std::string local = scan_local_path(v.path);
    decided.insert(local);
    const bool gone = state == FILE_DROPPED || state == FILE_CHANGED_DROPPED;
    bool act = state == FILE_MISSING || state == FILE_OUTDATED || state == FILE_DROPPED;
    if (state == FILE_CHANGED || state == FILE_CHANGED_DROPPED) {
      const std::string folder = folder_of(local);
      if (v.kept) {
        act = false;  // kept on an earlier run; named when the scan ended
      } else if (do_every.count(folder)) {
        act = true;
      } else if (keep_every.count(folder)) {
        act = false;
      } else {
        g_log << "File: " << local << "  sig_want=" << v.sig_want << "  sig_have=" << v.sig_have
              << "\n";
        const int answer =
            g_engine_hooks.ask_modified ? g_engine_hooks.ask_modified(local, gone) : ASK_KEEP_THIS;
        switch (answer) {
          case ASK_REPLACE_THIS: act = true; break;
          case ASK_KEEP_THIS: act = false; break;
          case ASK_REPLACE_EVERY: act = true; do_every.insert(folder); break;
          case ASK_KEEP_EVERY: act = false; keep_every.insert(folder); break;
          default: return 0;  // cancelled, or the question was ended from outside
        }
      }
      if (!act) kept[local] = KeptFile{v.sig_have, v.sig_want};
    }
    v.download = act && !gone;
    v.remove = act && gone;
  }
  // Later runs keep these without counting or asking, until the file or the
  // release's signature changes.
  kept_store(decided, kept);
  float total = 0;
  for (const FileEntry& e : g_file_plan)
    if (e.want().download) total += e.want().installed_size;
  float running = 0;
  for (FileEntry& e : g_file_plan) {
    FileVersion& v = e.want();
    v.progress_start = total > 0 ? running / total : 0.5f;
    if (v.download) running += v.installed_size;
  }
  return 1;
}
