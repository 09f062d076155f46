// The picture-format registry and the picture that loads through it.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/text.h"

namespace {

// One registration; Class points to a class record that the registry does not own.
struct FileFormat {
  std::string Extension;  // lower case, with the dot
  std::string Description;
  const TGraphicClass* Class;
};

struct ClipboardFormat {
  uint16_t Format;
  const TGraphicClass* Class;
};

// Mutex guards both vectors. Entries keep registration order, and lookups scan from the end, so
// the newest registration for an extension or format wins.
struct Registry {
  std::mutex Mutex;
  std::vector<FileFormat> Files;
  std::vector<ClipboardFormat> Clipboard;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: units unregister at exit
  return *registry;
}

// "*.PNG" becomes ".png", "png" becomes ".png", and an empty string becomes ".".
std::string NormaliseExtension(const std::string& Extension) {
  std::string ext = Extension.rfind("*.", 0) == 0 ? Extension.substr(1) : Extension;
  if (ext.empty() || ext[0] != '.') ext = "." + ext;
  return LowerCase(ext);
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  const TGraphicClass* GraphicClass) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  // Duplicates are not removed; a later entry only shadows an earlier one.
  r.Files.push_back({NormaliseExtension(Extension), Description, GraphicClass});
}

void TPicture::RegisterClipboardFormat(uint16_t AFormat, const TGraphicClass* GraphicClass) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  r.Clipboard.push_back({AFormat, GraphicClass});
}

void TPicture::UnregisterGraphicClass(const TGraphicClass* GraphicClass) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  // Removes every entry of that class from both lists, so an earlier registration for the same
  // extension shows again.
  std::erase_if(r.Files, [&](const FileFormat& f) { return f.Class == GraphicClass; });
  std::erase_if(r.Clipboard, [&](const ClipboardFormat& f) { return f.Class == GraphicClass; });
}

const TGraphicClass* TPicture::FileFormatClass(const std::string& Extension) {
  const std::string ext = NormaliseExtension(Extension);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  for (auto it = r.Files.rbegin(); it != r.Files.rend(); ++it)
    if (it->Extension == ext) return it->Class;
  return nullptr;
}

const TGraphicClass* TPicture::ClipboardFormatClass(uint16_t AFormat) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.Mutex);
  for (auto it = r.Clipboard.rbegin(); it != r.Clipboard.rend(); ++it)
    if (it->Format == AFormat) return it->Class;
  return nullptr;
}

void TPicture::LoadFromFile(const std::string& FileName) {
  // Whatever its name, only a regular file can hold a picture: a named
  // pipe, a device, a socket or a folder is refused at once, before any
  // reader opens it (a pipe would keep a reader waiting for a writer).
  // A name that is missing is left to the reader, which says so.
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes. A failed stat, as for a
  // missing name, falls through to the reader.
  if (::stat(FileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw EInvalidGraphic(FileName + ": not a picture file (not a regular file)");
  const std::string ext = ExtractFileExt(FileName);
  const TGraphicClass* cls = FileFormatClass(ext);
  if (cls == nullptr) throw EInvalidGraphic("Unknown picture file extension (" + ext + ")");
  std::unique_ptr<TGraphic> graphic = cls->Create();
  try {
    // Open errors pass through unchanged so callers can tell an unreadable file from a bad one.
    // Any other Exception becomes EInvalidGraphic prefixed with the file name.
    graphic->LoadFromFile(FileName);
  } catch (const EFOpenError&) {
    throw;
  } catch (const Exception& e) {
    throw EInvalidGraphic(FileName + ": " + e.what());
  }
  // FGraphic is replaced only after a successful load, so on any throw the picture keeps its
  // previous graphic.
  FGraphic = std::move(graphic);
}

bool TPicture::ReadFileSize(const std::string& FileName, int32_t& W, int32_t& H) {
  const TGraphicClass* cls = FileFormatClass(ExtractFileExt(FileName));
  if (cls == nullptr) return false;
  // The temporary graphic exists only to read the size; the result is false for an unknown
  // extension.
  return cls->Create()->ReadSizeFromFile(FileName, W, H);
}

void TPicture::LoadFromClipboardFormat(uint16_t AFormat, HGLOBAL AData, HPALETTE APalette) {
  const TGraphicClass* cls = ClipboardFormatClass(AFormat);
  if (cls == nullptr) throw EInvalidGraphic("Unsupported clipboard format");
  std::unique_ptr<TGraphic> graphic = cls->Create();
  // Unlike LoadFromFile, errors from the loader propagate unwrapped; FGraphic changes only on
  // success.
  graphic->LoadFromClipboardFormat(AFormat, AData, APalette);
  FGraphic = std::move(graphic);
}

void TPicture::AssignTo(TPersistent& Dest) {
  if (FGraphic) {
    Dest.Assign(FGraphic.get());
    return;
  }
  // With no graphic loaded, the base class decides how to assign.
  TPersistent::AssignTo(Dest);
}

const TGraphicClass* TBitmapClass() {
  // A function-local static, so the class record is built once, on first call, with initialisation
  // the language makes thread-safe.
  static const TGraphicClass cls{"TBitmap", []() -> std::unique_ptr<TGraphic> { return std::make_unique<TBitmap>(); }};
  return &cls;
}
