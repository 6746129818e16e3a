/*
 * Defines the finishing steps that the tests run in turn on one Library, from FitCarriers to
 * WriteControlCells; each takes that Library by reference and returns nothing.
 */
#include "model/finishing.h"

#include "frame/library.h"

namespace corvalin {

void FitCarriers(Library& lib) {}
void SplitCarrierRows(Library& lib) {}
void RemoveEmptyRows(Library& lib) {}
void MarkLastUses(Library& lib) {}
void MergeCarrierMoves(Library& lib) {}
void ClearLeftCell7(Library& lib) {}
void MergeTransferRows(Library& lib) {}
void SnapCarriers(Library& lib) {}
void WriteControlCells(Library& lib) {}

}  // namespace corvalin
