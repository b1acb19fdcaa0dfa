// Zip extraction (module FILE_compress): expands one zip archive into a folder.
//
// Called by the update engine for every fetched file archive and by server
// discovery for the fetched manifest archive. Reading the container and
// inflating go through minizip and zlib; this module decides which entries are
// written and how.
//
// Every entry is streamed in fixed-size pieces into a temporary file beside its
// destination, which replaces the destination only once the entry is complete
// and its CRC checked: a failed or interrupted extraction never leaves a
// half-written file under the final name, and memory stays bounded whatever
// the size of an entry. Entry names that would land outside the output folder
// are refused (ERR_ZIP_UNSAFE_NAME) before anything is written.
//
// State: none shared; every call owns its archive handle and buffers, so any
// thread may call it (each call on its own archive and destinations).
#pragma once

#include <string>

// Expands every entry of the archive below out_folder (absolute, ending with
// "/"). Folder entries make one folder level; file entries need their parent
// folder to exist. Skips "__MACOSX" entries and symbolic links. Answers 0 or
// the first failure: ERR_ZIP_OPEN, ERR_ZIP_SHORT_READ, ERR_ZIP_UNSAFE_NAME, an
// errno value, or a minizip code (for example UNZ_CRCERROR). The archive itself
// is left in place. Every failure is logged.
int zip_to_file(const std::string& archive, const std::string& out_folder);

// True when an entry name stays inside the folder it is expanded into: not
// empty, relative, no ".." component, no backslash, no drive prefix, no NUL.
bool zip_name_is_safe(const std::string& name);
