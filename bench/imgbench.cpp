// imgbench: the command-line benchmarking tool. One library operation per
// run, single-threaded, reading and writing 24-bit BMP files; see
// imgbench_commands.h for the sub-commands and exit codes.
#include <iostream>

#include "bench/imgbench_commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  return ImgbenchRun(Args, std::cerr);
}
