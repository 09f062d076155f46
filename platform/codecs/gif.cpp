// The GIF picture class over giflib, which reports every failure by return
// value, so no jump is needed.
#include "platform/codecs/gif.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "platform/errors.h"
#include "platform/streams.h"

namespace {

// The stream giflib reads, and whether reading it raised.
struct Source {
  TStream* stream;
  bool failed;
};

// Hands giflib up to Count bytes straight from the stream, so the file is
// never held in memory and whatever follows the first frame is never read.
// Fewer at the end of the data, which giflib takes as a read failure; no
// C++ exception may pass through giflib, so a stream that raises reads as
// the end of the data and the error is reported once giflib returns.
int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* s = static_cast<Source*>(gif->UserData);
  if (count <= 0 || s->failed) return 0;
  int done = 0;
  try {
    while (done < count) {
      const int32_t n = s->stream->Read(out + done, count - done);
      if (n <= 0) break;
      done += n;
    }
  } catch (...) {
    s->failed = true;
  }
  return done;
}

[[noreturn]] void Fail(const std::string& detail) { throw EInvalidGraphic("GIF error: " + detail); }

[[noreturn]] void FailCode(const Source& source, int code) {
  if (source.failed) Fail("The GIF data cannot be read");
  const char* text = GifErrorString(code);
  Fail(text != nullptr ? text : "damaged data");
}

// Each LZW code adds at most one entry to the code table, one pixel longer
// than an earlier one, so a code of b bits (a value below 2^b) stands for
// at most 2^b pixels; codes are at most 12 bits wide, so a bit of coded
// data gives at most 4096 / 12 pixels, a byte at most 2,731.
constexpr int64_t kMostPixelsPerByte = 8 * 4096 / 12 + 1;

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
  }
};

// The transparent index a graphic control block gives; -1 for none.
int TransparentIndexOf(const GifByteType* block) {
  if (block == nullptr || block[0] < 4) return -1;
  return (block[1] & 1) ? block[4] : -1;
}

}  // namespace

void TGIFImage::LoadFromStream(TStream& Stream) {
  Source source{&Stream, false};
  int error = 0;
  GifCloser closer{DGifOpen(&source, ReadBytes, &error)};
  GifFileType* gif = closer.gif;
  if (gif == nullptr) FailCode(source, error);

  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) FailCode(source, gif->Error);
    if (type == TERMINATE_RECORD_TYPE) Fail("no image in the file");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) FailCode(source, gif->Error);
      // The last control block before the frame is the one that applies.
      if (code == GRAPHICS_EXT_FUNC_CODE) transparent = TransparentIndexOf(block);
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) FailCode(source, gif->Error);
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) FailCode(source, gif->Error);

  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr) Fail("no colour table");
  const int64_t left = frame.Left, top = frame.Top, fw = frame.Width, fh = frame.Height;
  if (left < 0 || top < 0 || fw <= 0 || fh <= 0) Fail("empty picture");
  const int64_t w = std::max<int64_t>(gif->SWidth, left + fw);
  const int64_t h = std::max<int64_t>(gif->SHeight, top + fh);
  if (w * h > kMaxDecodedPixels) Fail("picture too large");
  // The frame's pixels can only come from the bytes still to come; a frame
  // that announces more than they can code is refused before anything is
  // allocated.
  const int64_t rest = std::max<int64_t>(0, int64_t{Stream.Size()} - Stream.Position());
  if (fw * fh > rest * kMostPixelsPerByte) Fail("the data is too short for the picture size");

  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));  // white

  // Interlaced frames store every 8th row from 0, every 8th from 4, every
  // 4th from 2, then every 2nd from 1.
  std::vector<int64_t> order;
  order.reserve(static_cast<size_t>(fh));
  if (frame.Interlace) {
    static const int64_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int64_t y = kStart[pass]; y < fh; y += kStep[pass]) order.push_back(y);
  } else {
    for (int64_t y = 0; y < fh; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<size_t>(fw));
  const int colours = map->ColorCount;
  for (const int64_t y : order) {
    if (DGifGetLine(gif, line.data(), static_cast<int>(fw)) == GIF_ERROR) FailCode(source, gif->Error);
    uint8_t* row = bitmap->ScanLine(static_cast<int32_t>(top + y));
    for (int64_t x = 0; x < fw; ++x) {
      const int index = line[static_cast<size_t>(x)];
      if (index == transparent) continue;
      uint8_t* p = row + 3 * (left + x);
      // An index past the table shows black.
      const GifColorType c = index < colours ? map->Colors[index] : GifColorType{0, 0, 0};
      p[0] = c.Blue;
      p[1] = c.Green;
      p[2] = c.Red;
    }
  }
  // The whole rest of the stream belongs to the picture, whatever follows
  // its first frame.
  Stream.Seek(0, soFromEnd);
  TakeBitmap(std::move(bitmap));
}

void TGIFImage::SaveToStream(TStream&) { throw EInvalidGraphic("Saving GIF images is not supported"); }

const TGraphicClass* TGIFImageClass() {
  static const TGraphicClass cls{"TGIFImage",
                                 []() -> std::unique_ptr<TGraphic> { return std::make_unique<TGIFImage>(); }};
  return &cls;
}
