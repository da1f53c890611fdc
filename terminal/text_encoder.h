/// Unicode characters in a character set (the locale's, for a terminal session): one character
/// at a time through iconv, with the set's lack of a character told apart from its bytes.
#pragma once
#include <string>
#include <string_view>

class TextEncoder {
 public:
  // A set iconv does not know holds ASCII only.
  explicit TextEncoder(const std::string& codeset);
  ~TextEncoder();
  TextEncoder(const TextEncoder&) = delete;
  TextEncoder& operator=(const TextEncoder&) = delete;

  // Appends c in the set to out; false, with nothing appended, when the set has no such character.
  bool encode(char32_t c, std::string& out);

 private:
  bool utf8_;
  void* converter_;  // iconv's descriptor, or null when the set is UTF-8 or unknown
};

// UTF-8 text for showing in codeset: each character the set holds in it, any other and every
// control character (C0, DEL, C1) or malformed sequence as '?'.
std::string utf8ToCodesetText(std::string_view utf8, const std::string& codeset);
