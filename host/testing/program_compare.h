// Test helper: compares two Programs field by field, source lines aside (a program written to
// a file and read back names the lines of that file).
#ifndef CORVALIN_HOST_PROGRAM_COMPARE_H_
#define CORVALIN_HOST_PROGRAM_COMPARE_H_

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "formats/program.h"

namespace host {

// Every differing field is added to one report instead of stopping at the first, so a failed round
// trip lists all its mismatches together. The report gives field names only, not the values.
inline ::testing::AssertionResult SamePrograms(const Program& a, const Program& b) {
  std::ostringstream d;
  // Only operator== is needed, so x and y may be any types that compare with ==, and the two may
  // differ in type.
  auto diff = [&](const std::string& where, const auto& x, const auto& y) {
    if (!(x == y)) d << where << " differs\n";
  };
  const JobHeader& j = a.job;
  const JobHeader& k = b.job;
  diff("needles", j.needles, k.needles);
  diff("kopp", j.kopp, k.kopp);
  diff("comb_margin", j.comb_margin, k.comb_margin);
  diff("comb_pattern", j.comb_pattern, k.comb_pattern);
  diff("clamp_positions", j.clamp_positions, k.clamp_positions);
  diff("racking_bed", j.racking_bed, k.racking_bed);
  diff("stitch_codes", j.stitch_codes, k.stitch_codes);
  diff("simulation", j.simulation, k.simulation);
  diff("model_image", j.model_image, k.model_image);
  diff("read_yarn_line", j.read_yarn_line, k.read_yarn_line);
  diff("gauge", j.gauge, k.gauge);
  diff("left_margin", j.left_margin, k.left_margin);
  diff("output", j.output, k.output);
  diff("machine_file", j.machine_file, k.machine_file);
  diff("machine_name", j.machine_name, k.machine_name);
  diff("rails", j.rails, k.rails);
  diff("carrier_width", j.carrier_width, k.carrier_width);
  diff("carrier_width_fed", j.carrier_width_fed, k.carrier_width_fed);
  diff("feed_offset", j.feed_offset, k.feed_offset);
  diff("letter_order", j.letter_order, k.letter_order);
  diff("tz", j.tz, k.tz);
  diff("tz_u", j.tz_u, k.tz_u);
  diff("tz_n", j.tz_n, k.tz_n);
  diff("wa", j.wa, k.wa);
  diff("program_name", j.program_name, k.program_name);
  diff("message_context", j.message_context, k.message_context);
  diff("first_output_row", j.first_output_row, k.first_output_row);
  diff("last_output_row", j.last_output_row, k.last_output_row);
  diff("needle_dev_reduce", j.needle_dev_reduce, k.needle_dev_reduce);
  diff("bar_zone_shown", j.bar_zone_shown, k.bar_zone_shown);
  // The event count is checked on its own because the loop below walks only the shorter list. With
  // 5 and 7 events, events 1 to 5 are compared and the two extra events show up only as "event
  // count differs".
  diff("row_count", a.row_count, b.row_count);
  diff("event count", a.events.size(), b.events.size());
  for (size_t i = 0; i < a.events.size() && i < b.events.size(); ++i) {
    // Event labels count from 1.
    const std::string at = "event " + std::to_string(i + 1) + ": ";
    const Event& x = a.events[i];
    const Event& y = b.events[i];
    // Fields are compared only when both events hold the same alternative, because std::get on y
    // would throw for any other.
    if (x.index() != y.index()) {
      d << at << "kind differs\n";
      continue;
    }
    if (const auto* r = std::get_if<Row>(&x)) {
      // This get cannot throw: the index check above already made the kinds equal.
      const Row& s = std::get<Row>(y);
      diff(at + "direction", r->direction, s.direction);
      diff(at + "racking", r->racking, s.racking);
      diff(at + "front_offset", r->front_offset, s.front_offset);
      diff(at + "move_distance", r->move_distance, s.move_distance);
      diff(at + "reserved", r->reserved, s.reserved);
      // An unset racking_after counts as the row's own racking. With racking 2, an unset value and
      // an explicit 2 therefore compare equal.
      diff(at + "racking_after", r->racking_after.value_or(r->racking), s.racking_after.value_or(s.racking));
      diff(at + "flag", r->flag, s.flag);
      diff(at + "speed", r->speed, s.speed);
      diff(at + "takedown", r->takedown, s.takedown);
      diff(at + "comb", r->comb, s.comb);
      // Exactly four density slots are compared on each side, each by value and by name.
      for (int n = 0; n < 4; ++n) {
        diff(at + "density value " + std::to_string(n), r->densities[n].value, s.densities[n].value);
        diff(at + "density name " + std::to_string(n), r->densities[n].name, s.densities[n].name);
      }
      // Exactly four chars are read from each side, so an embedded zero counts as a char and no
      // terminator is needed.
      diff(at + "clamps", std::string(r->clamps, 4), std::string(s.clamps, 4));
      diff(at + "clamp_delay", r->clamp_delay, s.clamp_delay);
      diff(at + "cutter_sides", r->cutter_sides, s.cutter_sides);
      diff(at + "cutter_extra", r->cutter_extra, s.cutter_extra);
      diff(at + "cutter_delay", r->cutter_delay, s.cutter_delay);
      diff(at + "highlight", r->highlight, s.highlight);
      diff(at + "comment", r->comment, s.comment);
      diff(at + "exclude", r->exclude, s.exclude);
      diff(at + "counted", r->counted, s.counted);
      diff(at + "front", r->front, s.front);
      diff(at + "back", r->back, s.back);
      diff(at + "racking_change", r->racking_change, s.racking_change);
      diff(at + "front_densities", r->front_densities, s.front_densities);
      diff(at + "back_densities", r->back_densities, s.back_densities);
      diff(at + "action count", r->actions.size(), s.actions.size());
      for (size_t n = 0; n < r->actions.size() && n < s.actions.size(); ++n) {
        const std::string an = at + "action " + std::to_string(n + 1) + " ";
        const RowAction& p = r->actions[n];
        const RowAction& q = s.actions[n];
        if (p.index() != q.index()) {
          d << an << "kind differs\n";
        } else if (const auto* c = std::get_if<CarrierStroke>(&p)) {
          const auto& e = std::get<CarrierStroke>(q);
          diff(an + "id", c->id, e.id);
          diff(an + "rail", c->rail, e.rail);
          diff(an + "attribute", c->attribute, e.attribute);
          diff(an + "slot", c->slot, e.slot);
          diff(an + "from", c->from, e.from);
          diff(an + "to", c->to, e.to);
          // All three flags share the label "flag", so the report does not say which of them
          // differed.
          for (int f = 0; f < 3; ++f) diff(an + "flag", c->flags[f], e.flags[f]);
          diff(an + "start_type", c->start_type, e.start_type);
          diff(an + "end_type", c->end_type, e.end_type);
        } else if (const auto* t = std::get_if<CollisionTest>(&p)) {
          const auto& e = std::get<CollisionTest>(q);
          diff(an + "pairs", t->needle_pairs, e.needle_pairs);
          diff(an + "distance", t->min_distance, e.min_distance);
          diff(an + "tolerance", t->tolerance, e.tolerance);
        } else {
          const auto& c2 = std::get<EndPositionChange>(p);
          const auto& e = std::get<EndPositionChange>(q);
          diff(an + "stroke", c2.stroke, e.stroke);
          diff(an + "end", c2.right_end, e.right_end);
          diff(an + "position", c2.position, e.position);
        }
      }
    } else if (const auto* rb = std::get_if<RepeatBegin>(&x)) {
      const auto& s = std::get<RepeatBegin>(y);
      diff(at + "repeat number", rb->number, s.number);
      diff(at + "repeat count", rb->count, s.count);
      diff(at + "repeat comment", rb->comment, s.comment);
    } else if (const auto* ns = std::get_if<NeedleSection>(&x)) {
      const auto& s = std::get<NeedleSection>(y);
      diff(at + "section needles", ns->needles, s.needles);
      diff(at + "section first", ns->first, s.first);
      diff(at + "section second", ns->second, s.second);
      diff(at + "section text", ns->text, s.text);
    } else if (const auto* bc = std::get_if<BarCommand>(&x)) {
      const auto& s = std::get<BarCommand>(y);
      diff(at + "bar show", bc->show, s.show);
      diff(at + "bar row", bc->row, s.row);
    }
  }
  // An empty report means every compared field matched. Otherwise the failure message carries the
  // whole list.
  if (d.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d.str();
}

}  // namespace host

#endif  // CORVALIN_HOST_PROGRAM_COMPARE_H_
