// Assignment between persistent objects and the file helpers every graphic
// class shares.
#include "platform/errors.h"
#include "platform/graphics.h"
#include "platform/streams.h"

void TPersistent::Assign(TPersistent* Source) {
  // A source that knows how to give itself to this class does so; nil and
  // sources nobody can take end in the cannot-assign error.
  if (Source == nullptr) RaiseAssignError("nil", ClassName());
  Source->AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& Dest) { RaiseAssignError(ClassName(), Dest.ClassName()); }

// The base class holds no palette, so the handle given is not its to keep or free.
void TGraphic::SetPalette(HPALETTE) {}

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

bool TGraphic::ReadSizeFromStream(TStream&, int32_t&, int32_t&) { return false; }

bool TGraphic::ReadSizeFromFile(const std::string& FileName, int32_t& W, int32_t& H) {
  try {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    return ReadSizeFromStream(stream, W, H);
  } catch (const Exception&) {
    return false;
  }
}

void TGraphic::SaveToFile(const std::string& FileName) {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(stream);
}
