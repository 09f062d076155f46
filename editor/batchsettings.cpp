// Section "form2" of the settings file: one row per key, in the order the
// keys are read and written.
#include "editor/batchsettings.h"

#include <string>
#include <type_traits>
#include <variant>

#include "platform/inifile.h"

namespace {

// Load and Save both use this one name, so renaming it moves every key at once and leaves values
// written under the old name unread.
constexpr const char* kSection = "form2";

// Binds a key to the member it fills; the alternative the variant holds decides whether the value
// goes through the string, integer or boolean calls of the ini file.
struct TKeyRow {
  const char* Key;
  std::variant<std::string TBatchSettings::*, int32_t TBatchSettings::*, bool TBatchSettings::*> Field;
};

// Load and Save walk these rows top to bottom, so Save writes the keys in this order; a member
// with no row is neither read nor written.
const TKeyRow kKeys[] = {
    {"foldername", &TBatchSettings::FolderName},
    {"last", &TBatchSettings::Last},
    {"top", &TBatchSettings::Top},
    {"renban", &TBatchSettings::Renban},
    {"picname", &TBatchSettings::PicName},
    {"ext", &TBatchSettings::Ext},
    {"folder", &TBatchSettings::Folder},
    {"resize", &TBatchSettings::Resize},
    {"bright", &TBatchSettings::Bright},
    {"lumi", &TBatchSettings::Lumi},
    {"sat", &TBatchSettings::Sat},
    {"contrast", &TBatchSettings::Contrast},
    {"hilight", &TBatchSettings::Hilight},
    {"shadow", &TBatchSettings::Shadow},
    {"sharp", &TBatchSettings::Sharp},
    {"focus", &TBatchSettings::Focus},
    {"soft", &TBatchSettings::Soft},
    {"median", &TBatchSettings::Median},
    {"jagi", &TBatchSettings::Jagi},
    {"per", &TBatchSettings::Per},
    {"w", &TBatchSettings::W},
    {"h", &TBatchSettings::H},
    {"jpeg", &TBatchSettings::Jpeg},
    {"gamma", &TBatchSettings::Gamma},
    {"aspect", &TBatchSettings::Aspect},
};

}  // namespace

void TBatchSettings::Load(const TMemIniFile& Ini) {
  // The defaults are those of a new object.
  const TBatchSettings defaults;
  for (const TKeyRow& row : kKeys) {
    // The lambda is instantiated once per alternative and if constexpr keeps only the matching
    // branch; the last branch can only be bool, since the variant has three alternatives. A
    // missing key takes a fresh object's value, e.g. 85 for "jpeg".
    std::visit(
        [&](auto Field) {
          using T = std::remove_reference_t<decltype(this->*Field)>;
          if constexpr (std::is_same_v<T, std::string>)
            this->*Field = Ini.ReadString(kSection, row.Key, defaults.*Field);
          else if constexpr (std::is_same_v<T, int32_t>)
            this->*Field = Ini.ReadInteger(kSection, row.Key, defaults.*Field);
          else
            this->*Field = Ini.ReadBool(kSection, row.Key, defaults.*Field);
        },
        row.Field);
  }
}

void TBatchSettings::Save(TMemIniFile& Ini) const {
  for (const TKeyRow& row : kKeys) {
    // Here this is const, so this->*Field is a const reference; remove_cvref_t strips both,
    // otherwise no is_same test would match.
    std::visit(
        [&](auto Field) {
          using T = std::remove_cvref_t<decltype(this->*Field)>;
          if constexpr (std::is_same_v<T, std::string>)
            Ini.WriteString(kSection, row.Key, this->*Field);
          else if constexpr (std::is_same_v<T, int32_t>)
            Ini.WriteInteger(kSection, row.Key, this->*Field);
          else
            Ini.WriteBool(kSection, row.Key, this->*Field);
        },
        row.Field);
  }
}
