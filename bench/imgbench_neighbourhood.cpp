// imgbench job of the neighbourhood filters: the 3 by 3 per-channel median
// (MedianFilter with radius 1 and amount 20, the median itself, every pixel).
#include <string>
#include <vector>

#include "bench/imgbench_commands.h"
#include "bench/imgbench_handlers.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "platform/errors.h"
#include "platform/graphics.h"

int ImgbenchMedian(const std::vector<std::string>& Args) {
  TBitmap Bitmap;
  ImgbenchLoad(Args[1], Bitmap);
  if (!MedianFilter(Bitmap, 20, 1, 0, {})) throw Exception("not a 24-bit picture");
  ImgbenchSave(Args[2], Bitmap);
  return ImgbenchOk;
}
