/*
 * Turns a missing object into a thrown NilObjectException, and reports any escaped exception as
 * one line headed "unhandled".
 */
#include "platform/exceptions.h"

#include <string>

#include "platform/core/report.h"

namespace platform {

void ThrowNilObject(const char* what) {
  throw NilObjectException(String(what) + " is missing (nil object)");
}

void UnhandledException(const std::exception& e) {
  // Only a RuntimeException supplies its class name; any other is called "exception", giving
  // "unhandled exception: <what>".
  const auto* runtime = dynamic_cast<const RuntimeException*>(&e);
  String line = "unhandled ";
  line += runtime ? runtime->ClassName() : "exception";
  line += ": ";
  line += e.what();
  Report(line);
}

}  // namespace platform
