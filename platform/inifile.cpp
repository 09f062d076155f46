// The in-memory INI file and the settings file's place.
#include "platform/inifile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// Strips every byte at or below a space from both ends, so tabs and other control bytes go too.
// Bytes are compared as unsigned, so UTF-8 bytes above 127 stay. This is also what lets CRLF files
// read cleanly: the CR left at the end of each line is trimmed away.
std::string Trim(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

// Makes Folder and every missing folder above it.
void ForceFolders(const std::string& Folder) {
  // Recursion stops at an empty path or a folder that exists. The parent check keeps it from
  // recursing forever when ExtractFileDir gives back the same string.
  if (Folder.empty() || DirectoryExists(Folder)) return;
  const std::string parent = ExtractFileDir(Folder);
  if (!parent.empty() && parent != Folder) ForceFolders(parent);
  // EEXIST is accepted, so a folder that appears between the check and mkdir is no failure. Mode
  // 0777 is still narrowed by the process umask.
  if (::mkdir(Folder.c_str(), 0777) != 0 && errno != EEXIST)
    throw EFOpenError("Cannot create folder " + Folder + ": " + std::strerror(errno));
}

}  // namespace

// A missing or unreadable file leaves FSections empty: reads give their defaults, and UpdateFile
// creates the file.
TMemIniFile::TMemIniFile(const std::string& FileName) : FFileName(FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return;
  std::ostringstream content;
  content << in.rdbuf();
  Parse(content.str());
}

void TMemIniFile::Parse(const std::string& Content) {
  TSection* current = nullptr;
  size_t pos = 0;
  // The <= lets a last line with no LF be parsed. For "a\n" (size 2), the first pass reads "a" and
  // sets pos to 2. The second pass finds no LF, takes an empty line, skips it and sets pos to 3,
  // which ends the loop.
  while (pos <= Content.size()) {
    size_t end = Content.find('\n', pos);
    if (end == std::string::npos) end = Content.size();
    const std::string line = Trim(Content.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    // A repeated header, matched without regard to case, reopens the existing section, so its keys
    // merge into the first one.
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      current = &FindOrAdd(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // Key lines before any section header are dropped here.
    if (!current) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      // A line with no '=' is kept as a key with an empty value, and Text writes it back as
      // "name=".
      current->Keys.emplace_back(line, std::string());
      continue;
    }
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    // A key listed twice keeps its first value, as reads would see it.
    bool seen = false;
    // A linear scan over the section's keys for each line read.
    for (const auto& k : current->Keys) seen = seen || SameText(k.first, key);
    if (!seen) current->Keys.emplace_back(key, value);
  }
}

const TMemIniFile::TSection* TMemIniFile::Find(const std::string& Section) const {
  for (const TSection& s : FSections)
    if (SameText(s.Name, Section)) return &s;
  return nullptr;
}

// Returns a reference into FSections, which push_back may reallocate. A pointer from an earlier
// call is stale once a section is added. Parse reassigns current at each header, which is the only
// place it adds one.
TMemIniFile::TSection& TMemIniFile::FindOrAdd(const std::string& Section) {
  for (TSection& s : FSections)
    if (SameText(s.Name, Section)) return s;
  FSections.push_back({Section, {}});
  return FSections.back();
}

bool TMemIniFile::SectionExists(const std::string& Section) const { return Find(Section) != nullptr; }

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  const TSection* s = Find(Section);
  if (!s) return false;
  for (const auto& k : s->Keys)
    if (SameText(k.first, Ident)) return true;
  return false;
}

// The first matching key wins, the same rule Parse keeps for duplicates.
std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) const {
  if (const TSection* s = Find(Section))
    for (const auto& k : s->Keys)
      if (SameText(k.first, Ident)) return k.second;
  return Default;
}

int32_t TMemIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const {
  // An absent key reaches StrToIntDef as "".
  return StrToIntDef(ReadString(Section, Ident, ""), Default);
}

bool TMemIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  // Default becomes 1 or 0, so an absent or non-numeric value, such as "true", gives Default back.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  // Text writes each value on one line, so a value holding CR or LF is stored as "".
  const std::string line = Value.find_first_of("\r\n") == std::string::npos ? Value : std::string();
  // Writing to a missing section creates it at the end.
  TSection& s = FindOrAdd(Section);
  for (auto& k : s.Keys)
    if (SameText(k.first, Ident)) {
      k.second = line;
      return;
    }
  s.Keys.emplace_back(Ident, line);
}

void TMemIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

void TMemIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

// An absent section or key leaves the file unchanged.
void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  for (TSection& s : FSections) {
    if (!SameText(s.Name, Section)) continue;
    for (auto it = s.Keys.begin(); it != s.Keys.end(); ++it)
      if (SameText(it->first, Ident)) {
        s.Keys.erase(it);
        return;
      }
  }
}

// Drops the section with all its keys; an absent section does nothing.
void TMemIniFile::EraseSection(const std::string& Section) {
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (SameText(it->Name, Section)) {
      FSections.erase(it);
      return;
    }
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const TSection& s : FSections) names.push_back(s.Name);
  return names;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& Section) const {
  std::vector<std::string> keys;
  if (const TSection* s = Find(Section))
    for (const auto& k : s->Keys) keys.push_back(k.first);
  return keys;
}

// Section "A" with key x=1 gives "[A]\nx=1\n\n".
std::string TMemIniFile::Text() const {
  std::string out;
  for (const TSection& s : FSections) {
    out += "[" + s.Name + "]\n";
    for (const auto& k : s.Keys) out += k.first + "=" + k.second + "\n";
    out += "\n";
  }
  return out;
}

void TMemIniFile::UpdateFile() const {
  const std::string text = Text();
  // The folder must exist before the temporary file is written beside the target.
  ForceFolders(ExtractFileDir(FFileName));
  WriteFileAtomically(FFileName, text.data(), text.size());
}

std::string ConfigHomeFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is ignored. Trailing slashes are stripped but a lone "/"
  // is kept: "/cfg//" becomes "/cfg".
  if (xdg && xdg[0] == '/') {
    std::string folder = xdg;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // A HOME of "/" gives "/.config" rather than "//.config".
    return (folder == "/" ? "" : folder) + "/.config";
  }
  return "";
}

std::string SettingsFilePath(const std::string& AppDir, const std::string& ProgramName, const std::string& IniName) {
  const std::string beside = AppDir + IniName;
  // A file beside the program is used only when it already exists. With no config home known,
  // beside is returned even if absent, and with an empty AppDir that is the bare IniName.
  if (!AppDir.empty() && FileExists(beside)) return beside;
  const std::string home = ConfigHomeFolder();
  return home.empty() ? beside : home + "/" + ProgramName + "/" + IniName;
}
