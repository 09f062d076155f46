// Registration of the built-in picture-file classes.
#include "platform/codecs/codecs.h"

#include <mutex>

namespace {

struct Entry {
  const char* extension;
  const char* description;
  // A function, not a pointer, so each class descriptor is built when first called rather than
  // during static initialisation.
  const TGraphicClass* (*graphicClass)();
};

const Entry kEntries[] = {
    {".bmp", "Bitmaps", TBitmapClass},
    {".jpg", "JPEG Image File", TJPEGImageClass},
    {".jpeg", "JPEG Image File", TJPEGImageClass},
    {".jpe", "JPEG Image File", TJPEGImageClass},
    {".png", "Portable Network Graphics", TPNGObjectClass},
    {".gif", "GIF Image", TGIFImageClass},
    {".ico", "Icons", TIconClass},
};

}  // namespace

void RegisterPictureFormats() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  for (const Entry& e : kEntries) {
    const TGraphicClass* cls = e.graphicClass();
    // The comparison skips entries already naming the built-in class, and the mutex keeps
    // concurrent calls from registering twice.
    if (TPicture::FileFormatClass(e.extension) != cls) TPicture::RegisterFileFormat(e.extension, e.description, cls);
  }
}
