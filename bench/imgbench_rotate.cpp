// imgbench rotate: the turn by an angle in degrees with a white fill over a
// BMP picture, as the tilt correction runs it.
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/imgbench_commands.h"
#include "bench/imgbench_handlers.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/errors.h"
#include "platform/graphics.h"

int ImgbenchRotate(const std::vector<std::string>& Args) {
  const std::string& Text = Args[3];
  char* End = nullptr;
  const float Degrees = std::strtof(Text.c_str(), &End);
  if (Text.empty() || End != Text.c_str() + Text.size()) throw Exception("DEGREES is not a number: " + Text);
  TBitmap Bitmap;
  ImgbenchLoad(Args[1], Bitmap);
  if (!RotateByAngle(Bitmap, clWhite, Degrees)) throw Exception("rotate refused the picture");
  ImgbenchSave(Args[2], Bitmap);
  return ImgbenchOk;
}
