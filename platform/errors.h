// Error classes of the platform layer. Every error derives from Exception,
// whose message is what().
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A value or index outside its permitted range.
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
  explicit ERangeError(const std::string& m) : Exception(m) {}
};

// An integer computation overflowed.
class EIntOverflow : public Exception {
 public:
  EIntOverflow() : Exception("Integer overflow") {}
  explicit EIntOverflow(const std::string& m) : Exception(m) {}
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A stream delivered fewer bytes than asked for.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
  explicit EReadError(const std::string& m) : EStreamError(m) {}
};

// A stream took fewer bytes than offered.
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
  explicit EWriteError(const std::string& m) : EStreamError(m) {}
};

// A file could not be opened or created.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Picture data that cannot be understood.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

// An assignment between two classes that cannot take each other.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Raises the cannot-assign error: "Cannot assign a <source> to a <dest>".
[[noreturn]] void RaiseAssignError(const std::string& sourceClass, const std::string& destClass);

// A system resource (a handle, a block of memory) could not be had.
class EOutOfResources : public Exception {
 public:
  EOutOfResources() : Exception("Out of system resources") {}
  explicit EOutOfResources(const std::string& m) : Exception(m) {}
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  explicit EOutOfMemory(const std::string& m) : Exception(m) {}
};
