// The 44 letters that name symbols and table entries (density sets, speed and take-down
// slots, section codes, carrier groups) in the model image and the generated texts.
#ifndef CORVALIN_JOB_SYMBOL_ALPHABET_H_
#define CORVALIN_JOB_SYMBOL_ALPHABET_H_

namespace corvalin {

// `SymbolAlphabet`: entry s is written as the character at position s + 1.
inline constexpr char kSymbolAlphabet[] = "abcdefghijklmnopqrstuvwxyz12345678<>ASMN.U/\\";
static_assert(sizeof(kSymbolAlphabet) == 45);

// Entry `index` of the alphabet; indices outside 0..43 name no letter and give '?', so a stray
// code never reads past the alphabet.
inline char SymbolLetter(int index) { return index >= 0 && index < 44 ? kSymbolAlphabet[index] : '?'; }

}  // namespace corvalin

#endif  // CORVALIN_JOB_SYMBOL_ALPHABET_H_
