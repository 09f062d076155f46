// Plug-in folder, page extensions, open-dialog filter and result texts.
#include "viewer/plugins.h"

#include <array>
#include <cstring>
#include <utility>

#include "imagelib/stringfunc/stringfunc.h"
#include "platform/graphics.h"
#include "susiehost/susieinfoList.h"
#include "susiehost/susieplugin.h"

namespace {

constexpr const char* BuiltinMasks = "*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.png";
constexpr const char* BuiltinEntries =
    "GIF Image (*.gif)|*.gif|Portable Network Graphics (*.png)|*.png|JPEG イメージファイル (*.jpg)|*.jpg|"
    "JPEG イメージファイル (*.jpeg)|*.jpeg|ビットマップ (*.bmp)|*.bmp";

// The result codes with a text of their own.
constexpr std::array<std::pair<int32_t, const char*>, 14> PluginErrorTexts = {{
    {-10, "Getpictureinfo: GetProcaddress　エラーの"},
    {-1, "プラグインエラー:その機能はインプリメントされていない"},
    {1, "プラグインエラー:コールバックエラーの"},
    {2, "プラグインエラー:未知のフォーマットの"},
    {3, "プラグインエラー:データが壊れている"},
    {4, "プラグインエラー:メモリーが確保出来ない"},
    {5, "プラグインエラー:メモリーエラーの"},
    {6, "プラグインエラー:ファイルリードエラーの"},
    {7, "ファイルオープンエラーの"},
    {8, "プラグインエラーの"},
    {9, "Gerpicture:GetProcaddress　エラーの"},
    {10, "プラグイン未サポートの"},
    {11, "ファイルロックエラーの"},
    {12, "SetDibits エラーの"},
}};

}  // namespace

void UnloadSusiePlugins() {
  FreeSusiePlugins();
  TPicture::UnregisterGraphicClass(tsusiegraphicClass());
}

std::vector<std::string> LoadPluginExtensions(const std::string& Folder) {
  // When registration fails no records are read and the list comes back empty.
  if (!RegisterSusiePlugins(Folder, false)) return {};
  TsusieinfoList records(0, 1);
  CopySusieList(records);
  std::vector<std::string> extensions;
  for (int32_t i = 0; i < records.Count(); ++i) {
    Tsusieinfo rec;
    records.Get(i, rec);
    // strnlen bounds the length by the field's size, so an Ext that fills the array without a
    // terminating zero still gives at most that many characters.
    extensions.emplace_back(rec.Ext, strnlen(rec.Ext, sizeof rec.Ext));
  }
  return extensions;
}

int32_t ProbePluginFile(const std::string& FileName, TDecodedPage* Decoded) {
  SusieLastError();
  // Cleared before the early returns, so a 0 from an unserved extension or an empty plug-in list
  // leaves an empty page behind.
  if (Decoded != nullptr) *Decoded = TDecodedPage{};
  if (SusiePluginList.Count() == 0) return 0;
  if (TPicture::FileFormatClass(GetExtension(FileName, false, 0)) != tsusiegraphicClass()) return 0;
  TDecodedPage page = DecodePage(FileName);
  // Read before the move, since page is handed over to Decoded.
  const int32_t code = page.PluginCode;
  if (Decoded != nullptr) *Decoded = std::move(page);
  return code;
}

std::string PictureFilter(const std::vector<std::string>& PluginExtensions) {
  const std::string builtin = BuiltinMasks;
  if (PluginExtensions.empty())
    return "すべてのファイル (" + builtin + ")|" + builtin + "|" + BuiltinEntries;
  std::string s;
  for (const std::string& ext : PluginExtensions) s += "*" + ext + ";";
  // Drops the last ';', which exists because the list is not empty here; with .abc and .xyz, s is
  // "*.abc;*.xyz", which then goes into both the all-files entry and the Susie entry.
  s.pop_back();
  return "すべてのファイル (" + builtin + ";" + s + ")" + "|" + builtin + ";" + s + "|" + BuiltinEntries + "|" +
         "Susie Graphics(" + s + ")|" + s;
}

std::string PluginErrorText(int32_t Code) {
  // Success gives no text at all, not even the suffix.
  if (Code == 0) return "";
  std::string text;
  // A code without an entry leaves text empty, so the result is the suffix alone.
  for (const auto& [code, meaning] : PluginErrorTexts)
    if (code == Code) text = meaning;
  return text + "ため、ファイルを開けません";
}
