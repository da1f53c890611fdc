#include "shell/relay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "layout/command_failure.h"
#include "layout/resident_binding.h"
#include "layout/unicode_resident.h"
#include "platform/pty.h"
#include "platform/raw_mode.h"
#include "resident/typewarp_resident.h"
#include "shell/indicator.h"
#include "shell/terminal_modes.h"
#include "shell/translate.h"
#include "terminal/charset.h"
#include "terminal/input_tokens.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr int TERMINAL_IN = 0;
constexpr int TERMINAL_OUT = 1;
constexpr int SIGNAL_STATUS_BASE = 128;
// How long a cut-off sequence (a lone Esc) is held for the rest of it, from its first byte.
constexpr Milliseconds SEQUENCE_WAIT{50};
// How long a hung-up command is given to end, its output still read, before the session leaves
// without it; and how long the terminal may take nothing on the way out before the session
// leaves without writing the rest.
constexpr Milliseconds HANGUP_WAIT{2000};
constexpr Milliseconds STALL_WAIT{2000};
constexpr std::size_t INPUT_CHUNK = 4096;
// The command's output is gathered over up to OUTPUT_READS reads (a pty gives at most 4 KiB a
// read) into one write to the terminal, unless a key comes meanwhile; and what may wait for the
// terminal before the command's output is no longer read.
constexpr std::size_t OUTPUT_CHUNK = 64 * 1024;
constexpr int OUTPUT_READS = 16;
constexpr std::size_t TO_TERMINAL_LIMIT = 64 * 1024;
// A round of output of at least a full read of the pty is a flood, during which the key watch
// looks at the terminal; the echo of a typed key is none.
constexpr std::size_t FLOOD_BYTES = 4096;
// More than a pty holds, read after the command has ended.
constexpr int DRAIN_READS = 64;
// Keys held for a command that does not read them; beyond this the terminal is not read.
constexpr std::size_t TO_CHILD_LIMIT = 64 * 1024;
// The probe at start: whether xterm's Meta sends ESC (DECRQM of mode 1036), the kitty keyboard
// protocol's flags query, then a primary device attributes request that every terminal answers,
// so that a terminal without the protocol is known at its answer. The session does not wait for
// it; at exit an answer still due is awaited until this long after the probe, so that it does not
// reach the shell.
constexpr std::string_view META_QUERY = "\x1b[?1036$p";
constexpr std::string_view KITTY_QUERY = "\x1b[?u";
constexpr std::string_view ATTRIBUTES_QUERY = "\x1b[c";
constexpr Milliseconds PROBE_ANSWER_WAIT{100};
// The answer that Meta does not send ESC (mode 1036 reset), and how to set and reset it.
constexpr std::string_view META_RESET_ANSWER = "\x1b[?1036;2$y";
constexpr std::string_view META_SENDS_ESCAPE = "\x1b[?1036h";
constexpr std::string_view META_RESTORE = "\x1b[?1036l";
// Bracketed paste, which the session keeps on with the terminal while it runs, so that a paste is
// told from typing whatever the child asked.
constexpr std::string_view PASTE_ON = "\x1b[?2004h";
constexpr std::string_view PASTE_OFF = "\x1b[?2004l";
// The terminal's title (OSC 2), saved at start and put back at exit (xterm's title stack).
constexpr std::string_view TITLE_SAVE = "\x1b[22;0t";
constexpr std::string_view TITLE_RESTORE = "\x1b[23;0t";

// The final byte of a reply to the probe, "CSI ? ... u", "CSI ? ... c" or "CSI ? ... $ y"; 0 for
// any other unit of input.
char replyFinal(TokenKind kind, std::string_view unit) {
  if (kind != TokenKind::SEQUENCE) return 0;
  const SequenceParts parts = sequenceParts(unit);
  const SequenceParameters numbers(parts.parameters);
  if (!parts.csi || numbers.marker() != '?' || !numbers.valid()) return 0;
  const bool reply = parts.intermediates.empty() ? parts.final == 'u' || parts.final == 'c'
                                                 : parts.intermediates == "$" && parts.final == 'y';
  return reply ? parts.final : 0;
}

// Takes the probe's replies out of input and returns them.
std::string takeReplies(std::string& input) {
  std::string replies;
  std::string kept;
  InputTokenizer tokens;
  std::string_view rest(input);
  for (InputToken token; (token = tokens.next(rest, false)).kind != TokenKind::INCOMPLETE;) {
    const std::string_view unit = rest.substr(0, token.length);
    rest.remove_prefix(token.length);
    (replyFinal(token.kind, unit) != 0 ? replies : kept) += unit;
  }
  input = kept.append(rest);
  return replies;
}

// Whether replies (as takeReplies gave them) hold one with this final byte.
bool hasReply(std::string_view replies, char final) {
  InputTokenizer tokens;
  for (InputToken token; (token = tokens.next(replies, true)).kind != TokenKind::INCOMPLETE;) {
    if (replyFinal(token.kind, replies.substr(0, token.length)) == final) return true;
    replies.remove_prefix(token.length);
  }
  return false;
}

// TYPEWARP_SHELL_TRACE: each read and write with its time (seconds from the start) and side, its
// bytes in hex; the filter's decisions and the session's events, one a line.
class Trace {
 public:
  ~Trace() {
    flush();
    closeFd(fd_);
  }
  bool open(const std::string& file, std::string& error) {
    fd_ = createPrivateFile(file, error);
    return fd_ >= 0;
  }
  bool on() const { return fd_ >= 0; }
  void bytes(std::string_view side, std::string_view data) {
    if (!on()) return;
    stamp(side);
    hex(data);
    buffer_ += '\n';
  }
  void decision(const FilterDecision& decision) {
    stamp("filter");
    buffer_ += decisionName(decision.kind);
    buffer_ += ' ';
    hex(decision.in);
    buffer_ += " -> ";
    hex(decision.out);
    buffer_ += '\n';
  }
  void event(std::string_view what) {
    if (!on()) return;
    stamp("session");
    buffer_.append(what);
    buffer_ += '\n';
  }
  void flush() {
    if (on() && !buffer_.empty()) writeAllBytes(fd_, buffer_);
    buffer_.clear();
  }

 private:
  void stamp(std::string_view side) {
    char time[32];
    std::snprintf(time, sizeof time, "%.6f ", std::chrono::duration<double>(Clock::now() - start_).count());
    buffer_ += time;
    buffer_.append(side);
    buffer_ += ' ';
  }
  void hex(std::string_view data) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (const char c : data) {
      const auto b = static_cast<unsigned char>(c);
      buffer_ += DIGITS[b >> 4];
      buffer_ += DIGITS[b & 0xF];
    }
  }

  int fd_ = -1;
  std::string buffer_;
  Clock::time_point start_ = Clock::now();
};

// The resident state as last read, re-read only when its stamp has changed.
struct ResidentWatch {
  ResidentStamp stamp;
  bool read = false;

  // Re-reads the state when it has changed since the last read; true when it did.
  bool refresh(LayoutSnapshot& layout) {
    ResidentStamp now;
    residentStamp(&now);
    if (read && now == stamp) return false;
    read = true;
    stamp = now;
    layout.status = F3(0);
    std::memcpy(&layout.header, sharedHeader, sizeof layout.header);
    std::memcpy(&layout.table, sharedTable, sizeof layout.table);
    layout.unicode = residentUnicodeLayout(layout.header, layout.table);
    return true;
  }
};

// Watches the terminal for keys on a thread of its own, so that a key that comes while the session
// relays a flood of output is read before the next read of output, not at the end of the round.
// The thread only looks: the session reads the keys, in its own poll, and then says so.
class KeyWatch {
 public:
  KeyWatch() = default;
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;
  ~KeyWatch() { stop(); }

  // Without a thread (none could be started), keys are read at the start of each round only.
  void start(int terminal) {
    if (!wakePipe(stopRead_, stopWrite_)) return;
    try {
      thread_ = std::thread([this, terminal] { watch(terminal); });
    } catch (const std::system_error&) {
      closeFd(stopRead_);
      closeFd(stopWrite_);
    }
  }
  void stop() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    writeSome(stopWrite_, "x");
    thread_.join();
    closeFd(stopRead_);
    closeFd(stopWrite_);
  }
  // Keys have come since the session last looked at the terminal.
  bool waiting() const { return waiting_.load(std::memory_order_relaxed); }
  // The session has just polled the terminal (and read what it had): the watch looks again.
  void looked() {
    if (!waiting()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      waiting_ = false;
    }
    changed_.notify_one();
  }

 private:
  void watch(int terminal) {
    std::vector<PollEntry> entries;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      entries.assign({{terminal, true}, {stopRead_, true}});
      pollFds(entries, -1);
      lock.lock();
      if (!entries[0].readable || entries[1].readable) continue;
      waiting_ = true;
      changed_.wait(lock, [this] { return !waiting_ || stopping_; });
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> waiting_{false};
  bool stopping_ = false;
  int stopRead_ = -1;
  int stopWrite_ = -1;
};

int millisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<Milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(0, left));
}

struct Session {
  PtyChild child;
  RawMode raw;
  KeyFilter filter;
  LayoutSnapshot layout;
  ResidentWatch watch;
  KeyWatch keyWatch;
  TerminalModes modes;         // the terminal's key modes as the output has set them
  bool kittyTerminal = false;  // the terminal speaks the kitty keyboard protocol
  std::string metaRestore;     // what puts xterm's Meta back at exit
  bool ownsPaste = false;      // the session has bracketed paste on with the terminal
  bool title = false;          // --title: the title says whether the layout is typed
  bool followCursor = false;   // --follow-cursor: no layout while the child shows a block cursor
  std::string titleShown;      // the title last set
  Trace trace;
  int signals = -1;                              // the signal pipe
  int terminalOut = TERMINAL_OUT;                // non-blocking where the output is a terminal
  std::string toChild;                           // translated keys the pty has not taken yet
  std::string toTerminal;                        // output the terminal has not taken yet
  bool terminalFull = false;                     // it took nothing at the last try
  bool flooding = false;                         // the last round of output was a flood
  std::optional<Clock::time_point> heldUntil;    // when held bytes are taken as they stand
  std::optional<Clock::time_point> probeSent;    // the kitty probe, while its answer is due
  bool kittyAnswer = false;                      // the flags query was answered
  bool ptyOpen = true;                           // the command's side still open
  bool terminalOpen = true;                      // the user's terminal still there
  std::optional<Clock::time_point> hangUpUntil;  // the command has had SIGHUP: when to leave
  int signalStatus = -1;                         // 128+N after signal N, when the command lives on
  int status = -1;                               // the command's exit status once known
  bool ended = false;

  explicit Session(const RelayOptions& options)
      : filter(options.base, options.terminalType), followCursor(options.followCursor) {
    filter.setSession(options.codeset, options.locale);
    filter.setAltMode(options.altMode);
  }

  // Pops what is pushed on the screen shown: the session's flags and whatever the child left.
  std::string kittyPop() const {
    return modes.depth() > 0 ? "\x1b[<" + std::to_string(modes.depth()) + "u" : std::string();
  }
  // What puts the terminal's keys back as they were, at exit or on a fatal signal.
  std::string restoreBytes() const {
    return (kittyTerminal ? kittyPop() : std::string()) + metaRestore + std::string(ownsPaste ? PASTE_OFF : "") +
           std::string(title ? TITLE_RESTORE : "");
  }

  // Output for the terminal, written as far as it takes it now; poll says when it takes more.
  // session: the session's own bytes, not the child's.
  void writeTerminal(std::string_view bytes, bool session = false) {
    if (!terminalOpen) return;
    modes.feed(bytes, session);
    toTerminal.append(bytes);
    if (!terminalFull) flushTerminal();
  }

  // One write: where the terminal takes only part, it is full, and a second write would only
  // say so.
  void flushTerminal() {
    if (!toTerminal.empty() && terminalOpen) {
      const IoResult sent = writeSome(terminalOut, toTerminal);
      if (sent.status == IoStatus::DONE) {
        trace.bytes("to-terminal", std::string_view(toTerminal).substr(0, sent.count));
        toTerminal.erase(0, sent.count);
      } else if (sent.status != IoStatus::WOULD_BLOCK) {
        terminalGone();
      }
    }
    terminalFull = !toTerminal.empty();
  }

  // The terminal has hung up: the command is hung up too, and the session leaves with 129.
  void terminalGone() {
    terminalOpen = false;
    toTerminal.clear();
    trace.event("terminal gone");
    hangUp();
  }

  // The command gets SIGHUP and HANGUP_WAIT to end; its output is still read meanwhile.
  void hangUp() {
    if (hangUpUntil) return;
    trace.event("hang-up");
    signalChild(child.pid, SIGNAL_HANGUP);
    hangUpUntil = Clock::now() + HANGUP_WAIT;
  }

  int exitStatus() const {
    if (!terminalOpen) return SIGNAL_STATUS_BASE + SIGNAL_HANGUP;
    if (status >= 0) return status;
    return signalStatus >= 0 ? signalStatus : static_cast<int>(FAILED_STATUS);
  }

  void sendProbe(bool kittyQuery) {
    writeTerminal(std::string(META_QUERY) + std::string(kittyQuery ? KITTY_QUERY : "") + std::string(ATTRIBUTES_QUERY),
                  true);
    probeSent = Clock::now();
  }

  // --title: the title says which layout is typed, or that none is; set when that changes.
  void showTitle() {
    if (!title) return;
    const std::string typed = indicatorText(layout.status, layout.header, "");
    const std::string text = "typewarp-shell: " + (typed.empty() ? std::string("off") : typed);
    if (text == titleShown) return;
    if (titleShown.empty()) writeTerminal(TITLE_SAVE, true);
    titleShown = text;
    writeTerminal("\x1b]2;" + text + "\x07", true);
    setFatalExitBytes(terminalOut, restoreBytes());
  }

  // Turns bracketed paste on with the terminal, and off on every way out.
  void takePaste() {
    ownsPaste = true;
    writeTerminal(PASTE_ON, true);
    setFatalExitBytes(terminalOut, restoreBytes());
  }

  // After output: bracketed paste on again where the child turned it off (it still gets pastes
  // unwrapped, as it asked); the filter wraps pastes as the child asked.
  void followPaste() {
    filter.setChildBracketedPaste(modes.childBracketedPaste());
    if (ownsPaste && !modes.bracketedPaste()) writeTerminal(PASTE_ON, true);
  }

  // Takes the probe's answer out of keys: Meta asked to send ESC where it does not; at the
  // answer's end (the attributes), kitty mode when the flags query was answered too.
  void takeProbeAnswer(std::string& keys) {
    const std::string replies = takeReplies(keys);
    kittyAnswer = kittyAnswer || hasReply(replies, 'u');
    if (replies.find(META_RESET_ANSWER) != std::string::npos && metaRestore.empty()) {
      writeTerminal(META_SENDS_ESCAPE, true);
      metaRestore = META_RESTORE;
      setFatalExitBytes(terminalOut, restoreBytes());
    }
    if (!hasReply(replies, 'c')) return;
    probeSent.reset();
    if (!kittyAnswer) return;
    kittyTerminal = true;
    writeTerminal("\x1b[>" + std::to_string(KITTY_FLAGS) + "u", true);
  }

  // After output: where the child has turned the protocol off on the main screen (set its flags
  // to 0, popped the session's), the session's flags are set again, so that keys are still known
  // by their physical key; the filter follows the flags in force on the screen shown.
  void followKeyModes() {
    if (!kittyTerminal) return;
    if (!modes.alternateScreen() && modes.flags() == 0) {
      const std::string flags = std::to_string(KITTY_FLAGS);
      writeTerminal(modes.depth() > 0 ? "\x1b[=" + flags + ";1u" : "\x1b[>" + flags + "u", true);
    }
    filter.setRecognition(modes.flags() != 0 ? Recognition::KITTY : Recognition::LEGACY);
    filter.setChildKittyFlags(modes.childFlags());
    setFatalExitBytes(terminalOut, restoreBytes());
  }

  // Runs the held and new key bytes through the filter; the SwitchKey calls F4. Held bytes get
  // SEQUENCE_WAIT from the input that began them: later bytes do not put that off.
  void translateKeys(bool flush) {
    if (watch.refresh(layout)) filter.setLayout(layout);
    const std::size_t before = filter.heldSize();
    for (;;) {
      const FilterEvent event = flush ? filter.flush(toChild) : filter.translate(toChild);
      if (event != FilterEvent::SWITCH_KEY) break;
      layout.status = F4(0);
      filter.setLayout(layout);
    }
    showTitle();
    const std::string notice = filter.takeNotice();
    if (!notice.empty()) writeTerminal("\r\n" + notice + "\r\n", true);
    if (!filter.holding()) {
      heldUntil.reset();
    } else if (!heldUntil || filter.heldSize() < before) {
      heldUntil = Clock::now() + SEQUENCE_WAIT;
    }
    if (trace.on()) {
      for (const FilterDecision& decision : filter.takeDecisions()) trace.decision(decision);
    }
    sendToChild();
  }

  void sendToChild() {
    if (!ptyOpen) toChild.clear();  // the command closed its terminal: keys go nowhere
    while (!toChild.empty()) {
      const IoResult sent = writeSome(child.master, toChild);
      if (sent.status == IoStatus::WOULD_BLOCK) return;  // full: poll says when it takes more
      if (sent.status != IoStatus::DONE) {
        ptyClosed();
        return;
      }
      trace.bytes("to-child", std::string_view(toChild).substr(0, sent.count));
      toChild.erase(0, sent.count);
    }
  }

  void ptyClosed() {
    ptyOpen = false;
    toChild.clear();
    trace.event("the command's terminal closed");
  }

  // Relays what the command wrote: up to reads reads (bounded, so that a process left behind
  // cannot keep the session), gathered into writes of OUTPUT_CHUNK, and none while the terminal
  // has not taken TO_TERMINAL_LIMIT, unless draining what a command that has ended left. A key
  // that comes meanwhile ends the relaying, so that the next round reads it. Returns the bytes
  // relayed.
  std::size_t relayOutput(int reads, bool draining) {
    char buffer[OUTPUT_CHUNK];
    std::size_t relayedBytes = 0;
    bool more = true;
    while (more && reads > 0 && ptyOpen && (draining || toTerminal.size() < TO_TERMINAL_LIMIT)) {
      std::size_t gathered = 0;
      for (; reads > 0 && gathered < sizeof buffer; --reads) {
        if (!draining && gathered > 0 && readingKeys() && keyWatch.waiting()) {
          more = false;
          break;
        }
        const IoResult got = readSome(child.master, buffer + gathered, sizeof buffer - gathered);
        if (got.status != IoStatus::DONE) {
          if (got.status != IoStatus::WOULD_BLOCK) ptyClosed();
          more = false;
          break;
        }
        gathered += got.count;
      }
      if (gathered > 0) relayed(std::string_view(buffer, gathered));
      relayedBytes += gathered;
    }
    return relayedBytes;
  }

  // The command's output to the terminal; the key filter follows the modes it sets.
  void relayed(std::string_view bytes) {
    trace.bytes("from-child", bytes);
    writeTerminal(bytes);
    filter.setApplicationCursorKeys(modes.applicationCursorKeys());
    filter.expectCursorReports(modes.takeCursorRequests());
    filter.setStepAside(followCursor && modes.blockCursor());
    followPaste();
    followKeyModes();
  }

  // Whether keys are read now: not for a hung-up command, nor beyond what it has not taken.
  bool readingKeys() const { return terminalOpen && !hangUpUntil && toChild.size() < TO_CHILD_LIMIT; }

  void readKeys() {
    char buffer[INPUT_CHUNK];
    const IoResult got = readSome(TERMINAL_IN, buffer, sizeof buffer);
    if (got.status == IoStatus::WOULD_BLOCK) return;
    if (got.status != IoStatus::DONE) {
      terminalGone();
      return;
    }
    std::string keys(buffer, got.count);
    trace.bytes("from-terminal", keys);
    const bool probing = probeSent.has_value();
    if (probing) takeProbeAnswer(keys);
    filter.push(keys);
    translateKeys(false);
    // Keys read with the answer were typed before the terminal had the session's flags.
    if (probing) followKeyModes();
  }

  void checkChild() {
    if (status < 0) status = childStatus(child.pid, false);
    if (status < 0) return;
    trace.event("the command ended: " + std::to_string(status));
    relayOutput(DRAIN_READS, true);  // what it wrote before it ended, all of it
    ended = true;
  }

  void handleSignals() {
    char bytes[64];
    const IoResult got = readSome(signals, bytes, sizeof bytes);
    for (std::size_t i = 0; i < got.count && !ended; ++i) {
      const int signalNumber = static_cast<unsigned char>(bytes[i]);
      trace.event("signal " + std::to_string(signalNumber));
      if (hangUpUntil && isTerminating(signalNumber)) {
        ended = true;  // a second terminating signal: the session leaves now
      } else if (signalNumber == SIGNAL_WINCH) {
        copyWindowSize(TERMINAL_IN, child.master);
      } else if (signalNumber == SIGNAL_CHILD) {
        checkChild();
      } else if (signalNumber == SIGNAL_CONTINUE) {
        // Back from a stop: whoever had the terminal meanwhile may have changed its mode and size.
        raw.reenter();
        copyWindowSize(TERMINAL_IN, child.master);
        if (ownsPaste) writeTerminal(PASTE_ON, true);
      } else if (signalNumber == SIGNAL_HANGUP) {
        terminalGone();
      } else {
        if (signalStatus < 0) signalStatus = SIGNAL_STATUS_BASE + signalNumber;
        hangUp();
      }
    }
  }

  static bool isTerminating(int signalNumber) {
    return signalNumber != SIGNAL_WINCH && signalNumber != SIGNAL_CHILD && signalNumber != SIGNAL_CONTINUE;
  }

  // A terminating signal arrived on the way out.
  bool terminatingSignalWaits() {
    char bytes[64];
    const IoResult got = readSome(signals, bytes, sizeof bytes);
    return std::any_of(bytes, bytes + got.count, [](char b) { return isTerminating(static_cast<unsigned char>(b)); });
  }

  // Writes what the terminal has not taken yet, as long as it takes some within STALL_WAIT and
  // no terminating signal comes.
  void drainTerminal() {
    Clock::time_point deadline = Clock::now() + STALL_WAIT;
    flushTerminal();
    while (terminalOpen && !toTerminal.empty()) {
      std::vector<PollEntry> wait{{signals, true}, {terminalOut, false, true}};
      if (!pollFds(wait, millisecondsUntil(deadline))) {
        trace.event("the terminal takes nothing: leaving without the rest");
        return;
      }
      if (wait[0].readable && terminatingSignalWaits()) return;
      const std::size_t before = toTerminal.size();
      if (wait[1].writable) flushTerminal();
      if (toTerminal.size() < before) deadline = Clock::now() + STALL_WAIT;
    }
  }

  int timeoutMs() const {
    std::optional<Clock::time_point> next = heldUntil;
    if (hangUpUntil && (!next || *hangUpUntil < *next)) next = hangUpUntil;
    return next ? millisecondsUntil(*next) : -1;
  }

  void run() {
    std::vector<PollEntry> entries;  // the same storage every round
    while (!ended) {
      entries.assign({
          {TERMINAL_IN, readingKeys()},
          {ptyOpen ? child.master : -1, toTerminal.size() < TO_TERMINAL_LIMIT, !toChild.empty()},
          {signals, true},
          {terminalOpen ? terminalOut : -1, false, !toTerminal.empty()},
      });
      if (pollFds(entries, timeoutMs())) {
        if (entries[2].readable) handleSignals();
        // Keys first: output waiting for the terminal or from the command never holds them back.
        if (entries[0].readable && !ended) readKeys();
        if (entries[3].writable && !ended) flushTerminal();
        if (entries[1].readable && !ended) {
          // The watch looks again only now, and only while the output comes in floods, so that
          // waking it costs a key nothing and the echo of a typed key does not wake it.
          if (entries[0].wantRead && flooding) keyWatch.looked();
          flooding = relayOutput(OUTPUT_READS, false) >= FLOOD_BYTES;
        }
        if (entries[1].writable && !ended) sendToChild();
      }
      const Clock::time_point now = Clock::now();
      if (heldUntil && now >= *heldUntil) translateKeys(true);
      if (hangUpUntil && now >= *hangUpUntil) ended = true;
      trace.flush();
    }
  }

  // An answer to the probe still due is read (and dropped with any keys) until it comes or
  // PROBE_ANSWER_WAIT has passed since the probe.
  void awaitProbeAnswer() {
    while (probeSent && terminalOpen) {
      std::vector<PollEntry> wait{{TERMINAL_IN, true}};
      if (!pollFds(wait, millisecondsUntil(*probeSent + PROBE_ANSWER_WAIT))) break;
      char buffer[INPUT_CHUNK];
      const IoResult got = readSome(TERMINAL_IN, buffer, sizeof buffer);
      if (got.status != IoStatus::DONE) break;
      std::string keys(buffer, got.count);
      trace.bytes("from-terminal", keys);
      if (hasReply(takeReplies(keys), 'c')) probeSent.reset();
    }
  }

  // Puts the terminal back as it was, after the output it has not taken yet.
  void leave() {
    keyWatch.stop();
    awaitProbeAnswer();
    // The session's flags and whatever the child left pushed, Meta, bracketed paste.
    writeTerminal(restoreBytes(), true);
    drainTerminal();
    raw.restore();
    closeFd(child.master);
    if (terminalOut != TERMINAL_OUT) closeFd(terminalOut);
    trace.event("exit " + std::to_string(exitStatus()));
  }
};

// The layout's SwitchKey as the user presses it ("Shift+F9"), or the command that switches.
std::string switchKeyText(const LayoutHeader& header) {
  const FunctionKeyEntry* key = findFunctionKeyByScan(header.switchKeyScan);
  return key != nullptr ? switchShiftsText(header.switchKeyShifts) + key->name : "typewarp /Toggle";
}

// Says at the start, on the terminal (standard error, never the command's input), which layout
// is in force, how to switch it and how to leave.
void announceSession(const LayoutSnapshot& layout, const std::string& baseLine) {
  const std::string name = cp850ToLocaleText(
      std::string_view(reinterpret_cast<const char*>(layout.header.name), layoutNameLength(layout.header)));
  if ((layout.status & STATUS_LOADED) == 0) {
    std::fputs("typewarp-shell: no layout is loaded; load one with typewarp FILE.KBD.", stderr);
  } else if ((layout.status & STATUS_REDEFINED) != 0) {
    std::fprintf(stderr, "typewarp-shell: typing with %s; %s switches it off.", name.c_str(),
                 switchKeyText(layout.header).c_str());
  } else {
    std::fprintf(stderr, "typewarp-shell: %s is switched off; %s switches it on.", name.c_str(),
                 switchKeyText(layout.header).c_str());
  }
  std::fprintf(stderr, "\nLeave the session with exit.\n%s\n", baseLine.c_str());
}

}  // namespace

int runRelay(const RelayOptions& options) {
  Session session(options);
  std::string error;
  if (!options.traceFile.empty() && !session.trace.open(options.traceFile, error)) {
    std::fprintf(stderr, "typewarp-shell: cannot create the trace file %s: %s\n", options.traceFile.c_str(),
                 error.c_str());
    return FAILED_STATUS;
  }
  session.filter.keepDecisions(session.trace.on());
  session.signals = signalPipe();
  if (session.signals < 0) {
    std::fprintf(stderr, "typewarp-shell: cannot watch signals\n");
    return FAILED_STATUS;
  }
  const std::vector<std::string> environment{std::string(SESSION_VARIABLE) + "=1", TRACE_VARIABLE};
  session.child = startOnPty(options.command, TERMINAL_IN, environment, error);
  if (session.child.master < 0) {
    std::fprintf(stderr, "typewarp-shell: cannot start a pseudo-terminal: %s\n", error.c_str());
    return FAILED_STATUS;
  }
  session.watch.refresh(session.layout);
  session.filter.setLayout(session.layout);
  if (options.announce) announceSession(session.layout, options.baseLine);
  catchFatalSignals(session.child.pid);
  if (!session.raw.enter(TERMINAL_IN)) {
    std::fprintf(stderr, "typewarp-shell: cannot set the terminal's mode\n");
    signalChild(session.child.pid, SIGNAL_HANGUP);
    return FAILED_STATUS;
  }
  if (isTerminal(TERMINAL_OUT)) {
    const int own = openTerminalNonBlocking(TERMINAL_OUT);
    if (own >= 0) session.terminalOut = own;
    // The probe and the paste mode go to the terminal only when the output is that terminal.
    session.takePaste();
    session.title = options.title;
    session.showTitle();
    session.sendProbe(options.probeKitty);
  }
  session.keyWatch.start(TERMINAL_IN);
  session.run();
  session.leave();
  return session.exitStatus();
}
