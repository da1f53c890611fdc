/// The fixture of typewarp-shell's tests on a played terminal: a private runtime folder with a
/// layout loaded in which y types z, and the hex child whose log shows what the command got.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "layout/layout_record.h"
#include "support/played_terminal.h"
#include "support/test_support.h"

class PlayedShell : public testing::Test {
 protected:
  static constexpr std::size_t SLOT_Y = 17;

  void SetUp() override {
    std::filesystem::create_directory(dir_ / "runtime");
    chmod((dir_ / "runtime").c_str(), 0700);
    std::string layout = readFileBytes(builtFile("layouts/TYPEWARP.KBD"));
    layout[sizeof(LayoutHeader) + SLOT_Y * sizeof(KeyRecord) + 2] = 'z';  // y types z
    writeFileBytes(dir_ / "z.kbd", layout);
    ASSERT_EQ(runTypewarp({"z.kbd"}, environment(), dir_.path()).status, 0);
  }
  std::vector<std::string> environment() const {
    return {"XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "TERM=xterm"};
  }
  // The hex child, logging into keys.log.
  std::vector<std::string> hexChild() const {
    return {builtFile("tests/shell_hex_child").string(), (dir_ / "keys.log").string()};
  }
  // typewarp-shell running command (default: the hex child), with extra environment entries and
  // options.
  std::unique_ptr<PlayedTerminal> start(std::vector<std::string> command = {},
                                        const std::vector<std::string>& extraEnvironment = {},
                                        const std::vector<std::string>& options = {}) {
    if (command.empty()) command = hexChild();
    std::vector<std::string> arguments{builtFile("bin/typewarp-shell").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<std::string> entries = environment();
    entries.insert(entries.end(), extraEnvironment.begin(), extraEnvironment.end());
    return std::make_unique<PlayedTerminal>(arguments, entries);
  }
  std::string log() { return readFileBytes(dir_ / "keys.log"); }
  // Waits until the log holds text, or one of the texts (the child's reads may join or split
  // what came at once).
  bool logHas(const std::string& text) { return logHasOneOf({text}); }
  bool logHasOneOf(const std::vector<std::string>& texts) {
    return waitUntil([&] {
      const std::string now = log();
      return std::any_of(texts.begin(), texts.end(),
                         [&](const std::string& text) { return now.find(text) != std::string::npos; });
    });
  }
  TempDir dir_;
};
