// The model image: one picture row per machine row, built from the stored knitting rows.
#ifndef CORVALIN_MODEL_MODEL_IMAGE_H_
#define CORVALIN_MODEL_MODEL_IMAGE_H_

namespace corvalin {
class Library;

// Turns the current knitting row (row record RowCount) into a picture row.
void AddModelRow(Library& lib);

}  // namespace corvalin

#endif  // CORVALIN_MODEL_MODEL_IMAGE_H_
