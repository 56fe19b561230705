// The functions of libdbus-1 that the tray icon calls, bound at run time.
// The program is not linked against libdbus-1: with libsystemd, libgcrypt
// and the four more they bring, it would be loaded at every start of every
// process image, while only a window's tray icon speaks D-Bus. The library is
// opened when a tray icon first joins a session bus.
#pragma once

#include <dbus/dbus.h>

#include <string>

// Every bound function, by its own name.
#define LAUNCHER_DBUS_FUNCTIONS(X)          \
  X(dbus_bus_add_match)                     \
  X(dbus_bus_register)                      \
  X(dbus_bus_release_name)                  \
  X(dbus_bus_request_name)                  \
  X(dbus_connection_add_filter)             \
  X(dbus_connection_close)                  \
  X(dbus_connection_dispatch)               \
  X(dbus_connection_get_is_connected)       \
  X(dbus_connection_get_unix_fd)            \
  X(dbus_connection_has_messages_to_send)   \
  X(dbus_connection_open_private)           \
  X(dbus_connection_read_write)             \
  X(dbus_connection_register_object_path)   \
  X(dbus_connection_send)                   \
  X(dbus_connection_send_with_reply)        \
  X(dbus_connection_set_exit_on_disconnect) \
  X(dbus_connection_unref)                  \
  X(dbus_error_free)                        \
  X(dbus_error_init)                        \
  X(dbus_error_is_set)                      \
  X(dbus_message_append_args)               \
  X(dbus_message_get_args)                  \
  X(dbus_message_get_error_name)            \
  X(dbus_message_get_type)                  \
  X(dbus_message_is_method_call)            \
  X(dbus_message_is_signal)                 \
  X(dbus_message_iter_append_basic)         \
  X(dbus_message_iter_append_fixed_array)   \
  X(dbus_message_iter_close_container)      \
  X(dbus_message_iter_init_append)          \
  X(dbus_message_iter_open_container)       \
  X(dbus_message_new_error)                 \
  X(dbus_message_new_method_call)           \
  X(dbus_message_new_method_return)         \
  X(dbus_message_unref)                     \
  X(dbus_pending_call_set_notify)           \
  X(dbus_pending_call_steal_reply)          \
  X(dbus_pending_call_unref)

struct DbusLibrary {
#define LAUNCHER_DBUS_POINTER(name) decltype(&::name) name = nullptr;
  LAUNCHER_DBUS_FUNCTIONS(LAUNCHER_DBUS_POINTER)
#undef LAUNCHER_DBUS_POINTER
};

// Opens libdbus-1 and binds every function, once per process (any thread).
// False, with `error` saying what is missing, when the library or a function
// cannot be had; the answer stays the same afterwards.
bool OpenDbusLibrary(std::string& error);

// The bound functions. Only after OpenDbusLibrary answered true.
const DbusLibrary& Dbus();
