// The subcommands, and the table that names them with their options and help.
#pragma once

#include <cstdio>
#include <vector>

#include "command_line.hpp"

namespace zoxcli {

int cmdInfo(Invocation &in);
int cmdCopy(Invocation &in);
int cmdBlur(Invocation &in);
int cmdDecimate(Invocation &in);
int cmdResize(Invocation &in);
int cmdDecimateBlur(Invocation &in);
int cmdWarp(Invocation &in);
int cmdYuv2Rgb(Invocation &in);
int cmdChart(Invocation &in);

const std::vector<Command> &commands();
void printGeneralHelp(FILE *f);
void printCommandHelp(const Command &c);

}  // namespace zoxcli
