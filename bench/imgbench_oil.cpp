// imgbench oil: the editor's oil paint (16 value classes) at a given radius
// over a BMP picture, every pixel, as the peer job runs it.
#include <string>
#include <vector>

#include "bench/imgbench_commands.h"
#include "bench/imgbench_handlers.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/errors.h"
#include "platform/graphics.h"

int ImgbenchOil(const std::vector<std::string>& Args) {
  const int Radius = ImgbenchInt(Args[3]);
  if (Radius < 0) throw Exception("the radius must be 0 or more");
  TBitmap Bitmap;
  ImgbenchLoad(Args[1], Bitmap);
  if (!OilPaint(Bitmap, Radius, rbAll, {})) throw Exception("oil paint refused the picture");
  ImgbenchSave(Args[2], Bitmap);
  return ImgbenchOk;
}
