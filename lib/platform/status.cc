#include "platform/platform.h"

namespace corvalin::platform {

Status Status::Failure(uint32_t code, const char* operation, const std::string& path) {
  Status s;
  // A failure without a value of its own still must not read as success.
  s.code_ = code != 0 ? code : IoErrorCode();
  s.operation_ = operation;
  s.path_ = path;
  return s;
}

std::string Status::Reason() const { return ok() ? std::string() : ErrorText(code_); }

}  // namespace corvalin::platform
