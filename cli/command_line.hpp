// The command line: option descriptions, the parsed invocation, value parsers and the options the
// operations share.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_io.hpp"

namespace zoxcli {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  const char *name;
  const char *value;  // null for a flag
  const char *help;
};

struct Invocation;

struct Command {
  const char *name;
  const char *args;
  const char *summary;
  std::vector<OptionSpec> options;
  int (*run)(Invocation &);
};

struct Invocation {
  const Command *cmd = nullptr;
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool has(const std::string &n) const { return values.count(n) || flags.count(n); }
  std::string get(const std::string &n, const std::string &fallback = "") const {
    auto it = values.find(n);
    return it == values.end() ? fallback : it->second;
  }
};

std::vector<double> parseNumbers(const std::string &s, const std::string &what, size_t count, char sep = ',');
std::vector<int32_t> parseInts(const std::string &s, const std::string &what, size_t count, char sep = ',');
int32_t parseInt(const std::string &s, const std::string &what);
void parseSize(const std::string &s, const std::string &what, int32_t *w, int32_t *h);
int32_t parseMode(const Invocation &in, bool allowSuper);

// The arguments after the subcommand's name, checked against its options.
Invocation parseInvocation(const Command &c, int argc, char **argv);

struct Options {
  bool quiet = false, progress = false, inMemory = false;
  int32_t tile = 0;
  int64_t cacheBytes = 64ll << 20;
  WriteOptions write;
  int32_t outDepth = 0;
};

// Reads the options every operation takes (tiling, cache, file writing, depth, threads).
Options commonOptions(const Invocation &in);
bool progressWanted(const Options &o);

}  // namespace zoxcli
