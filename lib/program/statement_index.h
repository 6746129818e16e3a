// The program text while repeat and needle-section statements come in: the same text and the
// same plain-search editing as EditStatementIn (program_text.h), in time that grows with the
// statements, not with their square.
//
// The text is held in pieces cut at every "$W": each piece but the head begins with "$W" and
// holds no other "$W", so every place the plain search for a key "$W<digits>" can find is the
// start of a piece, found through an index by the piece's digits. The pieces stand in a
// balanced tree in text order that keeps, for every subtree, its length, the balance of its
// braces and the bracket depths its ';' stand at, so that the end of a statement or of its
// comment is found without reading the text in between. A case
// the pieces do not follow (a removal that joins a '$' and a 'W' into a new "$W") is finished
// on the whole text, by the plain search itself.
#ifndef CORVALIN_PROGRAM_STATEMENT_INDEX_H_
#define CORVALIN_PROGRAM_STATEMENT_INDEX_H_

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace corvalin {

class StatementIndex {
 public:
  struct Piece;

  explicit StatementIndex(std::string text);
  ~StatementIndex();
  StatementIndex(const StatementIndex&) = delete;
  StatementIndex& operator=(const StatementIndex&) = delete;

  // What EditStatementIn(text, statement, "$W", '=', true) does, for a statement
  // "$W<digits>=<digits>;  {<comment>}" (the key is "$W<digits>").
  void SetRepeatStatement(const std::string& statement);
  // The whole text.
  std::string Text() const;
  // The statement has the shape SetRepeatStatement takes.
  static bool IsRepeatStatement(const std::string& statement);

 private:
  struct ByOrder {
    bool operator()(const Piece* a, const Piece* b) const;
  };
  using Group = std::set<Piece*, ByOrder>;

  // The tree.
  Piece* First() const;
  static Piece* Next(Piece* p);
  static Piece* Previous(Piece* p);
  void Pull(Piece* p);            // own profile and subtree sums from its children, up to the root
  void Refresh(Piece* p);         // after its text changed
  void RotateUp(Piece* p);
  void LinkBefore(Piece* before, Piece* p);  // before == nullptr: at the end
  void LinkAfter(Piece* after, Piece* p);
  void Unlink(Piece* p);
  static uint64_t Rank(const Piece* p);
  uint64_t Position(const Piece* p) const;
  // The first piece after `p` in which a nesting of `nesting` comes back to 0, and the offset
  // just past that brace; nullptr when none does.
  Piece* FindClose(Piece* p, int64_t nesting, size_t* offset) const;
  // The first ';' at bracket depth 0 after `p`, `depth` being the depth at p's end; nullptr
  // when there is none.
  Piece* FindSemicolon(Piece* p, int64_t depth, size_t* offset) const;

  // The index.
  void Index(Piece* p);
  void Unindex(Piece* p);
  std::vector<Piece*> Occurrences(const std::string& digits) const;

  Piece* NewPiece(std::string text);
  void Destroy(Piece* p);
  // Cuts `p` at every "$W" past its start; the new pieces follow it and are indexed.
  void Split(Piece* p, size_t from);
  // Removes the text from the start of `p` to `end` (an offset in `end_piece`, or the end of
  // the text when `end_piece` is null): the pieces between go, and what is left of `end_piece`
  // becomes the text of `p`.
  void EraseFrom(Piece* p, Piece* end_piece, size_t end);
  // RemoveOccurrence of the plain search on the pieces. False when a '$' and a 'W' were joined.
  bool RemoveOccurrence(Piece* p, size_t key_length);
  bool JoinsBefore(const Piece* p) const;  // the char before `p` and p's first make "$W"
  // The plain search from where the pieces left off, on the whole text, and the pieces again.
  void FinishOnText(const std::string& key, Piece* first, const std::string& statement);
  void Build(const std::string& text);
  void Clear();

  std::string head_;  // the text before the first "$W"
  std::vector<Piece*> graveyard_;  // pieces taken out during one edit, freed at its end
  bool finished_on_text_ = false;
  Piece* root_ = nullptr;
  std::map<std::string, Group> groups_;  // by the digits right after a piece's "$W"
  std::minstd_rand random_{20261218};
};

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_STATEMENT_INDEX_H_
