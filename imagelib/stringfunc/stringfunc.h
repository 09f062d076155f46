// Text and path helpers shared by both programs: character count, the
// trailing folder delimiter, the bare file name, the character-set test and
// the extension helper of the plug-in host and the viewer.
// Texts are UTF-8; a character is one whole UTF-8 character (platform/text.h).
#pragma once

#include <cstdint>
#include <string>

// Number of whole characters of S.
int32_t CharLength(const std::string& S);

// S unchanged when its last character is '/', else S followed by '/'
// (an empty text gives "/").
std::string AddBackslash(const std::string& S);

// The file-name part of Path (after the last '/') with every occurrence of
// Path's extension text (dot included) removed, case-sensitively; a path
// without extension gives its file name unchanged.
std::string FileNameWithoutExt(const std::string& Path);

// False for an empty S; otherwise true when every character of S occurs in
// Set, compared without regard to ASCII letter case.
bool ConsistsOf(const std::string& S, const std::string& Set);

// The extension of FileName: from the last '.' after the last '/', dot
// included ("" when the file-name part has no '.'). Mode 1 drops its first
// character (".png" gives "png"), mode 2 puts "*" before it (".png" gives
// "*.png", no extension gives "*"), any other mode keeps it as found.
// ToLower folds the result's ASCII letters. '.' and '/' never occur inside
// a multi-byte UTF-8 character, so the search cannot stop inside one.
std::string GetExtension(const std::string& FileName, bool ToLower, int32_t Mode);

// Text less its last whole character (a folder name without its trailing
// '/'); the root "/" and an empty text are returned unchanged, so the root
// keeps naming the root.
std::string RemoveBackslash(const std::string& Text);
