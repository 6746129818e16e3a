/*
 * Checks the translation table parser in two ways. First, the built-in English table must parse
 * and give a non-empty text for each listed German library text. Second, each malformed input must
 * fail with a ParseError that carries the expected line and column.
 */
#include "formats/translation_table.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(TranslationTable, BuiltInEnglishCoversTheLibrarysTextsShownToThePerson) {
  auto parsed = ParseTranslationTable(kEnglishTable, "english.txt");
  // On failure, the parse error's own text is streamed into the assertion message, so the faulty
  // line of the built-in table is named.
  ASSERT_TRUE(std::holds_alternative<TranslationTable>(parsed)) << std::get<ParseError>(parsed).ToString();
  const TranslationTable& table = std::get<TranslationTable>(parsed);
  // Every message of the library (docs/messages.md) and the names of the special rows.
  for (const char* german :
       {"Feinheit wurde ge\xE4ndert!", "Bitte die Maschinenparameter kontrollieren", "Fehler beim Diskhandling",
        "Datei nicht geschrieben:", "Datei nicht lesbar:", "Modell breiter als 982 Nadeln:",
        "Maschinendateien wegen Speichermangels nicht geschrieben", "Alte Datei nicht wiederhergestellt:",
        "Hilfsdatei nicht gel\xF6scht:", "Maschinendateien werden von einem anderen Programm geschrieben:",
        "Ordner nicht auf die Platte geschrieben:", "Zu wenig Speicher, Daten fehlen ab Strickzeile:",
        "Simulation voll, nicht mehr dargestellt ab Strickzeile:",
        "Zeilenzahl voll, nicht mehr aufgenommen ab Strickzeile:",
        "Fadenf\xFChrerangaben voll, nicht mehr aufgenommen ab Strickzeile:",
        "Fadenf\xFChrerbereich zu hoch f\xFCr die Anzeige ab Strickzeile:", " Kamm", " Klemme", " Schere"}) {
    // The lookup matches the key's exact bytes, so a leading blank (as in " Kamm") and the
    // single-byte escapes must be written just as the table holds them.
    const auto it = table.find(german);
    ASSERT_NE(it, table.end()) << german;
    // A key that is present but maps to an empty text counts as a failure too, since nothing would
    // be shown.
    EXPECT_FALSE(it->second.empty()) << german;
  }
  // The special rows keep their leading blank: it is what tells them from a row's comment.
  EXPECT_EQ(table.at(" Kamm"), " Comb");
}

TEST(TranslationTable, FaultsNameTheirLineAndColumn) {
  const struct {
    const char* text;
    int line, column;
  } kCases[] = {
      {"\"a\" = \"b\"\n\"a\" = \"c\"\n", 2, 10},
      {"# comment\n\"a\" \"b\"\n", 2, 5},
      {"\"a\" = \"b\" x\n", 1, 11},
      {"\"a = \"b\"\n", 1, 7},
  };
  for (const auto& c : kCases) {
    auto parsed = ParseTranslationTable(c.text, "t.txt");
    ASSERT_TRUE(std::holds_alternative<ParseError>(parsed)) << c.text;
    const ParseError& e = std::get<ParseError>(parsed);
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_EQ(e.column, c.column) << c.text << ": " << e.ToString();
  }
}

}  // namespace
}  // namespace host
