// The JPEG picture class over libjpeg-turbo. The library reports errors by
// calling a function that must not return; ours jumps back with longjmp.
// Every libjpeg call is made from a small guarded step that holds no C++
// object, so the jump never skips a destructor: the state lives in a context
// owned by the caller, which cleans up and raises after a failed step.
#include "platform/codecs/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/errors.h"
#include "platform/streams.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  // While the picture's rows are read, input that runs out is an error: the
  // end of the file, or a marker (an end marker pasted after cut data) where
  // the coded rows should go on. The library would otherwise pad the
  // picture with grey and only warn.
  bool failOnEndOfData = false;
  char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are dropped (a picture with stray bytes between markers still
// shows), except for data that ends inside the picture.
void EmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  const int code = cinfo->err->msg_code;
  if (level < 0 && err->failOnEndOfData && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) ErrorExit(cinfo);
}

void SetUpErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.message[0] = '\0';
}

// ---- decoding ----

// The compressed data comes from the stream a block at a time, so a file is
// never held whole in memory (fresh memory costs a page fault per 4 KB
// touched, as much as decoding it on some machines). The end of the data
// gives the library an end marker and the end-of-data warning, exactly as
// a file held in memory would.
struct StreamSource {
  jpeg_source_mgr pub;  // first member: libjpeg hands back a pointer to it
  TStream* stream = nullptr;
  bool readFailed = false;  // the stream raised; the error ends the decode
  JOCTET buffer[65536];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Reads the next block. A stream that raises is a read error; no C++
// exception may pass through the library's frames.
bool ReadBlock(StreamSource* src) noexcept {
  int32_t n = 0;
  try {
    n = src->stream->Read(src->buffer, static_cast<int32_t>(sizeof src->buffer));
  } catch (...) {
    src->readFailed = true;
    return false;
  }
  if (n <= 0) return false;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  return true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  if (!ReadBlock(src)) {
    if (src->readFailed) ERREXIT(cinfo, JERR_FILE_READ);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = 2;
  }
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

struct DecodeContext {
  ErrorManager err;
  jpeg_decompress_struct cinfo;
  bool created = false;
  StreamSource source;
  // Filled before the rows are read: a pointer per output row, and for CMYK
  // pictures one row of four bytes a pixel to convert from.
  uint8_t** rows = nullptr;
  uint8_t* cmykRow = nullptr;
};

// Reads the header and fixes the output colour space. False on a library error.
bool ReadHeader(DecodeContext* c) {
  if (setjmp(c->err.jump)) return false;
  jpeg_create_decompress(&c->cinfo);
  c->created = true;
  c->source.pub.init_source = InitSource;
  c->source.pub.fill_input_buffer = FillInputBuffer;
  c->source.pub.skip_input_data = SkipInputData;
  c->source.pub.resync_to_restart = jpeg_resync_to_restart;
  c->source.pub.term_source = TermSource;
  c->source.pub.next_input_byte = nullptr;
  c->source.pub.bytes_in_buffer = 0;
  c->cinfo.src = &c->source.pub;
  jpeg_read_header(&c->cinfo, TRUE);
  switch (c->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      c->cinfo.out_color_space = JCS_EXT_BGR;  // straight into the bitmap's byte order
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      c->cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      c->cinfo.out_color_space = JCS_UNKNOWN;  // refused by the caller
      break;
  }
  jpeg_calc_output_dimensions(&c->cinfo);
  return true;
}

// Four-colour ink to RGB: each channel is what the ink and the black leave
// of full intensity, rounded to nearest. Adobe writes the values inverted
// (255 is no ink), which is how almost every CMYK JPEG is stored.
void CmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    uint32_t c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgr[3 * x] = static_cast<uint8_t>((y * k + 127) / 255);
    bgr[3 * x + 1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgr[3 * x + 2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

bool ReadRows(DecodeContext* c) {
  if (setjmp(c->err.jump)) return false;
  c->err.failOnEndOfData = true;
  jpeg_start_decompress(&c->cinfo);
  const bool cmyk = c->cinfo.out_color_space == JCS_CMYK;
  while (c->cinfo.output_scanline < c->cinfo.output_height) {
    const JDIMENSION y = c->cinfo.output_scanline;
    if (cmyk) {
      JSAMPROW row = c->cmykRow;
      if (jpeg_read_scanlines(&c->cinfo, &row, 1) != 1) ERREXIT(&c->cinfo, JERR_INPUT_EMPTY);
      CmykRowToBgr(c->cmykRow, c->rows[y], c->cinfo.output_width, c->cinfo.saw_Adobe_marker);
    } else if (jpeg_read_scanlines(&c->cinfo, c->rows + y, c->cinfo.output_height - y) == 0) {
      // Straight into the bitmap's rows, as many as the library has ready.
      ERREXIT(&c->cinfo, JERR_INPUT_EMPTY);
    }
  }
  // What follows the last row (the end marker, trailing bytes) is not part
  // of the picture: a file cut just there still shows whole.
  c->err.failOnEndOfData = false;
  jpeg_finish_decompress(&c->cinfo);
  return true;
}

// Frees the library's state on every way out.
struct DecodeCleanup {
  DecodeContext& c;
  ~DecodeCleanup() {
    if (c.created) jpeg_destroy_decompress(&c.cinfo);
  }
};

[[noreturn]] void Fail(const char* detail) { throw EInvalidGraphic(std::string("JPEG error: ") + detail); }

// Whether Bytes of data can hold the coded picture at all. Huffman coding
// spends at least one bit on every 8 x 8 block of each component a scan
// covers (the DC code; a sequential scan one more for the block's end), and
// a picture has at least one scan, so the data holds at least one bit per
// block of the component with the fewest blocks. A header that announces
// more is refused before the picture is allocated. Arithmetic coding has no
// such floor: a flat picture codes in a few bytes whatever its size.
bool DataCanHoldPicture(const jpeg_decompress_struct& cinfo, int64_t Bytes) {
  if (cinfo.arith_code) return true;
  int64_t fewest = INT64_MAX;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    fewest = std::min(fewest, int64_t{comp.width_in_blocks} * comp.height_in_blocks);
  }
  return fewest <= Bytes * 8;
}

// Reads the header and makes the checks that come before the rows: false
// with the reason in Why when the picture cannot be decoded.
bool OpenPicture(DecodeContext* c, TStream& Stream, const char*& Why) {
  const int64_t bytes = int64_t{Stream.Size()} - Stream.Position();
  Why = "no data";
  if (bytes <= 0) return false;
  SetUpErrors(c->err);
  c->cinfo.err = &c->err.pub;
  c->source.stream = &Stream;
  Why = c->err.message;
  if (!ReadHeader(c)) return false;
  const int64_t w = c->cinfo.output_width, h = c->cinfo.output_height;
  Why = c->cinfo.out_color_space == JCS_UNKNOWN ? "unsupported colour space"
        : w <= 0 || h <= 0                      ? "empty picture"
        : w * h > kMaxDecodedPixels             ? "picture too large"
        : !DataCanHoldPicture(c->cinfo, bytes)  ? "the data is too short for the picture size"
                                                : nullptr;
  return Why == nullptr;
}

std::unique_ptr<TBitmap> Decode(TStream& Stream) {
  auto c = std::make_unique<DecodeContext>();
  DecodeCleanup cleanup{*c};
  const char* why = nullptr;
  if (!OpenPicture(c.get(), Stream, why)) Fail(why);
  const int64_t w = c->cinfo.output_width, h = c->cinfo.output_height;

  // Every row is decoded into, so a spare store of the same size will do.
  std::unique_ptr<TBitmap> bitmap = SpareBitmap(static_cast<int32_t>(w), static_cast<int32_t>(h));
  std::vector<uint8_t*> rows(static_cast<size_t>(h));
  for (int64_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = bitmap->ScanLine(static_cast<int32_t>(y));
  std::vector<uint8_t> cmykRow;
  if (c->cinfo.out_color_space == JCS_CMYK) cmykRow.resize(static_cast<size_t>(4 * w));
  c->rows = rows.data();
  c->cmykRow = cmykRow.data();
  if (!ReadRows(c.get())) Fail(c->err.message);
  return bitmap;
}

// ---- encoding ----

struct EncodeContext {
  ErrorManager err;
  jpeg_compress_struct cinfo;
  bool created = false;
  unsigned char* out = nullptr;  // allocated by the library with malloc
  unsigned long outSize = 0;
  int quality = 90;
  uint8_t* const* rows = nullptr;
};

bool Encode(EncodeContext* c, JDIMENSION width, JDIMENSION height) {
  if (setjmp(c->err.jump)) return false;
  jpeg_create_compress(&c->cinfo);
  c->created = true;
  jpeg_mem_dest(&c->cinfo, &c->out, &c->outSize);
  c->cinfo.image_width = width;
  c->cinfo.image_height = height;
  c->cinfo.input_components = 3;
  c->cinfo.in_color_space = JCS_EXT_BGR;
  // The defaults are baseline Huffman coding, YCbCr with both chroma
  // channels halved in each direction.
  jpeg_set_defaults(&c->cinfo);
  jpeg_set_quality(&c->cinfo, c->quality, TRUE);
  jpeg_start_compress(&c->cinfo, TRUE);
  while (c->cinfo.next_scanline < c->cinfo.image_height) {
    JSAMPROW row = c->rows[c->cinfo.next_scanline];
    jpeg_write_scanlines(&c->cinfo, &row, 1);
  }
  jpeg_finish_compress(&c->cinfo);
  return true;
}

struct EncodeCleanup {
  EncodeContext& c;
  ~EncodeCleanup() {
    if (c.created) jpeg_destroy_compress(&c.cinfo);
    std::free(c.out);
  }
};

}  // namespace

void TJPEGImage::SetCompressionQuality(int32_t Value) { FQuality = Value < 1 ? 1 : Value > 100 ? 100 : Value; }

void TJPEGImage::Assign(TPersistent* Source) {
  TRasterGraphic::Assign(Source);
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(Source)) FQuality = jpeg->FQuality;
}

void TJPEGImage::LoadFromStream(TStream& Stream) {
  std::unique_ptr<TBitmap> decoded = Decode(Stream);
  // The whole rest of the stream belongs to the picture, whatever follows
  // its end marker.
  Stream.Seek(0, soFromEnd);
  TakeBitmap(std::move(decoded));
}

bool TJPEGImage::ReadSizeFromStream(TStream& Stream, int32_t& W, int32_t& H) {
  auto c = std::make_unique<DecodeContext>();
  DecodeCleanup cleanup{*c};
  const char* why = nullptr;
  if (!OpenPicture(c.get(), Stream, why)) return false;
  W = static_cast<int32_t>(c->cinfo.output_width);
  H = static_cast<int32_t>(c->cinfo.output_height);
  return true;
}

void TJPEGImage::SaveToStream(TStream& Stream) {
  if (GetEmpty()) throw EInvalidGraphic("Cannot save an empty JPEG image");
  TBitmap converted;
  std::vector<uint8_t*> rows = Rows24(converted);
  auto c = std::make_unique<EncodeContext>();
  SetUpErrors(c->err);
  c->cinfo.err = &c->err.pub;
  c->quality = FQuality;
  c->rows = rows.data();
  EncodeCleanup cleanup{*c};
  if (!Encode(c.get(), static_cast<JDIMENSION>(Width()), static_cast<JDIMENSION>(Height())))
    Fail(c->err.message);
  if (c->outSize > static_cast<unsigned long>(INT32_MAX)) throw EOutOfResources();
  Stream.WriteBuffer(c->out, static_cast<int32_t>(c->outSize));
}

const TGraphicClass* TJPEGImageClass() {
  static const TGraphicClass cls{"TJPEGImage",
                                 []() -> std::unique_ptr<TGraphic> { return std::make_unique<TJPEGImage>(); }};
  return &cls;
}
