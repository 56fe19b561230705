// fontconfig and D-Bus (which SDL starts) keep process-wide caches until the
// process ends; LeakSanitizer is told to ignore them.
//
// SDL loads the X11 and OpenGL libraries itself and unloads them when its
// video ends, which would leave anything they still hold without a library
// name in LeakSanitizer's report: in this test program, libraries stay
// loaded, so every report names where its memory came from.
extern "C" int dlclose(void*) { return 0; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}

// The window's libraries are opened at run time, so their thread-local data
// lives in blocks that glibc allocates on demand. The sanitizer runtime of
// GCC 12 takes any such block that happens to start 16 bytes into a page for
// one of an old glibc's, reads the two words before it as a range to scan,
// and its leak check at exit then dies on that range now and then, after
// every test has passed. Without the guess nothing is lost: the leak check
// still scans every block the dynamic linker allocated.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
