// The table of subcommands (names, files, options, summaries) and the help texts made from it.
#include <cstdio>
#include <string>

#include "commands.hpp"

namespace zoxcli {

namespace {

// Describes the subcommands as data, from which both the parsing rules and the help texts follow.
// Option entries used by several commands are defined once and copied into each command's list,
// with withCommon appending the set that the image operations share. parseInvocation accepts only
// names found in the chosen command's list and uses the value text to tell options with an
// argument from flags. An entry here therefore makes an option legal and documented, but it takes
// effect only where code looks it up under the same name.
const OptionSpec kRoi{"roi", "X,Y,W,H", "source region of interest"};
const OptionSpec kDstRoi{"dst-roi", "X,Y,W,H", "destination region of interest (within the output)"};
const OptionSpec kCoi{"coi", "N", "channel of interest (1-based) on source and destination"};
// Listed only for commands whose withCommon call leaves mask at true; elsewhere --mask is rejected
// as an unknown option instead of being ignored.
const OptionSpec kMask{"mask", "FILE",
                       "8-bit gray image of the output's size; only pixels where it is non-zero are written"};
const OptionSpec kOnto{
    "onto", "FILE",
    "start the output from this image instead of zeros (same channels and depth; it sets the output's size)"};
const OptionSpec kBorder{"border", "MODE",
                         "what lies outside the source: clamp, mirror, repeat or fill:V (default fill:0)"};
// The factor 257 maps full scale to full scale: 255 * 257 = 65535. commonOptions leaves the depth
// at 0 when the option is absent, so a command can tell that no depth was asked for.
const OptionSpec kDepthOpt{
    "depth", "8|16|32f",
    "sample depth of the output file (8<->16 by 257, integers<->float as v/max; not for tiled output)"};
// commonOptions calls zoxSetNumThreads only when this is given; otherwise the library's setting is
// left untouched.
const OptionSpec kThreads{"threads", "N", "threads the library may use (0 = one per core; default 1)"};
// commonOptions accepts only positive multiples of 16, so 256 passes while 100 is refused.
const OptionSpec kTile{
    "tile", "N", "write the output as a tiled TIFF with N x N tiles, through the library's tile callbacks"};
// The null value makes this a flag: parseInvocation consumes no following argument for it and
// refuses "--in-memory=1".
const OptionSpec kInMemory{"in-memory", nullptr, "read a tiled TIFF input whole instead of tile by tile"};
// The default shown here is a copy of Options::cacheBytes (64 << 20 bytes); change both together.
const OptionSpec kCache{"cache", "MB", "memory for tiles not in use when streaming (default 64)"};
const OptionSpec kQuality{"quality", "Q", "JPEG quality 1..100 (default 95)"};
const OptionSpec kCompress{"compress", "C", "TIFF compression: none, deflate (default) or lzw"};
const OptionSpec kQuiet{"quiet", nullptr, "no progress line"};
const OptionSpec kProgressOpt{"progress", nullptr,
                              "show the progress line even when stderr is not a terminal"};
const OptionSpec kMode{"mode", "M", "interpolation: nearest, linear (default), cubic or super"};
const OptionSpec kSize{"size", "WxH", "output size"};
// Rounding down means a 100-pixel-wide region at 2/3 gives 66 columns, not 67.
const OptionSpec kScale{"scale", "P/Q[,P/Q]",
                        "factors (x[,y]); the output is the region times the factor, rounded down"};
const OptionSpec kBox{"box", "WxH", "box size in pixels"};

// The command's own entries stay in front, so its help lists them first. Names must not repeat
// across the two groups: parseInvocation keeps the last match, so a shared entry would override
// the command's own. The entries hold only pointers to string literals, so copying them is cheap
// and leaves nothing to free.
std::vector<OptionSpec> withCommon(std::vector<OptionSpec> own, bool mask = true) {
  std::vector<OptionSpec> all = std::move(own);
  for (const OptionSpec &o : {kRoi, kDstRoi, kCoi}) all.push_back(o);
  if (mask) all.push_back(kMask);
  for (const OptionSpec &o : {kOnto, kBorder, kDepthOpt, kThreads, kTile, kInMemory, kCache, kQuality,
                              kCompress, kQuiet, kProgressOpt})
    all.push_back(o);
  return all;
}

// Both help texts print this as a %s argument, not as a format, so a percent sign added here needs
// no doubling.
const char *kExitCodes =
    "Exit codes:\n"
    "  0  done\n"
    "  1  the library refused or failed the operation (its report is printed)\n"
    "  2  the command line is wrong\n"
    "  3  an input cannot be read: missing, not an image, corrupt or truncated\n"
    "  4  an input is of a kind the command does not handle (format variant, depth, channels)\n"
    "  5  inputs that must fit together do not (mask, --onto, YUV layout)\n"
    "  6  the output cannot be written (nothing is left behind)\n";

}  // namespace

// Built on the first call and kept until the program ends, which lets Invocation::cmd hold a plain
// pointer to an entry. A command with an empty list, such as info, accepts no option except
// --help. Commands that do not go through withCommon or list a shared option themselves refuse it:
// chart takes --tile but not --cache. Warp spells out its own size and mode entries because its
// default size and its set of modes differ from kSize and kMode.
const std::vector<Command> &commands() {
  static const std::vector<Command> table = {
      {"info", "FILE", "print a file's format, size, channels, depth and tiling", {}, cmdInfo},
      {"copy", "IN OUT", "copy a region, a channel of interest or one channel (--channel) into the output",
       withCommon({{"channel", "N", "extract channel N (1-based) into a one-channel output"}}), cmdCopy},
      {"blur", "IN OUT", "box blur: each output pixel is the mean of a W x H box of source pixels",
       withCommon({kBox, {"anchor", "X,Y", "box column and row over the output pixel (default W/2,H/2)"}}),
       cmdBlur},
      {"decimate", "IN OUT", "shrink by rational factors (each at most 1)",
       withCommon({kSize, kScale, kMode}, false), cmdDecimate},
      {"resize", "IN OUT", "resample by rational factors in either direction",
       withCommon({kSize, kScale, kMode}, false), cmdResize},
      {"decimate-blur", "IN OUT", "shrink while box-smoothing (--mode nearest, linear or cubic)",
       withCommon({kSize, kScale, kMode, kBox}, false), cmdDecimateBlur},
      {"warp", "IN OUT",
       "perspective warp: the source region onto a quadrangle of the output, or with --to-source the output "
       "region from a quadrangle of the source",
       withCommon(
           {{"matrix", "a,b,c,d,e,f,g,h,i",
             "3x3 perspective coefficients, row by row (source to output; "
             "with --to-source output to source)"},
            {"quad", "x0,y0,...,x3,y3", "quadrangle corners (in the output; with --to-source in the source)"},
            {"to-source", nullptr, "the quadrangle or matrix lies on the source side"},
            {"antialias", nullptr, "blend the quadrangle's slanted edges into the output"},
            {"size", "WxH", "output size (default the source's)"},
            {"mode", "M", "interpolation: nearest, linear (default) or cubic"}},
           false),
       cmdWarp},
      {"yuv2rgb", "IN OUT",
       "YUV to RGB: IN's channels 1, 2, 3 are Y, U, V (pixel order, or separate TIFF planes); with --planar "
       "IN is one "
       "gray image holding the Y, U and V planes stacked top to bottom",
       withCommon({{"planar", nullptr, "IN is a gray image three planes high"}}, false), cmdYuv2Rgb},
      {"chart",
       "OUT",
       "draw a test chart (zone plate, sector star, colour bars, a composite of them, noise)",
       {{"kind", "K", "chart (default), zoneplate, star, bars or noise"},
        {"size", "WxH", "chart size (default 512x512)"},
        {"yuv", "interleaved|planar", "store the chart as YUV (U and V centred at half range)"},
        kDepthOpt,
        kTile,
        kCompress,
        kQuality,
        kQuiet,
        kProgressOpt},
       cmdChart},
  };
  return table;
}

// The caller picks the stream, so the same text can serve as requested help or as part of an
// error.
void printGeneralHelp(FILE *f) {
  std::fprintf(f,
               "zox: image operations of the zox library on image files.\n\n"
               "usage: zox COMMAND [OPTIONS] FILES...    zox COMMAND --help\n\nCommands:\n");
  // Names are padded to 14 columns; the longest, decimate-blur, has 13 characters, so a longer one
  // would push its summary out of line.
  for (const Command &c : commands()) std::fprintf(f, "  %-14s %s\n", c.name, c.summary);
  // This text is itself the format string: a literal percent sign must be doubled, and the one %s
  // at its end takes the exit codes.
  std::fprintf(
      f,
      "\nFiles: PNG (8/16-bit gray, gray+alpha, RGB, RGBA), JPEG (8-bit gray/RGB), PNM (P5/P6, 8/16-bit),\n"
      "TIFF (8/16-bit unsigned, 32-bit float; strips or tiles). The output format follows its extension.\n"
      "A tiled TIFF input is read tile by tile; with a .tif output (or --tile N) the output is written tile\n"
      "by tile, so images far larger than memory are processed. An alpha channel (gray+alpha, RGBA)\n"
      "is left out by the library's operations; without --coi the command runs the operation once more\n"
      "on the alpha channel alone, so alpha is carried through.\n\n%s",
      kExitCodes);
}

void printCommandHelp(const Command &c) {
  std::printf("usage: zox %s [OPTIONS] %s\n\n%s\n\nOptions:\n", c.name, c.args, c.summary);
  for (const OptionSpec &o : c.options) {
    // Flags show the name alone, because passing their null value to std::string would be
    // undefined. The longest entry, "--matrix a,b,c,d,e,f,g,h,i", exactly fills the 26 columns.
    std::string left = std::string("--") + o.name + (o.value ? std::string(" ") + o.value : "");
    std::printf("  %-26s %s\n", left.c_str(), o.help);
  }
  // Added by hand because parseInvocation handles --help itself and no command's list contains it.
  std::printf("  %-26s %s\n\n%s", "--help", "this text", kExitCodes);
}

}  // namespace zoxcli
