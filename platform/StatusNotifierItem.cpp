/*
 * Shows a tray icon through the D-Bus StatusNotifierItem protocol. StatusNotifierItem owns a Bus,
 * which starts a dedicated thread. That thread opens a private session-bus connection, claims a
 * per-process unique name, exports the item object at kObjectPath and registers it with the
 * watcher, registering again whenever a watcher name gains an owner. Incoming calls are answered
 * from the fixed kProperties table and the Setup, and Activate forwards the configured message to
 * setup.target. Destruction writes the eventfd, which ends the poll loop, then joins the thread,
 * which releases the name and closes the connection; any failure is reported once through
 * setup.unavailable.
 */
#include "platform/StatusNotifierItem.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/DbusLibrary.h"

namespace {

// Incoming calls and Properties requests are matched against this interface; GetAll for any other
// interface returns an empty dictionary.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// The bus daemon applies this rule, so only NameOwnerChanged signals whose first argument is the
// watcher's name reach OnSignal.
constexpr const char* kWatcherAppeared =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";

// The Introspect reply; its methods and property signatures must stay in step with Answer and
// kProperties.
constexpr const char* kIntrospection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
    "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node><interface name=\"org.kde.StatusNotifierItem\">"
    "<method name=\"Activate\"><arg type=\"i\"/><arg type=\"i\"/></method>"
    "<method name=\"SecondaryActivate\"><arg type=\"i\"/><arg type=\"i\"/></method>"
    "<method name=\"ContextMenu\"><arg type=\"i\"/><arg type=\"i\"/></method>"
    "<method name=\"Scroll\"><arg type=\"i\"/><arg type=\"s\"/></method>"
    "<property name=\"Category\" type=\"s\" access=\"read\"/>"
    "<property name=\"Id\" type=\"s\" access=\"read\"/>"
    "<property name=\"Title\" type=\"s\" access=\"read\"/>"
    "<property name=\"Status\" type=\"s\" access=\"read\"/>"
    "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
    "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
    "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
    "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
    "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
    "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
    "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
    "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
    "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
    "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
    "</interface>"
    "<interface name=\"org.freedesktop.DBus.Properties\">"
    "<method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"out\"/></method>"
    "<method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"out\"/></method>"
    "</interface>"
    "<interface name=\"org.freedesktop.DBus.Introspectable\">"
    "<method name=\"Introspect\"><arg type=\"s\" direction=\"out\"/></method>"
    "</interface></node>\n";

// The session bus of this user, or empty when there is none to join.
std::string SessionBusAddress() {
  // A non-empty environment address wins; otherwise $XDG_RUNTIME_DIR/bus is used, e.g.
  // XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus".
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return {};
  const std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  // A missing path or a file that is not a socket yields empty, which Connect reports as "no
  // session bus".
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  return "unix:path=" + socket;
}

void AppendString(DBusMessageIter* iter, const std::string& text) {
  // For string types append_basic takes the address of the char pointer, not the pointer itself.
  const char* chars = text.c_str();
  Dbus().dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &chars);
}

void AppendInt(DBusMessageIter* iter, int32_t value) {
  Dbus().dbus_message_iter_append_basic(iter, DBUS_TYPE_INT32, &value);
}

// a(iiay): the pixmap, or an empty list.
void AppendPixmaps(DBusMessageIter* iter, const StatusNotifierItem::Pixmap* pixmap) {
  DBusMessageIter list;
  // Containers nest array, then struct, then byte array, and are closed in reverse order on the
  // same parent iterators.
  Dbus().dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "(iiay)", &list);
  if (pixmap != nullptr) {
    DBusMessageIter entry;
    DBusMessageIter bytes;
    Dbus().dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &entry);
    AppendInt(&entry, pixmap->width);
    AppendInt(&entry, pixmap->height);
    Dbus().dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "y", &bytes);
    const uint8_t* data = pixmap->argb.data();
    // Fixed arrays take the address of the data pointer plus an element count; the size is
    // narrowed to int.
    Dbus().dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, static_cast<int>(pixmap->argb.size()));
    Dbus().dbus_message_iter_close_container(&entry, &bytes);
    Dbus().dbus_message_iter_close_container(&list, &entry);
  }
  Dbus().dbus_message_iter_close_container(iter, &list);
}

// One row per exported property; signature becomes the variant's contained type, so it must match
// exactly what append writes.
struct Property {
  const char* name;
  const char* signature;
  void (*append)(DBusMessageIter*, const StatusNotifierItem::Setup&);
};

using Setup = StatusNotifierItem::Setup;

// The item's properties: one passive pixmap item without a menu.
constexpr Property kProperties[] = {
    {"Category", "s", [](DBusMessageIter* i, const Setup&) { AppendString(i, "ApplicationStatus"); }},
    {"Id", "s", [](DBusMessageIter* i, const Setup& s) { AppendString(i, s.title); }},
    {"Title", "s", [](DBusMessageIter* i, const Setup& s) { AppendString(i, s.title); }},
    {"Status", "s", [](DBusMessageIter* i, const Setup&) { AppendString(i, "Active"); }},
    {"WindowId", "i", [](DBusMessageIter* i, const Setup&) { AppendInt(i, 0); }},
    {"IconName", "s", [](DBusMessageIter* i, const Setup&) { AppendString(i, ""); }},
    {"IconPixmap", "a(iiay)", [](DBusMessageIter* i, const Setup& s) { AppendPixmaps(i, &s.icon); }},
    {"OverlayIconName", "s", [](DBusMessageIter* i, const Setup&) { AppendString(i, ""); }},
    {"OverlayIconPixmap", "a(iiay)", [](DBusMessageIter* i, const Setup&) { AppendPixmaps(i, nullptr); }},
    {"AttentionIconName", "s", [](DBusMessageIter* i, const Setup&) { AppendString(i, ""); }},
    {"AttentionIconPixmap", "a(iiay)", [](DBusMessageIter* i, const Setup&) { AppendPixmaps(i, nullptr); }},
    {"AttentionMovieName", "s", [](DBusMessageIter* i, const Setup&) { AppendString(i, ""); }},
    {"ToolTip", "(sa(iiay)ss)",
     [](DBusMessageIter* i, const Setup& s) {
       // Fields follow (sa(iiay)ss): empty string, empty pixmap list, s.title, empty string.
       DBusMessageIter tip;
       Dbus().dbus_message_iter_open_container(i, DBUS_TYPE_STRUCT, nullptr, &tip);
       AppendString(&tip, "");
       AppendPixmaps(&tip, nullptr);
       AppendString(&tip, s.title);
       AppendString(&tip, "");
       Dbus().dbus_message_iter_close_container(i, &tip);
     }},
    {"ItemIsMenu", "b",
     [](DBusMessageIter* i, const Setup&) {
       // BOOLEAN values must be passed as dbus_bool_t, not C++ bool, because libdbus reads that
       // wider type.
       const dbus_bool_t no = FALSE;
       Dbus().dbus_message_iter_append_basic(i, DBUS_TYPE_BOOLEAN, &no);
     }},
};

// Shared by Get, which appends at the top level, and GetAll, which appends inside each dictionary
// entry.
void AppendVariant(DBusMessageIter* iter, const Property& property, const Setup& setup) {
  DBusMessageIter variant;
  Dbus().dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, property.signature, &variant);
  property.append(&variant, setup);
  Dbus().dbus_message_iter_close_container(iter, &variant);
}

// Exact, case-sensitive linear search; null for an unknown name, which AnswerGet turns into an
// UnknownProperty error.
const Property* FindProperty(const char* name) {
  for (const Property& property : kProperties) {
    if (std::string_view(property.name) == name) return &property;
  }
  return nullptr;
}

}  // namespace

// The item's side of the bus, on its own thread. Only the thread touches the
// connection; the destructor's thread only writes the stop event.
class StatusNotifierItem::Bus {
 public:
  // stop_ is -1 if eventfd fails; the thread still starts and Run reports it. The thread starts in
  // the body, after every member, including connection_, name_ and reported_, is initialized.
  Bus(Setup setup, std::string address)
      : setup_(std::move(setup)), address_(std::move(address)), stop_(eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this] { Run(); });
  }

  // When stop_ is negative, Run returns without polling, so the join below cannot block on the
  // loop.
  ~Bus() {
    if (stop_ >= 0) {
      const uint64_t one = 1;
      // Eight bytes to an eventfd fail only on an overflow that one write cannot reach.
      [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
    }
    // Joining before close keeps the thread from ever polling a closed descriptor.
    thread_.join();
    if (stop_ >= 0) close(stop_);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

 private:
  // Teardown runs after Serve returns for any reason: stop event, poll error or disconnection.
  void Run() {
    std::string reason;
    if (stop_ < 0) {
      Unavailable("no event descriptor to end the item with");
      return;
    }
    connection_ = Connect(reason);
    if (connection_ == nullptr) {
      Unavailable(reason);
      return;
    }
    Serve();
    Dbus().dbus_bus_release_name(connection_, name_.c_str(), nullptr);
    Dbus().dbus_connection_close(connection_);
    Dbus().dbus_connection_unref(connection_);
    connection_ = nullptr;
  }

  // Returns a connection that is registered and primary owner of name_, or null with reason set.
  // Example: pid 4321 and the second attempt in the process gives
  // "org.kde.StatusNotifierItem-4321-2"; the counter advances on every attempt that gets this far,
  // so numbers can skip.
  DBusConnection* Connect(std::string& reason) {
    if (address_.empty()) {
      reason = "no session bus";
      return nullptr;
    }
    std::string missing;
    if (!OpenDbusLibrary(missing)) {
      reason = "libdbus-1 cannot be used (" + missing + ")";
      return nullptr;
    }
    DBusError error;
    Dbus().dbus_error_init(&error);
    DBusConnection* connection = Dbus().dbus_connection_open_private(address_.c_str(), &error);
    if (connection != nullptr && Dbus().dbus_bus_register(connection, &error)) {
      // A lost bus then ends Serve's loop instead of exiting the process.
      Dbus().dbus_connection_set_exit_on_disconnect(connection, FALSE);
      name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++itemCount_);
      // With DO_NOT_QUEUE an existing owner yields a non-primary reply with no error set, reported
      // below as "name taken".
      if (Dbus().dbus_bus_request_name(connection, name_.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
          DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        return connection;
      }
    }
    // A failed open, register or request sets the error, whose message becomes the reason.
    reason = std::string("no session bus (") + (Dbus().dbus_error_is_set(&error) ? error.message : "name taken") + ")";
    Dbus().dbus_error_free(&error);
    if (connection != nullptr) {
      Dbus().dbus_connection_close(connection);
      Dbus().dbus_connection_unref(connection);
    }
    return nullptr;
  }

  // Answers the host until the stop event or the end of the bus.
  void Serve() {
    // Static so the table outlives the registration; only the message handler is provided, and
    // this Bus is the handler's user data.
    static const DBusObjectPathVTable vtable = {nullptr, &Bus::OnItemMessage, nullptr, nullptr, nullptr, nullptr};
    Dbus().dbus_connection_register_object_path(connection_, kObjectPath, &vtable, this);
    // The filter sees incoming messages before object-path dispatch; returning NOT_YET_HANDLED
    // lets them continue.
    Dbus().dbus_connection_add_filter(connection_, &Bus::OnSignal, this, nullptr);
    Dbus().dbus_bus_add_match(connection_, kWatcherAppeared, nullptr);
    Register();
    int busFd = -1;
    Dbus().dbus_connection_get_unix_fd(connection_, &busFd);
    // Dispatch runs before each poll because messages already read into the buffer would not wake
    // poll. read_write with timeout 0 then moves whatever poll reported ready without blocking.
    while (Dbus().dbus_connection_get_is_connected(connection_)) {
      while (Dbus().dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
      }
      // POLLOUT is requested only while messages are queued; otherwise a writable socket would
      // make poll return at once on every pass.
      const short sending = Dbus().dbus_connection_has_messages_to_send(connection_) ? POLLOUT : 0;
      pollfd fds[] = {{busFd, static_cast<short>(POLLIN | sending), 0}, {stop_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Any event on the stop descriptor, including an error, ends serving before more bus work is
      // done.
      if (fds[1].revents != 0) return;
      Dbus().dbus_connection_read_write(connection_, 0);
    }
  }

  // Offers the item to the watcher; its answer arrives in OnRegistered. A
  // watcher that leaves without answering is answered for by the bus.
  void Register() {
    // Runs once at start and again on each watcher appearance, so the same name can be offered
    // several times.
    DBusMessage* call =
        Dbus().dbus_message_new_method_call(kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem");
    DBusMessageIter args;
    Dbus().dbus_message_iter_init_append(call, &args);
    AppendString(&args, name_);
    DBusPendingCall* pending = nullptr;
    if (Dbus().dbus_connection_send_with_reply(connection_, call, &pending, DBUS_TIMEOUT_INFINITE) &&
        pending != nullptr) {
      // The notify is attached before this reference is dropped.
      Dbus().dbus_pending_call_set_notify(pending, &Bus::OnRegistered, this, nullptr);
      Dbus().dbus_pending_call_unref(pending);
    }
    Dbus().dbus_message_unref(call);
  }

  // Runs on the item thread during dispatch. A successful reply is ignored; an error reply is
  // reported through Unavailable.
  static void OnRegistered(DBusPendingCall* pending, void* data) {
    DBusMessage* reply = Dbus().dbus_pending_call_steal_reply(pending);
    if (reply == nullptr) return;
    if (Dbus().dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
      static_cast<Bus*>(data)->Unavailable(std::string("no StatusNotifierWatcher (") +
                                           Dbus().dbus_message_get_error_name(reply) + ")");
    }
    Dbus().dbus_message_unref(reply);
  }

  static DBusHandlerResult OnSignal(DBusConnection*, DBusMessage* message, void* data) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    // A malformed signal simply fails get_args. An empty new owner means the watcher left, so only
    // a watcher gaining an owner triggers registration.
    if (Dbus().dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged") &&
        Dbus().dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                     DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
        std::string_view(name) == kWatcherName && *newOwner != '\0') {
      static_cast<Bus*>(data)->Register();
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  // Only method calls are answered; signals and replies pass on to other handlers.
  static DBusHandlerResult OnItemMessage(DBusConnection* connection, DBusMessage* message, void* data) {
    if (Dbus().dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* reply = static_cast<Bus*>(data)->Answer(message);
    if (reply == nullptr) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;  // the library answers "unknown method"
    Dbus().dbus_connection_send(connection, reply, nullptr);
    Dbus().dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  // The reply to a call on the item's object; null for an unknown call.
  DBusMessage* Answer(DBusMessage* call) {
    // Forwards setup_.activate's id and parameters to setup_.target; the two coordinate arguments
    // are not read.
    if (Dbus().dbus_message_is_method_call(call, kItemInterface, "Activate")) {
      PostMessageTo(setup_.target, setup_.activate.id, setup_.activate.wParam, setup_.activate.lParam);
      return Dbus().dbus_message_new_method_return(call);
    }
    // The other item methods get an empty success reply and do nothing.
    for (const char* ignored : {"SecondaryActivate", "ContextMenu", "Scroll"}) {
      if (Dbus().dbus_message_is_method_call(call, kItemInterface, ignored))
        return Dbus().dbus_message_new_method_return(call);
    }
    if (Dbus().dbus_message_is_method_call(call, "org.freedesktop.DBus.Introspectable", "Introspect")) {
      DBusMessage* reply = Dbus().dbus_message_new_method_return(call);
      // kIntrospection is a pointer constant, so its address is the char** that append_args
      // expects for a string.
      Dbus().dbus_message_append_args(reply, DBUS_TYPE_STRING, &kIntrospection, DBUS_TYPE_INVALID);
      return reply;
    }
    if (Dbus().dbus_message_is_method_call(call, kPropertiesInterface, "Get")) return AnswerGet(call);
    if (Dbus().dbus_message_is_method_call(call, kPropertiesInterface, "GetAll")) return AnswerGetAll(call);
    return nullptr;
  }

  // A wrong interface, malformed arguments and an unknown name all give the same UnknownProperty
  // error. Example: Get("org.kde.StatusNotifierItem", "Title") returns a variant of type s holding
  // setup_.title.
  DBusMessage* AnswerGet(DBusMessage* call) {
    const char* interface = nullptr;
    const char* name = nullptr;
    const Property* property = nullptr;
    if (Dbus().dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                     DBUS_TYPE_INVALID) &&
        std::string_view(interface) == kItemInterface) {
      property = FindProperty(name);
    }
    if (property == nullptr) {
      return Dbus().dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    }
    DBusMessage* reply = Dbus().dbus_message_new_method_return(call);
    DBusMessageIter iter;
    Dbus().dbus_message_iter_init_append(reply, &iter);
    AppendVariant(&iter, *property, setup_);
    return reply;
  }

  // Malformed arguments give InvalidArgs. Any interface other than the item's gives an empty a{sv}
  // because the loop breaks on its first pass.
  DBusMessage* AnswerGetAll(DBusMessage* call) {
    const char* interface = nullptr;
    if (!Dbus().dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID)) {
      return Dbus().dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "an interface name is expected");
    }
    DBusMessage* reply = Dbus().dbus_message_new_method_return(call);
    DBusMessageIter iter;
    DBusMessageIter all;
    Dbus().dbus_message_iter_init_append(reply, &iter);
    Dbus().dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &all);
    for (const Property& property : kProperties) {
      if (std::string_view(interface) != kItemInterface) break;
      DBusMessageIter entry;
      Dbus().dbus_message_iter_open_container(&all, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      AppendString(&entry, property.name);
      AppendVariant(&entry, property, setup_);
      Dbus().dbus_message_iter_close_container(&all, &entry);
    }
    Dbus().dbus_message_iter_close_container(&iter, &all);
    return reply;
  }

  // reported_ limits the callback to one call per Bus; its only callers, Run and OnRegistered, run
  // on the item thread.
  void Unavailable(const std::string& reason) {
    if (reported_ || !setup_.unavailable) return;
    reported_ = true;
    setup_.unavailable(reason);
  }

  // Shared by every Bus in the process and incremented from their separate item threads, hence
  // atomic.
  static inline std::atomic<int> itemCount_ = 0;  // numbers the items of this process

  // Read by the handlers on the item thread and never written after construction.
  const Setup setup_;
  const std::string address_;
  const int stop_;
  std::thread thread_;
  // The item thread's own.
  DBusConnection* connection_ = nullptr;
  std::string name_;
  bool reported_ = false;
};

// The bus address is read on the constructing thread before the item thread starts.
StatusNotifierItem::StatusNotifierItem(Setup setup)
    : bus_(std::make_unique<Bus>(std::move(setup), SessionBusAddress())) {}

// Defined here, where Bus is complete; destroying bus_ stops the item thread and joins it.
StatusNotifierItem::~StatusNotifierItem() = default;
