/*
 * Renders a ParseError as one colon-separated line with its position.
 */
#include "formats/program.h"

namespace host {

std::string ParseError::ToString() const {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

}  // namespace host
