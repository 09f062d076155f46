// The viewer's side of the plug-in host, against the project's test
// plug-ins: the extensions of a plug-in folder, unloading, the open
// dialog's filter, the result texts, the probe of a chosen file and the
// reason a plug-in page that fails shows.
#include "viewer/plugins.h"

#include <gtest/gtest.h>

#include "platform/codecs/codecs.h"
#include "susiehost/susieplugin.h"
#include "tests/viewer/viewer_fixtures.h"
#include "viewer/cashe.h"

#ifndef LM_TEST_PLUGIN_DIR
#error "the build passes the folder of the test plug-ins"
#endif

using namespace viewer_fixtures;

namespace {

struct PluginFolder : ::testing::Test {
  void SetUp() override { RegisterPictureFormats(); }
  void TearDown() override {
    UnloadSusiePlugins();
    SusieLastError();
  }
  // Loads the plug-in iftpic and writes a page it reads (good) and a file of
  // its extension that it refuses (foreign).
  void LoadTestPluginWithPages() {
    InstallTestPlugins(plugins.Path(), {"iftpic"});
    ASSERT_FALSE(LoadPluginExtensions(plugins.Path()).empty());
    WritePluginPage(good, *Picture(5, 4, 2));
    std::ofstream(foreign) << "not a test picture at all";
  }
  TScratchDir plugins, pics;
  const std::string good = pics.File("good.tpi");
  const std::string foreign = pics.File("foreign.tpi");
};

TEST_F(PluginFolder, TheExtensionsOfEveryAcceptedRecordInLoadOrder) {
  // ifpngtoo announces *.png (built in, left out) and *.tpn; the archive
  // plug-in adds nothing.
  InstallTestPlugins(plugins.Path(), {"iftpic", "ifpngtoo", "axarc"});
  EXPECT_EQ(LoadPluginExtensions(plugins.Path()), (std::vector<std::string>{".tpn", ".tpi", ".tpx"}));
  EXPECT_EQ(TPicture::FileFormatClass(".tpi"), tsusiegraphicClass());

  // Unloaded: no extension maps to a plug-in, and a page of one fails to
  // decode as a damaged page does.
  const std::string page = pics.File("a.tpi");
  WritePluginPage(page, *Picture(4, 3, 1));
  UnloadSusiePlugins();
  EXPECT_EQ(TPicture::FileFormatClass(".tpi"), nullptr);
  TPicture picture;
  EXPECT_THROW(picture.LoadFromFile(page), EInvalidGraphic);
}

TEST_F(PluginFolder, AFolderWithoutPluginsGivesNoExtensions) {
  EXPECT_TRUE(LoadPluginExtensions(plugins.Path()).empty());
  EXPECT_TRUE(LoadPluginExtensions(plugins.File("missing")).empty());
  InstallTestPlugins(plugins.Path(), {"axarc"});
  EXPECT_TRUE(LoadPluginExtensions(plugins.Path()).empty());
}

TEST_F(PluginFolder, TheProbeReportsTheChosenFilesOwnDecode) {
  LoadTestPluginWithPages();
  const std::string jpeg = pics.File("photo.jpg");
  Picture(5, 4, 2)->SaveToFile(jpeg);

  struct Case {
    std::string File;
    int32_t Code;
  };
  const Case cases[] = {
      {good, 0},
      {foreign, SUSIE_NOT_SUPPORTED},
      {pics.File("gone.tpi"), SUSIE_OPEN_ERROR},
      {jpeg, 0},  // not a plug-in format: not read at all
  };
  for (const Case& c : cases) {
    // A code left by an earlier decode (a page decoded while the dialog was
    // open) is not the chosen file's.
    SetSusieError(SUSIE_NOT_SUPPORTED);
    EXPECT_EQ(ProbePluginFile(c.File), c.Code) << c.File;
    EXPECT_EQ(SusieLastError(), 0) << c.File;
  }
}

TEST_F(PluginFolder, APageThePluginsCannotReadShowsTheTextOfItsResultCode) {
  LoadTestPluginWithPages();
  const struct {
    std::string File;
    std::string Error;
  } cases[] = {
      {foreign, foreign + ": " + PluginErrorText(SUSIE_NOT_SUPPORTED)},
      {good, ""},
  };
  for (const auto& c : cases) {
    TCashe slot;
    slot.SetFile(0, c.File, true);
    ASSERT_TRUE(slot.Load());
    EXPECT_EQ(slot.Error(), c.Error) << c.File;
    EXPECT_EQ(slot.SharedBitmap()->Empty(), !c.Error.empty()) << c.File;
  }
  EXPECT_EQ(PluginErrorText(SUSIE_NOT_SUPPORTED), "プラグイン未サポートのため、ファイルを開けません");
}

TEST(PictureFilter, PluginExtensionsAreInTheFirstAndTheLastEntry) {
  EXPECT_EQ(PictureFilter({".abc", ".xyz"}),
            "すべてのファイル (*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.abc;*.xyz)"
            "|*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.abc;*.xyz"
            "|GIF Image (*.gif)|*.gif|Portable Network Graphics (*.png)|*.png|JPEG イメージファイル (*.jpg)|*.jpg"
            "|JPEG イメージファイル (*.jpeg)|*.jpeg|ビットマップ (*.bmp)|*.bmp|"
            "Susie Graphics(*.abc;*.xyz)|*.abc;*.xyz");
  EXPECT_EQ(PictureFilter({}),
            "すべてのファイル (*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png)|*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png"
            "|GIF Image (*.gif)|*.gif|Portable Network Graphics (*.png)|*.png|JPEG イメージファイル (*.jpg)|*.jpg"
            "|JPEG イメージファイル (*.jpeg)|*.jpeg|ビットマップ (*.bmp)|*.bmp");
}

TEST(PluginErrorText, EachKnownCodeHasItsTextAndTheRestTheSuffixAlone) {
  struct Case {
    int32_t Code;
    const char* Text;
  };
  const Case cases[] = {
      {0, ""},
      {-10, "Getpictureinfo: GetProcaddress　エラーのため、ファイルを開けません"},
      {-1, "プラグインエラー:その機能はインプリメントされていないため、ファイルを開けません"},
      {1, "プラグインエラー:コールバックエラーのため、ファイルを開けません"},
      {2, "プラグインエラー:未知のフォーマットのため、ファイルを開けません"},
      {3, "プラグインエラー:データが壊れているため、ファイルを開けません"},
      {4, "プラグインエラー:メモリーが確保出来ないため、ファイルを開けません"},
      {5, "プラグインエラー:メモリーエラーのため、ファイルを開けません"},
      {6, "プラグインエラー:ファイルリードエラーのため、ファイルを開けません"},
      {7, "ファイルオープンエラーのため、ファイルを開けません"},
      {8, "プラグインエラーのため、ファイルを開けません"},
      {9, "Gerpicture:GetProcaddress　エラーのため、ファイルを開けません"},
      {10, "プラグイン未サポートのため、ファイルを開けません"},
      {11, "ファイルロックエラーのため、ファイルを開けません"},
      {12, "SetDibits エラーのため、ファイルを開けません"},
      {99, "ため、ファイルを開けません"},
      {-2, "ため、ファイルを開けません"},
  };
  for (const Case& c : cases) EXPECT_EQ(PluginErrorText(c.Code), c.Text) << c.Code;
}

}  // namespace
