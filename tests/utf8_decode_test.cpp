// UTF-8 decoding: exactly the well-formed sequences are characters, classed by their lead byte.
#include <gtest/gtest.h>

#include <string>

#include "text/cp850.h"

namespace {

// A sequence of the given length that a lead byte could start, with continuation bytes that make a
// valid character where the lead allows one (E0 needs A0.., ED below A0, F0 90.., F4 below 90).
std::string sequenceFor(int lead, std::size_t length) {
  std::string bytes(1, static_cast<char>(lead));
  const int second = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  for (std::size_t i = 1; i < length; ++i) bytes += static_cast<char>(i == 1 ? second : 0x80);
  return bytes;
}

struct LeadClass {
  int first;
  int last;
  std::size_t length;  // 0: the byte starts no character, whatever follows
};

TEST(Utf8DecodeTest, EveryLeadByteByItsClass) {
  const LeadClass classes[] = {
      {0x00, 0x7F, 1},  // ASCII
      {0x80, 0xBF, 0},  // continuation bytes
      {0xC0, 0xC1, 0},  // overlong two-byte leads
      {0xC2, 0xDF, 2}, {0xE0, 0xEF, 3},
      {0xF0, 0xF4, 4}, {0xF5, 0xFF, 0},  // beyond U+10FFFF (F8 94 9B once decoded as U+851B)
  };
  for (const LeadClass& leads : classes) {
    for (int lead = leads.first; lead <= leads.last; ++lead) {
      SCOPED_TRACE(lead);
      char32_t c = 0;
      // Each class is tried with four-byte material behind it: a non-starter takes none of it.
      const std::string bytes = sequenceFor(lead, leads.length ? leads.length : 4);
      EXPECT_EQ(decodeUtf8(bytes, c), leads.length);
      if (leads.length > 1) {
        EXPECT_EQ(decodeUtf8(bytes.substr(0, leads.length - 1), c), 0u) << "cut short";
      }
    }
  }
}

TEST(Utf8DecodeTest, MalformedSequencesAfterAValidLead) {
  const std::string malformed[] = {
      "\xC2\x41",          // continuation missing
      "\xE0\x80\x80",      // overlong U+0000
      "\xED\xA0\x80",      // surrogate U+D800
      "\xF0\x80\x80\x80",  // overlong
      "\xF4\x90\x80\x80",  // U+110000
      "\xE8\x94",          // cut short
  };
  for (const std::string& bytes : malformed) {
    char32_t c = 0;
    EXPECT_EQ(decodeUtf8(bytes, c), 0u) << testing::PrintToString(bytes);
  }
  char32_t c = 0;
  EXPECT_EQ(decodeUtf8("\xE8\x94\x9B", c), 3u);
  EXPECT_EQ(c, U'\u851B');
  EXPECT_EQ(decodeUtf8("\xF4\x8F\xBF\xBF", c), 4u);
  EXPECT_EQ(c, U'\U0010FFFF');
}

}  // namespace
