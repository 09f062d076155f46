// imgbench resize: one resampler over a BMP picture, as the peer jobs run
// it (lanczos: Lanczos-3; cubic: the SSE2 cubic member, kind 2; bilinear:
// the SSE2 bilinear member; area: the area-integrating resampler).
#include <memory>
#include <string>
#include <vector>

#include "bench/imgbench_commands.h"
#include "bench/imgbench_handlers.h"
#include "imageproc/imageresize/imageresize.h"
#include "platform/errors.h"
#include "platform/graphics.h"

int ImgbenchResize(const std::vector<std::string>& Args) {
  const std::string& Kernel = Args[1];
  const int W = ImgbenchInt(Args[4]), H = ImgbenchInt(Args[5]);
  if (W < 1 || H < 1) throw Exception("the new size must be at least 1 x 1");
  if (Kernel != "lanczos" && Kernel != "cubic" && Kernel != "bilinear" && Kernel != "area")
    throw Exception("unknown kernel: " + Kernel);
  TBitmap Bitmap;
  ImgbenchLoad(Args[2], Bitmap);
  if (Kernel == "area") {
    std::unique_ptr<TBitmap> Result = ResampleAreaBilinearQuiet(Bitmap, W, H);
    if (!Result) throw Exception("area resize refused the picture");
    ImgbenchSave(Args[3], *Result);
    return ImgbenchOk;
  }
  bool Done = false;
  if (Kernel == "lanczos") Done = ResampleLanczosQuiet(Bitmap, W, H);
  else if (Kernel == "cubic") Done = ResampleCubicSSE2(Bitmap, W, H, 2, {});
  else Done = ResampleBilinearSSE2(Bitmap, W, H, 1, {});
  if (!Done) throw Exception("resize refused the picture");
  ImgbenchSave(Args[3], Bitmap);
  return ImgbenchOk;
}
