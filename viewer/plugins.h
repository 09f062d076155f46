// The viewer's side of the Susie plug-in host: loading the plug-ins of the
// chosen folder, the page extensions and the open dialog's filter they
// give, and the texts of the plug-in result codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/cashe.h"

// Unloads every plug-in and takes the plug-in picture class out of the
// picture-format registry, so no extension maps to a plug-in any more (a
// page of such an extension then fails to decode like a damaged one).
void UnloadSusiePlugins();
// Loads the plug-ins of Folder (built-in formats left to the viewer) and
// returns the extension of every record, in record order: lower case with
// its dot, at most 6 characters, as the record holds it. Empty when no
// plug-in was loaded.
std::vector<std::string> LoadPluginExtensions(const std::string& Folder);

// The result code of decoding FileName through the plug-ins, as a preview
// of the file would leave it: the code left by earlier decodes is dropped
// first, and a file whose extension no plug-in serves gives 0 without
// being read. Decoded, when given, receives the page the probe decoded (an
// empty file name when it decoded nothing), so that opening the file need
// not decode it again.
int32_t ProbePluginFile(const std::string& FileName, TDecodedPage* Decoded = nullptr);

// The open dialog's filter: every page extension first, the built-in
// formats one by one, then the plug-in extensions PluginExtensions
// (".abc") as "Susie Graphics(*.abc;...)". Without plug-in extensions the
// filter of the built-in formats alone.
std::string PictureFilter(const std::vector<std::string>& PluginExtensions);

// What a plug-in result code means, followed by "ため、ファイルを開けません";
// "" for 0 (success). Codes without a text of their own give the suffix
// alone.
std::string PluginErrorText(int32_t Code);
