// Parsing the command line: option values, the invocation, and the options the operations share.
#include "command_line.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "zox.h"

namespace zoxcli {

// Turns argument strings into checked values, reporting bad input by throwing UsageError. The list
// parser underlies the integer and size parsers, each adding its own limits. parseInvocation sorts
// the arguments against a command's option table without interpreting the values; commonOptions
// then converts the shared ones. It also applies the thread count to the library at once, so
// calling it has an effect beyond its result.
std::vector<double> parseNumbers(const std::string &s, const std::string &what, size_t count, char sep) {
  std::vector<double> v;
  size_t pos = 0;
  // The <= lets a trailing separator yield one more, empty item: "1,2," is refused rather than
  // read as two values, and so is an empty string.
  while (pos <= s.size()) {
    size_t end = s.find(sep, pos);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(pos, end - pos);
    char *stop = nullptr;
    const double d = std::strtod(item.c_str(), &stop);
    // A non-zero *stop means text was left over, as in "3px"; isfinite refuses "inf", "nan" and
    // overflowing values such as 1e999.
    if (item.empty() || *stop != '\0' || !std::isfinite(d))
      throw UsageError(what + ": '" + s + "' is not a list of numbers");
    v.push_back(d);
    pos = end + 1;
  }
  if (v.size() != count)
    throw UsageError(what + ": expected " + std::to_string(count) + " values, got '" + s + "'");
  return v;
}

std::vector<int32_t> parseInts(const std::string &s, const std::string &what, size_t count, char sep) {
  std::vector<int32_t> out;
  for (double d : parseNumbers(s, what, count, sep)) {
    // Checked before the cast, since converting an out-of-range double to int32_t is undefined.
    // "1e3" passes as 1000; -2147483648 is refused.
    if (d != std::floor(d) || std::fabs(d) > 2147483647.0)
      throw UsageError(what + ": '" + s + "' must be whole numbers");
    out.push_back(int32_t(d));
  }
  return out;
}

int32_t parseInt(const std::string &s, const std::string &what) { return parseInts(s, what, 1)[0]; }

void parseSize(const std::string &s, const std::string &what, int32_t *w, int32_t *h) {
  const auto v = parseInts(s, what, 2, 'x');
  if (v[0] <= 0 || v[1] <= 0) throw UsageError(what + ": sizes must be positive");
  *w = v[0];
  *h = v[1];
}

// Without allowSuper, "super" falls through to the error, whose list then omits it.
int32_t parseMode(const Invocation &in, bool allowSuper) {
  const std::string m = in.get("mode", "linear");
  if (m == "nearest") return ZOX_INTER_NN;
  if (m == "linear") return ZOX_INTER_LINEAR;
  if (m == "cubic") return ZOX_INTER_CUBIC;
  if (m == "super" && allowSuper) return ZOX_INTER_SUPER;
  throw UsageError("--mode: '" + m + "' (nearest, linear, cubic" + (allowSuper ? ", super)" : ")"));
}

Invocation parseInvocation(const Command &c, int argc, char **argv) {
  Invocation in;
  in.cmd = &c;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    // Anything else is positional, including a lone "--" and arguments with a single dash.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2), value;
      const size_t eq = name.find('=');
      bool inlineValue = false;
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inlineValue = true;
      }
      // Taken before the table lookup, so no command has to list help among its options.
      if (name == "help") {
        in.flags.insert("help");
        continue;
      }
      const OptionSpec *spec = nullptr;
      for (const OptionSpec &o : c.options)
        if (name == o.name) spec = &o;
      if (!spec)
        throw UsageError("unknown option --" + name + " for '" + c.name + "' (zox " + c.name + " --help)");
      if (!spec->value) {
        if (inlineValue) throw UsageError("--" + name + " takes no value");
        in.flags.insert(name);
        continue;
      }
      if (!inlineValue) {
        if (i + 1 >= argc) throw UsageError("--" + name + " needs a value (" + spec->value + ")");
        // The next argument is taken whatever it looks like, so a value may begin with a dash, as
        // in "--anchor -1,0".
        value = argv[++i];
      }
      // Only options with values are refused when repeated; a repeated flag just stays in the set.
      if (in.values.count(name)) throw UsageError("--" + name + " given twice");
      in.values[name] = value;
    } else {
      in.positional.push_back(a);
    }
  }
  return in;
}

// Quiet wins over progress; with neither, the line appears only if stderr (descriptor 2) is a
// terminal.
bool progressWanted(const Options &o) { return !o.quiet && (o.progress || isatty(2)); }

Options commonOptions(const Invocation &in) {
  Options o;
  o.quiet = in.flags.count("quiet") > 0;
  o.progress = in.flags.count("progress") > 0;
  o.inMemory = in.flags.count("in-memory") > 0;
  if (in.has("tile")) o.tile = parseInt(in.get("tile"), "--tile");
  // Zero is refused here, so o.tile == 0 can only mean that --tile was not given.
  if (in.has("tile") && (o.tile <= 0 || o.tile % 16))
    throw UsageError("--tile: the tile size must be a positive multiple of 16");
  if (in.has("cache")) {
    const int32_t mb = parseInt(in.get("cache"), "--cache");
    if (mb < 0) throw UsageError("--cache: megabytes must not be negative");
    // Widened before the shift: 4096 MB is 4294967296 bytes, too large for 32 bits.
    o.cacheBytes = int64_t(mb) << 20;
  }
  if (in.has("quality")) {
    o.write.jpegQuality = parseInt(in.get("quality"), "--quality");
    if (o.write.jpegQuality < 1 || o.write.jpegQuality > 100) throw UsageError("--quality: 1..100");
  }
  if (in.has("compress")) {
    o.write.tiffCompression = in.get("compress");
    if (o.write.tiffCompression != "none" && o.write.tiffCompression != "deflate" &&
        o.write.tiffCompression != "lzw")
      throw UsageError("--compress: none, deflate or lzw");
  }
  if (in.has("depth")) {
    const std::string d = in.get("depth");
    if (d == "8")
      o.outDepth = kDepth8U;
    else if (d == "16")
      o.outDepth = kDepth16U;
    else if (d == "32f" || d == "32F")
      o.outDepth = kDepth32F;
    else
      throw UsageError("--depth: 8, 16 or 32f");
  }
  if (in.has("threads")) {
    const int32_t n = parseInt(in.get("threads"), "--threads");
    if (n < 0) throw UsageError("--threads: must not be negative");
    zoxSetNumThreads(n);
  }
  return o;
}

}  // namespace zoxcli
