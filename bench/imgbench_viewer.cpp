// imgbench decode: a page decoded through the picture-format registry as
// the viewer's cache decodes it, and dropped.
// imgbench fit: the viewer's cold page turn outside the window: decode a
// page through the picture-format registry and fit it into a W x H box as
// the viewer shows it (area-averaging shrink for a larger page, cubic
// enlargement in the fit-to-window mode for a smaller one is not part of the
// job: the default mode keeps a smaller page as it is).
#include <memory>
#include <string>
#include <vector>

#include "bench/imgbench_commands.h"
#include "bench/imgbench_handlers.h"
#include "imagelib/usemmx/usemmx.h"
#include "platform/codecs/codecs.h"
#include "platform/errors.h"
#include "platform/graphics.h"
#include "viewer/cashe.h"
#include "viewer/view.h"

namespace {

// Decodes the page file FileName into Page; raises the cache's error text.
void LoadPage(TCashe& Page, const std::string& FileName) {
  RegisterPictureFormats();
  Page.SetFile(0, FileName, true);
  Page.Load();
  if (!Page.Error().empty()) throw Exception(Page.Error());
}

}  // namespace

int ImgbenchDecode(const std::vector<std::string>& Args) {
  TCashe page;
  LoadPage(page, Args[1]);
  return ImgbenchOk;
}

int ImgbenchFit(const std::vector<std::string>& Args) {
  const int W = ImgbenchInt(Args[3]), H = ImgbenchInt(Args[4]);
  if (W < 1 || H < 1) throw Exception("the box must be at least 1 x 1");
  TCashe page;
  LoadPage(page, Args[1]);
  std::shared_ptr<const TBitmap> fitted = FitBitmap(page.SharedBitmap(), W, H, TFitMode::LargerOnly, HasSSE2());
  // The fitted view belongs to this call alone and saving only reads it.
  ImgbenchSave(Args[2], const_cast<TBitmap&>(*fitted));
  return ImgbenchOk;
}
