/*
 * Turns Unicode characters into the bytes of a character set. The constructor settles on one of
 * three ways: UTF-8 directly, an iconv descriptor, or ASCII only when iconv_open fails. encode
 * follows that choice, and utf8ToCodesetText runs a whole string through one encoder.
 */
#include "terminal/text_encoder.h"

#include <iconv.h>

#include "platform/cp850.h"
#include "terminal/charset.h"

namespace {

const iconv_t NO_CONVERTER = reinterpret_cast<iconv_t>(-1);
constexpr char32_t ASCII_LAST = 0x7F;

bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

TextEncoder::TextEncoder(const std::string& codeset) : utf8_(isUtf8Codeset(codeset)), converter_(nullptr) {
  if (utf8_) return;
  const iconv_t cd = iconv_open(codeset.c_str(), "UTF-32LE");
  if (cd != NO_CONVERTER) converter_ = cd;
}

TextEncoder::~TextEncoder() {
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
}

bool TextEncoder::encode(char32_t c, std::string& out) {
  if (utf8_) {
    out += encodeUtf8(c);
    return true;
  }
  if (converter_ == nullptr) {
    if (c > ASCII_LAST) return false;
    out += static_cast<char>(c);
    return true;
  }
  char input[4];
  // Lowest byte first on every host, as UTF-32LE asks: U+20AC becomes AC 20 00 00.
  for (int i = 0; i < 4; ++i) input[i] = static_cast<char>(c >> (8 * i));
  char output[16];
  char* in = input;
  char* at = output;
  std::size_t inLeft = sizeof input;
  std::size_t outLeft = sizeof output;
  const auto cd = static_cast<iconv_t>(converter_);
  // Clears any shift state an earlier character left, a failed one included.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const std::size_t result = iconv(cd, &in, &inLeft, &at, &outLeft);
  // A set with shift states goes back to its start after each character.
  const std::size_t reset = iconv(cd, nullptr, nullptr, &at, &outLeft);
  // The bytes wait in a local buffer until both calls succeed, so a failure leaves out untouched.
  if (result == static_cast<std::size_t>(-1) || reset == static_cast<std::size_t>(-1)) return false;
  out.append(output, static_cast<std::size_t>(at - output));
  return true;
}

std::string utf8ToCodesetText(std::string_view utf8, const std::string& codeset) {
  TextEncoder encoder(codeset);
  std::string text;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(utf8.substr(at), c);
    // A malformed sequence advances one byte, so the loop cannot stall.
    at += length == 0 ? 1 : length;
    if (length == 0 || isControlCharacter(c) || !encoder.encode(c, text)) text += '?';
  }
  return text;
}
