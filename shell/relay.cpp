#include "shell/relay.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "layout/unicode_resident.h"
#include "platform/dos.h"
#include "platform/pty.h"
#include "resident/typewarp_resident.h"
#include "shell/translate.h"

namespace {

constexpr int TERMINAL_IN = 0;
constexpr int TERMINAL_OUT = 1;
constexpr int SIGNAL_STATUS_BASE = 128;
// How long a cut-off sequence (a lone Esc) is held for the rest of it.
constexpr int SEQUENCE_WAIT_MS = 50;
// How long a hung-up command is given to end before the session leaves without it.
constexpr int HANGUP_WAIT_MS = 2000;
constexpr int HANGUP_POLL_MS = 20;
constexpr std::size_t OUTPUT_CHUNK = 64 * 1024;
constexpr std::size_t INPUT_CHUNK = 4096;
constexpr int OUTPUT_READS = 16;
// More than a pty holds, read after the command has ended.
constexpr int DRAIN_READS = 64;
// The kitty keyboard protocol probe: the flags query, then a primary device attributes request
// that every terminal answers, so that a terminal without the protocol is known at its answer.
constexpr std::string_view KITTY_PROBE = "\x1b[?u\x1b[c";
constexpr int PROBE_WAIT_MS = 500;

// Takes the replies "CSI ? ... final" out of input; returns the finals seen.
std::string takeReplies(std::string& input) {
  std::string finals;
  for (std::size_t at = input.find("\x1b[?"); at != std::string::npos; at = input.find("\x1b[?", at)) {
    std::size_t end = at + 3;
    while (end < input.size() && ((input[end] >= '0' && input[end] <= '9') || input[end] == ';')) ++end;
    if (end == input.size()) break;
    if (input[end] == 'u' || input[end] == 'c') {
      finals += input[end];
      input.erase(at, end + 1 - at);
    } else {
      ++at;
    }
  }
  return finals;
}

// Asks the terminal whether it speaks the kitty keyboard protocol; keys typed meanwhile are
// kept in typed. Never waits longer than PROBE_WAIT_MS; answered sets whether the terminal's
// answer came (else it may still come, late, among the keys).
bool probeKitty(std::string& typed, bool& answered) {
  answered = false;
  if (!writeAllBytes(TERMINAL_OUT, KITTY_PROBE)) return false;
  bool kitty = false;
  for (int waited = 0; waited < PROBE_WAIT_MS; waited += 10) {
    std::vector<PollEntry> wait{{TERMINAL_IN, true}};
    if (!pollFds(wait, 10)) continue;
    char buffer[INPUT_CHUNK];
    const long n = readSome(TERMINAL_IN, buffer, sizeof buffer);
    if (n <= 0) break;
    typed.append(buffer, static_cast<std::size_t>(n));
    const std::string finals = takeReplies(typed);
    kitty = kitty || finals.find('u') != std::string::npos;
    answered = finals.find('c') != std::string::npos;
    if (answered) break;
  }
  return kitty;
}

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
    std::memcpy(&layout.header, V1, sizeof layout.header);
    std::memcpy(&layout.table, V2, sizeof layout.table);
    layout.unicode = residentUnicodeLayout(layout.header, layout.table);
    return true;
  }
};

struct Session {
  PtyChild child;
  KeyFilter filter;
  LayoutSnapshot layout;
  ResidentWatch watch;
  KittyWatch kittyWatch;         // the child's own kitty flags, in kitty mode
  std::string toChild;           // translated keys the pty has not taken yet
  bool lateProbeAnswer = false;  // the probe's answer may still come: it is not for the child
  int status = -1;               // the command's exit status once known
  bool ended = false;

  Session(const RelayOptions& options) : filter(options.base, options.terminalType) {
    filter.setSession(options.codeset, options.locale);
  }

  // Runs the held and new key bytes through the filter; the SwitchKey calls F4.
  void translateKeys(bool flush) {
    if (watch.refresh(layout)) filter.setLayout(layout);
    for (;;) {
      const FilterEvent event = flush ? filter.flush(toChild) : filter.translate(toChild);
      if (event != FilterEvent::SWITCH_KEY) break;
      layout.status = F4(0);
      filter.setLayout(layout);
    }
    const std::string notice = filter.takeNotice();
    if (!notice.empty()) writeAllBytes(TERMINAL_OUT, "\r\n" + notice + "\r\n");
    sendToChild();
  }

  void sendToChild() {
    while (!toChild.empty()) {
      const long n = writeSome(child.master, toChild);
      if (n <= 0) return;  // full: poll says when it takes more; an error shows at the next read
      toChild.erase(0, static_cast<std::size_t>(n));
    }
  }

  // Relays what the command wrote: up to OUTPUT_READS reads, so that keys are still read during a
  // flood, or, when drain, all that the pty holds (bounded, as a process left behind may write on);
  // false when the pty has no more (the command closed it).
  bool relayOutput(bool drain) {
    char buffer[OUTPUT_CHUNK];
    for (int reads = 0; reads < (drain ? DRAIN_READS : OUTPUT_READS); ++reads) {
      const long n = readSome(child.master, buffer, sizeof buffer);
      if (n == -2) return true;
      if (n <= 0) return false;
      if (filter.recognition() == Recognition::KITTY) {
        kittyWatch.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        filter.setChildSpeaksKitty(kittyWatch.depth() > 0);
      }
      if (!writeAllBytes(TERMINAL_OUT, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
    }
    return true;
  }

  // Keys from the terminal; false when the terminal has gone.
  bool readKeys() {
    char buffer[INPUT_CHUNK];
    const long n = readSome(TERMINAL_IN, buffer, sizeof buffer);
    if (n == -2) return true;
    if (n <= 0) return false;
    std::string keys(buffer, static_cast<std::size_t>(n));
    if (lateProbeAnswer) lateProbeAnswer = takeReplies(keys).find('c') == std::string::npos;
    filter.push(keys);
    translateKeys(false);
    return true;
  }

  void checkChild() {
    if (status < 0) status = childStatus(child.pid, false);
    if (status >= 0) {
      relayOutput(true);  // what it wrote before it ended, all of it
      ended = true;
    }
  }

  // The terminal or the session is going away: the command gets SIGHUP, and a little time.
  void hangUp(int signalPipeFd) {
    signalChild(child.pid, SIGNAL_HANGUP);
    for (int waited = 0; status < 0 && waited < HANGUP_WAIT_MS; waited += HANGUP_POLL_MS) {
      std::vector<PollEntry> wait{{signalPipeFd, true}};
      if (pollFds(wait, HANGUP_POLL_MS)) {
        char signals[64];
        readSome(signalPipeFd, signals, sizeof signals);  // taken, so that the wait goes on
      }
      status = childStatus(child.pid, false);
    }
    ended = true;
  }

  void handleSignals(int signalPipeFd) {
    char signals[64];
    const long n = readSome(signalPipeFd, signals, sizeof signals);
    for (long i = 0; i < n && !ended; ++i) {
      const int signalNumber = static_cast<unsigned char>(signals[i]);
      if (signalNumber == SIGNAL_WINCH) {
        copyWindowSize(TERMINAL_IN, child.master);
      } else if (signalNumber == SIGNAL_CHILD) {
        checkChild();
      } else {
        hangUp(signalPipeFd);
        if (status < 0) status = SIGNAL_STATUS_BASE + signalNumber;
      }
    }
  }
};

}  // namespace

int runRelay(const RelayOptions& options) {
  const int signals = signalPipe();
  if (signals < 0) {
    std::fprintf(stderr, "typewarp-shell: cannot watch signals\n");
    return FAILED_STATUS;
  }
  Session session(options);
  std::string error;
  const std::string mark = std::string(SESSION_VARIABLE) + "=1";
  session.child = startOnPty(options.command, TERMINAL_IN, mark, error);
  if (session.child.master < 0) {
    std::fprintf(stderr, "typewarp-shell: cannot start a pseudo-terminal: %s\n", error.c_str());
    return FAILED_STATUS;
  }
  RawMode raw;
  if (!raw.enter(TERMINAL_IN)) {
    std::fprintf(stderr, "typewarp-shell: cannot set the terminal's mode\n");
    session.hangUp(signals);
    return FAILED_STATUS;
  }
  session.watch.refresh(session.layout);
  session.filter.setLayout(session.layout);
  std::string typed;
  bool answered = true;
  // The probe and the flags go to the terminal only when the output is that terminal.
  if (options.probeKitty && isTerminal(TERMINAL_OUT) && probeKitty(typed, answered)) {
    writeAllBytes(TERMINAL_OUT, "\x1b[>" + std::to_string(KITTY_FLAGS) + "u");
    session.filter.setRecognition(Recognition::KITTY);
  }
  session.lateProbeAnswer = !answered;
  session.filter.push(typed);
  session.translateKeys(false);

  while (!session.ended) {
    std::vector<PollEntry> entries{
        {TERMINAL_IN, true},
        {session.child.master, true, !session.toChild.empty()},
        {signals, true},
    };
    if (!pollFds(entries, session.filter.holding() ? SEQUENCE_WAIT_MS : -1)) {
      session.translateKeys(true);
      continue;
    }
    if (entries[2].readable) session.handleSignals(signals);
    if (session.ended) break;
    if (entries[1].readable && !session.relayOutput(false)) {
      session.status = childStatus(session.child.pid, true);
      break;
    }
    if (entries[1].writable) session.sendToChild();
    if (entries[0].readable && !session.readKeys()) session.hangUp(signals);
  }
  if (session.filter.recognition() == Recognition::KITTY) {
    // Pops ours and whatever the child left pushed.
    writeAllBytes(TERMINAL_OUT, "\x1b[<" + std::to_string(1 + session.kittyWatch.depth()) + "u");
  }
  raw.restore();
  closeFd(session.child.master);
  if (session.status < 0) session.status = childStatus(session.child.pid, false);
  return session.status < 0 ? static_cast<int>(FAILED_STATUS) : session.status;
}
