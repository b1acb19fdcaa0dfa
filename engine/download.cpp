// Download scheduler; see download.h.
#include "engine/download.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/alert.h"
#include "base/log.h"
#include "engine/apply.h"
#include "engine/discovery.h"
#include "engine/manifest.h"
#include "engine/scan.h"
#include "engine/sigcache.h"
#include "l10n/msg.h"
#include "l10n/translate.h"
#include "net/http.h"
#include "platform/app_clock.h"
#include "platform/file_ops.h"
#include "platform/thread.h"

DownloadState g_download;

namespace {

constexpr int kFirstSlot = 3;       // HTTP slots 0 and 1 belong to discovery
constexpr double kHoldSeconds = 30.0;

// A batch of checked files is put in place once it holds this many files, or
// its first file waited this long, or nothing else is being unpacked.
constexpr size_t kBatchFiles = 32;
constexpr double kBatchSeconds = 0.5;

// Set by download_stop (main thread) while the unpacking workers are told to
// end; read by them between pieces.
std::atomic<int> s_stop_unpacking{0};

// Text after the last separator; a single trailing separator is passed over.
std::string name_of(const std::string& path) {
  size_t end = path.size();
  if (end && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
  size_t at = path.find_last_of("/\\", end ? end - 1 : 0);
  size_t from = at == std::string::npos ? 0 : at + 1;
  return path.substr(from, end - from);
}

// The server failed this file: it goes back for the next free stream, and the
// stream rests.
void hold(StreamSlot& s, uint32_t file, const std::string& reason) {
  g_download.retry.push_back(file);
  s.needs_next = 1;
  s.hold_time = app_clock_now() + kHoldSeconds;
  s.error_text = translate(reason);
}

// The most recent failed file that this server has not sent a bad copy of
// (asking it again would only bring the same copy); false when there is none.
bool take_retry(int server, uint32_t& file) {
  DownloadState& d = g_download;
  for (size_t k = d.retry.size(); k-- > 0;) {
    const uint32_t f = d.retry[k];
    if (f < d.bad_copies.size() && d.bad_copies[f].count(server)) continue;
    file = f;
    d.retry.erase(d.retry.begin() + static_cast<std::ptrdiff_t>(k));
    return true;
  }
  return false;
}

// One arrived archive, unpacked and checked on a worker thread. The worker
// touches only the task and the files; the main thread reports the result.
struct UnpackTask : WorkTask {
  uint32_t index = 0;   // plan entry
  int server = 0;       // the server that sent the archive
  std::string archive;  // its own name in the temporary folder
  std::string local;
  std::string sig_want;
  uint64_t max_bytes = UINT64_MAX;  // the most the file may unpack to
  int rc = 0;           // written by run()
  std::string got;      // written by run(): the signature of what was unpacked
  std::string temp;     // written by run(): the checked file's work name
  void run() override {
    rc = apply_unpack(archive, local, sig_want, &got, max_bytes, &s_stop_unpacking, &temp);
  }
};

// The most bytes a server may send for the file's archive. An honest archive
// of one file is never much larger than the file itself (stored: the file and
// a few hundred bytes of headers; deflated: at most a little more), whatever
// tool made it, so a server that sends more is sending something else, and is
// stopped before it fills the temporary folder.
int64_t archive_limit(const FileVersion& v) {
  const uint64_t bigger = std::max(apply_size_limit(v.download_size), apply_size_limit(v.installed_size));
  if (bigger > (uint64_t{1} << 61)) return -1;
  return static_cast<int64_t>(bigger) * 2 + (1 << 20);
}

// Writing the archive into the temporary folder failed: the local disk's
// fault, which another server cannot mend. The install ends here.
void local_download_failure(int err, const std::string& remote) {
  const bool first = g_apply.local_error == 0;
  apply_local_failure(err, g_temp_folder);
  g_log << "Could not write the archive of " << remote << " into " << g_temp_folder << ": error "
        << err << "\n";
  if (!first) return;  // the other streams ran into the same wall in the same pass
  alert(0, translate("I could not save a downloaded file in the folder for temporary files."),
        translate("Error: ") + error_text(err), translate("Folder: ") + g_temp_folder,
        translate("Make room there (or name another folder in TMPDIR) and run the updater again."),
        t_info, "utils", __LINE__);
}

// A batch of checked files put in place on a worker: flushed, renamed, their
// folders flushed (file_replace_batch). The main thread reports each file.
struct CommitTask : WorkTask {
  std::vector<ReadyFile> files;
  std::vector<FileReplacement> replace;  // parallel to files; rc written by run()
  void run() override { file_replace_batch(replace); }
};

void count_installed(uint32_t index) {
  FileVersion& v = g_file_plan[index].want();
  v.is_current = 1;
  v.sig_have = v.sig_want;
  g_download.installed_so_far += v.installed_size;
}

// Main thread: each file of the batch is installed, or the local disk failed.
void finish_commit(CommitTask* c) {
  DownloadState& d = g_download;
  d.committing = false;
  ++d.events;
  for (size_t i = 0; i < c->files.size(); ++i) {
    const ReadyFile& f = c->files[i];
    const FileReplacement& r = c->replace[i];
    if (r.rc != 0) {
      apply_unpack_result(r.rc, f.archive, f.local, "", nullptr);
      continue;
    }
    count_installed(f.index);
    // The file just put in place has the release's signature (it was checked
    // as it was unpacked): the next scan need not read it. Only while the
    // file at that place is still the one renamed there (same inode, size and
    // modification time); the rename moved its change time, taken now.
    if (g_sigcache.root.empty()) g_sigcache.root = folder_real_path(g_install_root);  // a new copy
    FileStamp now;
    if (file_stamp(f.local, &now) == 0 && now.ino == r.stamp.ino && now.dev == r.stamp.dev &&
        now.size == r.stamp.size && now.mtime_ns == r.stamp.mtime_ns) {
      const FileVersion& v = g_file_plan[f.index].want();
      sigcache_note_installed(scan_relative_path(v.path), now, v.sig_want);
    }
  }
  delete c;
}

// Hands the files checked so far to a worker as one batch, unless a batch is
// still under way (the next one then grows meanwhile) or the batch is small
// and young while more files are being unpacked: fewer, larger batches cost
// fewer flushes. now: on this thread, at once.
void commit_ready(bool now) {
  DownloadState& d = g_download;
  if (d.committing || d.ready.empty()) return;
  if (!now && !(d.unpack_pool && work_pool_can_add(d.unpack_pool))) return;
  if (!now && d.ready.size() < kBatchFiles && d.unpacking > 0 &&
      app_clock_now() - d.ready_since < kBatchSeconds)
    return;
  auto* c = new CommitTask;
  c->files.swap(d.ready);
  for (const ReadyFile& f : c->files) {
    FileReplacement r;
    r.temp = f.temp;
    r.dest = f.local;
    c->replace.push_back(r);
  }
  if (now) {
    c->run();
    finish_commit(c);
    return;
  }
  work_pool_add(d.unpack_pool, c);
  d.committing = true;
}

// Main thread: the file is installed, or the server sent a bad copy (it is
// held and the file goes back for another server), or the local disk failed.
void finish_unpack(UnpackTask* t, bool handed_over = true) {
  DownloadState& d = g_download;
  if (handed_over) --d.unpacking;
  ++d.events;
  FileVersion& v = g_file_plan[t->index].want();
  const ServerEntry& server = g_server_list[static_cast<size_t>(t->server)];
  std::string why;
  const int x = apply_unpack_result(t->rc, t->archive, t->local, t->got, &why);
  if (x == EXPAND_STOPPED) {
    g_log << "Unpacking stopped, the old file stays: " << t->local << "\n";
  } else if (x == EXPAND_OK) {
    ReadyFile f;
    f.index = t->index;
    f.archive = t->archive;
    f.local = t->local;
    f.temp = t->temp;
    if (d.ready.empty()) d.ready_since = app_clock_now();
    d.ready.push_back(std::move(f));
  } else if (x == EXPAND_BAD_COPY) {
    if (d.bad_copies.size() < g_file_plan.size()) d.bad_copies.resize(g_file_plan.size());
    std::set<int>& bad = d.bad_copies[t->index];
    bad.insert(t->server);
    g_log << "Bad copy of " << t->local << " from server " << server.host << server.prefix
          << v.path << ".zip: sig_want=" << v.sig_want << " got " << why << "\n";
    if (bad.size() >= g_server_list.size()) {
      // Every server sent a wrong copy: nothing more to try.
      g_log << "Every server sent a bad copy of " << t->local << "; it stays as it was.\n";
      g_apply.problems = 1;
    } else {
      d.retry.push_back(t->index);
      if (static_cast<size_t>(t->server) < d.slots.size()) {
        StreamSlot& s = d.slots[static_cast<size_t>(t->server)];
        s.hold_time = app_clock_now() + kHoldSeconds;
        s.error_text = translate("Server sent a damaged or wrong copy of a file.");
        // By now the server may be sending its next file: that one goes back
        // for a stream that is not held, instead of waiting out the hold.
        if (!s.needs_next && s.file_index < g_file_plan.size()) {
          http_abandon_slot(t->server + kFirstSlot);
          file_delete(download_archive_path(t->server));
          if (s.file_index != t->index) d.retry.push_back(s.file_index);
          s.needs_next = 1;
          s.seen_bytes = 0;
        }
      }
    }
  }
  delete t;
}

void finish_task(WorkTask* t) {
  if (auto* c = dynamic_cast<CommitTask*>(t)) finish_commit(c);
  else finish_unpack(static_cast<UnpackTask*>(t));
}

// Works on the slot's file; answers true when the file is finished on this stream.
bool handle(int i, StreamSlot& s) {
  DownloadState& d = g_download;
  const uint32_t index = s.file_index;
  FileEntry& entry = g_file_plan[index];
  FileVersion& v = entry.want();
  const ServerEntry& server = g_server_list[static_cast<size_t>(i)];

  std::string remote = server.prefix + v.path + ".zip";
  const std::string local = scan_local_path(v.path);
  const std::string archive = download_archive_path(i);
  d.current_file_name = name_of(remote);
  if (!v.path.empty() && v.path.back() == '/')
    alert(0, translate("I am working through the list and found a path that has no file!"),
          translate("This is impossible to download or delete!"), translate("It is:"), v.path,
          t_quit, "utils", 512);

  if (v.remove) {
    d.activity = ACT_DELETING;
    apply_delete_unwanted_file(local);
    return true;
  }
  if (!v.download) {
    d.activity = v.is_current ? ACT_SKIP_INSTALLED : ACT_SKIP_UNNEEDED;
    return true;
  }

  d.activity = ACT_DOWNLOADING;
  std::string host = server.host;
  const int slot = i + kFirstSlot;
  const int r = net_check(slot, host, remote, archive, archive_limit(v));
  if (r == NET_WORKING) {
    const HttpConnection* c = http_slot_connection(slot);
    if (c && c->bytes_written != s.seen_bytes) {
      s.seen_bytes = c->bytes_written;
      ++d.events;
    }
    if (!c) d.file_progress = 0;
    else if (c->expected_length < 0) d.file_progress = -0.01f;
    else if (c->expected_length == 0) d.file_progress = 1;
    else d.file_progress = static_cast<float>(c->bytes_written) / c->expected_length;
    // An unknown length counts nothing yet, and a body longer than announced
    // no more than the whole archive: the figures built on it stay honest.
    const float kb = std::clamp(d.file_progress, 0.0f, 1.0f) * v.download_size;
    s.in_flight += kb;
    d.in_flight_total += kb;
    return false;
  }
  if (r == NET_FAILED) {
    ++d.events;
    if (const int err = http_slot_local_error(slot)) {
      // Not the server's fault: asking it (or another) again would fail the same way.
      local_download_failure(err, remote);
      return false;
    }
    hold(s, index, "Server is not responding normally.");
    return false;
  }

  // The archive is complete: counted as moved now, installed once unpacked.
  s.done += v.download_size;
  d.done_total += v.download_size;
  auto* task = new UnpackTask;
  task->index = index;
  task->server = i;
  task->local = local;
  task->sig_want = v.sig_want;
  task->max_bytes = apply_size_limit(v.installed_size);
  task->archive = g_temp_folder + "unpack-" + std::to_string(d.unpack_seq++) + ".zip";
  if (file_rename(archive, task->archive) != 0) {
    // Cannot hand it over: unpack it here and now.
    task->archive = archive;
    task->run();
    finish_unpack(task, false);
    return true;
  }
  // One worker more than processors: one of them may be waiting for the disk
  // while it puts a batch of files in place.
  if (!d.unpack_pool)
    d.unpack_pool = work_pool_create(std::max(1, thread_processor_count()) + 1, kUnpackQueue);
  while (!work_pool_can_add(d.unpack_pool)) finish_task(work_pool_wait_finished(d.unpack_pool));
  work_pool_add(d.unpack_pool, task);
  ++d.unpacking;
  return true;
}

// Reports every unpacking and batch that has ended; with wait, waits for all of them.
void collect_unpacked(bool wait) {
  DownloadState& d = g_download;
  if (!d.unpack_pool) return;
  while (WorkTask* t = wait ? work_pool_wait_finished(d.unpack_pool)
                            : work_pool_poll_finished(d.unpack_pool))
    finish_task(t);
}

}  // namespace

float download_temp_need_kb() {
  std::vector<float> sizes;
  for (const FileEntry& e : g_file_plan)
    if (scan_needs_fetch(e)) sizes.push_back(std::max(e.want().download_size, 0.0f));
  const size_t at_once = g_server_list.size() + kUnpackQueue;
  if (sizes.size() > at_once) {
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(at_once), sizes.end(),
                     std::greater<float>());
    sizes.resize(at_once);
  }
  float need = 0;
  for (float kb : sizes) need += kb;
  return need;
}

std::string download_archive_path(int stream) {
  return g_temp_folder + std::to_string(stream) + ".zip";
}

void download_reset() {
  DownloadState& d = g_download;
  // Archives already handed over are finished and reported, the files checked
  // so far put in place, then the workers end.
  collect_unpacked(true);
  commit_ready(true);
  // What was put in place is known for the next scan, also after a stop.
  sigcache_save_changed();
  if (d.unpack_pool) work_pool_destroy(d.unpack_pool);
  d.unpack_pool = nullptr;
  for (size_t i = 0; i < d.slots.size(); ++i) {
    // Only the stream's own archive goes: the install root is never touched here.
    if (d.slots[i].file_index < g_file_plan.size()) {
      http_abandon_slot(static_cast<int>(i) + kFirstSlot);
      file_delete(download_archive_path(static_cast<int>(i)));
    }
  }
  d = DownloadState();
  d.start_time = app_clock_now();
}

void download_stop() {
  g_log << "The update was stopped.\n";
  // Unpacking under way ends at once, each worker removing its work file.
  s_stop_unpacking = 1;
  download_reset();
  s_stop_unpacking = 0;
  apply_final_cleanup();
}

int download_step() {
  DownloadState& d = g_download;
  const uint32_t count = static_cast<uint32_t>(g_file_plan.size());
  const double now = app_clock_now();
  d.in_flight_total = 0;
  for (StreamSlot& s : d.slots) s.in_flight = 0;
  collect_unpacked(false);
  commit_ready(false);

  for (size_t i = 0; i < g_server_list.size(); ++i) {
    if (i < d.slots.size() && now < d.slots[i].hold_time) continue;
    if (i >= d.slots.size()) {
      StreamSlot fresh;
      fresh.hold_time = now;
      d.slots.resize(i + 1, fresh);
    }
    StreamSlot& s = d.slots[i];
    // A stream that ran out of new files still takes failed ones: otherwise a
    // file that failed late waits for its own failing server alone, forever
    // when that server keeps sending a bad copy.
    const bool idle = s.file_index >= count;
    if (s.needs_next || (idle && !d.retry.empty())) {
      uint32_t failed;
      if (take_retry(static_cast<int>(i), failed)) {
        s.file_index = failed;
        s.needs_next = 0;
      } else if (s.needs_next) {
        s.file_index = d.cursor;
        d.cursor = std::min(d.cursor + 1, count);
        s.needs_next = 0;
      }
    }
    if (s.file_index < count && handle(static_cast<int>(i), s)) {
      s.needs_next = 1;
      s.seen_bytes = 0;
      ++d.events;
    }
  }

  bool over = d.slots.size() >= g_server_list.size() && d.retry.empty() && d.unpacking == 0 &&
              d.ready.empty() && !d.committing;
  // A stream waiting for its next file when none is left is done, also while
  // it is held: the file it names was finished or went to the others.
  for (const StreamSlot& s : d.slots)
    over = over && (s.file_index >= count || (s.needs_next && d.cursor >= count));
  if (!over) return g_apply.problems != 0 ? STEP_DONE : STEP_NOT_YET;
  apply_final_cleanup();
  return STEP_DONE;
}

std::string download_body_text() {
  const DownloadState& d = g_download;
  const double now = app_clock_now();
  const uint32_t count = static_cast<uint32_t>(g_file_plan.size());
  const float elapsed = static_cast<float>(std::max(now - d.start_time, 1.0));
  const float moved = std::max(d.done_total + d.in_flight_total, 0.0f);
  const float rate = moved / elapsed;
  const float remaining = std::max(g_download_total - moved, 0.0f);
  const int n = static_cast<int>(g_server_list.size());

  // The time left is said only once a rate is known (until then the body is
  // the server paragraphs alone), and while the install runs it is at least
  // one second (what is left to unpack takes time too).
  std::string body;
  if (rate > 0) {
    const float left = std::max(std::ceil(std::min(remaining / rate, 1e7f)), 1.0f);
    body = msg_fill(
        msg_plural(n,
                   "About %1:time% left in the install, downloading at %2:rate% with %3:number% "
                   "download stream.",
                   "About %1:time% left in the install, downloading at %2:rate% with %3:number% "
                   "simultaneous servers."),
        {msg_duration(left), msg_rate(rate), msg_int(n)});
  }

  for (size_t i = 0; i < g_server_list.size(); ++i) {
    const std::string& host = g_server_list[i].host;
    if (i < d.slots.size() && now < d.slots[i].hold_time) {
      const int s = static_cast<int>(std::max(d.slots[i].hold_time - now, 0.0));
      // The template puts its own period after the message.
      std::string why = d.slots[i].error_text;
      if (!why.empty() && why.back() == '.') why.pop_back();
      body += msg_fill(msg_plural(s, "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% second.",
                                  "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% seconds."),
                       {host, why, msg_int(s)});
    } else if (i >= d.slots.size() || d.slots[i].file_index >= count) {
      body += msg_text("\n\n%1:server% is finished.", {host});
    } else {
      const StreamSlot& s = d.slots[i];
      body += msg_text("\n\nDownloading at %1:rate% from %2:server%.",
                       {msg_rate(std::max(s.in_flight + s.done, 0.0f) / elapsed), host});
    }
  }
  return body;
}

std::string download_caption() {
  const DownloadState& d = g_download;
  switch (d.activity) {
    case ACT_DELETING:
      return msg_text("Deleting %1:file% because that file is no longer needed!",
                      {d.current_file_name});
    case ACT_DOWNLOADING:
      // While the length is not known yet (-0.01) the file reads 0 %, never -1 %.
      return msg_text(
          "Downloading and installing %1:file%, currently %2:progress%% done with that file.",
          {d.current_file_name,
           msg_int(static_cast<int>(std::clamp(d.file_progress, 0.0f, 1.0f) * 100))});
    case ACT_SKIP_INSTALLED:
      return msg_text("Skipping %1:file% because it is already installed.", {d.current_file_name});
    default:
      return msg_text("Skipping %1:file% because you don't need it.", {d.current_file_name});
  }
}
