// The clipboard with its in-memory backend, and the picture-format registry.
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/streams.h"

namespace {

// Makes a moveable global block holding a copy of the bytes; each test hands it to SetAsHandle and
// expects the clipboard to free it.
HGLOBAL BlockOf(const std::vector<uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

// Copies as many bytes as GlobalSize reports, so a handle the clipboard has freed (size 0) gives
// an empty vector.
std::vector<uint8_t> BytesOf(HGLOBAL h) {
  std::vector<uint8_t> out(GlobalSize(h));
  std::memcpy(out.data(), GlobalLock(h), out.size());
  GlobalUnlock(h);
  return out;
}

TEST(Clipboard, HandleRoundTripAndOwnership) {
  // Taken before the scope so the last check proves that every block made, handed out or replaced
  // was freed by the time the clipboard is destroyed.
  const int32_t before = GlobalHandleCount();
  {
    TClipboard clip(std::make_shared<TMemoryClipboardBackend>());
    EXPECT_FALSE(clip.HasFormat(CF_DIB));
    EXPECT_EQ(clip.GetAsHandle(CF_DIB), 0u);
    clip.SetAsHandle(CF_DIB, BlockOf({1, 2, 3}));
    EXPECT_TRUE(clip.HasFormat(CF_DIB));
    HGLOBAL first = clip.GetAsHandle(CF_DIB);
    EXPECT_EQ(BytesOf(first), (std::vector<uint8_t>{1, 2, 3}));
    // Asking again replaces the block; setting new data frees what was handed out.
    HGLOBAL second = clip.GetAsHandle(CF_DIB);
    // The second GetAsHandle is expected to have freed the block the first call returned.
    EXPECT_EQ(GlobalSize(first), 0u);
    // Setting format 7 is expected to drop CF_DIB as well: one Set replaces every format held.
    clip.SetAsHandle(7, BlockOf({9}));
    EXPECT_EQ(GlobalSize(second), 0u);
    EXPECT_FALSE(clip.HasFormat(CF_DIB));
    clip.Clear();
    EXPECT_FALSE(clip.HasFormat(7));
  }
  EXPECT_EQ(GlobalHandleCount(), before);
}

TEST(Clipboard, OpenFailureRaisesAndNestingOpensOnce) {
  auto backend = std::make_shared<TMemoryClipboardBackend>();
  TClipboard clip(backend);
  backend->RefuseOpen = true;
  // The test relies on a refusal covering one attempt: the next Open succeeds without the flag
  // being reset.
  EXPECT_THROW(clip.Open(), Exception);
  clip.Open();
  backend->RefuseOpen = true;  // an inner Open does not reach the backend
  EXPECT_NO_THROW(clip.Open());
  clip.Close();
  // Two Closes balance the two Opens.
  clip.Close();
  backend->RefuseOpen = false;
}

TEST(Clipboard, BitmapCopyAndPasteThroughDib) {
  TClipboard clip(std::make_shared<TMemoryClipboardBackend>());
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) source.ScanLine(y)[i] = static_cast<uint8_t>(y * 40 + i);
  clip.Assign(&source);
  EXPECT_TRUE(clip.HasFormat(CF_DIB));
  TBitmap pasted;
  pasted.Assign(&clip);
  ASSERT_EQ(pasted.Width(), 3);
  ASSERT_EQ(pasted.Height(), 2);
  EXPECT_EQ(pasted.PixelFormat(), pf24bit);
  // Only the 9 pixel bytes are compared, which leaves out any row padding.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(pasted.ScanLine(y), source.ScanLine(y), 9), 0);
}

TEST(Clipboard, PasteWithoutPictureRaisesAndKeepsTarget) {
  TClipboard clip(std::make_shared<TMemoryClipboardBackend>());
  TBitmap target;
  target.SetSize(4, 4);
  // An empty clipboard holds no picture format; the throw must leave the 4 x 4 target untouched.
  EXPECT_THROW(target.Assign(&clip), EInvalidGraphic);
  EXPECT_EQ(target.Width(), 4);
}

TEST(PictureRegistry, ExtensionsMatchWithoutCaseAndLastRegistrationWins) {
  static const TGraphicClass other{"TOther", []() -> std::unique_ptr<TGraphic> { return std::make_unique<TBitmap>(); }};
  // Registered as "tst" and later as "*.tst", yet looked up as ".TST" and ".tst": all these forms
  // match, whatever the case.
  TPicture::RegisterFileFormat("tst", "test", TBitmapClass());
  EXPECT_EQ(TPicture::FileFormatClass(".TST"), TBitmapClass());
  TPicture::RegisterFileFormat("*.tst", "test", &other);
  TPicture::RegisterClipboardFormat(0x4242, &other);
  EXPECT_EQ(TPicture::FileFormatClass(".tst"), &other);
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(0x4242));
  // Removing the later class brings back the earlier bitmap registration and drops its clipboard
  // format.
  TPicture::UnregisterGraphicClass(&other);
  EXPECT_EQ(TPicture::FileFormatClass(".tst"), TBitmapClass());
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(0x4242));
  TPicture::UnregisterGraphicClass(TBitmapClass());
  EXPECT_EQ(TPicture::FileFormatClass(".tst"), nullptr);
}

TEST(PictureRegistry, LoadFromFileKeepsOldPictureOnFailure) {
  TPicture::RegisterFileFormat(".bmptest", "test", TBitmapClass());
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "/good.bmptest", bad = dir + "/bad.BMPTEST";
  {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(5, 3);
    b.SaveToFile(good);
    TMemoryStream junk;
    // Six bytes that open with the bitmap signature but are far too short, so the load must raise.
    junk.WriteBuffer("BMjunk", 6);
    junk.SaveToFile(bad);
  }
  TPicture picture;
  picture.LoadFromFile(good);
  EXPECT_EQ(picture.Width(), 5);
  try {
    picture.LoadFromFile(bad);
    FAIL() << "a damaged file must raise";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.what()).find("bad.BMPTEST"), std::string::npos);
  }
  // The failed load leaves the earlier 5-pixel-wide picture in place.
  EXPECT_EQ(picture.Width(), 5);
  EXPECT_THROW(picture.LoadFromFile(dir + "/x.unknownext"), EInvalidGraphic);
  // Unregistered so later tests do not see this extension.
  TPicture::UnregisterGraphicClass(TBitmapClass());
}

}  // namespace
