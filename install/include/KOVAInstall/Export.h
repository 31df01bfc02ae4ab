#pragma once

// KOVA_API marks what the KOVAInstall library exports; everything else stays hidden.
#if defined(_WIN32)
#  if defined(KOVAINSTALL_BUILDING)
#    define KOVA_API __declspec(dllexport)
#  else
#    define KOVA_API __declspec(dllimport)
#  endif
#else
#  define KOVA_API __attribute__((visibility("default")))
#endif

// The programs compile write() and their own template instances themselves, so these
// are only exported (the instances the library uses) while the library itself is built.
#if defined(KOVAINSTALL_BUILDING)
#  define KOVA_UTIL_API KOVA_API
#else
#  define KOVA_UTIL_API
#endif
