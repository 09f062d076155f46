// The drop's plan.
#include "editor/dropfiles.h"

#include "imagelib/bmptypes/bmptypes.h"

bool IsDropPictureName(const std::string& Name) {
  return ExtIs(Name, ".jpg") || ExtIs(Name, ".jpeg") || ExtIs(Name, ".bmp");
}

// An empty list plans nothing (daNothing), and so does a single name that is not a picture name.
TDropPlan PlanDrop(const std::vector<std::string>& Names) {
  TDropPlan plan;
  if (Names.size() == 1) {
    if (IsDropPictureName(Names[0])) {
      plan.Action = daOpen;
      plan.OpenPath = Names[0];
    }
  } else if (!Names.empty()) {
    // Every name is passed on unfiltered, including names that are not pictures.
    plan.Action = daBatch;
    plan.BatchFiles = Names;
  }
  return plan;
}
