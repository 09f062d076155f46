// The plug-in host against the project's test plug-ins: loading a folder,
// the records and registrations it makes, decoding through the registry,
// every result code, and a table of hostile plug-in outputs the host must
// refuse.
#include "susiehost/susieplugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "imagelib/BigBitmap/BigBitmap.h"
#include "platform/errors.h"
#include "platform/localmem.h"
#include "susiehost/testplugins/testpicture.h"
#include "tests/common/fifo_guard.h"
#include "tests/common/memory_limit.h"

#ifndef LM_TEST_PLUGIN_DIR
#error "the build passes the folder of the test plug-ins"
#endif

namespace fs = std::filesystem;

namespace {

// A picture file of the test plug-ins' format, with a colour table and
// pixel bytes that differ from entry to entry and from row to row.
struct TestPicture {
  std::string Magic = "TPI1";
  int BitCount = 8;
  int Mode = TP_MODE_NORMAL;
  int Padding = 0;  // header bytes 6-7
  int Width = 5;
  int Height = 3;
  std::vector<RGBQUAD> Table;
  std::vector<uint8_t> Rows;  // bottom row first, padded

  int Stride() const { return ((Width * (BitCount == 15 ? 16 : BitCount) + 31) / 32) * 4; }

  static TestPicture Make(int BitCount, int Mode = TP_MODE_NORMAL) {
    TestPicture p;
    p.BitCount = BitCount;
    p.Mode = Mode;
    if (BitCount <= 8) {
      for (int i = 0; i < (1 << BitCount); ++i)
        p.Table.push_back(RGBQUAD{static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(255 - i),
                                  static_cast<uint8_t>(i * 3 + 2), static_cast<uint8_t>(i & 3)});
    }
    p.Rows.resize(static_cast<size_t>(p.Stride()) * p.Height);
    for (size_t i = 0; i < p.Rows.size(); ++i) p.Rows[i] = static_cast<uint8_t>(i * 37 + 11);
    return p;
  }

  std::string Write(const std::string& Path) const {
    std::vector<uint8_t> f(TP_HEADER_BYTES, 0);
    std::memcpy(f.data(), Magic.data(), 4);
    f[4] = static_cast<uint8_t>(BitCount);
    f[5] = static_cast<uint8_t>(Mode);
    f[6] = static_cast<uint8_t>(Padding);
    f[7] = static_cast<uint8_t>(Padding >> 8);
    for (int i = 0; i < 4; ++i) {
      f[8 + i] = static_cast<uint8_t>(Width >> (8 * i));
      f[12 + i] = static_cast<uint8_t>(Height >> (8 * i));
    }
    for (const RGBQUAD& q : Table) f.insert(f.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
    f.insert(f.end(), Rows.begin(), Rows.end());
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
    return Path;
  }
};

// Pixel X of a row of Bits-bit indices, leftmost in the high bits.
int IndexAt(const uint8_t* Row, int X, int Bits) {
  const int bit = X * Bits;
  return (Row[bit / 8] >> (8 - Bits - bit % 8)) & ((1 << Bits) - 1);
}

std::string Text(const char* Field, size_t Width) { return std::string(Field, strnlen(Field, Width)); }

class SusieHost : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() / ("susiehost-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root);
    fs::create_directories(Root / "plugins");
    fs::create_directories(Root / "pics");
    Plugins = (Root / "plugins").string();
    SusieLastError();
    Handles = LocalHandleCount();
    Palettes = PaletteHandleCount();
  }

  void TearDown() override {
    FreeSusiePlugins();
    TPicture::UnregisterGraphicClass(tsusiegraphicClass());
    SusieLastError();
    EXPECT_EQ(LocalHandleCount(), Handles) << "local handles left alive";
    EXPECT_EQ(PaletteHandleCount(), Palettes) << "palettes left alive";
    fs::remove_all(Root);
  }

  // Copies the named test plug-ins into the plug-in folder.
  void Install(std::initializer_list<const char*> Names) {
    for (const char* n : Names)
      fs::copy_file(fs::path(LM_TEST_PLUGIN_DIR) / (std::string(n) + ".spi"), Root / "plugins" / (std::string(n) + ".spi"));
  }
  std::string PluginPath(const char* Name) const { return (Root / "plugins" / (std::string(Name) + ".spi")).string(); }
  std::string Pic(const std::string& Name) const { return (Root / "pics" / Name).string(); }

  std::vector<Tsusieinfo> Records() const {
    std::vector<Tsusieinfo> out(SusiePluginList.Count());
    for (int32_t i = 0; i < SusiePluginList.Count(); ++i) SusiePluginList.Get(i, out[i]);
    return out;
  }

  // A test export of a loaded plug-in.
  static int CallExport(uintptr_t Module, const char* Name) {
    auto f = reinterpret_cast<int (*)()>(dlsym(reinterpret_cast<void*>(Module), Name));
    EXPECT_NE(f, nullptr) << Name;
    return f != nullptr ? f() : -1;
  }

  bool IsLoaded(const char* Name) const {
    void* h = dlopen(PluginPath(Name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
  }

  fs::path Root;
  std::string Plugins;
  int32_t Handles = 0;
  int32_t Palettes = 0;
};

// ---- loading a folder ----

TEST_F(SusieHost, AFolderWithoutPluginsGivesFalseAndAddsNothing) {
  EXPECT_FALSE(RegisterSusiePlugins((Root / "missing").string(), false));
  std::ofstream((Root / "plugins" / "readme.txt").string()) << "no plug-in";
  fs::create_directories(Root / "plugins" / "folder.spi");
  std::ofstream((Root / "plugins" / "broken.spi").string()) << "not a shared object";
  EXPECT_FALSE(RegisterSusiePlugins(Plugins, false));
  EXPECT_EQ(SusiePluginList.Count(), 0);
}

TEST_F(SusieHost, LoadsInNameOrderOneRecordPerAcceptedExtension) {
  Install({"iftwin", "iftpic", "ifpngtoo", "axarc", "ifnogp", "ifnoinfo"});
  ASSERT_TRUE(RegisterSusiePlugins(Plugins, false));
  const std::vector<Tsusieinfo> r = Records();
  // axarc is an archive plug-in and ifnoinfo has no GetPluginInfo: neither
  // adds a record. ifpngtoo's "*.png" is built in, so its one record is for
  // its second extension and carries no file name.
  struct {
    const char* Ext;
    const char* File;
    const char* Description;
  } expected[] = {
      {".tng", "ifnogp.spi", "no decoder"},
      {".tpn", "", ""},
      {".tpi", "iftpic.spi", "TPI test pictures"},
      {".tpx", "", "TPI test pictures"},
      {".tpi", "iftwin.spi", "TPI second opinion"},
  };
  ASSERT_EQ(r.size(), std::size(expected));
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(Text(r[i].Ext, 6), expected[i].Ext) << i;
    EXPECT_EQ(Text(r[i].PluginFile, 14), expected[i].File) << i;
    EXPECT_EQ(Text(r[i].Description, 48), expected[i].Description) << i;
    EXPECT_NE(r[i].Module, 0u);
  }
  EXPECT_EQ(r[2].Module, r[3].Module);
  EXPECT_NE(r[2].Module, r[4].Module);
  // Empty text fields are all zero, not just NUL-started.
  EXPECT_EQ(std::memcmp(r[1].Description, std::string(48, '\0').data(), 48), 0);

  for (const char* ext : {".tpi", ".TPX", "tng", ".tpn"})
    EXPECT_EQ(TPicture::FileFormatClass(ext), tsusiegraphicClass()) << ext;
  for (const char* ext : {".png", ".tar"}) EXPECT_NE(TPicture::FileFormatClass(ext), tsusiegraphicClass()) << ext;
  EXPECT_FALSE(IsLoaded("axarc"));
  EXPECT_FALSE(IsLoaded("ifnoinfo"));
  // Filter names (information numbers 3, 5, ...) are never asked.
  EXPECT_EQ(CallExport(r[2].Module, "TestFilterNameAsked"), 0);
}

TEST_F(SusieHost, BuiltinExtensionsAreTakenWhenIncluded) {
  Install({"ifpngtoo"});
  ASSERT_TRUE(RegisterSusiePlugins(Plugins + "/", true));
  const std::vector<Tsusieinfo> r = Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(Text(r[0].Ext, 6), ".png");
  EXPECT_EQ(Text(r[0].PluginFile, 14), "ifpngtoo.spi");
  EXPECT_EQ(Text(r[1].Ext, 6), ".tpn");
  EXPECT_EQ(TPicture::FileFormatClass(".png"), tsusiegraphicClass());
}

TEST_F(SusieHost, AddsToTheListWithoutClearingIt) {
  Install({"ifnogp"});
  ASSERT_TRUE(RegisterSusiePlugins(Plugins, false));
  fs::create_directories(Root / "more");
  fs::copy_file(fs::path(LM_TEST_PLUGIN_DIR) / "iftpic.spi", Root / "more" / "iftpic.spi");
  ASSERT_TRUE(RegisterSusiePlugins((Root / "more").string(), false));
  EXPECT_EQ(SusiePluginList.Count(), 3);
  // Nothing new in a folder without plug-ins, but the list still holds some.
  EXPECT_TRUE(RegisterSusiePlugins((Root / "missing").string(), false));
}

TEST_F(SusieHost, RudeTextsAreReadOnlyToTheirAnnouncedLengthAndCutToTheirFields) {
  Install({"ifroughtexts"});
  ASSERT_TRUE(RegisterSusiePlugins(Plugins, false));
  const std::vector<Tsusieinfo> r = Records();
  // Every non-empty mask is taken: "tpr" and "*" have no extension (an
  // empty one) and "*." a dot alone; all three register files without an
  // extension.
  struct {
    std::string Ext;
    std::string File;
  } expected[] = {
      {".rough", "ifroughtexts.s"}, {"", ""}, {".", ""}, {".rgh", ""}, {"", ""},
  };
  ASSERT_EQ(r.size(), std::size(expected));
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(Text(r[i].Ext, 6), expected[i].Ext) << i;
    EXPECT_EQ(Text(r[i].PluginFile, 14), expected[i].File) << i;
  }
  EXPECT_EQ(std::string(r[0].Ext, 6), ".rough");  // a full field, no NUL
  EXPECT_EQ(std::string(r[0].PluginFile, 14), "ifroughtexts.s");
  std::string letters;
  for (int i = 0; i < 48; ++i) letters += static_cast<char>('a' + i % 26);
  EXPECT_EQ(std::string(r[0].Description, 48), letters);
  EXPECT_EQ(std::memcmp(r[1].Ext, std::string(6, '\0').data(), 6), 0);
  EXPECT_EQ(TPicture::FileFormatClass(".rough"), tsusiegraphicClass());
  EXPECT_EQ(TPicture::FileFormatClass(".rgh"), tsusiegraphicClass());
  EXPECT_EQ(TPicture::FileFormatClass(""), tsusiegraphicClass());
  EXPECT_EQ(TPicture::FileFormatClass(".tpr"), nullptr);
}

TEST_F(SusieHost, TheVersionTestReadsTheThirdByteWhateverComesBefore) {
  // "\0\0IN": a text that is empty up to its first NUL, but an import filter.
  Install({"ifnulver"});
  ASSERT_TRUE(RegisterSusiePlugins(Plugins, false));
  ASSERT_EQ(SusiePluginList.Count(), 1);
  EXPECT_EQ(Text(Records()[0].Ext, 6), ".tpz");
  EXPECT_EQ(TPicture::FileFormatClass(".tpz"), tsusiegraphicClass());
}

TEST_F(SusieHost, InformationNumbersThatNeverEndAreAskedABoundedNumberOfTimes) {
  Install({"ifendless"});
  ASSERT_TRUE(RegisterSusiePlugins(Plugins, false));
  ASSERT_EQ(SusiePluginList.Count(), 1);
  const int calls = CallExport(Records()[0].Module, "TestInfoCalls");
  EXPECT_GT(calls, 3);
  EXPECT_LE(calls, 2 + 64);
}

TEST_F(SusieHost, FreeUnloadsEachModuleOnceAndLeavesTheExtensionsRegistered) {
  Install({"iftpic"});
  ASSERT_TRUE(RegisterSusiePlugins(Plugins, false));
  ASSERT_EQ(SusiePluginList.Count(), 2);  // two records, one module
  ASSERT_TRUE(IsLoaded("iftpic"));
  FreeSusiePlugins();
  EXPECT_EQ(SusiePluginList.Count(), 0);
  EXPECT_FALSE(IsLoaded("iftpic"));
  EXPECT_EQ(TPicture::FileFormatClass(".tpi"), tsusiegraphicClass());

  // With no plug-in loaded a decode does nothing, and the code stays.
  const std::string file = TestPicture::Make(8).Write(Pic("a.tpi"));
  SetSusieError(42);
  TPicture picture;
  picture.LoadFromFile(file);
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_TRUE(picture.Graphic()->Empty());
  EXPECT_EQ(SusieLastError(), 42);
}

TEST_F(SusieHost, CopySusieListGivesTheCallerTheSameRecords) {
  Install({"iftpic", "ifnogp"});
  ASSERT_TRUE(RegisterSusiePlugins(Plugins, false));
  TsusieinfoList copy(0, 1);
  copy.Add(Tsusieinfo{});
  CopySusieList(copy);
  ASSERT_EQ(copy.Count(), SusiePluginList.Count());
  Tsusieinfo a, b;
  for (int32_t i = 0; i < copy.Count(); ++i) {
    copy.Get(i, a);
    SusiePluginList.Get(i, b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
  }
}

TEST(IsNonBuiltinExtension, RefusesTheBuiltInFormatsInAnyCase) {
  struct {
    const char* Text;
    bool Expected;
  } cases[] = {{".bmp", false}, {".JPG", false}, {".jpe", false},  {"*.GIF", false}, {"*.jpeg", false},
               {".Png", false}, {".tif", true},  {"png", true},    {"*.pngx", true}, {"", true}};
  for (const auto& c : cases) EXPECT_EQ(IsNonBuiltinExtension(c.Text), c.Expected) << c.Text;
}

// ---- decoding ----

class SusieDecode : public SusieHost {
 protected:
  void SetUp() override {
    SusieHost::SetUp();
    Install({"iftpic", "iftwin", "ifnogp"});
    ASSERT_TRUE(RegisterSusiePlugins(Plugins, false));
  }

  // Decodes through a fresh graphic; the result code.
  int32_t Decode(const std::string& File) {
    tsusiegraphic g;
    g.LoadFromFile(File);
    return SusieLastError();
  }
};

TEST_F(SusieDecode, EveryBitCountOpensThroughTheRegistryWithItsPixelsAndPalette) {
  struct {
    int Bits;
    TPixelFormat Format;
  } cases[] = {{1, pf1bit}, {4, pf4bit}, {8, pf8bit}, {15, pf15bit}, {24, pf24bit}, {32, pf32bit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bits);
    TestPicture p = TestPicture::Make(c.Bits);
    if (c.Bits == 1) p.Table = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    TPicture picture;
    picture.LoadFromFile(p.Write(Pic("p" + std::to_string(c.Bits) + ".tpi")));
    EXPECT_EQ(SusieLastError(), 0);
    auto* g = dynamic_cast<tsusiegraphic*>(picture.Graphic());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Width(), p.Width);
    EXPECT_EQ(g->Height(), p.Height);
    EXPECT_EQ(g->PixelFormat(), c.Format);
    EXPECT_EQ(g->PluginPixelFormat(), c.Format);
    // Rows come bottom-up from the plug-in and sit top-down in the bitmap.
    const int used = (p.Width * (c.Bits == 15 ? 16 : c.Bits) + 7) / 8;
    for (int y = 0; y < p.Height; ++y) {
      const uint8_t* src = p.Rows.data() + static_cast<size_t>(p.Height - 1 - y) * p.Stride();
      const uint8_t* row = g->ScanLine(y);
      if (c.Bits < 8) {
        for (int x = 0; x < p.Width; ++x) EXPECT_EQ(IndexAt(row, x, c.Bits), IndexAt(src, x, c.Bits)) << x << "," << y;
      } else {
        EXPECT_EQ(std::memcmp(row, src, used), 0) << "row " << y;
      }
    }
    if (c.Bits == 4 || c.Bits == 8) {
      ASSERT_NE(g->PluginPalette(), 0u);
      EXPECT_EQ(g->Palette(), g->PluginPalette());
      std::vector<PALETTEENTRY> e(p.Table.size());
      ASSERT_EQ(GetPaletteEntries(g->PluginPalette(), 0, static_cast<uint32_t>(e.size()), e.data()), e.size());
      for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].peRed, p.Table[i].rgbRed) << i;
        EXPECT_EQ(e[i].peGreen, p.Table[i].rgbGreen) << i;
        EXPECT_EQ(e[i].peBlue, p.Table[i].rgbBlue) << i;
        EXPECT_EQ(e[i].peFlags, p.Table[i].rgbReserved) << i;
        EXPECT_EQ(g->ColorTable()[i].rgbRed, p.Table[i].rgbRed) << i;
      }
    } else {
      EXPECT_EQ(g->PluginPalette(), 0u);
    }
  }
}

TEST_F(SusieDecode, OneBitPicturesLandOnTheBlackAndWhiteTable) {
  TestPicture p = TestPicture::Make(1);
  p.Table = {RGBQUAD{250, 250, 250, 0}, RGBQUAD{10, 20, 30, 0}};  // light for 0, dark for 1
  tsusiegraphic g;
  g.LoadFromFile(p.Write(Pic("inv.tpi")));
  ASSERT_EQ(SusieLastError(), 0);
  ASSERT_EQ(g.ColorTableLength(), 2);
  EXPECT_EQ(g.ColorTable()[0], (RGBQUAD{0, 0, 0, 0}));
  EXPECT_EQ(g.ColorTable()[1], (RGBQUAD{255, 255, 255, 0}));
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      EXPECT_EQ(IndexAt(g.ScanLine(y), x, 1), 1 - IndexAt(p.Rows.data() + (p.Height - 1 - y) * p.Stride(), x, 1));
}

TEST_F(SusieDecode, SixteenBitRowsBecomeFiveSixFive) {
  TestPicture p = TestPicture::Make(16);
  p.Width = 2;
  p.Height = 1;
  // 5-5-5: red 31, green 16, blue 1; then red 0, green 31, blue 0.
  p.Rows = {0x01, 0x7E, 0xE0, 0x03};
  tsusiegraphic g;
  g.LoadFromFile(p.Write(Pic("rgb.tpi")));
  ASSERT_EQ(SusieLastError(), 0);
  ASSERT_EQ(g.PixelFormat(), pf16bit);
  const uint8_t* row = g.ScanLine(0);
  EXPECT_EQ(row[0] | (row[1] << 8), (31 << 11) | (33 << 5) | 1);  // green 16 widens to 33
  EXPECT_EQ(row[2] | (row[3] << 8), 63 << 5);

  // Rows announced as 5-6-5 are taken as they stand.
  p.Mode = TP_MODE_MASKS_565;
  tsusiegraphic h;
  h.LoadFromFile(p.Write(Pic("rgb565.tpi")));
  ASSERT_EQ(SusieLastError(), 0);
  EXPECT_EQ(std::memcmp(h.ScanLine(0), p.Rows.data(), 4), 0);
}

TEST_F(SusieDecode, ResultCodesOfTheHostAndOfThePlugins) {
  TestPicture unsupported = TestPicture::Make(8);
  unsupported.Magic = "ZZZZ";
  TestPicture noGetPicture = TestPicture::Make(8);
  noGetPicture.Magic = "TNG1";
  TestPicture second = TestPicture::Make(8);
  second.Magic = "TPI2";  // only iftwin takes it, and it fails with 99
  // Opened without waiting for a writer; its guard frees an open that would.
  const TFifoGuard pipe(Pic("pipe.tpi"));
  ASSERT_TRUE(pipe.Made());
  struct {
    const char* Name;
    std::string File;
    int32_t Code;
  } cases[] = {
      {"decodes", TestPicture::Make(24).Write(Pic("ok.tpi")), 0},
      {"missing file", Pic("missing.tpi"), 7},
      {"folder", Pic(""), 7},
      {"named pipe", pipe.Path(), 7},
      {"no GetPicture", noGetPicture.Write(Pic("nogp.tng")), 9},
      {"nobody supports it", unsupported.Write(Pic("zz.tpi")), 10},
      {"the plug-in's own code", second.Write(Pic("second.tpi")), 99},
      {"the plug-in's own code with handles", TestPicture::Make(8, TP_MODE_OWN_ERROR).Write(Pic("broken.tpi")), 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.File), c.Code) << c.Name;
    EXPECT_EQ(SusieLastError(), 0) << c.Name << ": read once, then 0";
    EXPECT_EQ(LocalHandleCount(), Handles) << c.Name;
  }
  EXPECT_FALSE(pipe.Released()) << "the decode waited on the pipe";
}

TEST_F(SusieDecode, AFileUnderAnotherWriteLockIsLocked) {
  const std::string file = TestPicture::Make(8).Write(Pic("locked.tpi"));
  const int fd = open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  // A read lock held elsewhere is shared: the decode goes ahead.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(Decode(file), 0);
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  tsusiegraphic g;
  g.LoadFromFile(file);
  EXPECT_EQ(SusieLastError(), 11);
  EXPECT_TRUE(g.Empty());
  close(fd);
  EXPECT_EQ(Decode(file), 0);
}

TEST_F(SusieDecode, TheFirstPluginInLoadOrderThatSupportsTheFileDecodesItWhateverItsName) {
  // iftpic and iftwin both announce .tpi and both take TPI1; iftpic loads
  // first and decodes, the name of the file plays no part.
  const std::string file = TestPicture::Make(8).Write(Pic("picture.unknown"));
  tsusiegraphic g;
  g.LoadFromFile(file);
  EXPECT_EQ(SusieLastError(), 0);
  EXPECT_EQ(g.Width(), 5);
}

// The hostile plug-in table: every damaged output a plug-in can hand back is
// refused with 12 and all its handles freed, and the graphic is left empty
// (no size over no image); nothing outside the blocks is read (the sanitizer
// build holds the host to that). The blocks are checked before anything is
// allocated: the memory-bound rows (a huge size announced with a 1-byte pixel
// block) run in a child process with 512 MB of address space to spare in the
// normal build, where sizing the picture first would fail for lack of memory
// and keep the announced size.
TEST_F(SusieDecode, DamagedPluginOutputsAreRefused) {
  struct {
    int Mode;
    int Bits;
    bool MemoryBound = false;
  } cases[] = {
      {TP_MODE_NULL_INFO, 8},          {TP_MODE_NULL_BITS, 8},           {TP_MODE_INFO_SHORT, 24},
      {TP_MODE_TABLE_SHORT, 8},        {TP_MODE_TABLE_SHORT, 1},         {TP_MODE_BITS_SHORT, 8},
      {TP_MODE_BITS_SHORT, 32},        {TP_MODE_WIDTH_ZERO, 8},          {TP_MODE_HEIGHT_ZERO, 8},
      {TP_MODE_NEGATIVE_WIDTH, 24},    {TP_MODE_NEGATIVE_HEIGHT, 24},    {TP_MODE_HUGE, 24},
      {TP_MODE_BAD_BITCOUNT, 8},       {TP_MODE_BAD_COMPRESSION, 8},     {TP_MODE_FOREIGN_INFO, 8},
      {TP_MODE_STALE_BITS, 8},         {TP_MODE_SAME_HANDLE, 8},         {TP_MODE_FAIL_HOST_COPY, 8},
      {TP_MODE_FAIL_HOST_LOCK, 8},     {TP_MODE_SMALL_HEADER, 8},        {TP_MODE_OVERSIZED_HEADER, 8},
      {TP_MODE_BAD_MASKS, 32},         {TP_MODE_HUGE_ONE_BYTE, 8, true}, {TP_MODE_TALL_ONE_BIT, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.Mode) + ", " + std::to_string(c.Bits) + " bits");
    const std::string file = TestPicture::Make(c.Bits, c.Mode).Write(Pic("bad.tpi"));
    auto decode = [&] {
      tsusiegraphic g;
      g.LoadFromFile(file);
      const int32_t code = SusieLastError();
      return std::to_string(code) + ": " + std::to_string(g.Width()) + " x " + std::to_string(g.Height()) +
             " over " + std::to_string(g.TBitmap::GetWidth()) + " x " + std::to_string(g.TBitmap::GetHeight());
    };
    std::string outcome;
    if (c.MemoryBound && LimitedRunsWork()) {
      const TLimitedRun child = RunWithAddressSpaceLimit(kTestAddressSpaceLimit, decode);
      ASSERT_TRUE(child.Finished);
      outcome = child.Output;
    } else {
      outcome = decode();
    }
    EXPECT_EQ(outcome, "12: 0 x 0 over 0 x 0");
    EXPECT_EQ(LocalHandleCount(), Handles);
    EXPECT_EQ(PaletteHandleCount(), Palettes);
  }
}

// Plug-ins allocate their info block as they please: a BITMAPINFO plus 256
// colours (1068 bytes), a few bytes more, or far more, whatever the picture.
// Any block that holds header, masks and colours is taken, and only those
// are read: the 1 GiB block decodes in a child with room for the plug-in's
// block and none for a host copy of it.
TEST_F(SusieDecode, InfoBlocksLongerThanThePictureNeedsAreTaken) {
  struct {
    int Mode;
    int Padding;  // bytes past header and 256 colours, TP_MODE_INFO_PADDED
  } blocks[] = {{TP_MODE_INFO_PADDED, 0}, {TP_MODE_INFO_PADDED, 1}, {TP_MODE_INFO_PADDED, 4},
                {TP_MODE_INFO_PADDED, 4096}, {TP_MODE_INFO_GIANT, 0}};
  for (const auto& b : blocks) {
    for (const int bits : {1, 4, 8, 16, 24, 32}) {
      SCOPED_TRACE("mode " + std::to_string(b.Mode) + " padding " + std::to_string(b.Padding) + ", " +
                   std::to_string(bits) + " bits");
      TestPicture p = TestPicture::Make(bits, b.Mode);
      if (bits == 1) p.Table = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
      p.Padding = b.Padding;
      const std::string file = p.Write(Pic("long.tpi"));
      // The code, the size, whether every row and palette entry came over.
      auto decode = [&] {
        tsusiegraphic g;
        g.LoadFromFile(file);
        std::string out = std::to_string(SusieLastError()) + ": " + std::to_string(g.Width()) + " x " +
                          std::to_string(g.Height());
        if (g.Empty()) return out;
        const int used = (p.Width * bits + 7) / 8;
        bool same = true;
        for (int y = 0; y < p.Height; ++y) {
          const uint8_t* src = p.Rows.data() + static_cast<size_t>(p.Height - 1 - y) * p.Stride();
          // 16-bit rows are widened to 5-6-5 (pinned above); the low byte's blue stays.
          if (bits == 16) {
            for (int x = 0; x < p.Width; ++x) same = same && (g.ScanLine(y)[2 * x] & 0x1F) == (src[2 * x] & 0x1F);
          } else {
            same = same && std::memcmp(g.ScanLine(y), src, used) == 0;
          }
        }
        if (bits == 4 || bits == 8) {
          std::vector<PALETTEENTRY> e(p.Table.size());
          same = same && GetPaletteEntries(g.PluginPalette(), 0, static_cast<uint32_t>(e.size()), e.data()) == e.size();
          for (size_t i = 0; same && i < e.size(); ++i)
            same = e[i].peRed == p.Table[i].rgbRed && e[i].peGreen == p.Table[i].rgbGreen &&
                   e[i].peBlue == p.Table[i].rgbBlue && e[i].peFlags == p.Table[i].rgbReserved;
        }
        return out + (same ? ", same" : ", differs");
      };
      std::string outcome;
      if (b.Mode == TP_MODE_INFO_GIANT && LimitedRunsWork()) {
        const TLimitedRun child = RunWithAddressSpaceLimit((uint64_t{1} << 30) + (uint64_t{256} << 20), decode);
        ASSERT_TRUE(child.Finished);
        outcome = child.Output;
      } else {
        outcome = decode();
      }
      EXPECT_EQ(outcome, "0: 5 x 3, same");
      EXPECT_EQ(LocalHandleCount(), Handles);
    }
  }
}

// A good 4 x 4 decode, then a failed 100 x 100 one into the same graphic:
// the graphic is left empty, its size and its image agreeing.
TEST_F(SusieDecode, AFailedDecodeAfterAGoodOneLeavesTheGraphicEmpty) {
  TestPicture good = TestPicture::Make(8);
  good.Width = 4;
  good.Height = 4;
  good.Rows.resize(static_cast<size_t>(good.Stride()) * 4);
  TestPicture bad = TestPicture::Make(8, TP_MODE_BITS_SHORT);
  bad.Width = 100;
  bad.Height = 100;
  bad.Rows.resize(static_cast<size_t>(bad.Stride()) * 100);
  for (const std::string& failing : {bad.Write(Pic("bad.tpi")), Pic("missing.tpi")}) {
    SCOPED_TRACE(failing);
    tsusiegraphic g;
    g.LoadFromFile(good.Write(Pic("good.tpi")));
    ASSERT_EQ(SusieLastError(), 0);
    ASSERT_EQ(g.Width(), 4);
    g.LoadFromFile(failing);
    EXPECT_NE(SusieLastError(), 0);
    EXPECT_TRUE(g.Empty());
    EXPECT_EQ(g.Width(), 0);
    EXPECT_EQ(g.Height(), 0);
    EXPECT_EQ(g.TBitmap::GetWidth(), 0);
    EXPECT_EQ(g.PluginPalette(), 0u);
    EXPECT_THROW(g.ScanLine(0), ERangeError);
  }
  EXPECT_EQ(PaletteHandleCount(), Palettes);
}

TEST_F(SusieDecode, ATableShorterThanTheFullPaletteLeavesTheRestBlack) {
  TestPicture p = TestPicture::Make(8, TP_MODE_TWO_COLOURS);
  tsusiegraphic g;
  g.LoadFromFile(p.Write(Pic("two.tpi")));
  ASSERT_EQ(SusieLastError(), 0);
  std::vector<PALETTEENTRY> e(256);
  ASSERT_EQ(GetPaletteEntries(g.PluginPalette(), 0, 256, e.data()), 256u);
  EXPECT_EQ(e[1].peRed, p.Table[1].rgbRed);
  EXPECT_EQ(e[1].peBlue, p.Table[1].rgbBlue);
  for (int i = 2; i < 256; ++i) EXPECT_EQ(e[i].peRed | e[i].peGreen | e[i].peBlue | e[i].peFlags, 0) << i;
}

// A palette of 16 or 256 entries is taken whole from the block, whatever
// biClrUsed says.
TEST_F(SusieDecode, APaletteIsTakenWholeFromTheBlockNotCutAtTheColoursUsed) {
  for (const int bits : {4, 8}) {
    SCOPED_TRACE(bits);
    TestPicture p = TestPicture::Make(bits, TP_MODE_FEW_USED_FULL_TABLE);
    tsusiegraphic g;
    g.LoadFromFile(p.Write(Pic("few.tpi")));
    ASSERT_EQ(SusieLastError(), 0);
    std::vector<PALETTEENTRY> e(p.Table.size());
    ASSERT_EQ(GetPaletteEntries(g.PluginPalette(), 0, static_cast<uint32_t>(e.size()), e.data()), e.size());
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].peRed, p.Table[i].rgbRed) << i;
      EXPECT_EQ(e[i].peBlue, p.Table[i].rgbBlue) << i;
      EXPECT_EQ(g.ColorTable()[i].rgbGreen, p.Table[i].rgbGreen) << i;
    }
  }
}

TEST_F(SusieDecode, ADecodeOverAnEarlierOneReplacesItsPalette) {
  tsusiegraphic g;
  g.LoadFromFile(TestPicture::Make(8).Write(Pic("a.tpi")));
  ASSERT_EQ(SusieLastError(), 0);
  const HPALETTE first = g.PluginPalette();
  g.LoadFromFile(TestPicture::Make(4).Write(Pic("b.tpi")));
  ASSERT_EQ(SusieLastError(), 0);
  EXPECT_EQ(GetPaletteEntries(g.PluginPalette(), 0, 0, nullptr), 16u);
  EXPECT_EQ(GetPaletteEntries(first, 0, 0, nullptr), 0u) << "the first palette is gone";
  g.LoadFromFile(TestPicture::Make(24).Write(Pic("c.tpi")));
  ASSERT_EQ(SusieLastError(), 0);
  EXPECT_EQ(g.PluginPalette(), 0u);
  EXPECT_EQ(PaletteHandleCount(), Palettes);
}

// A destination that takes neither bitmaps nor streams.
class TOther : public TPersistent {
 public:
  std::string ClassName() const override { return "TOther"; }
};

TEST_F(SusieDecode, AssignToGivesBitmapsAndLargePicturesTheImageAndIgnoresOthers) {
  TestPicture p = TestPicture::Make(24);
  tsusiegraphic g;
  g.LoadFromFile(p.Write(Pic("a.tpi")));
  ASSERT_EQ(SusieLastError(), 0);

  // The base assignment asks the source to assign itself.
  TBigBitmap big;
  big.TPersistent::Assign(&g);
  ASSERT_EQ(big.Width(), p.Width);
  ASSERT_EQ(big.Height(), p.Height);
  EXPECT_EQ(std::memcmp(big.GetScanline(0), p.Rows.data() + 2 * p.Stride(), 15), 0);

  TBitmap bmp;
  bmp.TPersistent::Assign(&g);
  ASSERT_EQ(bmp.Width(), p.Width);
  EXPECT_EQ(std::memcmp(bmp.ScanLine(2), p.Rows.data(), 15), 0);

  TOther other;
  EXPECT_NO_THROW(other.TPersistent::Assign(&g));
}

}  // namespace
