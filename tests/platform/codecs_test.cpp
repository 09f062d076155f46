// The JPEG, PNG and GIF picture classes and the picture-format registry:
// decoded values of every kind of file the libraries' own encoders make,
// encoding, assignment to and from bitmaps, loading by file extension, and
// truncated or damaged files that must raise the invalid-graphic error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "platform/codecs/codecs.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "tests/common/fifo_guard.h"
#include "tests/common/scratch_dir.h"
#include "tests/platform/codec_fixtures.h"

namespace {

using namespace codec_fixtures;

int MaxDifference(Color a, Color b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// ---- fixtures made with the libraries' encoders ----

// A JPEG of Components channels (1 grey, 3 RGB, 4 CMYK) from interleaved
// samples, top row first. Adobe decides whether a CMYK file carries the
// Adobe marker.
Bytes EncodeJpeg(int w, int h, int components, const Bytes& samples, bool adobe = true, bool progressive = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  if (components == 4) c.write_Adobe_marker = adobe ? TRUE : FALSE;
  if (progressive) {
    jpeg_simple_progression(&c);
    c.optimize_coding = TRUE;
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data()) + c.next_scanline * w * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes b(out, out + size);
  std::free(out);
  return b;
}

struct PngLayout {
  int colorType, bitDepth;
  bool interlace = false;
  std::vector<png_color> palette = {};
  Bytes trnsAlpha = {};           // palette transparency
  png_color_16 trnsColor = {};    // grey or RGB transparency
  bool hasTrnsColor = false;
};

void CollectPng(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// A PNG from rows already in the file's sample layout (top row first).
Bytes EncodePng(int w, int h, const PngLayout& layout, const std::vector<Bytes>& rows) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "PNG fixture could not be written";
    return {};
  }
  png_set_write_fn(png, &out, CollectPng, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), layout.bitDepth, layout.colorType,
               layout.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!layout.palette.empty())
    png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
  if (!layout.trnsAlpha.empty())
    png_set_tRNS(png, info, layout.trnsAlpha.data(), static_cast<int>(layout.trnsAlpha.size()), nullptr);
  if (layout.hasTrnsColor) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&layout.trnsColor));
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const Bytes& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

int CollectGif(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

struct GifFrame {
  int left, top, width, height;
  std::vector<GifColorType> localMap;  // empty: the global one
  bool interlace = false;
  int transparent = -1;
  std::function<uint8_t(int, int)> index;
};

// A GIF with a logical screen, an optional global map and the given frames.
Bytes EncodeGif(int sw, int sh, const std::vector<GifColorType>& globalMap, const std::vector<GifFrame>& frames) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, CollectGif, &err);
  auto makeMap = [](const std::vector<GifColorType>& colours) -> ColorMapObject* {
    if (colours.empty()) return nullptr;
    int n = 2;
    while (n < static_cast<int>(colours.size())) n *= 2;
    std::vector<GifColorType> padded = colours;
    padded.resize(static_cast<size_t>(n), GifColorType{0, 0, 0});
    return GifMakeMapObject(n, padded.data());
  };
  ColorMapObject* global = makeMap(globalMap);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, sw, sh, 8, 0, global);
  for (const GifFrame& f : frames) {
    if (f.transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.TransparentColor = f.transparent;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    ColorMapObject* local = makeMap(f.localMap);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
    std::vector<int> order;
    if (f.interlace) {
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < f.height; y += step[p]) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<size_t>(f.width));
    for (int y : order) {
      for (int x = 0; x < f.width; ++x) line[static_cast<size_t>(x)] = f.index(x, y);
      EGifPutLine(gif, line.data(), f.width);
    }
    GifFreeMapObject(local);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(global);
  return out;
}

// A picture with detail everywhere, so its JPEG size depends on the quality.
std::unique_ptr<TBitmap> NoisyPicture() {
  return MakeBitmap(64, 48, [](int32_t x, int32_t y) {
    const uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
    return Color{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8)};
  });
}

std::unique_ptr<TBitmap> SmoothPicture() {
  return MakeBitmap(40, 24, [](int32_t x, int32_t y) {
    return Color{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 10), static_cast<uint8_t>(128 + x - y)};
  });
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EInvalidGraphic& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong error class: ") + e.what();
  }
  return "no error";
}

// ---------------------------------------------------------------------------
// JPEG

TEST(JpegImage, SavesAndReadsBackTheBitmapWithinTheLossOfCompression) {
  auto source = SmoothPicture();
  TJPEGImage jpeg;
  jpeg.SetCompressionQuality(95);
  jpeg.Assign(source.get());
  const Bytes file = SavedBytes(jpeg);
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8);

  TJPEGImage back;
  LoadBytes(back, file);
  ASSERT_EQ(back.Width(), 40);
  ASSERT_EQ(back.Height(), 24);
  EXPECT_EQ(back.Bitmap().PixelFormat(), pf24bit);
  int worst = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) worst = std::max(worst, MaxDifference(PixelAt(back.Bitmap(), x, y), PixelAt(*source, x, y)));
  EXPECT_LE(worst, 10);

  // A bitmap assigned from the JPEG receives the decoded 24-bit picture.
  TBitmap decoded;
  decoded.Assign(&back);
  EXPECT_EQ(decoded.PixelFormat(), pf24bit);
  EXPECT_EQ(PixelAt(decoded, 13, 7), PixelAt(back.Bitmap(), 13, 7));
}

TEST(JpegImage, AssignFromABitmapTakesATwentyFourBitCopyAndLeavesTheSource) {
  TBitmap source;
  source.SetPixelFormat(pf8bit);
  source.SetSize(4, 4);  // white, grey ramp table
  TJPEGImage jpeg;
  jpeg.Assign(&source);
  EXPECT_EQ(source.PixelFormat(), pf8bit);
  EXPECT_EQ(jpeg.Bitmap().PixelFormat(), pf24bit);
  source.ScanLine(0)[0] = 0;  // the copy is not shared
  EXPECT_EQ(PixelAt(jpeg.Bitmap(), 0, 0), kWhite);
}

TEST(JpegImage, QualityIsClampedAndDecidesTheFileSize) {
  TJPEGImage jpeg;
  EXPECT_EQ(jpeg.CompressionQuality(), 90);
  const struct {
    int32_t set, expected;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {85, 85}, {100, 100}, {101, 100}};
  for (const auto& c : cases) {
    jpeg.SetCompressionQuality(c.set);
    EXPECT_EQ(jpeg.CompressionQuality(), c.expected) << c.set;
  }
  auto picture = NoisyPicture();
  jpeg.Assign(picture.get());
  size_t previous = 0;
  for (int32_t q : {10, 20, 50, 85, 100}) {
    jpeg.SetCompressionQuality(q);
    const size_t size = SavedBytes(jpeg).size();
    EXPECT_GT(size, previous) << "quality " << q;
    previous = size;
  }
  // Assigning one JPEG to another carries the quality.
  TJPEGImage copy;
  copy.Assign(&jpeg);
  EXPECT_EQ(copy.CompressionQuality(), 100);
}

TEST(JpegImage, GreyAndFourColourFilesBecomeRgb) {
  Bytes grey;
  for (int i = 0; i < 16 * 8; ++i) grey.push_back(static_cast<uint8_t>(i % 16 < 8 ? 40 : 200));
  TJPEGImage jpeg;
  LoadBytes(jpeg, EncodeJpeg(16, 8, 1, grey));
  EXPECT_LE(MaxDifference(PixelAt(jpeg.Bitmap(), 2, 3), Color{40, 40, 40}), 2);
  EXPECT_LE(MaxDifference(PixelAt(jpeg.Bitmap(), 13, 3), Color{200, 200, 200}), 2);

  // Red ink-free cyan: Adobe files store 255 for no ink, plain ones 0.
  const struct {
    bool adobe;
    uint8_t c, m, y, k;
    Color expected;
  } cases[] = {
      {true, 255, 0, 0, 255, Color{255, 0, 0}},
      {true, 255, 255, 255, 128, Color{128, 128, 128}},
      {false, 0, 255, 255, 0, Color{255, 0, 0}},
      {false, 0, 0, 255, 0, Color{255, 255, 0}},
  };
  for (const auto& c : cases) {
    Bytes cmyk;
    for (int i = 0; i < 16 * 16; ++i) cmyk.insert(cmyk.end(), {c.c, c.m, c.y, c.k});
    LoadBytes(jpeg, EncodeJpeg(16, 16, 4, cmyk, c.adobe));
    EXPECT_LE(MaxDifference(PixelAt(jpeg.Bitmap(), 5, 5), c.expected), 3)
        << "adobe " << c.adobe << " got " << PixelAt(jpeg.Bitmap(), 5, 5);
  }
}

TEST(JpegImage, AnEmptyPictureCannotBeSaved) {
  TJPEGImage jpeg;
  EXPECT_NE(ErrorOf([&] { SavedBytes(jpeg); }), "no error");
}

// ---------------------------------------------------------------------------
// PNG

struct PngCase {
  const char* name;
  PngLayout layout;
  std::vector<Bytes> rows;  // 3 x 2 pixels
  std::vector<Color> expected;
};

TEST(PngObject, EveryKindOfFileDecodesToTheExpectedColours) {
  const Color red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
  const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
  const std::vector<PngCase> cases = {
      {"palette 8-bit", {PNG_COLOR_TYPE_PALETTE, 8, false, palette}, {{0, 1, 2}, {3, 2, 1}},
       {red, green, blue, {9, 8, 7}, blue, green}},
      // Index 1 is fully transparent, index 2 half.
      {"palette 2-bit with transparency", {PNG_COLOR_TYPE_PALETTE, 2, false, palette, {255, 0, 128}},
       {{0b00011000}, {0b11000000}},
       {red, kWhite, {127, 127, 255}, {9, 8, 7}, red, red}},
      {"grey 1-bit", {PNG_COLOR_TYPE_GRAY, 1}, {{0b10100000}, {0b01000000}},
       {kWhite, {0, 0, 0}, kWhite, {0, 0, 0}, kWhite, {0, 0, 0}}},
      {"grey 8-bit", {PNG_COLOR_TYPE_GRAY, 8}, {{0, 100, 255}, {1, 2, 3}},
       {{0, 0, 0}, {100, 100, 100}, kWhite, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}},
      {"grey with alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {{0, 255, 0, 0, 0, 128}, {50, 255, 50, 255, 50, 255}},
       {{0, 0, 0}, kWhite, {127, 127, 127}, {50, 50, 50}, {50, 50, 50}, {50, 50, 50}}},
      {"rgb 8-bit", {PNG_COLOR_TYPE_RGB, 8}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}},
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}}},
      // 16-bit samples v x 257 are exactly v on 8 bits.
      {"rgb 16-bit",
       {PNG_COLOR_TYPE_RGB, 16},
       {{0x12, 0x12, 0x34, 0x34, 0x56, 0x56, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x80, 0x80},
        {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}},
       {{0x12, 0x34, 0x56}, {0, 0, 0}, {255, 0, 128}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {"rgba",
       {PNG_COLOR_TYPE_RGB_ALPHA, 8},
       {{255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 128}, {10, 20, 30, 255, 10, 20, 30, 1, 10, 20, 30, 254}},
       {red, kWhite, {127, 127, 255}, {10, 20, 30}, {254, 254, 254}, {11, 21, 31}}},
      {"rgb with a transparent colour",
       {PNG_COLOR_TYPE_RGB, 8, false, {}, {}, png_color_16{0, 1, 2, 3, 0}, true},
       {{1, 2, 3, 4, 5, 6, 1, 2, 3}, {1, 2, 4, 1, 2, 3, 0, 0, 0}},
       {kWhite, {4, 5, 6}, kWhite, {1, 2, 4}, kWhite, {0, 0, 0}}},
  };
  for (const PngCase& c : cases) {
    TPNGObject png;
    LoadBytes(png, EncodePng(3, 2, c.layout, c.rows));
    ASSERT_EQ(png.Width(), 3) << c.name;
    ASSERT_EQ(png.Height(), 2) << c.name;
    EXPECT_EQ(png.Bitmap().PixelFormat(), pf24bit) << c.name;
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(PixelAt(png.Bitmap(), i % 3, i / 3), c.expected[i]) << c.name << " pixel " << i;
  }
}

TEST(PngObject, InterlacedFilesDecodeInRowOrder) {
  const int w = 11, h = 13;  // more than one Adam7 block each way
  auto sample = [](int x, int y) { return Color{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 19), static_cast<uint8_t>(x ^ y)}; };
  std::vector<Bytes> rows;
  for (int y = 0; y < h; ++y) {
    Bytes r;
    for (int x = 0; x < w; ++x) r.insert(r.end(), {sample(x, y).r, sample(x, y).g, sample(x, y).b});
    rows.push_back(r);
  }
  TPNGObject png;
  LoadBytes(png, EncodePng(w, h, {PNG_COLOR_TYPE_RGB, 8, true}, rows));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(PixelAt(png.Bitmap(), x, y), sample(x, y)) << x << "," << y;
}

TEST(PngObject, SavesAndReadsBackExactly) {
  auto source = NoisyPicture();
  TPNGObject png;
  png.Assign(source.get());
  TPNGObject back;
  LoadBytes(back, SavedBytes(png));
  TBitmap decoded;
  back.AssignTo(decoded);
  ASSERT_EQ(decoded.Width(), source->Width());
  ASSERT_EQ(decoded.PixelFormat(), pf24bit);
  for (int32_t y = 0; y < source->Height(); ++y)
    ASSERT_EQ(std::memcmp(decoded.ScanLine(y), source->ScanLine(y), 3 * 64), 0) << y;
}

TEST(PngObject, ADamagedChecksumIsRefused) {
  TPNGObject png;
  Bytes file = EncodePng(3, 2, {PNG_COLOR_TYPE_GRAY, 8}, {{1, 2, 3}, {4, 5, 6}});
  // The IHDR chunk's CRC sits at bytes 29..32.
  file[30] ^= 0x40;
  EXPECT_NE(ErrorOf([&] { LoadBytes(png, file); }), "no error");
}

// ---------------------------------------------------------------------------
// GIF

const std::vector<GifColorType> kGifGlobal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};

TEST(GifImage, TheFirstFrameIsPlacedOnAWhiteScreenWithItsPaletteColours) {
  GifFrame first{1, 2, 3, 2, {}, false, 3, [](int x, int y) { return static_cast<uint8_t>((x + y) % 4); }};
  GifFrame second{0, 0, 6, 5, {}, false, -1, [](int, int) { return uint8_t{2}; }};
  TGIFImage gif;
  LoadBytes(gif, EncodeGif(6, 5, kGifGlobal, {first, second}));
  ASSERT_EQ(gif.Width(), 6);
  ASSERT_EQ(gif.Height(), 5);
  EXPECT_EQ(gif.Bitmap().PixelFormat(), pf24bit);
  const Color R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, W = kWhite;
  // Frame pixels (x + y) % 4 at (1..3, 2..3); index 3 is transparent.
  const Color expected[5][6] = {
      {W, W, W, W, W, W}, {W, W, W, W, W, W}, {W, R, G, B, W, W}, {W, G, B, W, W, W}, {W, W, W, W, W, W}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(gif.Bitmap(), x, y), expected[y][x]) << x << "," << y;
}

TEST(GifImage, LocalTablesInterlacingAndFramesPastTheScreen) {
  auto index = [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) % 4); };
  const std::vector<GifColorType> local = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  // A 3 x 11 interlaced frame at (2, 1) on a 4 x 4 screen: the picture grows to 5 x 12.
  GifFrame frame{2, 1, 3, 11, local, true, -1, index};
  TGIFImage gif;
  LoadBytes(gif, EncodeGif(4, 4, kGifGlobal, {frame}));
  ASSERT_EQ(gif.Width(), 5);
  ASSERT_EQ(gif.Height(), 12);
  EXPECT_EQ(PixelAt(gif.Bitmap(), 0, 0), kWhite);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t v = static_cast<uint8_t>(index(x, y) + 1);
      EXPECT_EQ(PixelAt(gif.Bitmap(), 2 + x, 1 + y), (Color{v, v, v})) << x << "," << y;
    }
}

TEST(GifImage, AFileWithoutAColourTableOrImageIsRefusedAndSavingIsNotOffered) {
  TGIFImage gif;
  GifFrame frame{0, 0, 2, 2, {}, false, -1, [](int, int) { return uint8_t{0}; }};
  EXPECT_NE(ErrorOf([&] { LoadBytes(gif, EncodeGif(2, 2, {}, {frame})); }), "no error");
  EXPECT_NE(ErrorOf([&] { LoadBytes(gif, EncodeGif(2, 2, kGifGlobal, {})); }), "no error");
  auto b = SmoothPicture();
  gif.Assign(b.get());
  EXPECT_NE(ErrorOf([&] { SavedBytes(gif); }), "no error");
}

// The filter type of each row of a PNG of Rows rows of RowBytes bytes: the
// first byte of each row of its inflated image data.
Bytes PngRowFilters(const Bytes& File, int32_t Rows, size_t RowBytes) {
  Bytes idat;
  for (size_t at = 8; at + 12 <= File.size();) {
    const size_t n = static_cast<size_t>(File[at]) << 24 | static_cast<size_t>(File[at + 1]) << 16 |
                     static_cast<size_t>(File[at + 2]) << 8 | File[at + 3];
    if (std::memcmp(&File[at + 4], "IDAT", 4) == 0) idat.insert(idat.end(), &File[at + 8], &File[at + 8] + n);
    at += 12 + n;
  }
  Bytes raw(static_cast<size_t>(Rows) * (RowBytes + 1));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size()) return {};
  Bytes filters;
  for (int32_t y = 0; y < Rows; ++y) filters.push_back(raw[static_cast<size_t>(y) * (RowBytes + 1)]);
  return filters;
}

// A PNG written a row at a time: the bytes SaveToStream writes at the
// default level; at other levels, or with every row filtered by Up, other
// bytes of the same pixels; errors end it.
TEST(PngObject, TheRowEncoderWritesTheFileSaveToStreamWritesAndReadsBackExactly) {
  auto source = NoisyPicture();
  TPNGObject png;
  png.Assign(source.get());
  const struct {
    int level;
    TPNGRowFilter filter;
  } cases[] = {{-1, TPNGRowFilter::Chosen}, {1, TPNGRowFilter::Chosen}, {9, TPNGRowFilter::Chosen},
               {1, TPNGRowFilter::Up}};
  for (const auto& k : cases) {
    const int level = k.level;
    Bytes out;
    TPNGRowEncoder encoder(
        source->Width(), source->Height(), level,
        [&out](const uint8_t* Data, size_t Size) { out.insert(out.end(), Data, Data + Size); }, k.filter);
    for (int32_t y = 0; y < source->Height(); ++y) {
      EXPECT_EQ(encoder.RowsLeft(), source->Height() - y);
      encoder.WriteRow(source->ScanLine(y));
    }
    EXPECT_EQ(encoder.RowsLeft(), 0);
    if (level == -1) {
      EXPECT_EQ(out, SavedBytes(png));
    }
    const Bytes filters = PngRowFilters(out, source->Height(), 3 * static_cast<size_t>(source->Width()));
    ASSERT_EQ(filters.size(), static_cast<size_t>(source->Height())) << level;
    if (k.filter == TPNGRowFilter::Up) {
      EXPECT_EQ(filters, Bytes(filters.size(), 2)) << "every row filtered by Up";
    }
    TPNGObject back;
    LoadBytes(back, out);
    for (int32_t y = 0; y < source->Height(); ++y)
      ASSERT_EQ(std::memcmp(back.Bitmap().ScanLine(y), source->ScanLine(y), 3 * 64), 0) << level << " row " << y;
    EXPECT_NE(ErrorOf([&] { encoder.WriteRow(source->ScanLine(0)); }), "no error") << "a row past the last";
  }
  const auto sink = [](const uint8_t*, size_t) {};
  EXPECT_NE(ErrorOf([&] { TPNGRowEncoder(0, 5, 1, sink); }), "no error");
  EXPECT_NE(ErrorOf([&] { TPNGRowEncoder(5, -1, 1, sink); }), "no error");
  // A sink that cannot take the bytes ends the file with the error: at
  // the header already, or after some rows.
  EXPECT_NE(ErrorOf([&] { TPNGRowEncoder(64, 48, 1, [](const uint8_t*, size_t) { throw std::bad_alloc(); }); }),
            "no error");
  size_t taken = 0;
  TPNGRowEncoder failing(64, 48, 0, [&taken](const uint8_t*, size_t Size) {
    if ((taken += Size) > 4096) throw std::bad_alloc();
  });
  std::string error = "no error";
  for (int32_t y = 0; y < 48 && error == "no error"; ++y) error = ErrorOf([&] { failing.WriteRow(source->ScanLine(y)); });
  EXPECT_NE(error, "no error");
  EXPECT_EQ(failing.RowsLeft(), 0);
  EXPECT_NE(ErrorOf([&] { failing.WriteRow(source->ScanLine(0)); }), "no error");
}

// ---------------------------------------------------------------------------
// Truncated and damaged files, every format

Bytes SampleFile(const std::string& format) {
  if (format == "jpeg") {
    auto b = NoisyPicture();
    TJPEGImage jpeg;
    jpeg.Assign(b.get());
    return SavedBytes(jpeg);
  }
  if (format == "progressive jpeg") {
    Bytes rgb;
    for (int i = 0; i < 32 * 32; ++i) rgb.insert(rgb.end(), {uint8_t(i * 7), uint8_t(i * 3), uint8_t(i)});
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 32;
    c.image_height = 32;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < 32) {
      JSAMPROW row = rgb.data() + c.next_scanline * 96;
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes b(out, out + size);
    std::free(out);
    return b;
  }
  if (format == "png") {
    auto b = NoisyPicture();
    TPNGObject png;
    png.Assign(b.get());
    return SavedBytes(png);
  }
  GifFrame frame{0, 0, 20, 20, {}, format == "interlaced gif", -1,
                 [](int x, int y) { return static_cast<uint8_t>((x * x + y) % 4); }};
  return EncodeGif(20, 20, kGifGlobal, {frame});
}

template <typename Graphic>
void ExpectRefusedKeepingThePicture(const Bytes& file, const std::string& label) {
  Graphic g;
  auto b = SmoothPicture();
  g.Assign(b.get());
  g.SetModified(false);
  const std::string error = ErrorOf([&] { LoadBytes(g, file); });
  EXPECT_NE(error, "no error") << label;
  EXPECT_EQ(error.rfind("wrong error class", 0), std::string::npos) << label << ": " << error;
  EXPECT_EQ(g.Width(), 40) << label;
  EXPECT_EQ(PixelAt(g.Bitmap(), 3, 3), PixelAt(*b, 3, 3)) << label;
  EXPECT_FALSE(g.Modified()) << label;
}

TEST(PictureFiles, TruncatedFilesRaiseTheInvalidGraphicErrorAndKeepThePicture) {
  for (const std::string format : {"jpeg", "progressive jpeg", "png", "gif", "interlaced gif"}) {
    const Bytes file = SampleFile(format);
    // Cuts through the header, the tables and the picture data. A JPEG cut
    // after its last row, or a GIF cut after its first frame, still shows
    // whole, so the cuts stop before the last tenth; PNG reads to its end chunk.
    std::vector<size_t> cuts = {0, 1, 5, 12, 30, file.size() / 3, file.size() / 2, file.size() * 9 / 10};
    if (format == "png") cuts.push_back(file.size() - 1);
    for (const size_t n : cuts) {
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
      const std::string label = format + " cut at " + std::to_string(n) + " of " + std::to_string(file.size());
      if (format.find("jpeg") != std::string::npos)
        ExpectRefusedKeepingThePicture<TJPEGImage>(cut, label);
      else if (format == "png")
        ExpectRefusedKeepingThePicture<TPNGObject>(cut, label);
      else
        ExpectRefusedKeepingThePicture<TGIFImage>(cut, label);
    }
  }
}

// The size from the header alone is the decoded picture's, also for a file
// cut after its header (whose decode then fails); bytes that are no such
// file, or cut inside the header, tell nothing.
TEST(PictureFiles, TheHeaderTellsTheSizeOfTheDecodedPicture) {
  auto headerSize = [](TGraphic& g, const Bytes& bytes, int32_t& w, int32_t& h) {
    TMemoryStream s;
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    return g.ReadSizeFromStream(s, w, h);
  };
  for (const std::string format : {"jpeg", "progressive jpeg", "png"}) {
    const bool jpeg = format != "png";
    std::unique_ptr<TRasterGraphic> g;
    if (jpeg)
      g = std::make_unique<TJPEGImage>();
    else
      g = std::make_unique<TPNGObject>();
    const Bytes file = SampleFile(format);
    LoadBytes(*g, file);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(headerSize(*g, file, w, h)) << format;
    EXPECT_EQ(w, g->Width()) << format;
    EXPECT_EQ(h, g->Height()) << format;
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
    w = h = 0;
    EXPECT_TRUE(headerSize(*g, cut, w, h)) << format;
    EXPECT_EQ(w, g->Width()) << format;
    EXPECT_NE(ErrorOf([&] { LoadBytes(*g, cut); }), "no error") << format;
    for (const Bytes& foreign : {Bytes(file.begin(), file.begin() + 12), Bytes{'B', 'M', 1, 2, 3}, Bytes{}})
      EXPECT_FALSE(headerSize(*g, foreign, w, h)) << format << " of " << foreign.size() << " bytes";
  }
  // Classes that cannot tell, and the registry by file name.
  int32_t w = 0, h = 0;
  TBitmap bmp;
  EXPECT_FALSE(headerSize(bmp, SampleFile("png"), w, h));
  RegisterPictureFormats();
  const std::string path = testing::TempDir() + "header_size.png";
  FILE* f = std::fopen(path.c_str(), "wb");
  const Bytes png = SampleFile("png");
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  ASSERT_TRUE(TPicture::ReadFileSize(path, w, h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_FALSE(TPicture::ReadFileSize(path + ".none", w, h));
  EXPECT_FALSE(TPicture::ReadFileSize(testing::TempDir() + "no_such_file.png", w, h));
}

TEST(PictureFiles, ForeignBytesAreRefusedByEveryDecoder) {
  const Bytes garbage = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // A JPEG start marker followed by nonsense, a PNG signature followed by a
  // chunk of absurd length, a GIF header with a screen and nothing more.
  const Bytes jpegLike = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 1, 2, 3, 4};
  const Bytes pngLike = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x7F, 0xFF, 0xFF, 0xFF, 'I', 'H', 'D', 'R'};
  const Bytes gifLike = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  for (const Bytes* b : {&garbage, &jpegLike, &pngLike, &gifLike}) {
    ExpectRefusedKeepingThePicture<TJPEGImage>(*b, "jpeg");
    ExpectRefusedKeepingThePicture<TPNGObject>(*b, "png");
    ExpectRefusedKeepingThePicture<TGIFImage>(*b, "gif");
  }
}

// ---------------------------------------------------------------------------
// Hostile files, one table per reader, each made from a small valid file.
// A memory-bound row (marked) must fail with the format's own error in a
// child process with 512 MB of address space to spare: the reader has to
// refuse it before it sizes the picture.

struct HostileCase {
  std::string name;
  Bytes file;
  std::string expected;  // the start of the load's outcome (LoadOutcome)
  bool memoryBound = false;
};

template <typename Graphic>
void ExpectOutcomes(const std::vector<HostileCase>& cases) {
  for (const HostileCase& c : cases) {
    const std::string outcome = LoadOutcomeOf([] { return std::make_unique<Graphic>(); },
                                              [&](TGraphic& g) { LoadBytes(g, c.file); }, c.memoryBound);
    EXPECT_EQ(outcome.rfind(c.expected, 0), 0u) << c.name << ": " << outcome;
  }
}

// The size check's own error, from a child process with no room for a
// picture of the announced size: the reader refuses it before it allocates
// or decodes anything. 16384 x 16384 is 2^28 pixels exactly, which the
// check lets pass (the JPEG's and the PNG's data are then too short for it).
TEST(PictureFiles, AnAnnouncedSizeOfMoreThanTwoToTheTwentyEightPixelsIsRefusedBeforeDecoding) {
  const Bytes jpeg = SampleFile("jpeg"), png = SampleFile("png");
  // A GIF screen of W x H with one 1 x 1 frame.
  auto gif = [](int w, int h) {
    GifFrame frame{0, 0, 1, 1, {}, false, -1, [](int, int) { return uint8_t{0}; }};
    return EncodeGif(w, h, kGifGlobal, {frame});
  };
  ExpectOutcomes<TJPEGImage>({
      {"a JPEG announcing 65000 x 65000", WithJpegSize(jpeg, 65000, 65000), "error: JPEG error: picture too large",
       true},
      {"a JPEG announcing 16385 x 16384", WithJpegSize(jpeg, 16385, 16384), "error: JPEG error: picture too large",
       true},
      {"a JPEG announcing 16384 x 16384", WithJpegSize(jpeg, 16384, 16384),
       "error: JPEG error: the data is too short", true},
  });
  ExpectOutcomes<TPNGObject>({
      {"a PNG announcing 20000 x 20000", WithPngSize(png, 20000, 20000), "error: PNG error: picture too large", true},
      {"a PNG announcing 16384 x 16385", WithPngSize(png, 16384, 16385), "error: PNG error: picture too large", true},
      {"a PNG announcing 16384 x 16384", WithPngSize(png, 16384, 16384), "error: PNG error: the data is too short",
       true},
  });
  ExpectOutcomes<TGIFImage>({
      {"a GIF screen of 65535 x 65535", gif(65535, 65535), "error: GIF error: picture too large", true},
      {"a GIF screen of 16385 x 16384", gif(16385, 16384), "error: GIF error: picture too large", true},
  });
}

// Data that stops at a marker where the coded rows should go on (an end
// marker pasted after cut data) is as truncated as data that stops at the
// end of the file; the same with the frame enlarged to 16384 x 16384.
TEST(JpegImage, DataThatStopsAtAMarkerIsRefusedLikeAnyTruncatedFile) {
  std::vector<HostileCase> cases;
  for (const std::string format : {"jpeg", "progressive jpeg"}) {
    const Bytes file = SampleFile(format);
    for (const double fraction : {0.0, 0.1, 0.5}) {
      const std::string label = format + " stopped " + std::to_string(int(fraction * 100)) + "% into its scan";
      const Bytes cut = JpegStoppedAtMarker(file, fraction);
      cases.push_back({label, cut, "error: JPEG error: "});
      cases.push_back({label + ", 16384 x 16384", WithJpegSize(cut, 16384, 16384), "error: JPEG error: ", true});
    }
    cases.push_back({format + " whole", file, format == "jpeg" ? "loaded 64 x 48" : "loaded 32 x 32"});
  }
  ExpectOutcomes<TJPEGImage>(cases);
}

// A flat grey picture, progressive with optimised tables, codes in about
// two bits a block (one in the first DC scan, one in its refinement), close
// to the one-bit floor the size check assumes: it must still open.
TEST(JpegImage, AFlatPictureCodedNearTheFloorStillOpens) {
  const int w = 2048, h = 2048;
  const Bytes file = EncodeJpeg(w, h, 1, Bytes(static_cast<size_t>(w) * h, 128), true, true);
  ASSERT_LT(file.size() * 8, size_t{4} * (w / 8) * (h / 8)) << "the fixture codes more than four bits a block";
  TJPEGImage jpeg;
  LoadBytes(jpeg, file);
  EXPECT_EQ(jpeg.Width(), w);
  EXPECT_EQ(PixelAt(jpeg.Bitmap(), w - 1, h - 1), (Color{128, 128, 128}));
}

// The declared size is checked against what the compressed bytes present
// can hold: deflate expands at most 1032-fold.
TEST(PngObject, AHeaderAnnouncingMoreThanTheDataCanHoldIsRefusedBeforeDecoding) {
  const Bytes valid = EncodePng(3, 2, {PNG_COLOR_TYPE_RGB, 8}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}});
  const std::vector<HostileCase> cases = {
      {"69 bytes announcing an interlaced 16-bit RGBA 16384 x 16384", PngBomb(16384, 16384),
       "error: PNG error: the data is too short", true},
      {"the valid file announcing 16384 x 16384", WithPngSize(valid, 16384, 16384), "error: PNG error: the data is too short",
       true},
      {"the valid file announcing 300 x 200", WithPngSize(valid, 300, 200), "error: PNG error: the data is too short"},
      {"the valid file", valid, "loaded 3 x 2"},
  };
  EXPECT_EQ(PngBomb(1, 1).size(), 69u);
  ExpectOutcomes<TPNGObject>(cases);

  // An all-zero picture compresses almost as far as deflate goes and opens.
  const int w = 2048, h = 2048;
  std::vector<Bytes> rows(h, Bytes(w, 0));
  const Bytes flat = EncodePng(w, h, {PNG_COLOR_TYPE_GRAY, 8}, rows);
  ASSERT_LT(flat.size() * 500, size_t{w} * h) << "the fixture is not compressed far enough to test the bound";
  TPNGObject png;
  LoadBytes(png, flat);
  EXPECT_EQ(png.Width(), w);
}

// A GIF whose screen and frame announce 16384 x 16384 with 4 bytes of coded
// data, and a GIF followed by 3 GB of zeros (read through the stream: the
// bytes after the frame are never read).
TEST(GifImage, FramesLargerThanTheirDataAndTrailingBytesCostNothing) {
  GifFrame frame{0, 0, 2, 2, {}, false, -1, [](int x, int y) { return static_cast<uint8_t>(x + y); }};
  const Bytes small = EncodeGif(2, 2, kGifGlobal, {frame});
  Bytes bomb = small;
  auto put16 = [&](size_t at, uint16_t v) {
    bomb[at] = static_cast<uint8_t>(v);
    bomb[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(6, 16384);
  put16(8, 16384);
  // The image descriptor follows the screen (7 bytes), the global table of
  // four colours and the version-89a control block (none here).
  const size_t descriptor = 13 + 3 * 4;
  ASSERT_EQ(bomb[descriptor], 0x2C);
  put16(descriptor + 5, 16384);
  put16(descriptor + 7, 16384);
  ASSERT_LE(bomb.size() - descriptor - 10 - 2, 4u + 2) << "more coded data than the case says";
  ExpectOutcomes<TGIFImage>({{"a frame of 16384 x 16384 from 4 bytes", bomb,
                              "error: GIF error: the data is too short", true},
                             {"the valid file", small, "loaded 2 x 2"}});

  // A flat frame codes in long strings (over a thousand pixels a byte) and
  // still opens.
  GifFrame flat{0, 0, 2048, 2048, {}, false, -1, [](int, int) { return uint8_t{1}; }};
  const Bytes flatFile = EncodeGif(2048, 2048, kGifGlobal, {flat});
  ASSERT_GT(size_t{2048} * 2048, flatFile.size() * 1000) << "the fixture is not compressed far enough to test the bound";
  TGIFImage flatGif;
  LoadBytes(flatGif, flatFile);
  EXPECT_EQ(PixelAt(flatGif.Bitmap(), 2047, 2047), (Color{0, 255, 0}));

  TScratchDir dir;
  const std::string path = dir.File("zeros.gif");
  ASSERT_TRUE(WriteWithTrailingZeros(path, small, int64_t{3} << 30));
  const std::string outcome = LoadOutcomeOf([] { return std::make_unique<TGIFImage>(); },
                                            [&](TGraphic& g) { g.LoadFromFile(path); }, true);
  EXPECT_EQ(outcome, "loaded 2 x 2");
}

// The decoders read their stream a block at a time: a stream that hands
// out a few bytes per read, data before and after the picture, a picture
// larger than one block, and a stream that raises in the middle.
class TTrickleStream : public TMemoryStream {
 public:
  explicit TTrickleStream(int32_t Most, int32_t FailAfter = -1) : FMost(Most), FFailAfter(FailAfter) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    if (FFailAfter >= 0 && Position() >= FFailAfter) throw EReadError("the device went away");
    return TMemoryStream::Read(Buffer, std::min(Count, FMost));
  }

 private:
  int32_t FMost, FFailAfter;
};

TEST(PictureFiles, StreamsAreReadInPiecesFromTheirPositionToTheirEnd) {
  auto big = MakeBitmap(420, 300, [](int32_t x, int32_t y) {
    const uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
    return Color{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8)};
  });
  TJPEGImage jpeg;
  jpeg.SetCompressionQuality(95);
  jpeg.Assign(big.get());
  TPNGObject png;
  png.Assign(big.get());
  const Bytes files[] = {SavedBytes(jpeg), SavedBytes(png), SampleFile("progressive jpeg")};
  ASSERT_GT(files[0].size(), 2u * 65536);  // more than one block
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k == 0 ? "jpeg" : k == 1 ? "png" : "progressive jpeg");
    std::unique_ptr<TRasterGraphic> whole, pieces;
    if (k == 1) {
      whole = std::make_unique<TPNGObject>();
      pieces = std::make_unique<TPNGObject>();
    } else {
      whole = std::make_unique<TJPEGImage>();
      pieces = std::make_unique<TJPEGImage>();
    }
    LoadBytes(*whole, files[k]);
    for (const int32_t most : {1, 7, 4096}) {
      TTrickleStream s(most);
      const Bytes before = {1, 2, 3}, after = {9, 9, 9, 9, 9};
      s.WriteBuffer(before.data(), 3);
      s.WriteBuffer(files[k].data(), static_cast<int32_t>(files[k].size()));
      s.WriteBuffer(after.data(), 5);
      s.SetPosition(3);
      pieces->LoadFromStream(s);
      EXPECT_EQ(s.Position(), s.Size()) << most;
      ASSERT_EQ(pieces->Width(), whole->Width());
      ASSERT_EQ(pieces->Height(), whole->Height());
      for (int32_t y = 0; y < whole->Height(); ++y)
        ASSERT_EQ(std::memcmp(pieces->Bitmap().ScanLine(y), whole->Bitmap().ScanLine(y), 3 * size_t(whole->Width())), 0)
            << most << " row " << y;
    }
    // A read error half way: the invalid-graphic error, the picture kept.
    TTrickleStream failing(64, static_cast<int32_t>(files[k].size() / 2));
    failing.WriteBuffer(files[k].data(), static_cast<int32_t>(files[k].size()));
    failing.SetPosition(0);
    const int32_t width = pieces->Width();
    const std::string error = ErrorOf([&] { pieces->LoadFromStream(failing); });
    EXPECT_NE(error, "no error");
    EXPECT_EQ(error.rfind("wrong error class", 0), std::string::npos) << error;
    EXPECT_EQ(pieces->Width(), width);
  }
}

// Spare stores: a bitmap handed back serves the next request of its size,
// as a new bitmap would (its padding zero), and a decode into one gives
// exactly the bytes of a decode into fresh memory.
TEST(SpareBitmaps, AHandedBackStoreServesTheNextPictureOfItsSizeOnly) {
  ReleaseSpareBitmaps();
  auto a = SpareBitmap(5, 3);  // 15 bytes of a 16-byte row: one byte of padding
  ASSERT_EQ(a->PixelFormat(), pf24bit);
  ASSERT_EQ(a->RowBytes(), 16);
  for (int32_t y = 0; y < 3; ++y) std::memset(a->ScanLine(y), 0xAB, 16);
  const uint8_t* store = a->ScanLine(0);
  HandBackBitmap(std::move(a));
  EXPECT_NE(SpareBitmap(5, 4)->ScanLine(0), store);  // another size: a new bitmap
  auto b = SpareBitmap(5, 3);
  EXPECT_EQ(b->ScanLine(0), store);
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(b->ScanLine(y)[15], 0) << y;
  EXPECT_NE(SpareBitmap(5, 3)->ScanLine(0), store);  // taken: no longer spare

  // Only plain 24-bit pictures are kept.
  auto grey = std::make_unique<TBitmap>();
  grey->SetPixelFormat(pf8bit);
  grey->SetSize(15, 3);
  HandBackBitmap(std::move(grey));
  EXPECT_EQ(SpareBitmap(5, 3)->PixelFormat(), pf24bit);

  // A shared picture is handed back when its last holder lets go.
  {
    std::shared_ptr<const TBitmap> shared = ShareHandingBack(SpareBitmap(9, 9));
    std::shared_ptr<const TBitmap> other = shared;
    store = shared->ScanLine(0);
  }
  EXPECT_EQ(SpareBitmap(9, 9)->ScanLine(0), store);
  ReleaseSpareBitmaps();
}

TEST(SpareBitmaps, OnlyTheThreeLatestAreKept) {
  ReleaseSpareBitmaps();
  std::vector<std::unique_ptr<TBitmap>> held;
  std::vector<const uint8_t*> stores;
  for (int i = 0; i < 4; ++i) {
    held.push_back(SpareBitmap(4, 4));
    stores.push_back(held.back()->ScanLine(0));
  }
  for (auto& h : held) HandBackBitmap(std::move(h));
  std::vector<const uint8_t*> taken;
  std::vector<std::unique_ptr<TBitmap>> again;
  for (int i = 0; i < 4; ++i) {
    again.push_back(SpareBitmap(4, 4));
    taken.push_back(again.back()->ScanLine(0));
  }
  // The first one handed back was freed; the three later ones come back
  // (and the fourth request gets a new store).
  for (int i = 1; i < 4; ++i) EXPECT_EQ(std::count(taken.begin(), taken.end(), stores[i]), 1) << i;
  ReleaseSpareBitmaps();
}

TEST(SpareBitmaps, ADecodeIntoAScribbledSpareGivesTheBytesOfAFreshOne) {
  ReleaseSpareBitmaps();
  auto picture = MakeBitmap(37, 11, [](int32_t x, int32_t y) {
    return Color{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 20), static_cast<uint8_t>(x ^ y)};
  });
  TJPEGImage jpeg;
  jpeg.Assign(picture.get());
  TPNGObject png;
  png.Assign(picture.get());
  for (const Bytes& file : {SavedBytes(jpeg), SavedBytes(png)}) {
    std::unique_ptr<TRasterGraphic> fresh, reused;
    if (file[0] == 0xFF) {
      fresh = std::make_unique<TJPEGImage>();
      reused = std::make_unique<TJPEGImage>();
    } else {
      fresh = std::make_unique<TPNGObject>();
      reused = std::make_unique<TPNGObject>();
    }
    LoadBytes(*fresh, file);
    auto spare = SpareBitmap(37, 11);
    for (int32_t y = 0; y < 11; ++y) std::memset(spare->ScanLine(y), 0x5A, static_cast<size_t>(spare->RowBytes()));
    const uint8_t* store = spare->ScanLine(0);
    HandBackBitmap(std::move(spare));
    LoadBytes(*reused, file);
    EXPECT_EQ(reused->Bitmap().ScanLine(0), store);  // the spare was used
    for (int32_t y = 0; y < 11; ++y)
      ASSERT_EQ(std::memcmp(reused->Bitmap().ScanLine(y), fresh->Bitmap().ScanLine(y),
                            static_cast<size_t>(fresh->Bitmap().RowBytes())),
                0)
          << y;
  }
  ReleaseSpareBitmaps();
}

// ---------------------------------------------------------------------------
// Registry

class PictureFormatRegistry : public testing::Test {
 protected:
  void SetUp() override { RegisterPictureFormats(); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
};

TEST_F(PictureFormatRegistry, EachExtensionNamesItsClassWithoutRegardToCase) {
  const struct {
    const char* extension;
    const TGraphicClass* cls;
  } cases[] = {{".bmp", TBitmapClass()},   {".jpg", TJPEGImageClass()}, {".JPEG", TJPEGImageClass()},
               {".jpe", TJPEGImageClass()}, {".Png", TPNGObjectClass()}, {".gif", TGIFImageClass()},
               {".ICO", TIconClass()}};
  for (const auto& c : cases) EXPECT_EQ(TPicture::FileFormatClass(c.extension), c.cls) << c.extension;
  EXPECT_EQ(TPicture::FileFormatClass(".wmf"), nullptr);

  // Calling again after a class was removed puts it back.
  TPicture::UnregisterGraphicClass(TGIFImageClass());
  EXPECT_EQ(TPicture::FileFormatClass(".gif"), nullptr);
  RegisterPictureFormats();
  EXPECT_EQ(TPicture::FileFormatClass(".gif"), TGIFImageClass());
}

TEST_F(PictureFormatRegistry, PictureLoadsEachFormatByItsExtension) {
  auto bmp = SmoothPicture();
  TMemoryStream bmpStream;
  bmp->SaveToStream(bmpStream);
  const struct {
    const char* name;
    Bytes bytes;
    const char* className;
  } cases[] = {
      {"registry.BMP", Bytes(bmpStream.Memory(), bmpStream.Memory() + bmpStream.Size()), "TBitmap"},
      {"registry.JPG", SampleFile("jpeg"), "TJPEGImage"},
      {"registry.jpe", SampleFile("jpeg"), "TJPEGImage"},
      {"registry.png", SampleFile("png"), "TPNGObject"},
      {"registry.gif", SampleFile("gif"), "TGIFImage"},
      {"registry.ico", IconFile({{DibImage(2, 2, 24, {}, [](int, int) { return 0x102030u; },
                                           [](int, int) { return false; }),
                                  2, 2, 24}}),
       "TIcon"},
  };
  for (const auto& c : cases) {
    TPicture picture;
    picture.LoadFromFile(Write(c.name, c.bytes));
    ASSERT_NE(picture.Graphic(), nullptr) << c.name;
    EXPECT_EQ(picture.Graphic()->ClassName(), c.className) << c.name;
    EXPECT_GT(picture.Width(), 0) << c.name;
    // A bitmap assigned from the picture receives its pixels.
    TBitmap b;
    b.Assign(&picture);
    EXPECT_EQ(b.Width(), picture.Width()) << c.name;
  }
}

TEST_F(PictureFormatRegistry, ADamagedFileIsReportedWithItsNameAndThePictureStays) {
  TPicture picture;
  picture.LoadFromFile(Write("registry_good.gif", SampleFile("gif")));
  const Bytes jpeg = SampleFile("jpeg");
  const std::string path = Write("registry_bad.jpg", Bytes(jpeg.begin(), jpeg.begin() + 100));
  const std::string error = ErrorOf([&] { picture.LoadFromFile(path); });
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_EQ(picture.Graphic()->ClassName(), "TGIFImage");
}

// Anything but a regular file is refused at once, whatever its name: a named
// pipe (whose open would wait for a writer for ever), a device, a folder.
// The picture says it is no picture file; the file opening under every
// reader refuses it as well (for a name that changes in between), and so
// does the copy. Should a reader wait on a pipe, its guard frees it, so
// the fault fails the test instead of hanging it.
TEST_F(PictureFormatRegistry, AnythingButARegularFileIsRefusedAtOnceAsNoPictureFile) {
  TScratchDir dir;
  std::vector<std::unique_ptr<TFifoGuard>> pipes;
  for (const char* name : {"pipe.jpg", "pipe.bmp", "pipe.png", "pipe.gif", "pipe.ico"}) {
    pipes.push_back(std::make_unique<TFifoGuard>(dir.File(name)));
    ASSERT_TRUE(pipes.back()->Made()) << name;
  }
  ASSERT_EQ(::symlink("/dev/zero", dir.File("device.bmp").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File("folder.jpg").c_str(), 0700), 0);
  const std::string pipe = dir.File("pipe.jpg");
  auto outcome = [](const std::function<void()>& Open) -> std::string {
    try {
      Open();
    } catch (const EInvalidGraphic& e) {
      return std::string("EInvalidGraphic: ") + e.what();
    } catch (const EFOpenError& e) {
      return std::string("EFOpenError: ") + e.what();
    } catch (const std::exception& e) {
      return std::string("another error: ") + e.what();
    }
    return "opened";
  };
  struct Case {
    std::string Name;
    std::function<void()> Open;
    std::string Expected;
  };
  std::vector<Case> cases;
  for (const char* name : {"pipe.jpg", "pipe.bmp", "pipe.png", "pipe.gif", "pipe.ico", "device.bmp", "folder.jpg"}) {
    const std::string path = dir.File(name);
    cases.push_back({std::string("picture of ") + name, [path] { TPicture().LoadFromFile(path); },
                     "EInvalidGraphic: " + path + ": not a picture file (not a regular file)"});
  }
  const std::string notRegular = "EFOpenError: Cannot open file \"" + pipe + "\". Not a regular file";
  cases.push_back({"JPEG class", [&] { TJPEGImage().LoadFromFile(pipe); }, notRegular});
  cases.push_back({"bitmap class", [&] { TBitmap().LoadFromFile(dir.File("pipe.bmp")); },
                   "EFOpenError: Cannot open file \"" + dir.File("pipe.bmp") + "\". Not a regular file"});
  cases.push_back({"memory stream", [&] { TMemoryStream().LoadFromFile(pipe); }, notRegular});
  cases.push_back({"file stream for reading", [&] { TFileStream(pipe, fmOpenRead); }, notRegular});
  cases.push_back({"file stream for both", [&] { TFileStream(pipe, fmOpenReadWrite); }, notRegular});
  cases.push_back({"file stream of a device", [&] { TFileStream(dir.File("device.bmp"), fmOpenRead); },
                   "EFOpenError: Cannot open file \"" + dir.File("device.bmp") + "\". Not a regular file"});
  cases.push_back({"copy", [&] { CopyFileAtomically(pipe, dir.File("copy.jpg")); },
                   "EFOpenError: Cannot open " + pipe + ": not a regular file"});
  for (const Case& c : cases) EXPECT_EQ(outcome(c.Open), c.Expected) << c.Name;
  for (const auto& p : pipes) EXPECT_FALSE(p->Released()) << p->Path() << ": a reader waited on it";
  EXPECT_FALSE(std::filesystem::exists(dir.File("copy.jpg")));
}

}  // namespace
