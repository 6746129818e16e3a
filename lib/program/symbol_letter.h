// Letters that name table entries (density sets, speed and take-down slots, section codes,
// carrier groups) in generated texts.
#ifndef CORVALIN_PROGRAM_SYMBOL_LETTER_H_
#define CORVALIN_PROGRAM_SYMBOL_LETTER_H_

namespace corvalin {

// Entry k of the 44-character symbol alphabet "abc...xyz12345678<>ASMN.U/\". Indices outside
// 0..43 name no letter and give '?', so a stray code never reads past the alphabet.
inline char SymbolLetter(int index) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz12345678<>ASMN.U/\\";
  static_assert(sizeof(kAlphabet) == 45);
  return index >= 0 && index < 44 ? kAlphabet[index] : '?';
}

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_SYMBOL_LETTER_H_
