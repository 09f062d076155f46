// Text and path helpers: character count, trailing delimiter, bare file name,
// the character-set test and the extension helper.
#include "imagelib/stringfunc/stringfunc.h"

#include "platform/text.h"

int32_t CharLength(const std::string& S) { return CharCount(S); }

std::string AddBackslash(const std::string& S) {
  // '/' is ASCII and never part of a multi-byte character, so a final '/'
  // byte is always a whole character.
  if (!S.empty() && S.back() == '/') return S;
  return S + '/';
}

std::string FileNameWithoutExt(const std::string& Path) {
  const std::string ext = ExtractFileExt(Path);
  const std::string name = ExtractFileName(Path);
  if (ext.empty()) return name;
  return StringReplaceAll(name, ext, "");
}

bool ConsistsOf(const std::string& S, const std::string& Set) {
  if (S.empty()) return false;
  for (size_t p = 0; p < S.size();) {
    const size_t n = Utf8CharLen(S, p);
    const std::string ch = S.substr(p, n);
    bool found = false;
    // Compare whole characters of the set so that a byte of a multi-byte
    // character never matches part of another one.
    for (size_t q = 0; q < Set.size() && !found;) {
      const size_t m = Utf8CharLen(Set, q);
      found = m == n && SameText(ch, Set.substr(q, m));
      q += m;
    }
    if (!found) return false;
    p += n;
  }
  return true;
}

std::string GetExtension(const std::string& FileName, bool ToLower, int32_t Mode) {
  std::string ext = ExtractFileExt(FileName);
  if (Mode == 1) {
    // The last CharLength - 1 characters: everything after the first whole
    // character (always the dot when there is an extension).
    ext = ext.empty() ? std::string() : ext.substr(Utf8CharLen(ext, 0));
  } else if (Mode == 2) {
    ext = "*" + ext;
  }
  return ToLower ? LowerCase(ext) : ext;
}

std::string RemoveBackslash(const std::string& Text) {
  if (Text.empty() || Text == "/") return Text;
  // Step over whole characters so that a trailing multi-byte character is
  // removed as one.
  size_t last = 0;
  for (size_t p = 0; p < Text.size(); p += Utf8CharLen(Text, p)) last = p;
  return Text.substr(0, last);
}
