// Installed copies; see copies.h.
#include "engine/copies.h"

#include <errno.h>

#include <cstdio>

#include "base/log.h"
#include "engine/file_type.h"
#include "l10n/msg.h"
#include "platform/file_ops.h"
#include "platform/xmap.h"

Copies g_copies;

namespace {

std::string registration_folder() {
  std::string folder = special_folder(FOLDER_USER_DATA);
  if (folder.empty()) g_log << "WARNING: registration of this zephroot folder failed!\n";
  return folder;
}

// Reads the registration file line by line; a line ends at CR, LF or NUL.
// visit answers false to stop. Answers false when the file does not open.
template <typename Visit>
bool each_line(const std::string& path, Visit visit) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string line;
  int c;
  bool go = true;
  while (go && (c = fgetc(f)) != EOF) {
    if (c == '\r' || c == '\n' || c == 0) {
      if (!line.empty()) go = visit(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (go && !line.empty()) visit(line);
  fclose(f);
  return true;
}

}  // namespace

std::string copies_registration_path() {
  std::string folder = registration_folder();
  return folder.empty() ? folder : folder + "zephrix_install.txt";
}

void copies_reload() {
  g_copies.known.clear();
  std::string path = copies_registration_path();
  if (path.empty()) return;
  each_line(path, [](const std::string& line) {
    // Exactly that folder: a copy that was moved away must not be offered.
    if (folder_is_present(line)) g_copies.known.push_back(line);
    return true;
  });
}

void copies_register(const std::string& install_root) {
  std::string path = copies_registration_path();
  if (path.empty() || install_root.empty()) return;
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  // The per-user data folder may not exist yet on a fresh account.
  if (int rc = folder_create_all(folder)) {
    g_log << "WARNING: could not make the folder for the registration file: " << folder << " ("
          << error_text(rc) << ")\n";
    return;
  }
  // Two runs registering at once must not lose each other's line.
  int lock = -1;
  const bool locked = file_lock_take(folder, &lock) == 0;
  bool present = false;
  each_line(path, [&](const std::string& line) {
    present = line == install_root;
    return !present;
  });
  if (!present) {
    // The file only ever grows: the old bytes stay as they are, the new line
    // goes after them, and the whole replaces the old file in one step.
    std::string bytes;
    {
      Xmap old;
      if (old.open(path)) bytes.assign(old.begin, old.size());
    }
    if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') bytes += '\n';
    bytes += install_root + "\n";
    if (int rc = file_write_atomic(path, bytes))
      g_log << "WARNING: could not write registration file: " << path << " (" << error_text(rc)
            << ")\n";
  }
  if (locked) file_lock_release(lock);
}

int copies_lock(const std::string& root, bool check_only) {
  Copies& c = g_copies;
  if (c.lock >= 0 && c.locked_root == root && c.shared == check_only) return 0;
  // Let go of the other copy first: the same folder named differently must not
  // find this run's own lock in its way.
  copies_unlock();
  int handle = -1;
  if (root.empty()) return ENOENT;
  const std::string folder = root.back() == '/' ? root : root + "/";
  const int rc =
      check_only ? file_lock_take_shared(folder, &handle) : file_lock_take(folder, &handle);
  if (rc != 0) {
    g_log << "Could not lock the copy " << root << ": " << error_text(rc) << "\n";
    return rc;
  }
  c.lock = handle;
  c.locked_root = root;
  c.shared = check_only;
  if (check_only) return 0;  // a check changes nothing in the copy
  std::vector<std::string> removed;
  folder_remove_work_files(folder, &removed);
  for (const std::string& path : removed)
    g_log << "Removed the partial file of an interrupted run: " << path << "\n";
  return 0;
}

void copies_unlock() {
  Copies& c = g_copies;
  if (c.lock >= 0) file_lock_release(c.lock);
  c.lock = -1;
  c.locked_root.clear();
  c.shared = false;
}

std::string copies_lock_refusal(int code, const std::string& root, bool check_only) {
  if (code == EWOULDBLOCK && check_only)
    return msg_text(
        "An update of %1:install path% is running, so its files are changing. Check the copy "
        "again once the update has finished.",
        {root});
  if (code == EWOULDBLOCK) {
    // Held by checks only when the lock can be shared: they end on their own.
    int probe = -1;
    const std::string folder = root.empty() || root.back() == '/' ? root : root + "/";
    if (file_lock_take_shared(folder, &probe) == 0) {
      file_lock_release(probe);
      return msg_text(
          "A check of %1:install path% (--verify) is running. Let it finish, then run the "
          "updater again.",
          {root});
    }
    return msg_text(
        "An update of %1:install path% is already running. Let it finish, then run the updater "
        "again if you need to.",
        {root});
  }
  return msg_text("I cannot use the copy %1:install path%: %2:error%.", {root, error_text(code)});
}

bool copies_is_installed(const std::string& folder) {
  std::vector<std::string> names;
  std::vector<int> tags;
  folder_list(folder, names, tags);
  bool airfoils = false, instructions = false, output = false, resources = false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (file_type_tag(names[i], tags[i] == LIST_FOLDER) != FILE_TYPE_FOLDER) continue;
    const std::string& n = names[i];
    airfoils |= n.find("Airfoils") != std::string::npos;
    instructions |= n.find("Instructions") != std::string::npos;
    output |= n.find("Output") != std::string::npos;
    resources |= n.find("Resources") != std::string::npos;
  }
  return airfoils && instructions && output && resources;
}

bool copies_find_from(const std::string& chosen, std::string* found, std::string* last_tested) {
  std::string path = chosen;
  if (!path.empty() && path.back() != '/') path += '/';
  while (!copies_is_installed(path)) {
    std::string parent = path;
    if (path.size() >= 4) {
      // The last component, with a single trailing separator, goes.
      size_t end = path.size() - 1;
      size_t cut = path.rfind('/', end - 1);
      parent = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    }
    if (parent.empty() || parent == path) {
      if (last_tested) *last_tested = path;
      return false;
    }
    path = parent;
  }
  if (found) *found = path;
  return true;
}
