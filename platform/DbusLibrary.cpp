/*
 * Binds the libdbus-1 functions in Library, whose function-local static runs the binding once per
 * process; both accessors read that one table.
 */
#include "platform/DbusLibrary.h"

#include "platform/RuntimeLibraries.h"

namespace {

const LibraryTable<DbusLibrary>& Library() {
  static const LibraryTable<DbusLibrary> table =
      BindLibraryTable<DbusLibrary>({"libdbus-1.so.3"}, [](RuntimeLibraries& libraries, DbusLibrary& functions) {
#define LAUNCHER_DBUS_BIND(name) &&libraries.Bind(#name, functions.name)
        // Expands to true && Bind(...) && ..., so binding stops at the first missing function.
        return true LAUNCHER_DBUS_FUNCTIONS(LAUNCHER_DBUS_BIND);
#undef LAUNCHER_DBUS_BIND
      });
  return table;
}

}  // namespace

bool OpenDbusLibrary(std::string& error) {
  error = Library().error;
  return Library().complete;
}

const DbusLibrary& Dbus() { return Library().functions; }
