// The imgbench sub-commands: a table of names, argument counts and handlers.
// A name without a handler is part of the interface the peer adapter calls
// but not offered yet: it answers ImgbenchNotOffered so that job is skipped.
#include "bench/imgbench_commands.h"

#include <exception>

#include "bench/imgbench_handlers.h"
#include "platform/errors.h"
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
    {"decode", "IN", 1, ImgbenchDecode},
    {"resize", "lanczos|cubic|bilinear|area IN.bmp OUT.bmp WIDTH HEIGHT", 5, ImgbenchResize},
    {"median", "IN.bmp OUT.bmp", 2, ImgbenchMedian},
    {"gaussian", "IN.bmp OUT.bmp RADIUS", 3, ImgbenchGaussian},
    {"unsharp", "IN.bmp OUT.bmp", 2, ImgbenchUnsharp},
    {"dither", "IN.bmp OUT.bmp", 2, ImgbenchDither},
    {"rotate", "IN.bmp OUT.bmp DEGREES", 3, ImgbenchRotate},
    {"oil", "IN.bmp OUT.bmp RADIUS", 3, ImgbenchOil},
    {"fit", "IN OUT.bmp WIDTH HEIGHT", 4, ImgbenchFit},
};

void PrintUsage(std::ostream& Err) {
  Err << "usage: imgbench COMMAND ARGS...\n";
  for (const Command& C : Commands)
    Err << "  imgbench " << C.Name << ' ' << C.Synopsis << (C.Run ? "" : "   (not offered yet)") << '\n';
}

}  // namespace

void ImgbenchLoad(const std::string& FileName, TBitmap& Bitmap) {
  Bitmap.LoadFromFile(FileName);
  if (Bitmap.PixelFormat() != pf24bit) Bitmap.SetPixelFormat(pf24bit);
}

void ImgbenchSave(const std::string& FileName, TBitmap& Bitmap) { Bitmap.SaveToFile(FileName); }

int ImgbenchInt(const std::string& Text) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(Text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != Text.size()) throw Exception("not a number: " + Text);
  return value;
}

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
