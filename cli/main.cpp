// The zox command: one subcommand per library operation, on image files.
#include <cstdio>
#include <new>
#include <string>

#include "command_line.hpp"
#include "commands.hpp"
#include "guarded_output.hpp"
#include "image_io.hpp"
#include "library_reports.hpp"
#include "zox.h"

using namespace zoxcli;

// Finds the subcommand named by the first argument, runs it and turns its result or exception into
// the exit code. The error callback and the signal handling are installed first, so they are in
// place before any command does work.
int main(int argc, char **argv) {
  zoxRedirectError(recordReport);
  removeTemporaryOnSignals();
  if (argc < 2) {
    printGeneralHelp(stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    printGeneralHelp(stdout);
    return kExitOk;
  }
  const Command *cmd = nullptr;
  for (const Command &c : commands())
    if (name == c.name) cmd = &c;
  if (!cmd) {
    std::fprintf(stderr, "zox: unknown command '%s' (zox --help lists them)\n", name.c_str());
    return kExitUsage;
  }
  try {
    // Skips the program and command names; argc is at least 2 here, so the count cannot be
    // negative.
    Invocation in = parseInvocation(*cmd, argc - 2, argv + 2);
    if (in.flags.count("help")) {
      printCommandHelp(*cmd);
      return kExitOk;
    }
    return cmd->run(in);
  } catch (const UsageError &e) {
    std::fprintf(stderr, "zox %s: %s\n", cmd->name, e.what());
    return kExitUsage;
  } catch (const FileError &e) {
    std::fprintf(stderr, "zox %s: %s\n", cmd->name, e.what());
    return e.code;
  } catch (const HeaderRefused &) {
    // The exception carries no details: they are in gReports, and the library's current status is
    // the fallback cause.
    printReports(cmd->name, zoxGetErrorStatus(), true);
    return kExitLibrary;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "zox %s: out of memory\n", cmd->name);
    return kExitOutput;
  }
}
