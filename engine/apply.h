// Applying an update (module apply): settles the plan and makes the folders
// when the installation starts, deletes the files the release dropped,
// installs each fetched archive into place after checking it, and removes the
// folders that deleting left empty.
//
// Called by the Install Updates screen (apply_prepare_install), by the
// download scheduler (apply_delete_unwanted_file, apply_expand_archive,
// apply_final_cleanup), by the Check Disk Space screen of a copy with nothing
// to fetch (apply_tidy_up_to_date). State: g_apply (below). Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "base/step.h"

struct ApplyState {
  std::set<std::string> cleanup;  // folders (ending "/") that held a deleted file; ascending bytes
  int problems = 0;               // an archive could not be installed; set for the rest of the run
  // The first failure of the local disk that ended the install (an errno
  // value, 0 none) and the folder it happened in: no server can mend it.
  int local_error = 0;
  std::string local_folder;
};

extern ApplyState g_apply;  // lives for the whole run; written by the functions below

// Results of apply_expand_archive.
enum {
  EXPAND_OK = 0,
  EXPAND_BAD_COPY = 1,      // the archive or its content is not what the release names: the
                            // server's failure; nothing in the install root changed
  EXPAND_LOCAL_FAILURE = 2,  // writing on the local disk failed, or the file's folder leads
                             // out of the copy: alert shown, problems set
  EXPAND_STOPPED = 3         // stopped because the program is ending: the old file stays
};

// decide(), then apply_make_folders(). 0 on success; STEP_CANCELLED when the
// user cancelled, else the error code of the folder that could not be made.
int apply_prepare_install();

// Makes the install root's levels, every folder the downloads need (parents
// first) and the simulator's standard folders. 0 or the first real failure.
int apply_make_folders();

// Deletes one file of the copy and remembers its folders for the final cleanup.
// A file whose folder leads out of the copy through a link is not deleted (logged).
void apply_delete_unwanted_file(const std::string& local_path);

// Installs the fetched archive at local_path. The archive must hold exactly one
// file (besides "__MACOSX" companions) named like local_path's last component,
// of at most max_bytes, and its content must have the MD5 sig_want; it is
// unpacked beside the file and only then renamed over it; a file whose folder
// leads out of the copy through a symbolic link is never written. The archive
// is deleted in every case. On EXPAND_BAD_COPY *why receives a short reason for the log.
int apply_expand_archive(const std::string& archive, const std::string& local_path,
                         const std::string& sig_want, std::string* why,
                         uint64_t max_bytes = UINT64_MAX);

// The two halves of apply_expand_archive, for unpacking on a worker thread:
// apply_unpack touches only the files (any thread; answers the zip code and
// the signature found; stop, when given and set, ends it early with
// ERR_STOPPED; ready, when given, receives the checked file's work name and
// the file is left for file_replace_batch to put in place), and
// apply_unpack_result reports on the main thread (also for a file whose
// replacement failed: its error code, as a local failure).
int apply_unpack(const std::string& archive, const std::string& local_path,
                 const std::string& sig_want, std::string* got, uint64_t max_bytes = UINT64_MAX,
                 const std::atomic<int>* stop = nullptr, std::string* ready = nullptr);
int apply_unpack_result(int rc, const std::string& archive, const std::string& local_path,
                        const std::string& got, std::string* why);

// The most bytes a file the release lists at `kilobytes` may unpack to: its
// size rounded up to whole kilobytes, plus a small margin.
uint64_t apply_size_limit(float kilobytes);

// The local disk failed in `folder` (err: an errno value): the install ends
// with problems, and the first such failure is kept for the final report.
void apply_local_failure(int err, const std::string& folder);
// True for the errors that mean the disk (or the file-size limit) has no room.
bool apply_is_no_space(int err);

// Remembers, for the final cleanup, the folders that directly hold a file the
// release drops (but not one with a dropped file further down, which the
// update's own cleanup leaves too): a run that was stopped or killed may have
// deleted such a file before its cleanup, and the emptied folder goes at the
// end of a later run.
void apply_remember_dropped_folders();

// Removes each remembered folder that is empty, in ascending order, and
// forgets them. Runs at the end of an update and when an update is stopped.
void apply_final_cleanup();

// A copy with nothing to fetch may still hold what a stopped update did not
// finish: the release's dropped files that are unchanged copies of some
// release (deleted, as the update deletes them without a question) and the
// emptied folders of dropped files (removed as by the final cleanup).
void apply_tidy_up_to_date();

// Start of a run: no problems, nothing remembered.
void apply_reset();
