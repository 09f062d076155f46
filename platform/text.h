// Text and path helpers: UTF-8 character stepping, '/'-delimited path parts,
// ASCII case folding, integer conversions and the file-system exists tests.
//
// Text is UTF-8 in std::string. A character is one whole UTF-8 sequence; a
// byte that does not start a valid sequence counts as one character by itself.
// Case folding touches the ASCII letters A-Z / a-z only; every other byte
// (and so every multi-byte character) is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Byte length of the character that starts at byte Pos of S: 1 to 4 for a
// well-formed sequence, 1 for a byte that does not begin one (a stray
// continuation byte, an overlong form, a surrogate, a code above U+10FFFF or a
// lead byte whose continuation bytes are missing or wrong). 0 when Pos is at
// or past the end of S.
size_t Utf8CharLen(const std::string& S, size_t Pos);

// Number of characters of S (see Utf8CharLen).
int32_t CharCount(const std::string& S);

// Extension of Path: from the last '.' that follows the last '/', dot
// included; "" when the file-name part has no '.'.
std::string ExtractFileExt(const std::string& Path);
// The part after the last '/' (the whole text when there is none).
std::string ExtractFileName(const std::string& Path);
// The part up to and including the last '/' ("" when there is none).
std::string ExtractFilePath(const std::string& Path);
// The folder part without its trailing '/', except that the root keeps it:
// "/a/b" gives "/a", "/a" gives "/", "a" gives "".
std::string ExtractFileDir(const std::string& Path);
// Path with its extension (as ExtractFileExt finds it) replaced by Ext, or
// with Ext appended when it has none.
std::string ChangeFileExt(const std::string& Path, const std::string& Ext);

// ASCII case folding of S.
std::string LowerCase(const std::string& S);
std::string UpperCase(const std::string& S);
// Case-insensitive equality of the ASCII-folded texts.
bool SameText(const std::string& A, const std::string& B);
// Compares the lower-case folded texts byte by byte as unsigned values:
// negative when A sorts first, 0 when equal, positive when B sorts first.
int32_t CompareText(const std::string& A, const std::string& B);

// S with every occurrence of OldPattern replaced by NewPattern, scanning left
// to right without rescanning replaced text; case-sensitive. An empty
// OldPattern leaves S unchanged.
std::string StringReplaceAll(const std::string& S, const std::string& OldPattern, const std::string& NewPattern);

// Decimal text of V ("-" for negatives).
std::string IntToStr(int64_t V);
// The decimal value of S: an optional '+' or '-' followed by one or more
// digits, nothing else (no blanks). Anything else, or a value outside the
// signed 32-bit range, gives Default.
int32_t StrToIntDef(const std::string& S, int32_t Default);

// True when Path names an existing regular file (symbolic links followed).
bool FileExists(const std::string& Path);
// True when Path names an existing folder (symbolic links followed).
bool DirectoryExists(const std::string& Path);
// True when Path names anything that exists: a regular file, a folder, a
// named pipe, a device or a socket (symbolic links followed).
bool PathExists(const std::string& Path);
// Folder of the running executable with a trailing '/' ("" if unknown).
std::string ExeDir();
