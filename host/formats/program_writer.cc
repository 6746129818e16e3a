/*
 * Turns a Program back into the text of a knitting program file. WriteProgramFile writes the top
 * comments, then the job block, then each event in order. Writer appends to the caller's string
 * and writes a field only when it differs from its default, so the file lists only what was set.
 * Row comments are matched to Row events by counting rows, not events. Texts go through Quote, and
 * code and density lists through run-length helpers.
 */
#include "formats/program_writer.h"

#include <cstdio>

namespace host {
namespace {

// Every text is written quoted, so blanks, '#' and bytes outside printable ASCII survive.
std::string Quote(const std::string& s) {
  // '"' and '\' get a backslash; control bytes and bytes 0x7F to 0xFF become upper-case \xHH, so a
  // tab is "\x09" and 0xE9 is "\xE9", the same three escapes that ReadQuoted accepts.
  std::string r = "\"";
  for (const char ch : s) {
    // Compared as unsigned so that bytes above 0x7F count as 128 to 255, not as negative.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      r += '\\';
      r += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      // "\xHH" and its terminator take 5 bytes, within the 8 of buf.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    } else {
      r += ch;
    }
  }
  return r + "\"";
}

// Code 0 shows as '.'; any code other than the two named ones is written as its own byte.
char CodeChar(uint8_t code) {
  switch (code) {
    case 0: return '.';
    case kTransferCode: return 'T';
    case kReceiveCode: return 'R';
    default: return static_cast<char>(code);
  }
}

// Runs of equal codes as "X*n".
std::string Codes(const std::vector<uint8_t>& codes) {
  std::string r;
  // Equal neighbours form one run: {0, 0, 0, 65, 65} gives ".*3 A*2", and an empty vector gives
  // "".
  for (size_t i = 0; i < codes.size();) {
    size_t j = i;
    while (j < codes.size() && codes[j] == codes[i]) ++j;
    if (!r.empty()) r += ' ';
    r += CodeChar(codes[i]);
    if (j - i > 1) {
      r += '*';
      r += std::to_string(j - i);
    }
    i = j;
  }
  return r;
}

// As Codes, but comma-separated numbers: {5, 5, 7} gives "5*2, 7".
std::string Densities(const std::vector<int16_t>& values) {
  std::string r;
  for (size_t i = 0; i < values.size();) {
    size_t j = i;
    while (j < values.size() && values[j] == values[i]) ++j;
    if (!r.empty()) r += ", ";
    r += std::to_string(values[i]);
    if (j - i > 1) {
      r += '*';
      r += std::to_string(j - i);
    }
    i = j;
  }
  return r;
}

// The name, when present, follows the value in quotes: value 12 with name "x" gives 12 "x".
std::string Density(const DensitySetting& d) {
  std::string r = std::to_string(d.value);
  if (!d.name.empty()) {
    r += ' ';
    r += Quote(d.name);
  }
  return r;
}

// An empty vector counts as all zero, so an empty bed and a zero-filled one are both left out.
bool AllZero(const std::vector<uint8_t>& codes) {
  for (uint8_t c : codes) {
    if (c != 0) return false;
  }
  return true;
}

class Writer {
 public:
  // Holds a reference, so the string passed in must outlive the Writer.
  explicit Writer(std::string* out) : out_(*out) {}

  void Field(const char* name, const std::string& value) { out_ += std::string("  ") + name + " = " + value + "\n"; }
  template <typename T>
  void Number(const char* name, T value, T default_value) {
    if (value != default_value) Field(name, std::to_string(value));
  }
  void Text(const char* name, const std::string& value, const std::string& default_value = "") {
    if (value != default_value) Field(name, Quote(value));
  }
  void Switch(const char* name, bool value, bool default_value) {
    if (value != default_value) Field(name, value ? "on" : "off");
  }

  void Job(const JobHeader& j) {
    // Defaults come from a default-constructed JobHeader, so changing a default there changes
    // which fields get written.
    const JobHeader d;
    out_ += "job\n";
    // needles is the one job field written always.
    Field("needles", std::to_string(j.needles));
    Number("left_margin", j.left_margin, d.left_margin);
    // 0 is written "front"; any other value is written "back".
    if (j.racking_bed != d.racking_bed) Field("racking_bed", j.racking_bed == 0 ? "front" : "back");
    Switch("simulation", j.simulation, d.simulation);
    Switch("model_image", j.model_image, d.model_image);
    Text("output", j.output);
    Text("machine_file", j.machine_file);
    Text("machine_name", j.machine_name);
    Text("program_name", j.program_name);
    Number("gauge", j.gauge, d.gauge);
    Switch("read_yarn_line", j.read_yarn_line, d.read_yarn_line);
    Number("comb_margin", j.comb_margin, d.comb_margin);
    Text("comb_pattern", j.comb_pattern, d.comb_pattern);
    Text("clamp_positions", j.clamp_positions);
    Text("stitch_codes", j.stitch_codes);
    Number("rails", j.rails, d.rails);
    Number("carrier_width", j.carrier_width, d.carrier_width);
    Number("carrier_width_fed", j.carrier_width_fed, d.carrier_width_fed);
    Number("feed_offset", j.feed_offset, d.feed_offset);
    Switch("letter_order", j.letter_order, d.letter_order);
    Number("tz", j.tz, d.tz);
    Number("tz_u", j.tz_u, d.tz_u);
    Number("tz_n", j.tz_n, d.tz_n);
    Number("wa", j.wa, d.wa);
    Number("kopp", j.kopp, d.kopp);
    Number("first_output_row", j.first_output_row, d.first_output_row);
    Number("last_output_row", j.last_output_row, d.last_output_row);
    Number("message_context", j.message_context, d.message_context);
    Number("needle_dev_reduce", j.needle_dev_reduce, d.needle_dev_reduce);
    if (j.bar_zone_shown != d.bar_zone_shown) Field("bar_zone", j.bar_zone_shown ? "shown" : "hidden");
  }

  void RowEvent(const Row& r) {
    // d supplies the bool defaults; the numeric fields are compared against 0.
    const Row d;
    out_ += std::string("row ") + r.direction + "\n";
    // The casts make both arguments int, as Number deduces one T from both.
    Number("racking", static_cast<int>(r.racking), 0);
    // Written only when set and different from racking.
    if (r.racking_after && *r.racking_after != r.racking) Field("racking_after", std::to_string(*r.racking_after));
    if (r.racking_change != kNoRackingChange) {
      // The low 15 bits are the amount and bit 15 becomes the word "flag": 0x8003 gives "3 flag".
      Field("racking_change", std::to_string(r.racking_change & 0x7FFF) + ((r.racking_change & 0x8000) ? " flag" : ""));
    }
    Number("front_offset", static_cast<int>(r.front_offset), 0);
    Number("move_distance", static_cast<int>(r.move_distance), 0);
    Number("speed", static_cast<int>(r.speed), 0);
    Text("takedown", r.takedown);
    static const char* const kDensityNames[4] = {"density_front1", "density_front2", "density_back1", "density_back2"};
    for (int k = 0; k < 4; ++k) {
      // A density slot is written when either its value or its name is set.
      if (r.densities[k].value != 0 || !r.densities[k].name.empty()) Field(kDensityNames[k], Density(r.densities[k]));
    }
    if (r.comb != kNoCombRequest) Field("comb", r.comb == kCombNow ? "now" : std::to_string(r.comb));
    // Written only when some clamp is not blank; blanks show as '.', so " A  " gives ".A..".
    if (r.clamps[0] != ' ' || r.clamps[1] != ' ' || r.clamps[2] != ' ' || r.clamps[3] != ' ') {
      std::string c;
      for (char ch : r.clamps) c += ch == ' ' ? '.' : ch;
      Field("clamps", c);
    }
    Number("clamp_delay", static_cast<int>(r.clamp_delay), 0);
    if (r.cutter_sides != 0) {
      static const char* const kSides[4] = {"none", "right", "left", "both"};
      // Only the low two bits pick the word: 1 right, 2 left, 3 both.
      Field("cutter", kSides[r.cutter_sides & 3]);
    }
    Number("cutter_delay", static_cast<int>(r.cutter_delay), 0);
    Number("cutter_extra", static_cast<int>(r.cutter_extra), 0);
    Switch("highlight", r.highlight, d.highlight);
    Text("comment", r.comment);
    Switch("exclude", r.exclude, d.exclude);
    Switch("counted", r.counted, d.counted);
    Number("flag", static_cast<int>(r.flag), 0);
    Number("reserved", static_cast<int>(r.reserved), 0);
    if (!AllZero(r.front)) Field("front", Codes(r.front));
    if (!AllZero(r.back)) Field("back", Codes(r.back));
    if (!r.front_densities.empty()) Field("front_densities", Densities(r.front_densities));
    if (!r.back_densities.empty()) Field("back_densities", Densities(r.back_densities));
    // Actions follow all the row's fields, in their stored order.
    for (const RowAction& a : r.actions) Action(a);
  }

  void Action(const RowAction& a) {
    if (const auto* c = std::get_if<CarrierStroke>(&a)) {
      out_ += "  carrier";
      if (!c->id.empty()) out_ += " id=" + Quote(c->id);
      out_ += " rail=" + std::to_string(c->rail);
      // kChooseSlot is written as "auto", any other slot as its number.
      out_ += " slot=" + (c->slot == kChooseSlot ? std::string("auto") : std::to_string(c->slot));
      out_ += " from=" + std::to_string(c->from) + " to=" + std::to_string(c->to);
      // Equal start and end types fold into one `type`, left out when 0; different ones are both
      // written.
      if (c->start_type == c->end_type) {
        if (c->start_type != 0) out_ += " type=" + std::to_string(c->start_type);
      } else {
        out_ += " start_type=" + std::to_string(c->start_type) + " end_type=" + std::to_string(c->end_type);
      }
      if (c->attribute != 0) out_ += " attribute=" + std::to_string(c->attribute);
      for (int k = 0; k < 3; ++k) {
        if (c->flags[k]) out_ += " flag" + std::to_string(k) + "=on";
      }
      out_ += "\n";
    } else if (const auto* t = std::get_if<CollisionTest>(&a)) {
      out_ += std::string("  crash pairs=") + (t->needle_pairs ? "on" : "off");
      if (t->min_distance != 0) out_ += " distance=" + std::to_string(t->min_distance);
      if (t->tolerance != 0) out_ += " tolerance=" + std::to_string(t->tolerance);
      out_ += "\n";
    } else if (const auto* e = std::get_if<EndPositionChange>(&a)) {
      out_ += "  endpos stroke=" + Quote(e->stroke) + (e->right_end ? " right=" : " left=") +
              std::to_string(e->position) + "\n";
    }
  }

  void Other(const Event& e) {
    if (const auto* b = std::get_if<RepeatBegin>(&e)) {
      out_ += "repeat number=" + std::to_string(b->number) + " count=" + std::to_string(b->count);
      if (!b->comment.empty()) out_ += " comment=" + Quote(b->comment);
      out_ += "\n";
    } else if (std::get_if<RepeatEnd>(&e) != nullptr) {
      out_ += "endrepeat\n";
    } else if (const auto* s = std::get_if<NeedleSection>(&e)) {
      out_ += "section needles=" + std::to_string(s->needles) + " first=" + std::to_string(s->first) +
              " second=" + std::to_string(s->second);
      if (!s->text.empty()) out_ += " text=" + Quote(s->text);
      out_ += "\n";
    } else if (const auto* bar = std::get_if<BarCommand>(&e)) {
      // A row above 0 gives "bar row=N"; otherwise show decides between "bar show" and "bar hide".
      out_ += bar->row > 0 ? "bar row=" + std::to_string(bar->row) + "\n" : std::string(bar->show ? "bar show\n" : "bar hide\n");
    }
  }

 private:
  std::string& out_;
};

// Each line of a multi-line text gets its own "# ": "a\nb" gives "# a" and "# b", and a trailing
// newline adds an empty "# " line.
void Comment(const std::string& text, std::string* out) {
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    *out += "# " + text.substr(start, nl == std::string::npos ? nl : nl - start) + "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

}  // namespace

std::string WriteProgramFile(const Program& program, const ProgramComments& comments) {
  std::string out;
  for (const std::string& c : comments.top) Comment(c, &out);
  Writer w(&out);
  w.Job(program.job);
  // row counts Row events only, so comments.rows[k] goes before the k-th row whatever repeats or
  // sections lie between; missing or empty entries add nothing.
  size_t row = 0;
  for (const Event& e : program.events) {
    if (const auto* r = std::get_if<Row>(&e)) {
      if (row < comments.rows.size() && !comments.rows[row].empty()) Comment(comments.rows[row], &out);
      ++row;
      w.RowEvent(*r);
    } else {
      w.Other(e);
    }
  }
  return out;
}

}  // namespace host
