/* A stand-in for an external zlib library: exports the entry points Flate
   calls, counts the calls and forwards them to the system's libz.so.1. Built
   without ZSHIM_COMPLETE it lacks deflateEnd and must be passed over. */
#include <dlfcn.h>
#include <stddef.h>

typedef int (*init_fn)(void*, const char*, int);
typedef int (*deflate_init_fn)(void*, int, const char*, int);
typedef int (*call_fn)(void*, int);
typedef int (*end_fn)(void*);

static int calls;

__attribute__((visibility("default"))) int zshim_calls(void) { return calls; }

static void* real(const char* name) {
  static void* lib;
  if (!lib) lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  return lib ? dlsym(lib, name) : NULL;
}

__attribute__((visibility("default"))) int inflateInit_(void* s, const char* v, int n) {
  ++calls;
  return ((init_fn)real("inflateInit_"))(s, v, n);
}
__attribute__((visibility("default"))) int inflate(void* s, int f) {
  ++calls;
  return ((call_fn)real("inflate"))(s, f);
}
__attribute__((visibility("default"))) int inflateEnd(void* s) {
  ++calls;
  return ((end_fn)real("inflateEnd"))(s);
}
__attribute__((visibility("default"))) int deflateInit_(void* s, int level, const char* v, int n) {
  ++calls;
  return ((deflate_init_fn)real("deflateInit_"))(s, level, v, n);
}
__attribute__((visibility("default"))) int deflate(void* s, int f) {
  ++calls;
  return ((call_fn)real("deflate"))(s, f);
}
#ifdef ZSHIM_COMPLETE
__attribute__((visibility("default"))) int deflateEnd(void* s) {
  ++calls;
  return ((end_fn)real("deflateEnd"))(s);
}
#endif
