// Inputs the fuzz targets found faults with, kept as literal bytes, and the behaviour around them
// that the fixes must keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/key_decoder.h"
#include "text/cp850.h"

using namespace std::string_literals;

namespace {

struct Key {
  std::uint8_t ch;
  std::uint8_t scan;
  std::uint16_t state;
  bool operator==(const Key&) const = default;
};

std::vector<Key> keysOf(const std::vector<KeyStroke>& records) {
  std::vector<Key> keys;
  for (const KeyStroke& r : records) keys.push_back({r.charByte, r.scan, r.shiftState});
  return keys;
}

// Takes every key the decoder has complete, without waiting.
void takeReady(KeyDecoder& decoder, std::vector<Key>& keys) {
  KeyStroke key;
  while (decoder.next(key, false) == KeyDecoder::Result::KEY) keys.push_back({key.charByte, key.scan, key.shiftState});
}

constexpr Key Q = {'q', 0x10, 0};
constexpr Key UP = {0xE0, 0x48, 0};

// Control sequences that libtermkey misreads (read past its tables, or an unset number): each is
// dropped whole, and the key after it comes through.
TEST(FuzzFindingsTest, MisreadControlSequencesAreDropped) {
  const std::string sequences[] = {
      "\x1b[$Z"s,      // intermediate byte, final of Shift+Tab: read past the table (crash)
      "\x9b$Z"s,       // the same with the one-byte CSI
      "\x1b\x1b[$Z"s,  // the same after Alt
      "\x1b[ A"s,      // intermediate blank
      "\x1b[$R"s,      // intermediate, final of the cursor report
      "\x1b[?Z"s,      // private marker: a key of no valid type
      "\x1b[>1A"s,     // private marker with a number
      "\x1b[~"s,       // no number before ~: an unset number is read
      "\x1b[\x00\x00\x00\x1d~"s,
      "\x1b[u"s,
      "\xfb\x9b\x1b[ Q"s,  // after a 5-byte lead (an old UTF-8 form), 0x9B is its continuation, no CSI
  };
  for (const std::string& sequence : sequences) {
    SCOPED_TRACE(testing::PrintToString(sequence));
    EXPECT_EQ(keysOf(decodeKeyBytes(sequence + "q")), std::vector<Key>{Q});
    EXPECT_EQ(keysOf(decodeKeyBytes(sequence + "q", "rxvt-unicode")), std::vector<Key>{Q});
  }
}

// The crashing inputs as the fuzzer found them, with the keys their sound parts hold.
TEST(FuzzFindingsTest, FoundInputsDecode) {
  const std::string first =
      "\x1b[A\x1b[1$5B\x1bOP[_mo\x8b\x83"
      "e\xa9Z\x00\x1b\x00\x00[\x1d\xd7"s;
  const std::vector<Key> firstKeys = keysOf(decodeKeyBytes(first));
  ASSERT_FALSE(firstKeys.empty());
  EXPECT_EQ(firstKeys.front(), UP);

  const std::string second = "\x1b[A\x1b[1;5B\x1bOP\x1b[24;3~\x1b[Z\x1b[\x00\x00\x00\x1d~"s;
  const std::vector<Key> secondKeys = {
      UP, {0xE0, 0x50, STATE_CTRL}, {0x00, 0x3B, 0}, {0x00, 0x8C, STATE_ALT}, {0x00, 0x0F, STATE_LEFT_SHIFT}};
  EXPECT_EQ(keysOf(decodeKeyBytes(second)), secondKeys);
}

// A sequence with the < marker made libtermkey swallow the keys after it when they came in the
// same read, but not when they came byte by byte: found by the fuzzer's split-read property.
TEST(FuzzFindingsTest, KeysAfterALessThanMarkerSurviveInOneRead) {
  const std::vector<Key> vr = {{'V', 0x2F, STATE_LEFT_SHIFT}, {'R', 0x13, STATE_LEFT_SHIFT}};
  for (const std::string& input : {"\x1b[<ZVR"s, "\x1b[<1@VR"s, "\x1b[<1;2;3MVR"s}) {
    SCOPED_TRACE(testing::PrintToString(input));
    EXPECT_EQ(keysOf(decodeKeyBytes(input)), vr);
    KeyDecoder decoder("xterm");
    std::vector<Key> keys;
    for (char byte : input) {
      decoder.push(std::string_view(&byte, 1));
      takeReady(decoder, keys);
    }
    EXPECT_EQ(keys, vr);
  }
  const std::string found =
      "\x1b[<ZVR\xff\x7f\x00\x00"
      "7;\xcc\x8b\x86\x86/,~"s;
  const std::vector<Key> foundKeys = keysOf(decodeKeyBytes(found));
  ASSERT_GE(foundKeys.size(), 2u);
  EXPECT_EQ(std::vector<Key>(foundKeys.begin(), foundKeys.begin() + 2), vr);
}

// libtermkey left the key name of this input unset; it decodes without undefined behaviour, and
// the Alt keys in front of it come through.
TEST(FuzzFindingsTest, UnsetKeyNameIsDropped) {
  const std::string found = "\x1bq\x1bQ \xff\xfb\x8e\xfc\xff\x9b\x9b\x9b\x1b;user9\x1b\xff\xff\x9b\x01\x00"s;
  const std::vector<Key> keys = keysOf(decodeKeyBytes(found));
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], (Key{0x00, 0x10, STATE_ALT}));
  EXPECT_EQ(keys[1], (Key{0x00, 0x10, STATE_ALT | STATE_LEFT_SHIFT}));
}

// libtermkey takes the three bytes after a sequence ending in M as mouse data; a sequence among
// them must not be rewritten, or the keys differ with where reads end.
TEST(FuzzFindingsTest, BytesAfterAMouseReportAreLeftAsTheyCome) {
  const std::string found = "\x1b[A\x1b[1;5M\x1b[24-\x10\x10`"s;
  const std::vector<Key> whole = keysOf(decodeKeyBytes(found));
  KeyDecoder decoder("xterm");
  std::vector<Key> single;
  for (char byte : found) {
    decoder.push(std::string_view(&byte, 1));
    takeReady(decoder, single);
  }
  KeyStroke key;
  while (decoder.next(key, true) == KeyDecoder::Result::KEY) single.push_back({key.charByte, key.scan, key.shiftState});
  EXPECT_EQ(single, whole);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(whole.back(), (Key{'`', 0x29, 0}));
}

// With three numbers, a sequence ending in M is rxvt-unicode's mouse report, with no data bytes
// after it: the sequence after it is read as a sequence (libtermkey crashed on it taken as data),
// and the key after that comes through, in one read or byte by byte.
TEST(FuzzFindingsTest, ARxvtMouseReportHasNoDataBytes) {
  const std::string inputs[] = {
      "\x1b[;;5M\x1b[-Aq"s,  // as the fuzzer found it, shortened
      "\x1b[A\x1b[1;5\xff\xff\xff\xff\xff\xff\xff\xff;5M\x1b[\x0e4-A\x1b[1;4\x10\x0e4-A\x1b\x10`q"s,
      "\x1b[32;10;5M\x1b[Aq"s,
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(testing::PrintToString(input));
    const std::vector<Key> whole = keysOf(decodeKeyBytes(input));
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.back(), Q);
  }
  EXPECT_EQ(keysOf(decodeKeyBytes("\x1b[32;10;5M\x1b[Aq"s)), (std::vector<Key>{UP, Q}));
}

// More numbers than libtermkey keeps: the sequence is read without writing past them.
TEST(FuzzFindingsTest, ASequenceWithManyNumbersIsRead) {
  const std::string many = "\x1b[" + std::string(40, ';') + "1Aq";
  EXPECT_EQ(keysOf(decodeKeyBytes(many)).back(), Q);
}

// A number larger than any key's (CSI code u with a code point past U+10FFFF) made libtermkey
// index its tables with an overflowed number (a crash under AddressSanitizer): no key comes of it.
TEST(FuzzFindingsTest, ANumberLargerThanAKeysIsNoKey) {
  const std::string found =
      "\x13[A\x1b[54444444444444444444u\xff\xff\xff\xff\xff\xff\xff\xff"
      "44M\x10(\x10`q"s;
  EXPECT_EQ(keysOf(decodeKeyBytes(found)).back(), Q);
  EXPECT_EQ(keysOf(decodeKeyBytes("\x1b[1114112uq")), std::vector<Key>{Q});
  // The largest code point still reads as its character, here none a PC keyboard has.
  EXPECT_EQ(keysOf(decodeKeyBytes("\x1b[1114111uq")), std::vector<Key>{Q});
  EXPECT_EQ(keysOf(decodeKeyBytes("\x1b[113uq")), (std::vector<Key>{Q, Q}));
}

// ESC [ before a control byte, taken as Alt+[ and given to libtermkey alone, made it read past its
// buffer (a crash under AddressSanitizer): the key decoder reads such bytes as libtermkey does.
TEST(FuzzFindingsTest, EscBracketBeforeAControlByte) {
  const std::string found = "\x13x\x1b[12[\x1b[\0002\0\0\0\0\0\x02\0\0\0\0\0\0\0,\x1bR\0\x0f"s;
  EXPECT_EQ(keysOf(decodeKeyBytes(found + "q")).back(), Q);
}

// What the fix must leave alone: sound sequences, and 0x9B inside a UTF-8 character.
TEST(FuzzFindingsTest, SoundInputIsKept) {
  EXPECT_EQ(keysOf(decodeKeyBytes("\x9b"
                                  "A")),
            std::vector<Key>{UP});
  EXPECT_EQ(keysOf(decodeKeyBytes("\x1b[;5~\x1b[3~")), (std::vector<Key>{{0xE0, 0x53, 0}}));
  // U+00DB (0xEA in code page 850) is C3 9B; the $ and Z after it are typed characters.
  const std::vector<Key> typed = {{0xEA, 0x00, 0}, {'$', 0x05, STATE_LEFT_SHIFT}, {'Z', 0x2C, STATE_LEFT_SHIFT}};
  EXPECT_EQ(keysOf(decodeKeyBytes("\xc3\x9b$Z")), typed);
}

// A sequence cut between reads is recognised as a whole; after a time-out has taken a cut
// sequence as typed keys, the next bytes are typed keys too.
TEST(FuzzFindingsTest, SequencesAcrossReads) {
  KeyDecoder decoder("xterm");
  std::vector<Key> keys;
  for (const char* part : {"\x1b", "[", "$", "Z", "q"}) {
    decoder.push(part);
    takeReady(decoder, keys);
  }
  EXPECT_EQ(keys, std::vector<Key>{Q});

  keys.clear();
  decoder.push("\x1b[$");
  KeyStroke key;
  ASSERT_EQ(decoder.next(key, false), KeyDecoder::Result::AGAIN);
  while (decoder.next(key, true) == KeyDecoder::Result::KEY) keys.push_back({key.charByte, key.scan, key.shiftState});
  decoder.push("Z");
  takeReady(decoder, keys);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), (Key{'Z', 0x2C, STATE_LEFT_SHIFT}));
}

// The split-read property was once checked on this input because F8 counted as a UTF-8 lead byte:
// it is malformed, and decodes without fault. The same keys with a well-formed character in the
// place of F8 94 9B decode alike one byte at a time and all at once.
TEST(FuzzFindingsTest, InvalidLeadByteInput) {
  const std::string found = "[kep\x1bzm\x1b'`H\x1b\x1b\x1bv4\0\xf8\x94\x9b\0\0$s\x04\x1b\0"s;
  char32_t c = 0;
  EXPECT_EQ(decodeUtf8(found.substr(found.find('\xf8')), c), 0u);
  for (const KeyStroke& key : decodeKeyBytes(found))
    EXPECT_EQ(key.shiftState & ~(STATE_LEFT_SHIFT | STATE_CTRL | STATE_ALT), 0);

  std::string wellFormed = found;
  wellFormed.replace(found.find('\xf8'), 3, "\xe8\x94\x9b");
  KeyDecoder decoder("xterm");
  std::vector<Key> single;
  for (char byte : wellFormed) {
    decoder.push(std::string(1, byte));
    takeReady(decoder, single);
  }
  KeyStroke key;
  while (decoder.next(key, true) == KeyDecoder::Result::KEY) single.push_back({key.charByte, key.scan, key.shiftState});
  EXPECT_EQ(single, keysOf(decodeKeyBytes(wellFormed)));
  EXPECT_FALSE(single.empty());
}

}  // namespace
