// The PNG picture class over libpng. libpng reports errors through a
// function that must not return; ours jumps back to the guarded step with
// longjmp. The guarded steps hold no C++ object, so the jump never skips a
// destructor: the state lives in a context the caller owns and cleans up.
#include "platform/codecs/png.h"

#include <csetjmp>
#include <cstring>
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
  // Decoding: the bytes and the read position.
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  // Decoding: the picture's size and layout once the header is read.
  png_uint_32 width = 0, height = 0;
  int passes = 1;
  // Decoding: one row pointer per picture row, each BGRA (4 bytes a pixel).
  png_bytepp rows = nullptr;
  // Encoding: the output bytes (owned by the caller) and the rows, BGR.
  std::vector<uint8_t>* out = nullptr;
  uint8_t* const* inRows = nullptr;
};

void OnError(png_structp png, png_const_charp message) {
  auto* c = static_cast<Context*>(png_get_error_ptr(png));
  std::strncpy(c->message, message != nullptr ? message : "error", sizeof c->message - 1);
  std::longjmp(c->jump, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Hands libpng the next bytes; data that ends early is an error, so a
// truncated file never decodes as a partial picture.
void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* c = static_cast<Context*>(png_get_io_ptr(png));
  if (count > c->size - c->position) png_error(png, "The PNG data ends early");
  std::memcpy(out, c->data + c->position, count);
  c->position += count;
}

// Collects the encoded bytes. A failed allocation may not pass through
// libpng as a C++ exception, so it becomes a libpng error once the handler
// is left.
void WriteBytes(png_structp png, png_bytep in, png_size_t count) {
  auto* c = static_cast<Context*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    c->out->insert(c->out->end(), in, in + count);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "Out of memory");
}

void FlushBytes(png_structp) {}

bool ReadHeader(Context* c) {
  if (setjmp(c->jump)) return false;
  png_set_read_fn(c->png, c, ReadBytes);
  png_read_info(c->png, c->info);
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

bool ReadImage(Context* c) {
  if (setjmp(c->jump)) return false;
  // An interlaced picture fills each row over several passes, so every row
  // is kept until the last pass.
  png_read_image(c->png, c->rows);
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

// Alpha blending onto white: out = (c a + 255 (255 - a)) / 255, rounded to nearest.
uint8_t OnWhite(uint32_t value, uint32_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

std::unique_ptr<TBitmap> Decode(const std::vector<uint8_t>& data) {
  if (data.size() < kSignatureBytes || png_sig_cmp(data.data(), 0, kSignatureBytes) != 0) Fail("not a PNG file");
  auto c = std::make_unique<Context>();
  c->data = data.data();
  c->size = data.size();
  ReadCleanup cleanup{*c};
  c->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, c.get(), OnError, OnWarning);
  if (c->png == nullptr) throw EOutOfResources();
  c->info = png_create_info_struct(c->png);
  if (c->info == nullptr) throw EOutOfResources();
  if (!ReadHeader(c.get())) Fail(c->message);
  const int64_t w = c->width, h = c->height;
  if (w <= 0 || h <= 0) Fail("empty picture");
  if (w * h > kMaxDecodedPixels) Fail("picture too large");

  std::vector<uint8_t> rgba(static_cast<size_t>(w * h * 4));
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int64_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = rgba.data() + y * w * 4;
  c->rows = rows.data();
  if (!ReadImage(c.get())) Fail(c->message);

  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* src = rows[static_cast<size_t>(y)];
    uint8_t* dst = bitmap->ScanLine(static_cast<int32_t>(y));
    for (int64_t x = 0; x < w; ++x) {
      const uint32_t a = src[4 * x + 3];
      for (int i = 0; i < 3; ++i) dst[3 * x + i] = a == 255 ? src[4 * x + i] : OnWhite(src[4 * x + i], a);
    }
  }
  return bitmap;
}

bool Encode(Context* c) {
  if (setjmp(c->jump)) return false;
  png_set_write_fn(c->png, c, WriteBytes, FlushBytes);
  png_set_IHDR(c->png, c->info, c->width, c->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(c->png, c->info);
  png_set_bgr(c->png);
  for (png_uint_32 y = 0; y < c->height; ++y) png_write_row(c->png, c->inRows[y]);
  png_write_end(c->png, nullptr);
  return true;
}

struct WriteCleanup {
  Context& c;
  ~WriteCleanup() {
    if (c.png != nullptr) png_destroy_write_struct(&c.png, c.info != nullptr ? &c.info : nullptr);
  }
};

}  // namespace

void TPNGObject::LoadFromStream(TStream& Stream) { TakeBitmap(Decode(ReadRestOfStream(Stream))); }

void TPNGObject::SaveToStream(TStream& Stream) {
  if (GetEmpty()) throw EInvalidGraphic("Cannot save an empty PNG image");
  TBitmap converted;
  std::vector<uint8_t*> rows = Rows24(converted);
  std::vector<uint8_t> out;
  auto c = std::make_unique<Context>();
  c->out = &out;
  c->inRows = rows.data();
  c->width = static_cast<png_uint_32>(Width());
  c->height = static_cast<png_uint_32>(Height());
  WriteCleanup cleanup{*c};
  c->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, c.get(), OnError, OnWarning);
  if (c->png == nullptr) throw EOutOfResources();
  c->info = png_create_info_struct(c->png);
  if (c->info == nullptr) throw EOutOfResources();
  if (!Encode(c.get())) Fail(c->message);
  if (out.size() > static_cast<size_t>(INT32_MAX)) throw EOutOfResources();
  Stream.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
}

const TGraphicClass* TPNGObjectClass() {
  static const TGraphicClass cls{"TPNGObject",
                                 []() -> std::unique_ptr<TGraphic> { return std::make_unique<TPNGObject>(); }};
  return &cls;
}
