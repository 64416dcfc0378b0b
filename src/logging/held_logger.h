#pragma once

#include "core/shared_holder.h"
#include "logging/license_logger.h"
#include "logging/null_license_logger.h"

namespace quenvira {

// The logger of the moment, kept for one call: a real logger by its reference count, the null
// logger (the usual case) by address only, so that a call that logs nothing writes no count that
// every other thread's calls write too.
class HeldLogger {
 public:
  explicit HeldLogger(const detail::SharedHolder<ILicenseLogger>& holder) {
    if (holder.Read([](const ILicenseLogger* logger) { return !logger || IsNullLogger(*logger); }))
      return;
    held_ = holder.Load();
    if (held_) logger_ = held_.get();  // replaced by nothing since the read: the null logger
  }

  ILicenseLogger& operator*() const { return *logger_; }
  ILicenseLogger* operator->() const { return logger_; }

 private:
  LoggerPtr held_;
  ILicenseLogger* logger_ = NullLicenseLogger::Instance().get();
};

}  // namespace quenvira
