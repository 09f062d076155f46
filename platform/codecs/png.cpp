// The PNG picture class over libpng. libpng reports errors through a
// function that must not return; ours jumps back to the guarded step with
// longjmp. The guarded steps hold no C++ object, so the jump never skips a
// destructor: the state lives in a context the caller owns and cleans up.
#include "platform/codecs/png.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "platform/errors.h"
#include "platform/streams.h"

namespace {

constexpr size_t kSignatureBytes = 8;

struct Context {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::jmp_buf jump;
  char message[256] = {};
  // Decoding: the stream the file is read from, a block at a time.
  TStream* stream = nullptr;
  // Decoding: the picture's size and layout once the header is read, and
  // the bytes its filtered rows take before compression.
  png_uint_32 width = 0, height = 0;
  int passes = 1;
  uint64_t filteredBytes = 0;
  // Decoding an interlaced picture: one row pointer per picture row, each
  // BGRA (4 bytes a pixel), kept over every pass.
  png_bytepp rows = nullptr;
  // Decoding a picture in one pass: one BGRA row, converted at once into
  // the bitmap's rows.
  png_bytep row = nullptr;
  uint8_t* const* outRows = nullptr;
  // Encoding: where the encoded bytes go, and the next row to write (BGR).
  std::function<void(const uint8_t*, size_t)>* sink = nullptr;
  const uint8_t* inRow = nullptr;
};

void OnError(png_structp png, png_const_charp message) {
  auto* c = static_cast<Context*>(png_get_error_ptr(png));
  std::strncpy(c->message, message != nullptr ? message : "error", sizeof c->message - 1);
  std::longjmp(c->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Hands libpng the next bytes from the stream; data that ends early is an
// error, so a truncated file never decodes as a partial picture. No C++
// exception may pass through libpng: a stream that raises ends the decode
// with a libpng error once the handler is left.
void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* c = static_cast<Context*>(png_get_io_ptr(png));
  bool failed = false, ended = false;
  try {
    while (count > 0 && !ended) {
      const int32_t ask = static_cast<int32_t>(std::min<png_size_t>(count, png_size_t{1} << 30));
      const int32_t got = c->stream->Read(out, ask);
      if (got <= 0) {
        ended = true;
      } else {
        out += got;
        count -= static_cast<png_size_t>(got);
      }
    }
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "The PNG data cannot be read");
  if (ended) png_error(png, "The PNG data ends early");
}

// Hands the encoded bytes to the sink. A failed allocation may not pass
// through libpng as a C++ exception, so it becomes a libpng error once the
// handler is left.
void WriteBytes(png_structp png, png_bytep in, png_size_t count) {
  auto* c = static_cast<Context*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    (*c->sink)(in, count);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "Out of memory");
}

void FlushBytes(png_structp) {}

// The bytes the decompressed image data of the file's header takes: each
// row of each interlace pass is a filter byte and its packed samples.
uint64_t FilteredBytes(png_structp png, png_infop info) {
  const uint64_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const uint64_t bits = uint64_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
  auto rowsOf = [&](uint64_t cols, uint64_t rows) { return cols == 0 ? 0 : rows * (1 + (cols * bits + 7) / 8); };
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_ADAM7) return rowsOf(w, h);
  // Adam7: pass p takes every (xStep)th column from xStart and every
  // (yStep)th row from yStart.
  static const uint64_t kXStart[7] = {0, 4, 0, 2, 0, 1, 0}, kXStep[7] = {8, 8, 4, 4, 2, 2, 1};
  static const uint64_t kYStart[7] = {0, 0, 4, 0, 2, 0, 1}, kYStep[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    const uint64_t cols = w > kXStart[p] ? (w - kXStart[p] + kXStep[p] - 1) / kXStep[p] : 0;
    const uint64_t rows = h > kYStart[p] ? (h - kYStart[p] + kYStep[p] - 1) / kYStep[p] : 0;
    total += rowsOf(cols, rows);
  }
  return total;
}

// Deflate codes at best a run of 258 bytes in two bits (a one-bit length
// code and a one-bit distance code), so compressed data never expands more
// than 1032-fold; a few bytes more cover the first literal and the block
// headers.
constexpr uint64_t kMostDeflateRatio = 1032;
constexpr uint64_t kDeflateSlack = 1032;

bool ReadHeader(Context* c) {
  if (setjmp(c->jump)) return false;
  png_set_read_fn(c->png, c, ReadBytes);
  png_set_sig_bytes(c->png, static_cast<int>(kSignatureBytes));  // checked by the caller
  png_read_info(c->png, c->info);
  c->filteredBytes = FilteredBytes(c->png, c->info);
  // Every kind becomes 8-bit BGRA: palettes and low-bit greys expanded, a
  // transparent colour turned into alpha, 16-bit channels rounded, grey
  // copied to the three channels, opaque pictures given full alpha.
  png_set_expand(c->png);
  png_set_scale_16(c->png);
  png_set_gray_to_rgb(c->png);
  png_set_filler(c->png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(c->png);
  c->passes = png_set_interlace_handling(c->png);
  png_read_update_info(c->png, c->info);
  c->width = png_get_image_width(c->png, c->info);
  c->height = png_get_image_height(c->png, c->info);
  if (png_get_rowbytes(c->png, c->info) != size_t{c->width} * 4) png_error(c->png, "Unexpected row layout");
  return true;
}

// Alpha blending onto white: out = (c a + 255 (255 - a)) / 255, rounded to nearest.
uint8_t OnWhite(uint32_t value, uint32_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// One BGRA row into a BGR row of the bitmap, blended onto white.
void ConvertRow(const uint8_t* src, uint8_t* dst, png_uint_32 width) {
  for (png_uint_32 x = 0; x < width; ++x) {
    const uint32_t a = src[4 * x + 3];
    for (int i = 0; i < 3; ++i) dst[3 * x + i] = a == 255 ? src[4 * x + i] : OnWhite(src[4 * x + i], a);
  }
}

bool ReadImage(Context* c) {
  if (setjmp(c->jump)) return false;
  if (c->passes > 1) {
    // An interlaced picture fills each row over several passes, so every
    // row is kept until the last pass.
    png_read_image(c->png, c->rows);
  } else {
    for (png_uint_32 y = 0; y < c->height; ++y) {
      png_read_row(c->png, c->row, nullptr);
      ConvertRow(c->row, c->outRows[y], c->width);
    }
  }
  png_read_end(c->png, nullptr);
  return true;
}

struct ReadCleanup {
  Context& c;
  ~ReadCleanup() {
    if (c.png != nullptr) png_destroy_read_struct(&c.png, c.info != nullptr ? &c.info : nullptr, nullptr);
  }
};

[[noreturn]] void Fail(const std::string& detail) { throw EInvalidGraphic("PNG error: " + detail); }

// Reads the signature and the header and makes the checks that come before
// the rows (the library's state goes into C, which the caller cleans up):
// false with the reason in Why when the picture cannot be decoded.
bool OpenPicture(Context& C, TStream& Stream, std::string& Why) {
  uint8_t signature[kSignatureBytes];
  size_t got = 0;
  // A stream may hand out fewer bytes than asked for at a time.
  while (got < kSignatureBytes) {
    const int32_t n = Stream.Read(signature + got, static_cast<int32_t>(kSignatureBytes - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  Why = "not a PNG file";
  if (got != kSignatureBytes || png_sig_cmp(signature, 0, kSignatureBytes) != 0) return false;
  C.stream = &Stream;
  C.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &C, OnError, OnWarning);
  if (C.png == nullptr) throw EOutOfResources();
  C.info = png_create_info_struct(C.png);
  if (C.info == nullptr) throw EOutOfResources();
  if (!ReadHeader(&C)) {
    Why = C.message;
    return false;
  }
  const int64_t w = C.width, h = C.height;
  // The image data can only be in the bytes still to come; a header that
  // announces more than they can expand to is refused before anything is
  // allocated.
  const int64_t rest = std::max<int64_t>(0, int64_t{Stream.Size()} - Stream.Position());
  Why = w <= 0 || h <= 0                ? "empty picture"
        : w * h > kMaxDecodedPixels     ? "picture too large"
        : C.filteredBytes > static_cast<uint64_t>(rest) * kMostDeflateRatio + kDeflateSlack
            ? "the data is too short for the picture size"
            : "";
  return Why.empty();
}

std::unique_ptr<TBitmap> Decode(TStream& Stream) {
  auto c = std::make_unique<Context>();
  ReadCleanup cleanup{*c};
  std::string why;
  if (!OpenPicture(*c, Stream, why)) Fail(why);
  const int64_t w = c->width, h = c->height;

  // Every row is decoded into, so a spare store of the same size will do.
  std::unique_ptr<TBitmap> bitmap = SpareBitmap(static_cast<int32_t>(w), static_cast<int32_t>(h));
  std::vector<uint8_t*> out(static_cast<size_t>(h));
  for (int64_t y = 0; y < h; ++y) out[static_cast<size_t>(y)] = bitmap->ScanLine(static_cast<int32_t>(y));
  // A picture in one pass goes into the bitmap a row at a time; only an
  // interlaced one needs all its rows at full depth at once.
  std::vector<uint8_t> rgba(static_cast<size_t>(c->passes > 1 ? w * h * 4 : w * 4));
  std::vector<png_bytep> rows;
  if (c->passes > 1) {
    rows.resize(static_cast<size_t>(h));
    for (int64_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = rgba.data() + y * w * 4;
    c->rows = rows.data();
  }
  c->row = rgba.data();
  c->outRows = out.data();
  if (!ReadImage(c.get())) Fail(c->message);
  if (c->passes > 1)
    for (int64_t y = 0; y < h; ++y) ConvertRow(rows[static_cast<size_t>(y)], out[static_cast<size_t>(y)], c->width);
  return bitmap;
}

// The header, at zlib level Level (-1: its default), the rows to be
// filtered as Filter says.
bool BeginEncode(Context* c, int Level, TPNGRowFilter Filter) {
  if (setjmp(c->jump)) return false;
  png_set_write_fn(c->png, c, WriteBytes, FlushBytes);
  if (Level >= 0) png_set_compression_level(c->png, Level);
  if (Filter == TPNGRowFilter::Up) png_set_filter(c->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(c->png, c->info, c->width, c->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(c->png, c->info);
  png_set_bgr(c->png);
  return true;
}

// The next row; after the last one the end of the file.
bool EncodeRow(Context* c, bool Last) {
  if (setjmp(c->jump)) return false;
  png_write_row(c->png, const_cast<png_bytep>(c->inRow));
  if (Last) png_write_end(c->png, nullptr);
  return true;
}

}  // namespace

struct TPNGRowEncoder::TState {
  Context c;
  TSink sink;
  int32_t rowsLeft = 0;
  ~TState() {
    if (c.png != nullptr) png_destroy_write_struct(&c.png, c.info != nullptr ? &c.info : nullptr);
  }
};

TPNGRowEncoder::TPNGRowEncoder(int32_t Width, int32_t Height, int32_t Level, TSink Sink, TPNGRowFilter Filter)
    : FState(std::make_unique<TState>()) {
  if (Width <= 0 || Height <= 0) throw EInvalidGraphic("Cannot save an empty PNG image");
  Context* c = &FState->c;
  FState->sink = std::move(Sink);
  FState->rowsLeft = Height;
  c->sink = &FState->sink;
  c->width = static_cast<png_uint_32>(Width);
  c->height = static_cast<png_uint_32>(Height);
  c->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, c, OnError, OnWarning);
  if (c->png == nullptr) throw EOutOfResources();
  c->info = png_create_info_struct(c->png);
  if (c->info == nullptr) throw EOutOfResources();
  if (!BeginEncode(c, Level, Filter)) Fail(c->message);
}

TPNGRowEncoder::~TPNGRowEncoder() = default;

void TPNGRowEncoder::WriteRow(const uint8_t* Row) {
  if (FState->rowsLeft <= 0) throw EInvalidGraphic("PNG error: every row is written");
  Context* c = &FState->c;
  c->inRow = Row;
  if (!EncodeRow(c, FState->rowsLeft == 1)) {
    FState->rowsLeft = 0;
    Fail(c->message);
  }
  --FState->rowsLeft;
}

int32_t TPNGRowEncoder::RowsLeft() const { return FState->rowsLeft; }

void TPNGObject::LoadFromStream(TStream& Stream) {
  std::unique_ptr<TBitmap> decoded = Decode(Stream);
  // The whole rest of the stream belongs to the picture, whatever follows
  // its end chunk.
  Stream.Seek(0, soFromEnd);
  TakeBitmap(std::move(decoded));
}

bool TPNGObject::ReadSizeFromStream(TStream& Stream, int32_t& W, int32_t& H) {
  auto c = std::make_unique<Context>();
  ReadCleanup cleanup{*c};
  std::string why;
  if (!OpenPicture(*c, Stream, why)) return false;
  W = static_cast<int32_t>(c->width);
  H = static_cast<int32_t>(c->height);
  return true;
}

void TPNGObject::SaveToStream(TStream& Stream) {
  if (GetEmpty()) throw EInvalidGraphic("Cannot save an empty PNG image");
  TBitmap converted;
  std::vector<uint8_t*> rows = Rows24(converted);
  std::vector<uint8_t> out;
  TPNGRowEncoder encoder(Width(), Height(), -1,
                         [&out](const uint8_t* Data, size_t Size) { out.insert(out.end(), Data, Data + Size); });
  for (uint8_t* row : rows) encoder.WriteRow(row);
  if (out.size() > static_cast<size_t>(INT32_MAX)) throw EOutOfResources();
  Stream.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
}

const TGraphicClass* TPNGObjectClass() {
  static const TGraphicClass cls{"TPNGObject",
                                 []() -> std::unique_ptr<TGraphic> { return std::make_unique<TPNGObject>(); }};
  return &cls;
}
