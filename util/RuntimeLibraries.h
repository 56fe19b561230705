// Shared libraries that the program opens when it first needs them instead of
// linking them: every library linked is loaded and bound at each start of
// each process image, also by the first image, which only copies the program
// and starts the copy.
#pragma once

#include <initializer_list>
#include <vector>

class RuntimeLibraries {
 public:
  // Opens the libraries by their run-time names, in order; they stay loaded
  // for the rest of the process. `purpose` begins the launch-log line written
  // when one cannot be opened or lacks a function ("the window cannot be
  // shown").
  RuntimeLibraries(std::initializer_list<const char*> names, const char* purpose);

  bool opened() const { return !handles_.empty(); }

  // Sets `function` to the function `name` of the first library that has
  // it. False, with a launch-log line, when none has it or the libraries are
  // not open.
  template <typename Function>
  bool Bind(const char* name, Function*& function) const {
    function = reinterpret_cast<Function*>(Find(name));
    return function != nullptr;
  }

 private:
  void* Find(const char* name) const;

  std::vector<void*> handles_;
  const char* purpose_;
};
