// Open files shared between nodes, and record transfers under byte-range locks.
//
// Locks are open-file-description locks (F_OFD_SETLK): they belong to one open of a file, so a
// second open of the same file in this process neither shares nor drops them, and they work
// between processes like the byte-range locks of DOS nodes. A record read takes a shared lock on
// exactly its bytes, a record write an exclusive one; a write that extends the file takes none
// (an append cannot tear a record anybody is reading). A lock that is held elsewhere is waited
// for in the kernel (woken when it is let go, and every 100 ms to call the wait hook), for at most
// kLockWait; a transfer whose lock cannot be had fails instead of going ahead unprotected.
//
// Beware: locks of one open file description merge and convert. Taking a shared region lock on
// a descriptor that holds an exclusive whole-file lock downgrades that region. A File that holds
// a whole-file lock (lockWhole) therefore transfers without region locks.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/work_counts.h"

namespace gp {

inline constexpr std::chrono::seconds kLockWait{40};

// The fopen modes the game uses.
enum class OpenMode {
  kRead,         // "rb": must exist
  kUpdate,       // "r+b": must exist, read and write
  kCreate,       // "wb": created or truncated, write only
  kCreateUpdate, // "w+b": created or truncated, read and write
  kAppend,       // "ab": created if missing, every write at the end
  kAppendUpdate, // "a+b": as "ab", and readable
  kOpenOrCreate, // read and write, created if missing, never truncated
  kReplacement,  // as "wb" for the temporary file of a replacement; a symbolic link is not followed
};

// Called while a transfer waits for a lock (about every 100 ms), so a door can keep polling.
using WaitHook = std::function<void()>;

// One open file: owns its descriptor, knows its path, keeps the position of the descriptor.
class File {
public:
  File() = default;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  File(File &&other) noexcept;
  File &operator=(File &&other) noexcept;
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  ~File();

  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string &path() const { return path_; }
  void close();
  // Another descriptor of the same open file: same position, same locks (which stay until the
  // last descriptor is closed).
  File duplicate() const;

  int64_t position() const;
  bool seek(int64_t offset);
  int64_t size() const;

  // How record transfers behave on this file (set by whoever opened it).
  bool lockRecords = true;        // region locks around transfers (off in single-node mode)
  bool yieldAfterTransfer = true; // give up the time slice after each transfer
  WaitHook onWait;                // called while a lock is waited for
  WaitHook onLockRefused;         // called when a transfer fails: its lock never came
  LockCounting counting;          // where its lock waits are counted (tests)
  // Something the use of this file depends on and keeps alive while it is open (the node's hold
  // against the daily maintenance); shared by duplicates, dropped on close.
  std::shared_ptr<void> hold;

  // Takes a lock on the whole file (also beyond its end), shared or exclusive, waiting for it;
  // false when it could not be had. Transfers on this File then take no region locks.
  bool lockWhole(bool exclusive);
  void unlockWhole();
  bool holdsWholeLock() const { return wholeLocked_; }

private:
  int fd_ = -1;
  std::string path_;
  bool wholeLocked_ = false;
};

// Opens path in one of the fopen modes (no name resolution here); retries interrupted calls and
// descriptor shortages for up to 40 seconds. An invalid File when it cannot be opened.
File openFile(const std::string &path, OpenMode mode, const WaitHook &onWait = {});

// Locks [start, start + length) of the open file description (length 0: to the end and beyond),
// waiting for at most kLockWait; type is F_RDLCK or F_WRLCK. F_UNLCK releases. The wait blocks
// until the lock is let go; every 100 ms and at every signal (SIGHUP, SIGTERM) it calls onWait.
// A lock had only after waiting is counted as `counting` says (when its counts are on).
bool lockRegion(int fd, short type, off_t start, off_t length, const WaitHook &onWait = {},
                LockCounting counting = {});
void unlockRegion(int fd, off_t start, off_t length);

// Transfer count items of size bytes at the file's position under a region lock on exactly those
// bytes; the position advances by the bytes moved. The result is the number of whole items moved:
// a short read is the end of the file.
size_t readLocked(void *buffer, size_t size, size_t count, File &file);
size_t writeLocked(const void *buffer, size_t size, size_t count, File &file);

// Gives up the rest of the time slice.
void releaseTimeSlice();

// Sleeps for the given milliseconds (a wait between polls).
void sleepMilliseconds(int ms);

} // namespace gp
