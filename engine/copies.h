// Installed copies: the folders of the simulator that were updated or chosen
// before, kept one per line in the per-user registration file
// "zephrix_install.txt", and the test that tells a copy from any other folder.
//
// Called by the wizard: Welcome reloads the list, Pick Destination offers it,
// and the folder chooser's answer is walked up to the copy that holds it.
// State: g_copies, rebuilt by each reload. Main thread only.
#pragma once

#include <string>
#include <vector>

struct Copies {
  std::vector<std::string> known;  // folders (ending with "/") that still exist, in file order
};

extern Copies g_copies;  // lives for the whole run; written by copies_reload

// special_folder(5) + "zephrix_install.txt"; empty when there is no per-user folder.
std::string copies_registration_path();
// Rebuilds g_copies.known from the registration file.
void copies_reload();
// Appends the folder to the registration file unless a line already equals it.
void copies_register(const std::string& install_root);
// A copy has sub-folders whose names contain Airfoils, Instructions, Output and Resources.
bool copies_is_installed(const std::string& folder);
// Walks up from a chosen folder to the copy that holds it. On success *found is
// the copy's folder; on failure *last_tested is the last folder looked at.
bool copies_find_from(const std::string& chosen, std::string* found, std::string* last_tested);
