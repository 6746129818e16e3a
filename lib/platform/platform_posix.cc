#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

namespace corvalin::platform {

struct File {
  int fd;
};

uint8_t* BlockAllocate() {
  if (FaultStrikes(FaultKind::kBlock)) return nullptr;
  void* p = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void BlockFree(uint8_t* block) {
  if (block != nullptr) munmap(block, kBlockSize);
}

File* FileOpen(const std::string& path, OpenMode mode) {
  if (FaultStrikes(FaultKind::kFile)) return nullptr;
  int flags = O_RDONLY;
  if (mode == OpenMode::kReadWrite) flags = O_RDWR;
  if (mode == OpenMode::kCreate) flags = O_RDWR | O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  return new File{fd};
}

bool FileRead(File* file, void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (file == nullptr || FaultStrikes(FaultKind::kFile)) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (*read < size) {
    ssize_t n = ::read(file->fd, out + *read, size - *read);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *read += static_cast<size_t>(n);
  }
  return true;
}

bool FileWrite(File* file, const void* data, size_t size) {
  if (file == nullptr || FaultStrikes(FaultKind::kFile)) return false;
  auto* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(file->fd, in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FileSeek(File* file, uint64_t offset) {
  if (file == nullptr || FaultStrikes(FaultKind::kFile)) return false;
  return ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool FileLength(File* file, uint64_t* length) {
  if (file == nullptr || FaultStrikes(FaultKind::kFile)) return false;
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return false;
  *length = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FileClose(File* file) {
  if (file == nullptr) return false;
  bool ok = !FaultStrikes(FaultKind::kFile);
  if (::close(file->fd) != 0) ok = false;
  delete file;
  return ok;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileRemove(const std::string& path) {
  if (FaultStrikes(FaultKind::kFile)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool FileCopyOver(const std::string& source, const std::string& target) {
  File* in = FileOpen(source, OpenMode::kRead);
  if (in == nullptr) return false;
  File* out = FileOpen(target, OpenMode::kCreate);
  if (out == nullptr) {
    FileClose(in);
    return false;
  }
  bool ok = true;
  uint8_t buffer[65536];
  for (;;) {
    size_t n = 0;
    if (!FileRead(in, buffer, sizeof(buffer), &n)) { ok = false; break; }
    if (n == 0) break;
    if (!FileWrite(out, buffer, n)) { ok = false; break; }
  }
  FileClose(in);
  if (!FileClose(out)) ok = false;
  return ok;
}

bool FileReplace(const std::string& replacement, const std::string& target) {
  if (FaultStrikes(FaultKind::kFile)) return false;
  return ::rename(replacement.c_str(), target.c_str()) == 0;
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
