// Text and path helpers: character count, trailing delimiter, bare file name
// and the character-set test.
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
