// Linked into every program of the AddressSanitizer build.
//
// libcurl, the window's libraries and libdbus-1 are opened at run time, so
// the thread-local data of their libraries lives in blocks that glibc
// allocates on demand. The sanitizer runtime of GCC 12 takes any such block
// that happens to start 16 bytes into a page for one of an old glibc's,
// reads the two words before it as a range to scan, and its leak check at
// exit then dies on that range now and then, after the program's work has
// passed. Without the guess nothing is lost: the leak check still scans
// every block the dynamic linker allocated. Options given in ASAN_OPTIONS
// still come on top.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
