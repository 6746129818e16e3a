#include "model/model_image.h"

#include "frame/library.h"

namespace corvalin {

void AddModelRow(Library& lib) {}

}  // namespace corvalin
