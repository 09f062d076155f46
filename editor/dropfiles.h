// Files dropped on the editor's window: what a drop does with the local
// paths of the dropped file URLs (platform/fileurl.h). One picture opens as
// the document; any other number of names sends the existing pictures among
// them to the batch window's list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A name the drop opens or lists: lower-case extension ".jpg", ".jpeg" or
// ".bmp" (a.JPEG counts, a.PNG does not).
bool IsDropPictureName(const std::string& Name);

enum TDropAction : uint8_t { daNothing, daOpen, daBatch };

struct TDropPlan {
  TDropAction Action = daNothing;
  std::string OpenPath;                 // daOpen: the picture to open
  std::vector<std::string> BatchFiles;  // daBatch: the names for the batch list
};

// Names in drop order. A single name opens it when it is a picture name (not
// tested for existence: the open reports a file that cannot be read); a
// single other name does nothing. Two or more go to the batch window's list,
// which keeps the picture names of existing files among them.
TDropPlan PlanDrop(const std::vector<std::string>& Names);
