// The finishing steps that reshape the model image at program end, in the order they run.
#ifndef CORVALIN_MODEL_FINISHING_H_
#define CORVALIN_MODEL_FINISHING_H_

namespace corvalin {
class Library;

void FitCarriers(Library& lib);
void SplitCarrierRows(Library& lib);
void RemoveEmptyRows(Library& lib);
void MarkLastUses(Library& lib);
void MergeCarrierMoves(Library& lib);
void ClearLeftCell7(Library& lib);
void MergeTransferRows(Library& lib);
void SnapCarriers(Library& lib);
void WriteControlCells(Library& lib);

}  // namespace corvalin

#endif  // CORVALIN_MODEL_FINISHING_H_
