// imgbench jobs of the smoothing and dithering families: the Gaussian blur
// (radius = the peers' sigma), the unsharp mask at strength 10 and grey +
// Floyd-Steinberg to one bit.
#include <string>
#include <vector>

#include "bench/imgbench_commands.h"
#include "bench/imgbench_handlers.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/errors.h"
#include "platform/graphics.h"

int ImgbenchGaussian(const std::vector<std::string>& Args) {
  TBitmap Bitmap;
  ImgbenchLoad(Args[1], Bitmap);
  if (!GaussianBlurMasked(Bitmap, ImgbenchInt(Args[3]), 0)) throw Exception("radius must be 1 to 30");
  ImgbenchSave(Args[2], Bitmap);
  return ImgbenchOk;
}

int ImgbenchUnsharp(const std::vector<std::string>& Args) {
  TBitmap Bitmap;
  ImgbenchLoad(Args[1], Bitmap);
  UnsharpMaskSmooth(Bitmap, 10, 0, {});
  ImgbenchSave(Args[2], Bitmap);
  return ImgbenchOk;
}

int ImgbenchDither(const std::vector<std::string>& Args) {
  TBitmap Bitmap;
  ImgbenchLoad(Args[1], Bitmap);
  ErrorDiffuse(Bitmap, 1);
  ImgbenchSave(Args[2], Bitmap);
  return ImgbenchOk;
}
