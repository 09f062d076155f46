// Settings files: the in-memory INI class the programs keep their settings
// with, and where a program's settings file lives.
//
// The file is read whole when the object is made and written whole by
// UpdateFile. Sections and keys are matched without regard to ASCII case;
// keys and values are trimmed of blanks when read. Blank lines and comment
// lines (first character ';') are dropped, as are lines before the first
// section. Writing a key replaces its value in place or appends it at the end
// of its section; a new section goes at the end. Every key the program does
// not know survives a rewrite. Lines end in LF; CRLF is read too. A value
// holding a line break (a legal character in a Linux file or folder name)
// would add lines, and so keys or sections, of its own to the file: it is
// written empty.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TMemIniFile {
 public:
  // Reads FileName when it exists and can be read; otherwise starts empty.
  explicit TMemIniFile(const std::string& FileName);

  const std::string& FileName() const { return FFileName; }

  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  // The value of Ident (an empty value is ""); Default when the key is absent.
  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
  // The decimal value of Ident; Default when absent or not a signed 32-bit
  // decimal number.
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
  // ReadInteger with Default as 0 or 1, true for any value but 0.
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;

  // Value, or "" when it holds a CR or LF.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
  // Writes "1" or "0".
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

  void DeleteKey(const std::string& Section, const std::string& Ident);
  void EraseSection(const std::string& Section);
  // Section names in file order; key names of one section in order.
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(const std::string& Section) const;

  // The whole content as the file gets it: "[section]", its "key=value"
  // lines, an empty line after each section.
  std::string Text() const;
  // Writes Text() to FileName through a temporary file and a rename (see
  // platform/files.h), creating a missing parent folder. Raises EFOpenError
  // or EWriteError naming the file; the old file then stays as it was.
  void UpdateFile() const;

 private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Keys;  // key, value
  };
  void Parse(const std::string& Content);
  const TSection* Find(const std::string& Section) const;
  TSection& FindOrAdd(const std::string& Section);

  std::string FFileName;
  std::vector<TSection> FSections;
};

// Where a program keeps its settings file IniName ("lumora.ini"): AppDir +
// IniName when that file already exists (a portable copy), otherwise
// ConfigHome + "/" + ProgramName + "/" + IniName, whether that file exists
// yet or not; beside the program only when no configuration folder is
// known. AppDir ends in '/'. ConfigHome is $XDG_CONFIG_HOME when that is an
// absolute path, else $HOME/.config (see ConfigHomeFolder).
std::string SettingsFilePath(const std::string& AppDir, const std::string& ProgramName, const std::string& IniName);
// $XDG_CONFIG_HOME when set to an absolute path, else $HOME + "/.config";
// "" when neither is known. No trailing '/'.
std::string ConfigHomeFolder();
