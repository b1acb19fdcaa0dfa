// File-type tags of the simulator's files (module file_type): the number an
// entry of a copy's folder is known by, from its name's extension (".ACF" 3,
// ".TXT" 20, ...), else 1 for a folder and 0 for any other file. An extension
// in the table wins over being a folder: a folder "plane.ACF" is tagged 3.
// State: none. Threads: any.
#pragma once

#include <string>

enum { FILE_TYPE_OTHER = 0, FILE_TYPE_FOLDER = 1 };

// The tag of an entry named name (is_folder: what the listing says it is).
int file_type_tag(const std::string& name, bool is_folder);
