// Installed copies: the folders of the simulator that were updated or chosen
// before, kept one per line in the per-user registration file
// "zephrix_install.txt", and the test that tells a copy from any other folder.
//
// Called by the wizard: Welcome reloads the list, Pick Destination offers it,
// and the folder chooser's answer is walked up to the copy that holds it.
// Start-up and the search page hold the lock of the copy being updated, so
// that one copy is updated by one run at a time.
// State: g_copies, the list rebuilt by each reload, the lock kept until the
// end of the run or the next copies_lock. Main thread only.
#pragma once

#include <string>
#include <vector>

struct Copies {
  std::vector<std::string> known;  // folders (ending with "/") that still exist, in file order
  int lock = -1;                   // the lock on locked_root (file_lock_take), -1 when none
  std::string locked_root;         // the copy this run updates, once locked
  bool shared = false;             // the lock is a check's (copies_lock with check_only)
};

extern Copies g_copies;  // lives for the whole run; written by copies_reload

// special_folder(FOLDER_USER_DATA) + "zephrix_install.txt"; empty when there is no per-user folder.
std::string copies_registration_path();
// Rebuilds g_copies.known from the registration file.
void copies_reload();
// Appends the folder to the registration file unless a line already equals it.
void copies_register(const std::string& install_root);
// A copy has sub-folders whose names contain Airfoils, Instructions, Output and Resources.
bool copies_is_installed(const std::string& folder);
// One run per copy: takes an exclusive lock on the copy's folder for the rest
// of the run (the system drops it whatever ends the process, so nothing stays
// behind), giving up a lock on another copy first. Once it is held, the work
// files that interrupted runs left beside the copy's files are removed (no
// other run can be writing them). 0 (also when this run holds it already),
// EWOULDBLOCK when another run updates the copy, else the error number.
// check_only: a run that only reads the copy (--verify) shares the lock with
// other such runs, is refused while an update holds it, keeps updates out
// while it reads, and removes nothing.
int copies_lock(const std::string& root, bool check_only = false);
void copies_unlock();
// The page text for a copy that copies_lock refused (check_only as given to it).
std::string copies_lock_refusal(int code, const std::string& root, bool check_only = false);

// Walks up from a chosen folder to the copy that holds it. On success *found is
// the copy's folder; on failure *last_tested is the last folder looked at.
bool copies_find_from(const std::string& chosen, std::string* found, std::string* last_tested);
