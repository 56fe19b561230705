/*
 * Opens every named library with dlopen and keeps the handles only when all of them opened, so
 * opened() means all or none; Find searches them in order.
 */
#include "util/RuntimeLibraries.h"

#include <dlfcn.h>

#include "util/LaunchLog.h"

RuntimeLibraries::RuntimeLibraries(std::initializer_list<const char*> names, const char* purpose) : purpose_(purpose) {
  std::vector<void*> handles;
  for (const char* name : names) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      WriteLaunchLog("%s: %s", purpose_, dlerror());
      // The first failure ends opening; libraries opened before it stay loaded, unused.
      return;
    }
    handles.push_back(handle);
  }
  handles_ = std::move(handles);
}

void* RuntimeLibraries::Find(const char* name) const {
  for (void* handle : handles_) {
    if (void* symbol = dlsym(handle, name)) return symbol;
  }
  if (opened()) WriteLaunchLog("%s: the function %s is missing", purpose_, name);
  return nullptr;
}
