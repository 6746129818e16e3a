// The text parsers of the machine program on arbitrary input: statement editing, take-down
// texts and the image-row decoding must end, and must not read or write outside their texts.
#include <cstdint>
#include <string>

#include "datafiles/data_file.h"
#include "fuzz_input.h"
#include "program/program_text.h"
#include "program/take_down.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvalin::FuzzInput in(data, size);
  const uint8_t which = in.Byte();
  switch (which % 3) {
    case 0: {
      const std::string statement = in.Text(40);
      const std::string anchor = in.Text(8);
      const char separator = "=(;{ "[in.Byte() % 5];
      const bool insert = in.Byte() & 1;
      std::string text = in.Rest();
      corvalin::EditStatementIn(&text, statement, anchor, separator, insert);
      break;
    }
    case 1: {
      const uint8_t family = static_cast<uint8_t>(in.Byte() % 5);
      const uint8_t slot = static_cast<uint8_t>(in.Byte() % 19);
      const uint16_t width = in.Word();
      const bool with_comb = in.Byte() & 1;
      const std::string text = in.Rest();
      const corvalin::TakeDownParts parts = corvalin::ParseTakeDown(family, text, width);
      corvalin::TakeDownStatement(family, slot, parts, with_comb);
      break;
    }
    case 2: {
      const std::string encoded = in.Rest();
      std::string row;
      if (corvalin::DecodeRow(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), &row)) {
        const std::string again =
            corvalin::EncodeRow(reinterpret_cast<const uint8_t*>(row.data()), row.size());
        std::string back;
        if (!corvalin::DecodeRow(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &back) ||
            back != row) {
          __builtin_trap();  // the encoding must round-trip whatever it decoded
        }
      }
      break;
    }
  }
  return 0;
}
