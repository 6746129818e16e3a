// The host's translation table: German texts of the library and the texts shown instead.
// Each line holds two quoted texts joined by '=': "Farbe" = "Colour". Escapes as in the
// knitting program file (\\, \", \xHH); bytes are kept as written (the library works in
// Windows-1252). '#' starts a comment outside quotes.
#ifndef CORVALIN_HOST_TRANSLATION_TABLE_H_
#define CORVALIN_HOST_TRANSLATION_TABLE_H_

#include <map>
#include <string>
#include <variant>

#include "formats/program.h"

namespace host {

using TranslationTable = std::map<std::string, std::string>;

// The English table shipped as samples/translations/english.txt, built into the host.
extern const char* const kEnglishTable;

std::variant<TranslationTable, ParseError> ParseTranslationTable(const std::string& text, const std::string& file);

}  // namespace host

#endif  // CORVALIN_HOST_TRANSLATION_TABLE_H_
