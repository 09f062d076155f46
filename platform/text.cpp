// Text and path helpers: UTF-8 character stepping, '/'-delimited path parts,
// ASCII case folding, integer conversions and the file-system exists tests.
#include "platform/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Index of the last '/' of Path, or npos.
size_t LastSlash(const std::string& Path) { return Path.rfind('/'); }

// Index of the extension's dot, or npos when the file-name part has none.
// '.' and '/' are ASCII, so they never occur inside a multi-byte character
// and a byte search finds only whole characters.
size_t ExtDot(const std::string& Path) {
  size_t p = Path.find_last_of("./");
  if (p == std::string::npos || Path[p] != '.') return std::string::npos;
  return p;
}

}  // namespace

size_t Utf8CharLen(const std::string& S, size_t Pos) {
  if (Pos >= S.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(S[Pos]);
  if (c < 0x80) return 1;
  size_t need;
  // Allowed range of the first continuation byte: narrower after E0, ED, F0
  // and F4 so that overlong forms, surrogates (U+D800..U+DFFF) and codes
  // above U+10FFFF are refused.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;  // C0, C1 (overlong two-byte), F5..FF, or a stray continuation byte
  }
  if (S.size() - Pos - 1 < need) return 1;
  const unsigned char c1 = static_cast<unsigned char>(S[Pos + 1]);
  if (c1 < lo || c1 > hi) return 1;
  for (size_t i = 2; i <= need; ++i)
    if (!IsContinuation(static_cast<unsigned char>(S[Pos + i]))) return 1;
  return need + 1;
}

int32_t CharCount(const std::string& S) {
  int64_t n = 0;
  for (size_t p = 0; p < S.size(); p += Utf8CharLen(S, p)) ++n;
  // A std::string longer than 2^31 characters is not a text the programs
  // handle; saturate rather than wrap.
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

std::string ExtractFileExt(const std::string& Path) {
  size_t p = ExtDot(Path);
  return p == std::string::npos ? std::string() : Path.substr(p);
}

std::string ExtractFileName(const std::string& Path) {
  size_t p = LastSlash(Path);
  return p == std::string::npos ? Path : Path.substr(p + 1);
}

std::string ExtractFilePath(const std::string& Path) {
  size_t p = LastSlash(Path);
  return p == std::string::npos ? std::string() : Path.substr(0, p + 1);
}

std::string ExtractFileDir(const std::string& Path) {
  size_t p = LastSlash(Path);
  if (p == std::string::npos) return std::string();
  // The root folder keeps its slash, as does a run of slashes ("a//b" gives
  // "a/"), so the result still names the same folder.
  if (p == 0 || Path[p - 1] == '/') return Path.substr(0, p + 1);
  return Path.substr(0, p);
}

std::string ChangeFileExt(const std::string& Path, const std::string& Ext) {
  size_t p = ExtDot(Path);
  return (p == std::string::npos ? Path : Path.substr(0, p)) + Ext;
}

std::string LowerCase(const std::string& S) {
  std::string r = S;
  for (char& c : r) c = FoldLower(c);
  return r;
}

std::string UpperCase(const std::string& S) {
  std::string r = S;
  for (char& c : r) c = FoldUpper(c);
  return r;
}

bool SameText(const std::string& A, const std::string& B) { return CompareText(A, B) == 0; }

int32_t CompareText(const std::string& A, const std::string& B) {
  const size_t n = A.size() < B.size() ? A.size() : B.size();
  for (size_t i = 0; i < n; ++i) {
    const int a = static_cast<unsigned char>(FoldLower(A[i]));
    const int b = static_cast<unsigned char>(FoldLower(B[i]));
    if (a != b) return a - b;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

std::string StringReplaceAll(const std::string& S, const std::string& OldPattern, const std::string& NewPattern) {
  if (OldPattern.empty()) return S;
  std::string r;
  r.reserve(S.size());
  size_t from = 0;
  for (size_t p; (p = S.find(OldPattern, from)) != std::string::npos; from = p + OldPattern.size()) {
    r.append(S, from, p - from);
    r += NewPattern;
  }
  r.append(S, from, std::string::npos);
  return r;
}

std::string IntToStr(int64_t V) { return std::to_string(V); }

int32_t StrToIntDef(const std::string& S, int32_t Default) {
  size_t i = 0;
  bool negative = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) {
    negative = S[i] == '-';
    ++i;
  }
  if (i == S.size()) return Default;
  // Accumulate the magnitude in 64 bits and stop as soon as it leaves the
  // 32-bit range (2^31 is allowed only for a negative value).
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t v = 0;
  for (; i < S.size(); ++i) {
    if (S[i] < '0' || S[i] > '9') return Default;
    v = v * 10 + (S[i] - '0');
    if (v > limit) return Default;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

bool FileExists(const std::string& Path) {
  struct stat st;
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat st;
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& Path) {
  struct stat st;
  return !Path.empty() && stat(Path.c_str(), &st) == 0;
}

std::string ExeDir() {
  // The link target's length is not known in advance: grow the buffer until
  // readlink leaves room to spare (a full buffer may mean truncation).
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return ExtractFilePath(std::string(buf.data(), static_cast<size_t>(n)));
    if (buf.size() >= (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}
