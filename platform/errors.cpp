// The shared raising helpers of the error classes.
#include "platform/errors.h"

void RaiseAssignError(const std::string& sourceClass, const std::string& destClass) {
  const std::string source = sourceClass.empty() ? std::string("nil") : sourceClass;
  throw EConvertError("Cannot assign a " + source + " to a " + destClass);
}
