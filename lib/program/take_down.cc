/*
 * Turns a row's take-down text into main ("WA"), auxiliary ("WO") and comb records, then writes
 * them as one statement of the machine program. The machine family picks the parser: family 2
 * splits percent fields at blanks, and family 3 reads keywords and fixed character positions. The
 * parameter-file family picks the writer, and it need not match the machine family.
 * AddTakeDownStatement parses the text, builds the statement and hands it to EditStatement under
 * the family's anchor. Value fields use 127 for "not given", and the writers skip such fields.
 */
#include "program/take_down.h"

#include <algorithm>
#include <optional>

#include "util/key_files.h"
#include "job/library.h"
#include "program/program_text.h"

namespace corvalin {
namespace {

// Matches the 127 defaults of T_WaRec, so fields that Number could not read and fields no parse
// touched test the same way.
constexpr int16_t kNotGiven = 127;

// Strips every character up to and including the blank, control characters too, from both ends. An
// all-blank text gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The decimal value of a text with an optional sign; a field that holds no number counts as
// not given.
int16_t Number(const std::string& field) {
  const std::string t = Trim(field);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // A lone sign such as "-" leaves nothing to read and counts as not given, like an empty field.
  if (i == t.size()) return kNotGiven;
  int32_t value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return kNotGiven;
    // Capping at 99999 keeps value * 10 inside int32 for any number of digits. The clamp then maps
    // to int16, so "123456" gives 32767 and "-123456" gives -32768.
    value = std::min(value * 10 + (t[i] - '0'), 99999);
  }
  value = negative ? -value : value;
  return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

// Characters from..to (1-based, inclusive) of s, as far as they exist.
std::string Chars(const std::string& s, size_t from, size_t to) {
  // A start past the end gives nothing, and substr shortens a range that runs over: Chars("12", 1,
  // 3) is "12". Every caller passes from >= 1.
  if (from > s.size()) return std::string();
  return s.substr(from - 1, to - from + 1);
}

// Removing more than the text holds empties it without throwing, so the fixed-width steps below
// can run on short texts.
void Delete(std::string& s, size_t n) { s.erase(0, std::min(n, s.size())); }

bool BeginsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// For "050%*R" the number before '%' goes to Value2 only. '*' sets Star, and a following 'R' sets
// Mode with Value1 2 and needles from min(width, 10) up to the model width. With negative_mark, a
// negative number becomes Mark 1 with both values not given.
void PercentParse(const std::string& text, T_WaRec& r, bool negative_mark, uint16_t model_width) {
  r = T_WaRec{};
  if (Trim(text).empty()) return;
  r.Present = 1;
  const size_t percent = text.find('%');
  // Without a '%' there is no value and nothing after it.
  const int16_t v = Number(percent == std::string::npos ? std::string() : text.substr(0, percent));
  r.Value2 = v;
  if (v < 0 && negative_mark) {
    r.Mark = 1;
    r.Value1 = kNotGiven;
    r.Value2 = kNotGiven;
  }
  std::string s = percent == std::string::npos ? std::string() : text.substr(percent + 1);
  if (BeginsWith(s, "*")) {
    r.Star = 1;
    Delete(s, 1);
  }
  if (BeginsWith(s, "R")) {
    r.Mode = 1;
    r.Value1 = 2;
    r.MaxNeedle = model_width;
    r.MinNeedle = std::min<uint16_t>(model_width, 10);
  }
}

// Reads an optional unsigned three-character value, then an optional signed three-character pulse:
// "005 +03" gives 5 and 3, and "+03" gives only the pulse. c is not reset, so missing fields keep
// what the caller put there.
void CombParse(std::string t, T_WaRec& c) {
  t = Trim(t);
  const size_t at = t.find("Comb: ");
  if (at == std::string::npos) return;
  Delete(t, at + 6);
  if (!BeginsWith(t, "+") && !BeginsWith(t, "-")) {
    c.Present = 1;
    c.Value1 = c.Value2 = Number(Chars(t, 1, 3));
    Delete(t, 4);
  }
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    c.Present = 1;
    c.Pulse1 = c.Pulse2 = Number(Chars(t, 1, 3));
    Delete(t, 4);
  }
}

// Skips a three-character prefix and parses the main field up to the first blank. It then skips
// three more characters and parses the rest as the auxiliary field, whose tail may hold the comb
// part. "WA:050%*R WO:030% Comb: 005 +03" splits into "050%*R" and "030% Comb: 005 +03".
TakeDownParts ParseFamily2(const std::string& text, uint16_t model_width) {
  TakeDownParts p{ZeroWaRec(), ZeroWaRec(), ZeroWaRec()};
  // The appended blank makes find always succeed, so substr(blank + 1) never starts past the end.
  std::string t = Trim(text.size() > 3 ? text.substr(3) : std::string()) + " ";
  const size_t blank = t.find(' ');
  PercentParse(t.substr(0, blank), p.Main, false, model_width);
  t = Trim(t.substr(blank + 1));
  Delete(t, 3);
  t = Trim(t);
  PercentParse(t, p.Auxiliary, true, model_width);
  CombParse(t, p.Comb);
  return p;
}

// Positions count from the start of the text once "WA:" is found. "WA: 120 * +005 O<>O" gives
// value 120 from characters 5 to 7, Star, pulse 5 and Mark 1. In the MIN/MAX form, MIN sets both
// ends first, so a lone MIN gives a one-point range.
TakeDownParts ParseFamily3(const std::string& text) {
  TakeDownParts p;  // reset: the defaults of the record
  T_WaRec& a = p.Main;
  T_WaRec& b = p.Auxiliary;
  std::string s = text;
  if (Contains(s, "WA:")) {
    a.Present = 1;
    if (Contains(s, "MIN") || Contains(s, "MAX")) {
      Delete(s, 4);
      a.Mode = 1;
      if (Contains(s, "MIN")) {
        Delete(s, 4);
        a.MinNeedle = a.MaxNeedle = static_cast<uint16_t>(Number(Chars(s, 1, 4)));
        Delete(s, 5);
        a.Value1 = a.Value2 = Number(Chars(s, 1, 3));
        Delete(s, 4);
        a.Pulse1 = a.Pulse2 = Number(Chars(s, 1, 3));
        Delete(s, 4);
      }
      if (Contains(s, "MAX")) {
        Delete(s, 4);
        a.MaxNeedle = static_cast<uint16_t>(Number(Chars(s, 1, 4)));
        Delete(s, 5);
        a.Value2 = Number(Chars(s, 1, 3));
        Delete(s, 4);
        a.Pulse2 = Number(Chars(s, 1, 3));
        Delete(s, 4);
      }
    } else {
      a.Value1 = a.Value2 = Number(Chars(s, 5, 7));
      Delete(s, 8);
      if (BeginsWith(s, "*")) {
        a.Star = 1;
        Delete(s, 2);
      }
      if (BeginsWith(s, "+") || BeginsWith(s, "-")) {
        a.Pulse1 = a.Pulse2 = Number(Chars(s, 1, 4));
        Delete(s, 5);
      }
    }
    // The mark tests run in turn on what is left, so if both marks appear the later test wins with
    // Mark 2.
    if (BeginsWith(s, "O<>O")) {
      a.Mark = 1;
      Delete(s, 5);
    }
    if (BeginsWith(s, "O><O")) {
      a.Mark = 2;
      Delete(s, 5);
    }
  }
  s = Trim(s);
  // The auxiliary steps run on the remainder even without "WO:", so a sign or '*' there still sets
  // its value.
  if (Contains(s, "WO:")) {
    b.Present = 1;
    Delete(s, 4);
  }
  if (BeginsWith(s, "+") || BeginsWith(s, "-")) {
    b.Value1 = b.Value2 = Number(Chars(s, 1, 4));
    Delete(s, 5);
  }
  if (BeginsWith(s, "*")) {
    b.Value1 = b.Value2 = Number(Chars(s, 2, 4));
    b.Star = 1;
    Delete(s, 5);
  }
  if (BeginsWith(s, "O<>O")) {
    b.Mark = 1;
    Delete(s, 5);
  }
  if (BeginsWith(s, "O><O")) {
    b.Mark = 2;
    Delete(s, 5);
  }
  // A three-character number still at the front after value, star and marks becomes HelpValue.
  if (IsWholeNumber(Chars(s, 1, 3))) b.HelpValue = Number(Chars(s, 1, 3));
  CombParse(s, p.Comb);
  const size_t comment = s.find("C: ");
  // The comment is stored on the main record, where Family3Statement reads it.
  if (comment != std::string::npos) a.Comment = s.substr(comment + 3);
  return p;
}

std::string Family2Part(const char* prefix, const T_WaRec& r, bool is_main) {
  if (r.Present == 0) return std::string();
  std::string s = prefix;
  // Written as a sign plus three digits, so 50 gives "+050". A value that is not given leaves
  // "WO=;", as for a negative auxiliary field turned into PR=-30.
  if (r.Value2 != kNotGiven) s += SignedZeroPadded(r.Value2, 4);
  if (r.Star == 1) s += ",V";
  if (r.Mode == 1 && is_main) s += ",R";
  s += ";";
  if (!is_main && r.Mark == 1) s += " PR=-30;";
  return s;
}

std::string Family2Statement(uint8_t slot, const TakeDownParts& p, bool with_comb) {
  std::string s = "&WA" + std::to_string(slot + 1) + "(" + Family2Part("WA=", p.Main, true) +
                  Family2Part(" WO=", p.Auxiliary, false);
  if (p.Comb.Present == 1 && with_comb) {
    // Values from 101 upward, which includes the 127 of not given, are left out.
    if (p.Comb.Value2 < 101) s += " Ka=" + SignedZeroPadded(p.Comb.Value2, 3) + ";";
    if (p.Comb.Pulse2 < 101) s += " PbKa=" + SignedZeroPadded(p.Comb.Pulse2, 3) + ";";
  }
  return s + ");";
}

std::string Family3Statement(uint8_t slot, const TakeDownParts& p, bool with_comb) {
  const T_WaRec& a = p.Main;
  const T_WaRec& b = p.Auxiliary;
  const T_WaRec& c = p.Comb;
  std::string s = "$A_" + std::to_string(slot + 1) + "=";
  if (a.Mode == 1) {
    if (a.MinNeedle > 0) {
      s += " Min_Needle" + ZeroPadded(a.MinNeedle, 4) + ",";
      if (a.Value1 != kNotGiven) s += " Min" + ZeroPadded(a.Value1, 3) + ",";
      if (a.Pulse1 != kNotGiven) s += " Min_Pulse" + ZeroPadded(a.Pulse1, 3) + ",";
    }
    if (a.MaxNeedle > 0) {
      s += " Max_Needle" + ZeroPadded(a.MaxNeedle, 4) + ",";
      if (a.Value2 != kNotGiven) s += " Max" + ZeroPadded(a.Value2, 3) + ",";
      if (a.Pulse2 != kNotGiven) s += " Max_Pulse" + ZeroPadded(a.Pulse2, 3) + ",";
    }
  } else {
    s += ZeroPadded(a.Value2, 3) + ",";
    // The pulse is written only for a non-negative value with equal pulses. A negative Value2 is
    // written again as the pulse.
    if (a.Pulse2 != kNotGiven && a.Value2 >= 0 && a.Pulse2 == a.Pulse1) {
      s += " Pulse" + SignedZeroPadded(a.Pulse2, 3) + ",";
    }
    if (a.Value2 < 0) s += " Pulse" + SignedZeroPadded(a.Value2, 3) + ",";
  }
  if (a.Star == 1) s += "*,";
  if (a.Mark == 1) s += "Press O<>O,";
  if (a.Mark == 2) s += "Press O><O,";
  if (b.Value2 != kNotGiven) s += " HELP" + SignedZeroPadded(b.Value2, 3) + ",";
  if (b.Mark == 1) {
    s += " Help_Press O<>O,";
  } else if (b.Mark == 2) {
    s += " Help_Press O><O,";
  } else if (b.HelpValue != kNotGiven) {
    s += " Help_Press" + SignedZeroPadded(b.HelpValue, 3) + ",";
  }
  // The last separator becomes the closing ';': "100," ends as "100;".
  if (!s.empty() && s.back() == ',') s.back() = ';';
  if (!a.Comment.empty()) s += "   {" + a.Comment + "}";
  if (c.Present == 1 && with_comb) {
    s += "\r\n  $K_" + std::to_string(slot + 1) + "=";
    if (c.Value2 < 101) s += ZeroPadded(c.Value2, 3) + ", ";
    if (c.Pulse2 < 101) s += "Pulse" + SignedZeroPadded(c.Pulse2, 3) + ";";
    // With only the comb value written the text ends in ", ", so that comma becomes ';': "005, "
    // turns into "005; ".
    if (s.size() >= 2 && s[s.size() - 2] == ',') s[s.size() - 2] = ';';
  }
  return s;
}

}  // namespace

// Zeros the five value fields, unlike the 127 defaults, so a family-2 comb part without a value is
// written as Ka=+00.
T_WaRec ZeroWaRec() {
  T_WaRec r;
  r.Value1 = r.Value2 = r.Pulse1 = r.Pulse2 = r.HelpValue = 0;
  return r;
}

TakeDownParts ParseTakeDown(uint8_t machine_family, const std::string& text, uint16_t model_width) {
  if (machine_family == 2) return ParseFamily2(text, model_width);
  if (machine_family == 3) return ParseFamily3(text);
  return TakeDownParts{ZeroWaRec(), ZeroWaRec(), ZeroWaRec()};
}

std::string TakeDownStatement(uint8_t param_family, uint8_t slot, const TakeDownParts& parts,
                              bool with_comb) {
  if (param_family == 2) return Family2Statement(slot, parts, with_comb);
  if (param_family == 3) return Family3Statement(slot, parts, with_comb);
  return std::string();
}

void AddTakeDownStatement(Library& lib, uint8_t slot, const std::string& text) {
  const JobState& job = lib.job;
  // Other parameter-file families have no take-down syntax, so nothing is parsed or written.
  if (job.Settings.ParamFileFamily != 2 && job.Settings.ParamFileFamily != 3) return;
  const TakeDownParts parts = ParseTakeDown(job.Settings.MachineFamily, text, job.Model.ModelWidth);
  // Comb statements are written only when the "!WITHKAM" key of the D10 text reads exactly "1".
  const bool with_comb = ReadKeyIn(job.Texts.D10Text, "!WITHKAM", ':') == "1";
  const std::string statement =
      TakeDownStatement(job.Settings.ParamFileFamily, slot, parts, with_comb);
  if (job.Settings.ParamFileFamily == 2) {
    EditStatement(lib, statement, "&INIT", '(', true);
  } else {
    EditStatement(lib, statement, "$V", '=', true);
  }
}

}  // namespace corvalin
