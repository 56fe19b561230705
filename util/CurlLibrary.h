// The functions of libcurl that the transfers and the event reports call,
// bound at run time. The program is not linked against libcurl: with the
// thirty libraries it brings, loading it is most of what the first process
// image would cost, and that image only copies the program and starts the
// copy. libcurl is opened when the first transfer or report is made.
#pragma once

#include <curl/curl.h>

// Every bound function, by its name without "curl_" (curl.h makes macros of
// some of the full names).
#define LAUNCHER_CURL_FUNCTIONS(X) \
  X(easy_cleanup)                  \
  X(easy_getinfo)                  \
  X(easy_header)                   \
  X(easy_init)                     \
  X(easy_perform)                  \
  X(easy_setopt)                   \
  X(global_cleanup)                \
  X(global_init)                   \
  X(slist_append)                  \
  X(slist_free_all)

struct CurlLibrary {
#define LAUNCHER_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
  LAUNCHER_CURL_FUNCTIONS(LAUNCHER_CURL_POINTER)
#undef LAUNCHER_CURL_POINTER
};

// Opens libcurl and binds every function, once per process (any thread).
// False, with a launch-log line naming what is missing, when the library or
// a function cannot be had; the answer stays the same afterwards.
bool OpenCurlLibrary();

// The bound functions. Only after OpenCurlLibrary answered true: every
// handle comes from easy_init.
const CurlLibrary& Curl();
