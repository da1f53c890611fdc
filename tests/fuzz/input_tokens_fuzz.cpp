// The terminal input tokenizer on any bytes: the tokens cover the input exactly, each has the
// shape its kind says, and input cut into reads anywhere gives the same tokens as in one read
// (the pieces of one string or one paste's text joined); both as a UTF-8 terminal's input is read
// and as the key decoder reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "terminal/input_tokens.h"
#include "text/cp850.h"

namespace {

using Pieces = std::vector<std::pair<TokenKind, std::string>>;

// As the key decoder reads input: 8-bit introducers, lenient sequences, no paste.
constexpr InputSyntax KEY_SYNTAX = {.eightBitIntroducers = true, .bracketedPaste = false, .lenientSequences = true};

bool isEightBitIntroducer(char c) { return c == '\x9b' || c == '\x8f'; }

void checkShape(TokenKind kind, std::string_view bytes) {
  char32_t c;
  switch (kind) {
    case TokenKind::TEXT: FUZZ_CHECK(decodeUtf8(bytes, c) == bytes.size() && c >= 0x20 && c != 0x7F); break;
    case TokenKind::CONTROL: FUZZ_CHECK(bytes.size() == 1); break;
    case TokenKind::META: FUZZ_CHECK(bytes.size() >= 2 && bytes[0] == '\x1b'); break;
    case TokenKind::SEQUENCE:
      FUZZ_CHECK((bytes.size() >= 3 && bytes[0] == '\x1b') || (bytes.size() >= 2 && isEightBitIntroducer(bytes[0])));
      break;
    case TokenKind::PASTE_START: FUZZ_CHECK(bytes == "\x1b[200~"); break;
    default: break;
  }
}

// The tokens of input given in reads that end at the offsets in cuts, the last read at the end.
Pieces tokensOf(std::string_view input, const std::vector<std::size_t>& cuts, InputSyntax syntax) {
  InputTokenizer tokenizer(syntax);
  Pieces pieces;
  std::string held;
  std::size_t from = 0;
  for (std::size_t r = 0; r <= cuts.size(); ++r) {
    const std::size_t to = r < cuts.size() ? cuts[r] : input.size();
    held.append(input.substr(from, to - from));
    from = to;
    const bool atEnd = r == cuts.size();
    for (;;) {
      const InputToken token = tokenizer.next(held, atEnd);
      if (token.kind == TokenKind::INCOMPLETE) break;
      FUZZ_CHECK(token.length > 0 && token.length <= held.size());
      const std::string bytes = held.substr(0, token.length);
      held.erase(0, token.length);
      checkShape(token.kind, bytes);
      const bool joins = (token.kind == TokenKind::STRING || token.kind == TokenKind::PASTE_TEXT) && !pieces.empty() &&
                         pieces.back().first == token.kind;
      if (joins) {
        pieces.back().second += bytes;
      } else {
        pieces.emplace_back(token.kind, bytes);
      }
    }
  }
  FUZZ_CHECK(held.empty());  // nothing is left over at the end
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto [input, cuts] = readCuts(data, size);
  for (const InputSyntax syntax : {InputSyntax{}, KEY_SYNTAX}) {
    const Pieces whole = tokensOf(input, {}, syntax);
    std::string joined;
    for (const auto& piece : whole) joined += piece.second;
    FUZZ_CHECK(joined == input);
    FUZZ_CHECK(tokensOf(input, cuts, syntax) == whole);
  }
  return 0;
}
