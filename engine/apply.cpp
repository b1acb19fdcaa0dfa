// Applying an update; see apply.h.
#include "engine/apply.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <vector>

#include "base/alert.h"
#include "base/log.h"
#include "base/prefs.h"
#include "engine/manifest.h"
#include "engine/md5.h"
#include "engine/scan.h"
#include "l10n/translate.h"
#include "platform/file_ops.h"
#include "platform/zip.h"

ApplyState g_apply;

namespace {

const char kModule[] = "utils";

void folder_alert(int code, const std::string& folder) {
  alert(0,
        translate("I am unable to install or update Zephrix. An error occurred while creating new "
                  "folders. Make sure you are installing to a directory that you have access to!"),
        translate("Error: ") + error_text(code), translate("Install Location: ") + g_install_root,
        translate("Install Path:") + folder, t_info, kModule, __LINE__);
}

// One folder; a real failure is shown and answered. A file (or anything else)
// already standing where the folder must go fails too: creating reports it
// as existing, but nothing could be installed below it. Below the install
// root (inside), a folder is neither made through a link that leads out of the
// copy nor used when it is itself such a link.
int make_one(const std::string& folder, bool inside = true) {
  std::string parent = folder;
  if (!parent.empty() && parent.back() == '/') parent.pop_back();
  parent = parent.substr(0, parent.rfind('/') + 1);
  int rc = inside ? folder_check_inside(g_install_root, parent) : 0;
  if (rc == 0) {
    rc = folder_create(folder);
    if (rc != 0 && !is_real_mkdir_failure(rc) && !folder_is_present(folder)) rc = ENOTDIR;
  }
  if (!is_real_mkdir_failure(rc) && inside) rc = folder_check_inside(g_install_root, folder);
  if (!is_real_mkdir_failure(rc)) return 0;
  folder_alert(rc, folder);
  return rc;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::string without_first_component(const std::string& manifest_path) {
  size_t slash = manifest_path.find('/');
  return slash == std::string::npos ? std::string() : manifest_path.substr(slash + 1);
}

const char kGone[] = "GONE";
const char kNone[] = "NONE";

// Every folder above the file, up to (not including) the install root, for
// the final cleanup.
void remember_folders_above(const std::string& local_path) {
  std::string folder = local_path.substr(0, local_path.rfind('/') + 1);
  while (folder.size() > g_install_root.size()) {
    g_apply.cleanup.insert(folder);
    folder.pop_back();
    folder = folder.substr(0, folder.rfind('/') + 1);
  }
}

std::string last_component(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Feeds the unpacked bytes to MD5 and accepts only the release's signature.
struct SignatureCheck {
  Md5 md5;  // initialised by md5_init before use
  std::string want;
  std::string got;
};

void on_data(void* ctx, const void* data, size_t n) {
  md5_update(static_cast<SignatureCheck*>(ctx)->md5, data, n);
}

bool accept(void* ctx) {
  auto* c = static_cast<SignatureCheck*>(ctx);
  unsigned char digest[16];
  md5_final(c->md5, digest);
  c->got = md5_hex(digest);
  return c->got == c->want;
}

}  // namespace

void apply_reset() {
  g_apply.cleanup.clear();
  g_apply.problems = 0;
  g_apply.local_error = 0;
  g_apply.local_folder.clear();
}

uint64_t apply_size_limit(float kilobytes) {
  constexpr uint64_t kMargin = 4096;
  if (!(kilobytes > 0)) return kMargin;  // also NaN
  if (kilobytes >= 1e15f) return UINT64_MAX;
  return static_cast<uint64_t>(std::ceil(static_cast<double>(kilobytes))) * 1024 + kMargin;
}

void apply_local_failure(int err, const std::string& folder) {
  g_apply.problems = 1;
  if (g_apply.local_error != 0) return;
  g_apply.local_error = err ? err : EIO;
  g_apply.local_folder = folder;
}

bool apply_is_no_space(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

int apply_make_folders() {
  // Every level of the install root from the second component on: a root given
  // as a drive (or "/") and one folder makes only that folder.
  std::string root = g_install_root;
  if (!root.empty() && root.back() == '/') root.pop_back();
  size_t first = root.find('/');
  for (size_t at = first == std::string::npos ? std::string::npos : root.find('/', first + 1);
       at != std::string::npos; at = root.find('/', at + 1))
    if (int rc = make_one(root.substr(0, at), false)) return rc;
  if (!root.empty())
    if (int rc = make_one(root, false)) return rc;

  std::set<std::string> folders;
  for (const FileEntry& e : g_file_plan) {
    const FileVersion& v = e.want();
    if (!v.download || !is_wanted(e, v)) continue;
    std::string rel = without_first_component(v.path);
    for (size_t at = rel.rfind('/'); at != std::string::npos && at > 0;
         at = rel.rfind('/', at - 1)) {
      folders.insert(rel.substr(0, at));
    }
  }
  for (const std::string& f : folders)
    if (int rc = make_one(g_install_root + f)) return rc;

  static const char* const kStandard[] = {"Output/",           "Output/FMS plans",
                                          "Output/logbooks",   "Output/replays",
                                          "Output/situations", "Resources/",
                                          "Output/preferences"};
  for (const char* f : kStandard) make_one(g_install_root + f);
  return 0;
}

int apply_prepare_install() {
  if (decide() == 0) return STEP_CANCELLED;
  // A stopped or killed run may have deleted a dropped file before its final
  // cleanup: its folders are looked at again at the end of this one.
  apply_remember_dropped_folders();
  return apply_make_folders();
}

void apply_delete_unwanted_file(const std::string& local_path) {
  // Only inside the copy: a folder that links elsewhere is not deleted through.
  int rc = folder_check_inside(g_install_root, folder_of(local_path));
  if (rc == 0) {
    file_make_writable(local_path);
    rc = file_delete(local_path);
  }
  if (g_prefs.log_actions)
    g_log << "now we want to nuke a file: DELETING  file " << local_path << ", with result=" << rc
          << ".\n";
  if (rc == ERR_OUTSIDE_FOLDER) {
    g_log << "Not deleted, its folder leads out of the copy: " << local_path << "\n";
    return;
  }
  remember_folders_above(local_path);
}

void apply_remember_dropped_folders() {
  std::set<std::string> holders;  // folders that directly hold a dropped file
  for (const FileEntry& e : g_file_plan) {
    const FileVersion& v = e.want();
    if (v.sig_want != kGone || !is_wanted(e, v)) continue;
    const std::string local = scan_local_path(v.path);
    const std::string folder = local.substr(0, local.rfind('/') + 1);
    if (folder.size() > g_install_root.size()) holders.insert(folder);
  }
  // A folder with a dropped file further down is, at the end of an update,
  // looked at before its emptied sub-folder goes, and stays: left out here
  // too, so that a later run removes what an uninterrupted update removes,
  // and nothing more on the runs after it.
  for (auto it = holders.begin(); it != holders.end(); ++it) {
    const auto next = std::next(it);
    if (next == holders.end() || next->compare(0, it->size(), *it) != 0)
      g_apply.cleanup.insert(*it);
  }
}

void apply_tidy_up_to_date() {
  for (const FileEntry& e : g_file_plan) {
    const FileVersion& v = e.want();
    if (v.sig_want != kGone || !is_wanted(e, v) || v.sig_have.empty() || v.sig_have == kNone)
      continue;
    // Deleted without a question, as the update does: an unchanged copy of some release.
    if (std::any_of(e.versions.begin(), e.versions.end(),
                    [&](const FileVersion& old) { return old.sig_want == v.sig_have; }))
      apply_delete_unwanted_file(scan_local_path(v.path));
  }
  apply_remember_dropped_folders();
  apply_final_cleanup();
}

int apply_unpack(const std::string& archive, const std::string& local_path,
                 const std::string& sig_want, std::string* got, uint64_t max_bytes,
                 const std::atomic<int>* stop, std::string* ready) {
  // The file's folder must be the copy's own: never written through a link to elsewhere.
  int rc = folder_check_inside(g_install_root, folder_of(local_path));
  if (rc == ERR_OUTSIDE_FOLDER) {
    file_delete(archive);
    return rc;
  }
  if (file_exists(local_path)) file_make_writable(local_path);

  SignatureCheck check;
  md5_init(check.md5);
  check.want = sig_want;
  ZipSingleFile single;
  single.entry_name = last_component(local_path);
  single.max_size = max_bytes;
  single.on_data = on_data;
  single.accept = accept;
  single.ctx = &check;
  single.stop = stop;
  single.ready = ready;
  rc = zip_expand_single(archive, local_path, single);
  if (got) *got = check.got;
  file_delete(archive);
  return rc;
}

int apply_unpack_result(int rc, const std::string& archive, const std::string& local_path,
                        const std::string& got, std::string* why) {
  int result = EXPAND_OK;
  if (rc == ERR_STOPPED) {
    result = EXPAND_STOPPED;  // the program is ending; the old file stays, nothing to report
  } else if (rc != 0) {
    if (zip_failure_is_local(rc) || rc == ERR_OUTSIDE_FOLDER) {
      result = EXPAND_LOCAL_FAILURE;
      apply_local_failure(rc, local_path.substr(0, local_path.rfind('/') + 1));
      alert(0, translate("The installer cannot extract a file."),
            translate("Error: ") + error_text(rc), translate("Compressed File: ") + archive,
            translate("Destination: ") + local_path, t_info, "main", __LINE__);
    } else {
      result = EXPAND_BAD_COPY;
      if (why) *why = rc == ERR_ZIP_WRONG_SIGNATURE ? "signature " + got : error_text(rc);
    }
  }
  if (g_prefs.log_actions)
    g_log << "EXPANDING file " << local_path << ", with result=" << rc << ".\n";
  return result;
}

int apply_expand_archive(const std::string& archive, const std::string& local_path,
                         const std::string& sig_want, std::string* why, uint64_t max_bytes) {
  std::string got;
  const int rc = apply_unpack(archive, local_path, sig_want, &got, max_bytes, nullptr, nullptr);
  return apply_unpack_result(rc, archive, local_path, got, why);
}

void apply_final_cleanup() {
  for (const std::string& folder : g_apply.cleanup) {
    if (!folder_is_present(folder)) continue;  // a dropped file's folder that is gone already
    std::vector<std::string> names;
    std::vector<int> tags;
    if (folder_list(folder, names, tags) != 0) continue;
    // A folder is removed only from a folder of the copy (removing never follows its own name).
    std::string above = folder.substr(0, folder.size() - 1);
    if (folder_check_inside(g_install_root, folder_of(above)) != 0) continue;
    int rc = file_delete(folder);
    if (g_prefs.log_actions)
      g_log << "cleanup: DELETING  file " << folder << ", with result=" << rc << ".\n";
  }
  g_apply.cleanup.clear();
}
