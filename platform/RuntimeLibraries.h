// Shared libraries that the program opens when it first needs them instead of
// linking them: every library linked is loaded and bound at each start of
// each process image, also by the first image, which only copies the program
// and starts the copy.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

class RuntimeLibraries {
 public:
  // Opens the libraries by their run-time names, in order; they stay loaded
  // for the rest of the process.
  explicit RuntimeLibraries(std::initializer_list<const char*> names);

  bool opened() const { return !handles_.empty(); }

  // Sets `function` to the function `name` of the first library that has
  // it. False when none has it or the libraries are not open.
  template <typename Function>
  bool Bind(const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(Find(name));
    return function != nullptr;
  }

  // Why the libraries could not be opened or the last function not be bound.
  const std::string& error() const { return error_; }

 private:
  void* Find(const char* name);

  std::vector<void*> handles_;
  std::string error_;
};

// A table of functions bound from libraries opened at run time.
template <typename Functions>
struct LibraryTable {
  Functions functions;
  bool complete = false;  // every function bound
  std::string error;      // else why not
};

// Opens the libraries `names` and has `bindAll(libraries, functions)` bind
// every function of the table, answering whether all were bound.
template <typename Functions, typename BindAll>
LibraryTable<Functions> BindLibraryTable(std::initializer_list<const char*> names, BindAll bindAll) {
  RuntimeLibraries libraries(names);
  LibraryTable<Functions> table;
  table.complete = libraries.opened() && bindAll(libraries, table.functions);
  table.error = libraries.error();
  return table;
}
