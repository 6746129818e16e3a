// 64-bit file offsets, inode numbers and folder entries on 32-bit systems too: without them a
// folder on a large disk cannot be listed (EOVERFLOW) and a file past 2 GiB cannot be sought.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "platform/platform.h"

namespace corvalin::platform {

struct File {
  int fd;
  std::string path;
};

struct FileLock {
  int fd;
  std::string path;
};

namespace {

Status Failed(const char* operation, const std::string& path, int error = errno) {
  return Status::Failure(static_cast<uint32_t>(error), operation, path);
}

Status Injected(const char* operation, const std::string& path) {
  return Status::Failure(IoErrorCode(), operation, path);
}

// Link failures that mean "this file system has no links here", not "the disk failed".
bool LinksUnsupported(int error) {
  return error == EPERM || error == EXDEV || error == EMLINK || error == ENOSYS ||
         error == EOPNOTSUPP || error == ENOTSUP;
}

// Blocks are handed out in pairs from chunks of two blocks aligned to their size, which the
// kernel may back with one huge page: every fresh small page costs a fault on first touch (on
// some virtual machines far more than zeroing it), and a job touches every byte it gets. A
// chunk goes back to the system as soon as both its blocks are free, so freeing every block
// still returns all memory.
class BlockChunks {
 public:
  uint8_t* Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!partial_.empty()) {
      const uintptr_t base = *partial_.begin();
      partial_.erase(partial_.begin());
      Chunk& chunk = chunks_[base];
      const int half = chunk.in_use[0] ? 1 : 0;
      chunk.in_use[half] = true;
      uint8_t* block = reinterpret_cast<uint8_t*>(base) + half * kBlockSize;
      // A block handed out before keeps its old bytes; the contract is zero-filled.
      if (chunk.used_before[half]) std::memset(block, 0, kBlockSize);
      chunk.used_before[half] = true;
      return block;
    }
    // The bookkeeping may itself be refused memory: that is a refused block, never a throw
    // into the stores.
    if (uint8_t* base = MapChunk()) {
      const uintptr_t key = reinterpret_cast<uintptr_t>(base);
      try {
        chunks_[key] = Chunk{{true, false}, {true, false}};
        partial_.insert(key);
      } catch (const std::bad_alloc&) {
        chunks_.erase(key);
        munmap(base, kChunkSize);
        return nullptr;
      }
      return base;
    }
    // No aligned room left: a block of its own still serves.
    void* p = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    try {
      singles_.insert(reinterpret_cast<uintptr_t>(p));
    } catch (const std::bad_alloc&) {
      munmap(p, kBlockSize);
      return nullptr;
    }
    return static_cast<uint8_t*>(p);
  }

  void Give(uint8_t* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    if (singles_.erase(address) == 1) {
      munmap(block, kBlockSize);
      return;
    }
    const uintptr_t base = address & ~(kChunkSize - 1);
    auto it = chunks_.find(base);
    if (it == chunks_.end()) return;  // not ours
    const int half = address == base ? 0 : 1;
    if (address != base + half * kBlockSize || !it->second.in_use[half]) return;
    it->second.in_use[half] = false;
    if (!it->second.in_use[1 - half]) {
      partial_.erase(base);
      chunks_.erase(it);
      munmap(reinterpret_cast<void*>(base), kChunkSize);
    } else {
      // Unlisted, the free block is not reused; the chunk still goes when its other block does.
      try {
        partial_.insert(base);
      } catch (const std::bad_alloc&) {
      }
    }
  }

 private:
  static constexpr uintptr_t kChunkSize = 2 * kBlockSize;

  struct Chunk {
    bool in_use[2];
    bool used_before[2];
  };

  // A chunk-aligned mapping of kChunkSize bytes: twice that is reserved and the ends trimmed.
  static uint8_t* MapChunk() {
    const size_t reserve = 2 * kChunkSize;
    void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t base = (start + kChunkSize - 1) & ~(kChunkSize - 1);
    if (base > start) munmap(raw, base - start);
    const uintptr_t end = start + reserve;
    if (end > base + kChunkSize) munmap(reinterpret_cast<void*>(base + kChunkSize), end - (base + kChunkSize));
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(base), kChunkSize, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<uint8_t*>(base);
  }

  std::mutex mutex_;
  std::map<uintptr_t, Chunk> chunks_;
  std::set<uintptr_t> partial_;  // chunks with one block free
  std::set<uintptr_t> singles_;
};

BlockChunks& ChunkedBlocks() {
  static BlockChunks* chunks = new BlockChunks;  // never destroyed: blocks may be freed at exit
  return *chunks;
}

}  // namespace

uint32_t IoErrorCode() { return EIO; }

std::string ErrorText(uint32_t code) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof(buffer));
  return text != nullptr ? std::string(text) : std::string();
#else
  if (strerror_r(static_cast<int>(code), buffer, sizeof(buffer)) != 0) return "error " + std::to_string(code);
  return std::string(buffer);
#endif
}

uint8_t* BlockAllocate() {
  if (FaultStrikes(FaultKind::kBlock, "block")) return nullptr;
  return ChunkedBlocks().Take();
}

void BlockFree(uint8_t* block) {
  if (block != nullptr) ChunkedBlocks().Give(block);
}

Status FileOpen(const std::string& path, OpenMode mode, File** file) {
  *file = nullptr;
  if (FaultStrikes(FaultKind::kFile, "open")) return Injected("open", path);
  int flags = O_RDONLY;
  if (mode == OpenMode::kReadWrite) flags = O_RDWR;
  if (mode == OpenMode::kCreate) flags = O_RDWR | O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed("open", path);
  *file = new File{fd, path};
  return Status();
}

Status FileRead(File* file, void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (file == nullptr) return Failed("read", std::string(), EBADF);
  if (FaultStrikes(FaultKind::kFile, "read")) return Injected("read", file->path);
  auto* out = static_cast<uint8_t*>(buffer);
  while (*read < size) {
    ssize_t n = ::read(file->fd, out + *read, size - *read);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed("read", file->path);
    if (n == 0) break;
    *read += static_cast<size_t>(n);
  }
  return Status();
}

Status FileWrite(File* file, const void* data, size_t size) {
  if (file == nullptr) return Failed("write", std::string(), EBADF);
  if (FaultStrikes(FaultKind::kFile, "write")) return Injected("write", file->path);
  auto* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(file->fd, in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error would repeat for ever: the disk is full.
    if (n == 0) return Failed("write", file->path, ENOSPC);
    if (n < 0) return Failed("write", file->path);
    done += static_cast<size_t>(n);
  }
  return Status();
}

Status FileSeek(File* file, uint64_t offset) {
  if (file == nullptr) return Failed("seek", std::string(), EBADF);
  if (FaultStrikes(FaultKind::kFile, "seek")) return Injected("seek", file->path);
  if (::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) {
    return Failed("seek", file->path);
  }
  return Status();
}

Status FileLength(File* file, uint64_t* length) {
  if (file == nullptr) return Failed("length", std::string(), EBADF);
  if (FaultStrikes(FaultKind::kFile, "length")) return Injected("length", file->path);
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return Failed("length", file->path);
  *length = static_cast<uint64_t>(st.st_size);
  return Status();
}

Status FileSync(File* file) {
  if (file == nullptr) return Failed("flush", std::string(), EBADF);
  if (FaultStrikes(FaultKind::kFile, "flush")) return Injected("flush", file->path);
  int rc;
  do {
#if defined(__linux__)
    rc = ::fdatasync(file->fd);  // the content and the length; the times need not wait
#else
    rc = ::fsync(file->fd);
#endif
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Failed("flush", file->path);
  return Status();
}

Status FileClose(File* file) {
  if (file == nullptr) return Failed("close", std::string(), EBADF);
  Status status;
  if (FaultStrikes(FaultKind::kFile, "close")) status = Injected("close", file->path);
  if (::close(file->fd) != 0 && status.ok()) status = Failed("close", file->path);
  delete file;
  return status;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status FileRemove(const std::string& path) {
  if (FaultStrikes(FaultKind::kFile, "remove")) return Injected("remove", path);
  if (::unlink(path.c_str()) != 0) return Failed("remove", path);
  return Status();
}

Status FileCopyOver(const std::string& source, const std::string& target) {
  File* in = nullptr;
  Status status = FileOpen(source, OpenMode::kRead, &in);
  if (!status.ok()) return status;
  File* out = nullptr;
  status = FileOpen(target, OpenMode::kCreate, &out);
  if (!status.ok()) {
    FileClose(in);
    return status;
  }
  uint8_t buffer[65536];
  for (;;) {
    size_t n = 0;
    status = FileRead(in, buffer, sizeof(buffer), &n);
    if (!status.ok() || n == 0) break;
    status = FileWrite(out, buffer, n);
    if (!status.ok()) break;
  }
  // A copy stands in for a file that is about to be replaced: it must survive a power loss.
  if (status.ok()) status = FileSync(out);
  FileClose(in);  // everything is read; a failing close loses nothing
  const Status closed = FileClose(out);
  return status.ok() ? closed : status;
}

Status FileReplace(const std::string& replacement, const std::string& target) {
  if (FaultStrikes(FaultKind::kFile, "rename")) return Injected("rename", replacement);
  if (::rename(replacement.c_str(), target.c_str()) != 0) return Failed("rename", replacement);
  return Status();
}

Status FileDuplicate(const std::string& existing, const std::string& duplicate) {
  if (FaultStrikes(FaultKind::kFile, "link")) return Injected("link", existing);
  if (::link(existing.c_str(), duplicate.c_str()) == 0) return Status();
  const int error = errno;
  if (!LinksUnsupported(error)) return Failed("link", existing, error);
  if (FileExists(duplicate)) return Failed("link", duplicate, EEXIST);
  const Status copied = FileCopyOver(existing, duplicate);
  if (!copied.ok() && FileExists(duplicate)) ::unlink(duplicate.c_str());
  return copied;
}

Status FolderSync(const std::string& folder) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  if (FaultStrikes(FaultKind::kFile, "flush folder")) return Injected("flush folder", path);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed("flush folder", path);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  // Some file systems keep no folder data to flush and say so.
  if (rc != 0 && error != EINVAL && error != EROFS) return Failed("flush folder", path, error);
  return Status();
}

Status FolderList(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  const std::string path = folder.empty() ? std::string(".") : folder;
  if (FaultStrikes(FaultKind::kFile, "list")) return Injected("list", path);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Failed("list", path);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return Failed("list", path, error);
  return Status();
}

Status FileLockTry(const std::string& path, FileLock** lock, bool* busy) {
  *lock = nullptr;
  *busy = false;
  if (FaultStrikes(FaultKind::kFile, "lock")) return Injected("lock", path);
  // The holder before removes the name while it holds the lock, so a lock taken on a file that
  // no longer has the name is no lock at all: then the name is opened again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failed("lock", path);
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int error = errno;
      ::close(fd);
      *busy = error == EWOULDBLOCK || error == EAGAIN;
      return Failed("lock", path, error);
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      *lock = new FileLock{fd, path};
      return Status();
    }
    ::close(fd);
  }
  *busy = true;
  return Failed("lock", path, EWOULDBLOCK);
}

Status FileLockRemove(FileLock* lock) {
  if (lock == nullptr) return Failed("remove", std::string(), EBADF);
  if (FaultStrikes(FaultKind::kFile, "remove")) return Injected("remove", lock->path);
  if (::unlink(lock->path.c_str()) != 0 && errno != ENOENT) return Failed("remove", lock->path);
  return Status();
}

void FileLockRelease(FileLock* lock) {
  if (lock == nullptr) return;
  ::close(lock->fd);  // the lock goes with the last descriptor
  delete lock;
}

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

void SleepMilliseconds(uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace corvalin::platform
