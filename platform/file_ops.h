// Paths and file operations (module FILE_ops).
//
// Path rules: UTF-8, "/" separates folders, a folder path ends with "/", a
// relative path is relative to the program's folder (the Zephroot folder).
// Every operation that changes the disk returns 0 or an error number; nothing
// throws. error_text() turns any code into a sentence.
// State: the Zephroot folder (set once by file_init at start-up, read-only
// afterwards) and the one output stream of ouf_open (one thread at a time).
// Other operations keep no state and may run on worker threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum { BINARY_FILE = 10000, TEXT_FILE = 10001 };

// The program's own codes (error_text explains each).
enum {
  ERR_ZIP_OPEN = 20001,
  ERR_ZIP_SHORT_READ = 20002,
  ERR_ZIP_CREATE = 20003,
  ERR_ZIP_WRITE = 20004,
  ERR_ZIP_FORK_TOO_BIG = 20005,
  ERR_FILE_OPEN_READ = 20006,
  ERR_NET_RECONNECT = 20007,
  ERR_NET_BAD_STATE = 20008,
  ERR_NET_NO_CONNECTION = 20009,
  ERR_NET_SHORT_WRITE = 20010,
  ERR_NET_NO_SERVER = 20011,
  ERR_ZIP_FORK_HEADER = 20012,
  ERR_ZIP_UNSAFE_NAME = 20013,  // an entry name that would leave the output folder
  ERR_ZIP_WRONG_CONTENT = 20014,    // a file's archive holds something else than that file
  ERR_ZIP_WRONG_SIGNATURE = 20015,  // an unpacked file's signature is not the release's
  ERR_ZIP_TOO_BIG = 20016,     // an entry unpacks to more than its file can be
  ERR_NET_TOO_LONG = 20017,    // a server sent more than the file can be
  ERR_NET_BAD_CHUNK = 20018,   // the framing of a chunked response is broken
  ERR_OUTSIDE_FOLDER = 20019,  // a path that leads out of the copy through a symbolic link
  ERR_STOPPED = 20020,         // the work was stopped (the program is ending) before it finished
};

// Start-up: finds the program folder from /proc/self/exe; a write beyond the
// file-size limit fails with EFBIG from then on (SIGXFSZ is ignored).
void file_init();
// Tests: pretend the program lives in this folder (ends with "/").
void file_set_zephroot_for_tests(const std::string& folder);
const std::string& zephroot_folder();
// True when the program runs from an installed place: its folder is the bin/
// folder of a prefix that holds its desktop entry (share/applications/
// zephrix-updater.desktop), as `cmake --install` and the Debian package lay
// it out. Such a folder is not the program's to write in, even when it could.
bool program_installed();

std::string path_absolute(const std::string& path);
bool is_absolute_path(const std::string& path);
// A relative path that cannot leave the folder it is put below: not empty, no
// leading "/", no drive prefix ("C:"), no backslash or NUL, no ".." part. The
// rule for names that come from outside (zip entries, the release manifest).
bool path_is_safe_relative(const std::string& path);

int file_delete(const std::string& path);
int folder_create(const std::string& path);
// Makes the folder and every missing folder above it (mkdir -p); 0 when it is
// a folder afterwards, else the error of the level that could not be made.
int folder_create_all(const std::string& path);
bool is_real_mkdir_failure(int code);
// Gives the owner write permission. A symbolic link is left alone, and so is
// what it points to: the change never reaches a file elsewhere.
int file_make_writable(const std::string& path);
int file_copy(const std::string& src, const std::string& dst);
// Renames within one file system; 0 or the error number.
int file_rename(const std::string& from, const std::string& to);
bool file_exists(const std::string& path);
// The size in bytes of the file at path (a link is followed, as reading it
// would); -1 when it is not a file that can be asked.
int64_t file_size_bytes(const std::string& path);
// True when exactly this folder exists. What the engine asks before it reads
// or lists a folder it was given.
bool folder_is_present(const std::string& path);
// What the file system says about the path itself; a symbolic link is not
// followed (it is neither a folder nor a file here).
struct PathFacts {
  bool exists = false;
  bool is_folder = false;      // a folder, not a link to one
  bool is_file = false;        // a regular file, not a link to one
  bool owned_by_user = false;  // owned by the user the program runs as
};
PathFacts path_facts(const std::string& path);
// What the file system keeps about a regular file that any change to it moves:
// a write moves the size or the modification time and always the change time,
// a replacement the inode. A symbolic link is followed, as reading does.
struct FileStamp {
  uint64_t size = 0;
  long long mtime_ns = 0;  // modification time, nanoseconds since 1970
  long long ctime_ns = 0;  // change time (content or metadata), nanoseconds since 1970
  uint64_t ino = 0;
  uint64_t dev = 0;
};
// 0 and the stamp; EINVAL for what is not a regular file (a folder, a
// device); else the error number. Any thread.
int file_stamp(const std::string& path, FileStamp* out);
// The folder with every symbolic link and "." or ".." resolved, ending with
// "/"; empty when it cannot be resolved (a missing folder).
std::string folder_real_path(const std::string& folder);
// True when folder is a folder this process may create and delete entries in.
bool folder_is_writable(const std::string& path);
// Whether work at path stays inside root once every symbolic link is resolved:
// 0 when path (a folder, resolved whole) is root's real folder or lies below
// it, ERR_OUTSIDE_FOLDER when a link leads elsewhere, else the error number of
// the resolution (a missing folder: ENOENT). For a file, ask about its folder:
// the operations that change the disk never follow a file's own last component.
int folder_check_inside(const std::string& root, const std::string& folder);
// The entries of a folder (its path ends with "/"; relative paths start at the
// program's folder), without hidden ones, in a fixed order: names folded to
// lower case, raw bytes breaking ties. tags[i] says what names[i] is; a link
// counts as what it leads to. Answers the count; a missing folder is empty.
enum { LIST_FILE = 0, LIST_FOLDER = 1 };
int folder_list(const std::string& folder, std::vector<std::string>& names,
                std::vector<int>& tags);
int disk_space(const std::string& path, uint64_t* total_bytes, uint64_t* free_bytes);
// The disk that holds the folder path, or will hold it once it is made: the
// nearest folder of the path that exists is asked. volume (optional) is the
// same number for two paths on one file system. 0 or an error number.
int disk_volume(const std::string& folder, uint64_t* total_bytes, uint64_t* free_bytes,
                uint64_t* volume);
// The folders the program keeps its things in (all ending with "/"; empty when
// the system has none).
enum SpecialFolder {
  FOLDER_PROGRAM = 0,       // the program's folder (the Zephroot folder)
  FOLDER_PROGRAM_FILE = 1,  // the program file itself
  FOLDER_DESKTOP = 2,       // $XDG_DESKTOP_DIR, else ~/Desktop/
  FOLDER_DEFAULT_APPS = 3,  // where programs are installed by default: the desktop here
  FOLDER_TEMP = 4,          // $TMPDIR, else /tmp/
  FOLDER_USER_DATA = 5,     // per-user data (preferences): $XDG_DATA_HOME, else ~/.local/share/
  FOLDER_USER_STATE = 6,    // per-user state (logs): $XDG_STATE_HOME, else ~/.local/state/
  FOLDER_USER_CACHE = 7,    // per-user cache (signatures): $XDG_CACHE_HOME, else ~/.cache/
};
std::string special_folder(int kind);
std::string error_text(int code);
// Opens a web page or document (xdg-open) or starts a program. On success the
// program ends (after the orderly shutdown when flag is set); else a failure value.
int shell_open(const std::string& path, const std::string& params, int flag);

// Durable replacement of a whole file: the bytes go to a fresh file beside
// path (a name unique to this call), are flushed to the disk, renamed over
// path, and the folder entry is flushed too. After a crash or power cut path
// holds either the old or the new bytes, never a torn file. On any failure the
// old file stays and the new one is removed. A symbolic link at path is
// replaced by the file, never written through. A new file gets 0666 less the
// umask; an existing file keeps its permission bits.
int file_write_atomic(const std::string& path, const std::string& bytes);
// Flushes a folder's entries to the disk (after a file was renamed into it).
int folder_sync(const std::string& folder);

// A file written in full beside its destination (file_create_beside), closed,
// waiting to replace it.
struct FileReplacement {
  std::string temp;  // the work file
  std::string dest;  // the file it replaces
  int rc = 0;        // set by file_replace_batch: 0, or the error of this file
  FileStamp stamp;   // set by file_replace_batch: the work file's just before its rename
                     //   (the rename moves the change time; the rest stays)
};
// Durable replacement of many files for the price of about one flush: every
// work file is flushed to the disk (the first flush commits what the others
// need as well, their bytes being on their way already), then each is renamed
// over its destination, then each folder is flushed once. A file whose flush
// or rename fails keeps its old destination, loses its work file and gets its
// rc. Answers the number of files that failed. Any thread.
int file_replace_batch(std::vector<FileReplacement>& files);
// Tests: sees each durable step as it happens: "sync" (a file's data, by its
// path), "rename" (the final path) and "sync folder".
void file_set_sync_observer(void (*observer)(const char* step, const std::string& path));
// Called by the other durable writers of this layer (zip extraction) at the same steps.
void file_note_sync_step(const char* step, const std::string& path);

// A fresh file beside target, made here and nowhere else (never through a link
// someone planted): ".<leaf>.zx-XXXXXX" with a name unique to this call, with
// the permission bits mode less the umask. Answers the open descriptor (the
// caller closes it) or -1 with errno set; *temp receives its path.
int file_create_beside(const std::string& target, unsigned mode, std::string* temp);
// True for a name file_create_beside makes, and for the work names of earlier
// versions (".zx-part-..."): what an interrupted writer leaves behind.
bool file_is_work_name(const std::string& name);
// Removes the work files (file_is_work_name) of the folder and every folder
// below it; folders reached through symbolic links are not entered. Only for a
// folder nobody else writes in (its lock is held). Answers the number removed;
// their paths are appended to *removed when given.
int folder_remove_work_files(const std::string& folder, std::vector<std::string>* removed);

// Exclusive lock on a file (created when missing, mode 0600) or on a folder
// (a path ending in "/"), held until file_lock_release or the end of the
// process, whatever ends it: a dead process never leaves a lock behind.
// Returns 0 and the handle; EWOULDBLOCK when another process (or another
// handle of this one) holds it; else the error number.
int file_lock_take(const std::string& path, int* handle);
// The same lock shared: any number of shared holders at once, none while an
// exclusive one is held (EWOULDBLOCK), and no exclusive one while they hold it.
int file_lock_take_shared(const std::string& path, int* handle);
void file_lock_release(int handle);

// The one output file stream: open, write through ouf_file(), then ouf_close().
// A regular file is replaced durably as file_write_atomic does: the bytes go
// to a fresh file beside it and replace the old one only at a successful
// ouf_close; a failed write keeps the old file. Other targets (a device) are
// written in place.
bool ouf_open(const std::string& path, int type, int version, const std::string& note);
FILE* ouf_file();
int ouf_close();

// A destination written in one go (a download): opened for writing, created
// or emptied, 0666 less the umask. Each answers 0 or the error number;
// file_write_all answers -1 when the system took no byte without an error.
int file_open_new(const std::string& path, int* fd);
int file_write_all(int fd, const void* data, size_t size);
int file_close(int fd);
// A new folder only this user may enter, named prefix + six random
// characters; *made receives its path (without a trailing "/").
int folder_create_unique(const std::string& prefix, std::string* made);
// Removes a folder with everything in it; a symbolic link inside is removed,
// never followed. 0 (also when nothing was there) or the error number.
int folder_remove_tree(const std::string& folder);
// The folder the program was started in (without a trailing "/"), empty when
// the system cannot say.
std::string path_current_folder();
// A program run as this process's child, its standard output read as it
// comes without ever waiting on it (the window keeps drawing meanwhile).
struct ChildProcess {
  int pid = -1;        // -1 when none runs (never started, or ended and reaped)
  int out_fd = -1;     // read end of its standard output, non-blocking
  std::string output;  // what it wrote so far (at most 64 KiB is kept)
};
// Starts args[0] looked up on PATH, its standard input from /dev/null and
// its standard error shared with ours. 0, or the error of the failed start
// (ENOENT: no such program).
int child_start(const std::vector<std::string>& args, ChildProcess* child);
// Reads what arrived. True once the child has ended, with *exit_status its exit
// code (-1 when a signal ended it); the child is then reaped.
bool child_poll(ChildProcess* child, int* exit_status);
// Ends a child that still runs (SIGTERM, then SIGKILL after a short grace) and reaps it.
void child_stop(ChildProcess* child);
// True when the name is an executable file in a folder of PATH.
bool program_on_path(const std::string& name);
// Runs fn when the process ends through exit(); true when it was registered.
bool process_at_exit(void (*fn)());

// Repairs text that is not valid UTF-8 (taken as Latin-1) into UTF-8.
std::string utf8_repair(const std::string& text);
bool utf8_valid(const std::string& text);
