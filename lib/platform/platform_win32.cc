#include <windows.h>

#include "platform/platform.h"

namespace corvalin::platform {

struct File {
  HANDLE handle;
};

uint8_t* BlockAllocate() {
  if (FaultStrikes(FaultKind::kBlock)) return nullptr;
  // Committed pages of VirtualAlloc are zero-filled.
  void* p = VirtualAlloc(nullptr, kBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  return static_cast<uint8_t*>(p);
}

void BlockFree(uint8_t* block) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

File* FileOpen(const std::string& path, OpenMode mode) {
  if (FaultStrikes(FaultKind::kFile)) return nullptr;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (mode == OpenMode::kReadWrite) access |= GENERIC_WRITE;
  if (mode == OpenMode::kCreate) {
    access |= GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
  }
  HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return new File{h};
}

bool FileRead(File* file, void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (file == nullptr || FaultStrikes(FaultKind::kFile)) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (*read < size) {
    DWORD chunk = static_cast<DWORD>(size - *read > 0x40000000 ? 0x40000000 : size - *read);
    DWORD n = 0;
    if (!ReadFile(file->handle, out + *read, chunk, &n, nullptr)) return false;
    if (n == 0) break;
    *read += n;
  }
  return true;
}

bool FileWrite(File* file, const void* data, size_t size) {
  if (file == nullptr || FaultStrikes(FaultKind::kFile)) return false;
  auto* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    DWORD chunk = static_cast<DWORD>(size - done > 0x40000000 ? 0x40000000 : size - done);
    DWORD n = 0;
    if (!WriteFile(file->handle, in + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

bool FileSeek(File* file, uint64_t offset) {
  if (file == nullptr || FaultStrikes(FaultKind::kFile)) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file->handle, distance, nullptr, FILE_BEGIN) != 0;
}

bool FileLength(File* file, uint64_t* length) {
  if (file == nullptr || FaultStrikes(FaultKind::kFile)) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file->handle, &size)) return false;
  *length = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool FileClose(File* file) {
  if (file == nullptr) return false;
  bool ok = !FaultStrikes(FaultKind::kFile);
  if (!CloseHandle(file->handle)) ok = false;
  delete file;
  return ok;
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileRemove(const std::string& path) {
  if (FaultStrikes(FaultKind::kFile)) return false;
  return DeleteFileA(path.c_str()) != 0;
}

bool FileCopyOver(const std::string& source, const std::string& target) {
  if (FaultStrikes(FaultKind::kFile)) return false;
  return CopyFileA(source.c_str(), target.c_str(), FALSE) != 0;
}

bool FileReplace(const std::string& replacement, const std::string& target) {
  if (FaultStrikes(FaultKind::kFile)) return false;
  return MoveFileExA(replacement.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string ExecutableFolder() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  std::string path(buffer, n);
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace corvalin::platform
