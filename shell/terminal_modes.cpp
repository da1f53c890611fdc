/*
 * Reads the bytes on their way to the terminal and keeps a model of the key modes they leave in
 * force. A small state machine picks out CSI sequences, whose final byte sends the gathered
 * parameters to the handler for keyboard flags, private modes, cursor requests or cursor shape.
 * Its state outlives each call, so a sequence may be split between calls, and bytes must come in
 * the order they are written.
 */
#include "shell/terminal_modes.h"

#include <algorithm>
#include <cstring>

#include "terminal/input_tokens.h"

namespace {

constexpr char ESC = 0x1B;
// Longest parameter string followed; a longer sequence is no request of ours to follow.
constexpr std::size_t MAX_PARAMETERS = 32;
// Entries kept on a stack; a push beyond evicts the oldest, as the protocol says.
constexpr std::size_t STACK_LIMIT = 64;
// CSI = flags ; mode u: mode 1 sets the flags, 2 sets the bits given, 3 clears them.
constexpr long SET_ALL = 1, SET_BITS = 2, CLEAR_BITS = 3;
// DEC private modes followed.
constexpr long CURSOR_KEYS = 1;
constexpr long BRACKETED_PASTE = 2004;
constexpr long ALTERNATE_SCREENS[] = {47, 1047, 1049};

}  // namespace

// The writer is judged by the call that brings the final byte, even if an earlier call brought the
// start.
void TerminalModes::feed(std::string_view output, bool session) {
  std::size_t i = 0;
  while (i < output.size()) {
    if (state_ == State::TEXT) {
      const void* found = std::memchr(output.data() + i, ESC, output.size() - i);
      if (found == nullptr) return;
      i = static_cast<std::size_t>(static_cast<const char*>(found) - output.data()) + 1;
      state_ = State::ESCAPE;
      continue;
    }
    const char b = output[i++];
    // Tested ahead of the states, so an ESC inside an unfinished sequence drops it and starts
    // another.
    if (b == ESC) {
      state_ = State::ESCAPE;
    } else if (state_ == State::ESCAPE) {
      if (b == 'c') reset();
      state_ = b == '[' ? State::CSI : State::TEXT;
      parameters_.clear();
    } else if (b >= 0x20 && b <= 0x3F) {
      // Storage stops at 33 bytes, one over the limit; that extra byte marks the sequence as too
      // long, and it is skipped at its final byte.
      if (parameters_.size() <= MAX_PARAMETERS) parameters_ += b;
    } else if (b >= 0x40 && b <= 0x7E) {
      if (parameters_.size() <= MAX_PARAMETERS) sequence(b, session);
      state_ = State::TEXT;
    }
  }
}

void TerminalModes::sequence(char final, bool session) {
  const char marker = parameters_.empty() ? 0 : parameters_[0];
  if (final == 'u' && (marker == '>' || marker == '<' || marker == '=')) flagRequest(marker, session);
  if ((final == 'h' || final == 'l') && marker == '?') privateMode(final == 'h', session);
  if (final == 'n' && !session && (parameters_ == "6" || parameters_ == "?6")) ++cursorRequests_;
  if (final == 'q' && parameters_.ends_with(' ')) cursorShape();
}

void TerminalModes::flagRequest(char marker, bool session) {
  const SequenceParameters values(std::string_view(parameters_).substr(1));
  std::vector<Entry>& stack = screen();
  const int given = static_cast<int>(values.get(0, 0));
  if (marker == '>') {
    // Index 0 is the base entry, not a push: with 64 pushes the size is 65, so the oldest push at
    // index 1 goes.
    if (stack.size() > STACK_LIMIT) stack.erase(stack.begin() + 1);
    stack.push_back({given, session});
  } else if (marker == '<') {
    // The base entry must survive, since top() reads back(): a pop of 5 with two pushed removes
    // only two.
    const std::size_t count = static_cast<std::size_t>(std::max(1L, values.get(0, 1)));
    stack.resize(stack.size() - std::min(count, stack.size() - 1));
    // A pop that empties the stack resets the flags.
    if (stack.size() == 1) stack[0] = Entry{};
  } else {
    const long mode = std::max(SET_ALL, values.get(1, SET_ALL));
    Entry& entry = stack.back();
    if (mode == SET_ALL) entry.flags = given;
    if (mode == SET_BITS) entry.flags |= given;
    if (mode == CLEAR_BITS) entry.flags &= ~given;
    // Even a change of single bits hands the whole entry to its writer, which decides whether
    // childFlags() shows it or 0.
    entry.session = session;
  }
}

void TerminalModes::privateMode(bool set, bool session) {
  const SequenceParameters modes(std::string_view(parameters_).substr(1));
  // One sequence may list several modes: CSI ? 1 ; 2004 h sets both.
  for (std::size_t i = 0; i < modes.count(); ++i) {
    const long mode = modes.get(i, -1);
    if (mode == CURSOR_KEYS) applicationCursor_ = set;
    if (mode == BRACKETED_PASTE) {
      bracketedPaste_ = set;
      if (!session) childBracketedPaste_ = set;
    }
    if (std::find(std::begin(ALTERNATE_SCREENS), std::end(ALTERNATE_SCREENS), mode) != std::end(ALTERNATE_SCREENS)) {
      // Only selects the stack in use; the entries of both screens stay.
      alternate_ = set;
    }
  }
}

void TerminalModes::cursorShape() {
  // CSI Ps SP q: 1 and 2 a block, 3 and 4 an underline, 5 and 6 a bar, 0 the terminal's default.
  constexpr long BLINKING_BLOCK = 1, STEADY_BLOCK = 2;
  // The trailing space is cut off before reading: "2 " gives 2, a block.
  const long shape = SequenceParameters(std::string_view(parameters_).substr(0, parameters_.size() - 1)).get(0, 0);
  blockCursor_ = shape == BLINKING_BLOCK || shape == STEADY_BLOCK;
}

// Leaves cursorRequests_ alone, so requests not yet taken still count.
void TerminalModes::reset() {
  mainStack_.assign(1, Entry{});
  alternateStack_.assign(1, Entry{});
  alternate_ = false;
  applicationCursor_ = false;
  bracketedPaste_ = false;
  childBracketedPaste_ = false;
  blockCursor_ = false;
}
