// The imgbench sub-commands: a table of names, argument counts and handlers.
// A name without a handler is part of the interface the peer adapter calls
// but not offered yet: it answers ImgbenchNotOffered so that job is skipped.
#include "bench/imgbench_commands.h"

#include <exception>

#include "platform/graphics.h"

namespace {

using Handler = int (*)(const std::vector<std::string>& Args);

struct Command {
  const char* Name;
  const char* Synopsis;  // the arguments after the name
  size_t ArgCount;       // arguments after the name
  Handler Run;           // nullptr: not offered yet
};

// Reads a BMP through the bitmap class and writes it back unchanged: the
// start-up and file-format floor of every other job.
int RunCopy(const std::vector<std::string>& Args) {
  TBitmap Bitmap;
  Bitmap.LoadFromFile(Args[1]);
  Bitmap.SaveToFile(Args[2]);
  return ImgbenchOk;
}

const Command Commands[] = {
    {"copy", "IN.bmp OUT.bmp", 2, RunCopy},
    {"decode", "IN", 1, nullptr},
    {"resize", "lanczos|cubic|bilinear|area IN.bmp OUT.bmp WIDTH HEIGHT", 5, nullptr},
    {"median", "IN.bmp OUT.bmp", 2, nullptr},
    {"gaussian", "IN.bmp OUT.bmp RADIUS", 3, nullptr},
    {"unsharp", "IN.bmp OUT.bmp", 2, nullptr},
    {"dither", "IN.bmp OUT.bmp", 2, nullptr},
    {"rotate", "IN.bmp OUT.bmp DEGREES", 3, nullptr},
    {"oil", "IN.bmp OUT.bmp RADIUS", 3, nullptr},
    {"fit", "IN OUT.bmp WIDTH HEIGHT", 4, nullptr},
};

void PrintUsage(std::ostream& Err) {
  Err << "usage: imgbench COMMAND ARGS...\n";
  for (const Command& C : Commands)
    Err << "  imgbench " << C.Name << ' ' << C.Synopsis << (C.Run ? "" : "   (not offered yet)") << '\n';
}

}  // namespace

int ImgbenchRun(const std::vector<std::string>& Args, std::ostream& Err) {
  if (Args.empty()) {
    PrintUsage(Err);
    return ImgbenchUsage;
  }
  for (const Command& C : Commands) {
    if (Args[0] != C.Name) continue;
    if (!C.Run) {
      Err << "imgbench: " << C.Name << " is not offered yet\n";
      return ImgbenchNotOffered;
    }
    if (Args.size() - 1 != C.ArgCount) {
      Err << "usage: imgbench " << C.Name << ' ' << C.Synopsis << '\n';
      return ImgbenchUsage;
    }
    try {
      return C.Run(Args);
    } catch (const std::exception& E) {
      Err << "imgbench " << C.Name << ": " << E.what() << '\n';
      return ImgbenchFailed;
    }
  }
  Err << "imgbench: unknown command '" << Args[0] << "'\n";
  PrintUsage(Err);
  return ImgbenchUsage;
}
