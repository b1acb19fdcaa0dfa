// Zip extraction (module FILE_compress): expands one zip archive into a folder.
//
// Called by the update engine for every fetched file archive and by server
// discovery for the fetched manifest archive. Reading the container and
// inflating go through minizip and zlib; this module decides which entries are
// written and how.
//
// Every entry is streamed in fixed-size pieces into a temporary file beside its
// destination (a hidden work name unique to the call, file_create_beside),
// which replaces the destination only once the entry is complete, its CRC
// checked and its bytes flushed to the disk; the folder is flushed after the
// rename. Writing stops as soon as an entry passes the size its header
// declares (or, for zip_expand_single, the size the caller allows), so an
// archive that inflates without end never fills the disk. A failed or
// interrupted extraction, or a crash or power cut, never leaves a half-written
// file under the final name, and memory stays bounded whatever the size of an
// entry. Entry names that would land outside the output folder
// are refused (ERR_ZIP_UNSAFE_NAME) before anything is written.
//
// State: none shared; every call owns its archive handle and buffers, so any
// thread may call it (each call on its own archive and destinations).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// What zip_expand_single checks while it unpacks.
struct ZipSingleFile {
  std::string entry_name;  // the one file the archive must hold
  // The most bytes the file may unpack to (what the release says it holds);
  // an entry that declares or inflates to more is refused, ERR_ZIP_TOO_BIG.
  uint64_t max_size = UINT64_MAX;
  void (*on_data)(void* ctx, const void* data, size_t len) = nullptr;  // every unpacked byte
  bool (*accept)(void* ctx) = nullptr;  // asked before the file replaces the destination
  void* ctx = nullptr;
  // Set by another thread when the program is ending: the unpacking stops at
  // the next piece with ERR_STOPPED, its work file removed and dest as it was.
  const std::atomic<int>* stop = nullptr;
  // When given, the checked file stays under its work name, its writing to
  // the disk under way, and *ready receives that name: file_replace_batch
  // flushes it and puts it in place together with others. dest is untouched.
  std::string* ready = nullptr;
};

// Unpacks an archive that must hold exactly one file, named check.entry_name
// ("__MACOSX" companions aside), to dest: through a temporary file beside dest
// that replaces it only when the entry is complete, its CRC right and
// check.accept agrees. Answers 0, ERR_ZIP_OPEN, ERR_ZIP_WRONG_CONTENT,
// ERR_ZIP_WRONG_SIGNATURE, ERR_ZIP_TOO_BIG, ERR_ZIP_SHORT_READ, ERR_STOPPED, a
// minizip code, or an errno value from writing on the local disk (see
// zip_failure_is_local). On any failure dest is as it was.
int zip_expand_single(const std::string& archive, const std::string& dest,
                      const ZipSingleFile& check);

// True for failures of the local disk (errno values), false for those of the
// archive itself (damaged, wrong content, wrong signature).
bool zip_failure_is_local(int code);
