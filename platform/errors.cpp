// The shared raising helpers of the error classes.
#include "platform/errors.h"

void RaiseAssignError(const std::string& sourceClass, const std::string& destClass) {
  std::string message = "Cannot assign a ";
  message.append(sourceClass.empty() ? "nil" : sourceClass.c_str());
  message.append(" to a ");
  message.append(destClass);
  throw EConvertError(message);
}
