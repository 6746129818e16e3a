/*
 * Holds the program text as a head string plus pieces that each begin at a "$W", kept in a
 * randomized balanced tree in text order, with a map from the digits after "$W" to the pieces that
 * carry them. SetRepeatStatement looks up every piece the key's plain search would match, removes
 * each statement and its braced comment, and puts the new statement where the first one stood or
 * at the front. Subtree sums of braces and bracket depths let those removals find their ends
 * without reading the text in between. Pieces taken out go to a graveyard freed only when the edit
 * ends, so pointers still held in the occurrence list stay readable. When a removal makes a '$'
 * and a 'W' meet, the edit is finished on the whole text and the pieces are rebuilt.
 */
#include "program/statement_index.h"

#include <algorithm>
#include <utility>

#include "program/program_text.h"

namespace corvalin {

// One tree node. The own_* fields describe this piece's text alone and are set by Profile. The
// subtree fields are set by PullOne, which reads the children's subtree fields, so it must run
// bottom-up.
struct StatementIndex::Piece {
  std::string text;
  Piece* left = nullptr;
  Piece* right = nullptr;
  Piece* parent = nullptr;
  // Random. Linking and unlinking rotate pieces so that a parent's priority is never below its
  // children's.
  uint32_t priority = 0;
  // The braces of the text: '{' counts +1, '}' -1; the sum, and the least running sum (0 for
  // the empty start).
  int64_t own_net = 0, own_low = 0;
  // The brackets: '(' and '[' count +1, ')' and ']' -1; the sum, and the least and greatest
  // running sum in front of a ';' (kNoSemicolon and -kNoSemicolon when there is none).
  int64_t own_depth = 0, own_semi_low = 0, own_semi_high = 0;
  // The same over the subtree in text order, with its number of pieces and characters.
  uint64_t count = 1, length = 0;
  // Relative to the subtree's start. For example, the text "}{{" has net 1 and low -1.
  int64_t net = 0, low = 0;
  int64_t depth = 0, semi_low = 0, semi_high = 0;
  // Kept so that Unindex finds the right group even after the text has changed.
  std::string digits;  // the index key while indexed
  bool indexed = false;
  // Set by Destroy. SetRepeatStatement skips occurrences that an earlier removal in the same edit
  // has already taken out.
  bool dead = false;
};

namespace {

using Piece = StatementIndex::Piece;

// Marks "no ';'". Any real depth is below it, and below -kNoSemicolon's absolute value, so it is
// neutral under the min and max in PullOne; the Shift functions leave it unchanged.
constexpr int64_t kNoSemicolon = INT64_MAX / 4;

bool Headed(const std::string& t) { return t.size() >= 2 && t[0] == '$' && t[1] == 'W'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits right after "$W".
std::string DigitsOf(const std::string& t) {
  size_t end = 2;
  while (end < t.size() && IsDigit(t[end])) ++end;
  return t.substr(2, end - 2);
}

// Example: "{(;)}" gives own_net 0, own_low 0, own_depth 0, and semi_low = semi_high = 1, since
// the ';' stands inside one '('. Braces and brackets are counted independently of each other.
void Profile(Piece* p) {
  int64_t sum = 0, least = 0, depth = 0, semi_low = kNoSemicolon, semi_high = -kNoSemicolon;
  for (const char c : p->text) {
    if (c == '{') {
      ++sum;
    } else if (c == '}') {
      least = std::min(least, --sum);
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ';') {
      semi_low = std::min(semi_low, depth);
      semi_high = std::max(semi_high, depth);
    }
  }
  p->own_net = sum;
  p->own_low = least;
  p->own_depth = depth;
  p->own_semi_low = semi_low;
  p->own_semi_high = semi_high;
}

// A depth range moved by the depth in front of it; no ';' stays none.
int64_t ShiftLow(int64_t low, int64_t by) { return low == kNoSemicolon ? low : low + by; }
int64_t ShiftHigh(int64_t high, int64_t by) { return high == -kNoSemicolon ? high : high + by; }

uint64_t CountOf(const Piece* p) { return p != nullptr ? p->count : 0; }
uint64_t LengthOf(const Piece* p) { return p != nullptr ? p->length : 0; }
int64_t NetOf(const Piece* p) { return p != nullptr ? p->net : 0; }
int64_t LowOf(const Piece* p) { return p != nullptr ? p->low : 0; }
int64_t DepthOf(const Piece* p) { return p != nullptr ? p->depth : 0; }
int64_t SemiLowOf(const Piece* p) { return p != nullptr ? p->semi_low : kNoSemicolon; }
int64_t SemiHighOf(const Piece* p) { return p != nullptr ? p->semi_high : -kNoSemicolon; }

// Combines left subtree, own text and right subtree in text order, shifting what comes later by
// what comes before. For example, a left net of 2 and an own_low of -3 give a candidate low of -1.
void PullOne(Piece* p) {
  p->count = 1 + CountOf(p->left) + CountOf(p->right);
  p->length = LengthOf(p->left) + p->text.size() + LengthOf(p->right);
  const int64_t before = NetOf(p->left);
  p->net = before + p->own_net + NetOf(p->right);
  p->low = std::min({LowOf(p->left), before + p->own_low, before + p->own_net + LowOf(p->right)});
  const int64_t deeper = DepthOf(p->left);
  p->depth = deeper + p->own_depth + DepthOf(p->right);
  p->semi_low = std::min({SemiLowOf(p->left), ShiftLow(p->own_semi_low, deeper),
                          ShiftLow(SemiLowOf(p->right), deeper + p->own_depth)});
  p->semi_high = std::max({SemiHighOf(p->left), ShiftHigh(p->own_semi_high, deeper),
                           ShiftHigh(SemiHighOf(p->right), deeper + p->own_depth)});
}

// The first ';' at running depth 0 in the text of `p`, from `from` on, with `*depth` the depth
// in front of `from`; npos when there is none, and `*depth` is then the depth at its end.
size_t SemicolonIn(const Piece* p, size_t from, int64_t* depth) {
  for (size_t i = from; i < p->text.size(); ++i) {
    const char c = p->text[i];
    if (c == '(' || c == '[') {
      ++*depth;
    } else if (c == ')' || c == ']') {
      --*depth;
    } else if (c == ';' && *depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}

// The first piece of subtree `t` with a ';' at running depth 0, `*depth` being the depth in
// front of the subtree; a subtree whose ';' all stand at other depths is passed over whole.
// `*at` is the ';' found; `*depth` moves past what was passed.
Piece* SemicolonBelow(Piece* t, int64_t* depth, size_t* at) {
  if (t == nullptr) return nullptr;
  // The subtree's ranges are depths relative to its start, so a ';' at absolute depth 0 sits at
  // relative depth -*depth. For example, with *depth 2 and a range [0,1], -2 is outside and the
  // whole subtree is skipped.
  if (-*depth < t->semi_low || -*depth > t->semi_high) {
    *depth += t->depth;
    return nullptr;
  }
  if (Piece* found = SemicolonBelow(t->left, depth, at)) return found;
  // The range only bounds the depths; a ';' at exactly this depth may not exist, so the scan
  // decides. On a miss, the piece's own depth is added before going right.
  if (-*depth >= t->own_semi_low && -*depth <= t->own_semi_high) {
    int64_t inside = *depth;
    const size_t i = SemicolonIn(t, 0, &inside);
    if (i != std::string::npos) {
      *at = i;
      return t;
    }
  }
  *depth += t->own_depth;
  return SemicolonBelow(t->right, depth, at);
}

Piece* Leftmost(Piece* p) {
  while (p != nullptr && p->left != nullptr) p = p->left;
  return p;
}
Piece* Rightmost(Piece* p) {
  while (p != nullptr && p->right != nullptr) p = p->right;
  return p;
}

// The first piece of subtree `t` in which `nesting` comes back to 0; the subtree's least
// running sum says there is one. `nesting` is set to its value at that piece's start.
Piece* Descend(Piece* t, int64_t* nesting) {
  while (t != nullptr) {
    // The left subtree comes first in text, so if its least running sum can bring the nesting to 0
    // there, the answer lies in it.
    if (t->left != nullptr && *nesting + t->left->low <= 0) {
      t = t->left;
      continue;
    }
    *nesting += NetOf(t->left);
    // The nesting reaches 0 somewhere inside this piece's own text.
    if (*nesting + t->own_low <= 0) return t;
    *nesting += t->own_net;
    t = t->right;
  }
  return nullptr;
}

}  // namespace

// Compares by text position. Rotations never change text order, so a set's order stays valid while
// its members stay linked; members must be erased before they are unlinked.
bool StatementIndex::ByOrder::operator()(const Piece* a, const Piece* b) const { return Rank(a) < Rank(b); }

StatementIndex::StatementIndex(std::string text) { Build(text); }

// Clear moves every piece to the graveyard, which is then freed along with pieces left there.
StatementIndex::~StatementIndex() {
  Clear();
  for (Piece* p : graveyard_) delete p;
}

// Example: "$W05=07;  {x}" passes. At least one digit is needed on each side of '=', exactly two
// blanks must follow the ';', and the text must end in '}'. "$W05=07; {x}" fails.
bool StatementIndex::IsRepeatStatement(const std::string& s) {
  if (!Headed(s)) return false;
  size_t i = 2;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i == 2 || i >= s.size() || s[i] != '=') return false;
  const size_t value = ++i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i > value && s.compare(i, 4, ";  {") == 0 && s.back() == '}';
}

// ---- the tree -----------------------------------------------------------------------------

StatementIndex::Piece* StatementIndex::First() const { return Leftmost(root_); }

// The in-order successor found through parent links; nullptr after the last piece.
StatementIndex::Piece* StatementIndex::Next(Piece* p) {
  if (p->right != nullptr) return Leftmost(p->right);
  while (p->parent != nullptr && p == p->parent->right) p = p->parent;
  return p->parent;
}

StatementIndex::Piece* StatementIndex::Previous(Piece* p) {
  if (p->left != nullptr) return Rightmost(p->left);
  while (p->parent != nullptr && p == p->parent->left) p = p->parent;
  return p->parent;
}

// Every ancestor's sums include p, so the whole path to the root is recomputed.
void StatementIndex::Pull(Piece* p) {
  for (; p != nullptr; p = p->parent) PullOne(p);
}

void StatementIndex::Refresh(Piece* p) {
  Profile(p);
  Pull(p);
}

// Text order is kept. y ends up below x, so y is pulled before x. Ancestors above z keep the same
// subtree contents and need no update.
void StatementIndex::RotateUp(Piece* x) {
  Piece* y = x->parent;
  Piece* z = y->parent;
  if (x == y->left) {
    y->left = x->right;
    if (x->right != nullptr) x->right->parent = y;
    x->right = y;
  } else {
    y->right = x->left;
    if (x->left != nullptr) x->left->parent = y;
    x->left = y;
  }
  y->parent = x;
  x->parent = z;
  if (z == nullptr) {
    root_ = x;
  } else if (z->left == y) {
    z->left = x;
  } else {
    z->right = x;
  }
  PullOne(y);
  PullOne(x);
}

// The piece is attached as a leaf just before `before`: either as its left child, or as the right
// child of the last piece of its left subtree. It is then rotated up by priority.
void StatementIndex::LinkBefore(Piece* before, Piece* p) {
  if (root_ == nullptr) {
    root_ = p;
  } else if (before == nullptr) {
    Piece* last = Rightmost(root_);
    last->right = p;
    p->parent = last;
  } else if (before->left == nullptr) {
    before->left = p;
    p->parent = before;
  } else {
    Piece* previous = Rightmost(before->left);
    previous->right = p;
    p->parent = previous;
  }
  // Must come before the rotations, since RotateUp pulls from the children's sums.
  Pull(p);
  while (p->parent != nullptr && p->priority > p->parent->priority) RotateUp(p);
}

void StatementIndex::LinkAfter(Piece* after, Piece* p) {
  if (after->right == nullptr) {
    after->right = p;
    p->parent = after;
  } else {
    Piece* next = Leftmost(after->right);
    next->left = p;
    p->parent = next;
  }
  Pull(p);
  while (p->parent != nullptr && p->priority > p->parent->priority) RotateUp(p);
}

// Rotates p down, raising the child with the higher priority so the heap order holds, until p has
// at most one child; that child then takes p's place.
void StatementIndex::Unlink(Piece* p) {
  while (p->left != nullptr && p->right != nullptr) {
    RotateUp(p->left->priority > p->right->priority ? p->left : p->right);
  }
  Piece* child = p->left != nullptr ? p->left : p->right;
  Piece* parent = p->parent;
  if (child != nullptr) child->parent = parent;
  if (parent == nullptr) {
    root_ = child;
  } else if (parent->left == p) {
    parent->left = child;
  } else {
    parent->right = child;
  }
  p->left = p->right = p->parent = nullptr;
  Pull(parent);
}

// The number of pieces before p in text order. Each step up from a right child adds the parent's
// left subtree and the parent itself.
uint64_t StatementIndex::Rank(const Piece* p) {
  uint64_t rank = CountOf(p->left);
  for (; p->parent != nullptr; p = p->parent) {
    if (p == p->parent->right) rank += CountOf(p->parent->left) + 1;
  }
  return rank;
}

// The character offset of p's start in Text(), with head_ counted.
uint64_t StatementIndex::Position(const Piece* p) const {
  uint64_t position = head_.size() + LengthOf(p->left);
  for (; p->parent != nullptr; p = p->parent) {
    if (p == p->parent->right) position += LengthOf(p->parent->left) + p->parent->text.size();
  }
  return position;
}

// Searches p's right subtree first. Then it walks up, and each ancestor reached from its left side
// comes next in text, followed by its right subtree. `nesting` is carried along to each
// candidate's start.
StatementIndex::Piece* StatementIndex::FindClose(Piece* p, int64_t nesting, size_t* offset) const {
  Piece* found = nullptr;
  if (p->right != nullptr && nesting + p->right->low <= 0) {
    found = Descend(p->right, &nesting);
  } else {
    nesting += NetOf(p->right);
    for (Piece* q = p; found == nullptr && q->parent != nullptr; q = q->parent) {
      if (q != q->parent->left) continue;
      Piece* a = q->parent;
      if (nesting + a->own_low <= 0) {
        found = a;
      } else {
        nesting += a->own_net;
        if (a->right != nullptr && nesting + a->right->low <= 0) {
          found = Descend(a->right, &nesting);
        } else {
          nesting += NetOf(a->right);
        }
      }
    }
  }
  if (found == nullptr) return nullptr;
  // `nesting` now holds its value at the start of `found`, so this rescan finds the exact closing
  // brace.
  for (size_t i = 0; i < found->text.size(); ++i) {
    if (found->text[i] == '{') {
      ++nesting;
    } else if (found->text[i] == '}' && --nesting == 0) {
      *offset = i + 1;
      return found;
    }
  }
  return nullptr;  // not reached: the piece's least running sum says it closes
}

StatementIndex::Piece* StatementIndex::FindSemicolon(Piece* p, int64_t depth, size_t* offset) const {
  if (Piece* found = SemicolonBelow(p->right, &depth, offset)) return found;
  for (Piece* q = p; q->parent != nullptr; q = q->parent) {
    if (q != q->parent->left) continue;
    Piece* a = q->parent;
    int64_t inside = depth;
    // An ancestor's own text is scanned directly, without checking its range first.
    const size_t i = SemicolonIn(a, 0, &inside);
    if (i != std::string::npos) {
      *offset = i;
      return a;
    }
    depth = inside;
    if (Piece* found = SemicolonBelow(a->right, &depth, offset)) return found;
  }
  return nullptr;
}

// ---- pieces and the index -----------------------------------------------------------------

StatementIndex::Piece* StatementIndex::NewPiece(std::string text) {
  // A lone piece: PullOne makes its subtree sums equal to its own.
  auto* p = new Piece;
  p->text = std::move(text);
  p->priority = static_cast<uint32_t>(random_());
  Profile(p);
  PullOne(p);
  return p;
}

// Not freed here, because SetRepeatStatement's occurrence list may still point at p and reads
// `dead`.
void StatementIndex::Destroy(Piece* p) {
  p->dead = true;
  graveyard_.push_back(p);
}

void StatementIndex::Index(Piece* p) {
  if (p->indexed || !Headed(p->text)) return;
  p->digits = DigitsOf(p->text);
  // A key always has digits: a piece without any is never found.
  if (p->digits.empty()) return;
  // The group is ordered by Rank, so p must already be linked in the tree.
  groups_[p->digits].insert(p);
  p->indexed = true;
}

void StatementIndex::Unindex(Piece* p) {
  if (!p->indexed) return;
  auto it = groups_.find(p->digits);
  it->second.erase(p);
  if (it->second.empty()) groups_.erase(it);
  p->indexed = false;
}

// The plain search for "$W12" also matches "$W120" and "$W1200", so every group whose digits begin
// with `digits` is taken. The map is sorted, so those groups follow one another from lower_bound.
// Sorting by rank then merges them into text order.
std::vector<StatementIndex::Piece*> StatementIndex::Occurrences(const std::string& digits) const {
  std::vector<std::pair<uint64_t, Piece*>> found;
  for (auto it = groups_.lower_bound(digits); it != groups_.end() && it->first.compare(0, digits.size(), digits) == 0;
       ++it) {
    for (Piece* p : it->second) found.emplace_back(Rank(p), p);
  }
  std::sort(found.begin(), found.end());
  std::vector<Piece*> pieces;
  pieces.reserve(found.size());
  for (const auto& f : found) pieces.push_back(f.second);
  return pieces;
}

void StatementIndex::Split(Piece* p, size_t from) {
  std::vector<size_t> cuts;
  // `from` of 1 skips the "$W" at the piece's own start.
  for (size_t at = p->text.find("$W", from); at != std::string::npos; at = p->text.find("$W", at + 1)) {
    cuts.push_back(at);
  }
  if (cuts.empty()) return;
  Piece* after = p;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const size_t end = i + 1 < cuts.size() ? cuts[i + 1] : p->text.size();
    Piece* piece = NewPiece(p->text.substr(cuts[i], end - cuts[i]));
    LinkAfter(after, piece);
    Index(piece);
    after = piece;
  }
  // Until this Refresh, p's ancestors count the cut-off text twice: once in p and once in the new
  // pieces.
  p->text.resize(cuts[0]);
  Refresh(p);
}

void StatementIndex::EraseFrom(Piece* p, Piece* end_piece, size_t end) {
  if (end_piece == p) {
    p->text.erase(0, end);
    Refresh(p);
    return;
  }
  // Each piece strictly between p and end_piece is unindexed while still linked, since its group
  // compares by Rank.
  Piece* q = Next(p);
  while (q != nullptr && q != end_piece) {
    Piece* next = Next(q);
    Unindex(q);
    Unlink(q);
    Destroy(q);
    q = next;
  }
  if (end_piece != nullptr) {
    // p keeps its place in the tree and takes what follows the cut. That text holds no "$W",
    // because end_piece held only the one at its start.
    p->text = end_piece->text.substr(end);
    Unindex(end_piece);
    Unlink(end_piece);
    Destroy(end_piece);
  } else {
    p->text.clear();
  }
  Refresh(p);
}

bool StatementIndex::RemoveOccurrence(Piece* p, size_t key_length) {
  // To the ';' outside round and square brackets, else to the end of the key's line.
  Piece* end_piece = nullptr;
  size_t end = 0;
  int64_t depth = 0;
  bool found = false;
  // The search starts inside p, past its '$', at depth 0. If no ';' is found in p, FindSemicolon
  // continues with the depth reached at p's end.
  size_t at = SemicolonIn(p, 1, &depth);
  if (at != std::string::npos) {
    end_piece = p;
  } else {
    end_piece = FindSemicolon(p, depth, &at);
  }
  if (end_piece != nullptr) {
    end = at + 1;
    found = true;
  }
  // The line-end search starts past the key in p. If no line end is found either, end_piece stays
  // null and the erase runs to the end of the text.
  for (Piece* q = p; q != nullptr && !found; q = Next(q)) {
    const size_t at = q->text.find_first_of("\r\n", q == p ? key_length : 0);
    if (at != std::string::npos) {
      end_piece = q;
      end = at;
      found = true;
    }
  }
  EraseFrom(p, end_piece, end);

  // Then a comment in braces after blanks. The piece after starts with '$', so only this
  // piece's text can hold the blanks and the brace.
  size_t brace = 0;
  while (brace < p->text.size() && p->text[brace] == ' ') ++brace;
  // Only spaces count as blanks.
  if (brace >= p->text.size() || p->text[brace] != '{') return true;
  int64_t nesting = 1;
  Piece* close_piece = nullptr;
  size_t close = 0;
  for (size_t i = brace + 1; i < p->text.size(); ++i) {
    if (p->text[i] == '{') {
      ++nesting;
    } else if (p->text[i] == '}' && --nesting == 0) {
      close_piece = p;
      close = i + 1;
      break;
    }
  }
  // The brace did not close within p; the search continues with the nesting still open.
  if (close_piece == nullptr) close_piece = FindClose(p, nesting, &close);
  if (close_piece == nullptr) {
    // An unclosed comment goes to the end of its line, never beyond.
    bool line_end = false;
    for (Piece* q = p; q != nullptr && !line_end; q = Next(q)) {
      // If no line end follows either, close_piece stays null and the erase runs to the end of the
      // text.
      const size_t at = q->text.find_first_of("\r\n", q == p ? brace : 0);
      if (at != std::string::npos) {
        close_piece = q;
        close = at;
        line_end = true;
      }
    }
  }
  EraseFrom(p, close_piece, close);
  return true;
}

// Skips empty pieces to find the text just before p, falling back to head_. Example: "$W1"
// followed by "2=..." makes "$W12".
bool StatementIndex::JoinsBefore(const Piece* p) const {
  if (p->text.empty()) return false;
  const Piece* previous = Previous(const_cast<Piece*>(p));
  while (previous != nullptr && previous->text.empty()) previous = Previous(const_cast<Piece*>(previous));
  const std::string& before = previous != nullptr ? previous->text : head_;
  if (before.empty()) return false;
  if (before.back() == '$' && p->text[0] == 'W') return true;
  // "$W12" and "3..." make the digits "123".
  return Headed(before) && before.size() == 2 + DigitsOf(before).size() && IsDigit(p->text[0]);
}

// ---- editing --------------------------------------------------------------------------------

void StatementIndex::SetRepeatStatement(const std::string& statement) {
  const std::string digits = DigitsOf(statement);
  const std::string key = "$W" + digits;
  const std::vector<Piece*> occurrences = Occurrences(digits);
  // With an empty tree, head_ moves into the new piece after the statement. Otherwise the piece
  // goes before the first one, and head_ stays in front of it.
  if (occurrences.empty()) {
    // On a line of its own in front of the first "$W", or at the very beginning.
    Piece* piece = NewPiece(statement + "\r\n" + (root_ == nullptr ? head_ : std::string()));
    if (root_ == nullptr) head_.clear();
    LinkBefore(First(), piece);
    // The statement's comment may hold a "$W", which must start a piece of its own.
    Split(piece, 1);
    Index(piece);
  } else {
    Piece* first = occurrences.front();
    for (Piece* p : occurrences) {
      // Pieces that were destroyed, or whose key was erased, by an earlier removal in this loop.
      if (p->dead || p->text.compare(0, key.size(), key) != 0) continue;  // taken by an earlier removal
      Unindex(p);
      RemoveOccurrence(p, key.size());
      // The pieces no longer match what the plain search sees, so the rest of the edit is done on
      // the whole text. That rebuild destroys every piece, so the loop must stop here.
      if (JoinsBefore(p)) {
        FinishOnText(key, first, statement);
        break;
      }
      if (p == first) continue;
      // What is left of a later occurrence joins the text before it.
      Piece* previous = Previous(p);
      previous->text += p->text;
      Unlink(p);
      Destroy(p);
      Refresh(previous);
    }
    if (!finished_on_text_) {
      // first was unindexed in the loop. Split cuts any "$W" in the new comment, and Index files
      // first under the statement's digits again.
      first->text = statement + first->text;
      Refresh(first);
      Split(first, 1);
      Index(first);
    }
    finished_on_text_ = false;
  }
  // The occurrence list is no longer read, so the destroyed pieces can be freed.
  for (Piece* p : graveyard_) delete p;
  graveyard_.clear();
}

void StatementIndex::FinishOnText(const std::string& key, Piece* first, const std::string& statement) {
  std::string text = Text();
  // Taken before the rebuild; the new statement goes at this offset, clamped to the text's length.
  const size_t at = Position(first);
  // Each pass searches again from the start, so the loop ends only when no match of the key is
  // left.
  for (size_t s = text.find(key); s != std::string::npos; s = text.find(key)) RemoveStatementAt(&text, s, key.size());
  text.insert(std::min(at, text.size()), statement);
  Clear();
  Build(text);
  finished_on_text_ = true;
}

// ---- the whole text -------------------------------------------------------------------------

void StatementIndex::Build(const std::string& text) {
  // If there is no "$W", head_ holds the whole text and no piece is made. Otherwise each piece
  // runs up to the next "$W".
  size_t at = text.find("$W");
  head_ = text.substr(0, at);
  while (at != std::string::npos) {
    const size_t next = text.find("$W", at + 1);
    Piece* p = NewPiece(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    LinkBefore(nullptr, p);
    Index(p);
    at = next;
  }
}

void StatementIndex::Clear() {
  // An explicit stack rather than recursion.
  std::vector<Piece*> pending;
  if (root_ != nullptr) pending.push_back(root_);
  while (!pending.empty()) {
    Piece* p = pending.back();
    pending.pop_back();
    if (p->left != nullptr) pending.push_back(p->left);
    if (p->right != nullptr) pending.push_back(p->right);
    p->left = p->right = p->parent = nullptr;
    // The groups are dropped whole just below, so no piece is unindexed one by one.
    p->indexed = false;
    Destroy(p);
  }
  root_ = nullptr;
  groups_.clear();
  head_.clear();
}

std::string StatementIndex::Text() const {
  std::string text;
  // The root's length covers every piece.
  text.reserve(head_.size() + LengthOf(root_));
  text += head_;
  for (Piece* p = First(); p != nullptr; p = Next(p)) text += p->text;
  return text;
}

}  // namespace corvalin
