/*
 * Opens libraries with dlopen and looks up symbols in them in open order.
 */
#include "platform/RuntimeLibraries.h"

#include <dlfcn.h>

RuntimeLibraries::RuntimeLibraries(std::initializer_list<const char*> names) {
  std::vector<void*> handles;
  for (const char* name : names) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      error_ = dlerror();
      return;
    }
    handles.push_back(handle);
  }
  // Set only when every library opened, so one failure leaves opened() false.
  handles_ = std::move(handles);
}

void* RuntimeLibraries::Find(const char* name) {
  for (void* handle : handles_) {
    if (void* symbol = dlsym(handle, name)) return symbol;
  }
  // The open error is kept when the libraries never opened.
  if (opened()) error_ = std::string("the function ") + name + " is missing";
  return nullptr;
}
