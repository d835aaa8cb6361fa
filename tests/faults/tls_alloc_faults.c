/* A preload that fails only the allocations the C library makes for
 * thread-local storage once the program runs: the loader's (the storage of a
 * library's thread-local variables, made at their first use on each thread,
 * and a new thread's), and those of __cxa_thread_atexit_impl (the
 * registration of a thread-local variable's destructor). The loader's
 * allocations while it loads or unloads a library are left alone: they are
 * the loading's, which fails without ending the process.
 *
 * Armed from its own start-up on, after the loader has set the program up.
 * TLS_FAULTS_COUNT names a file that gets the number of allocations failed
 * when the program exits. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static uintptr_t loaderStart, loaderEnd;   /* the loader's code */
static uintptr_t atexitStart, atexitEnd;   /* __cxa_thread_atexit_impl */
static atomic_int armed;
static atomic_int loading;                 /* threads inside dlopen or dlclose */
static atomic_ulong failed;

static int findLoader(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  if (!info->dlpi_name || !strstr(info->dlpi_name, "ld-linux")) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    if (ph->p_type == PT_LOAD && (ph->p_flags & PF_X)) {
      loaderStart = info->dlpi_addr + ph->p_vaddr;
      loaderEnd = loaderStart + ph->p_memsz;
    }
  }
  return 1;
}

static int failHere(uintptr_t caller) {
  if (!atomic_load_explicit(&armed, memory_order_relaxed)) return 0;
  const int fromLoader =
      caller >= loaderStart && caller < loaderEnd && atomic_load_explicit(&loading, memory_order_relaxed) == 0;
  const int fromAtexit = caller >= atexitStart && caller < atexitEnd;
  if (!fromLoader && !fromAtexit) return 0;
  atomic_fetch_add(&failed, 1);
  return 1;
}

#define CALLER ((uintptr_t)__builtin_return_address(0))

void* malloc(size_t n) { return failHere(CALLER) ? NULL : __libc_malloc(n); }
void* calloc(size_t n, size_t size) { return failHere(CALLER) ? NULL : __libc_calloc(n, size); }
void* realloc(void* p, size_t n) { return failHere(CALLER) ? NULL : __libc_realloc(p, n); }
void* memalign(size_t align, size_t n) { return failHere(CALLER) ? NULL : __libc_memalign(align, n); }
void* aligned_alloc(size_t align, size_t n) { return failHere(CALLER) ? NULL : __libc_memalign(align, n); }
int posix_memalign(void** out, size_t align, size_t n) {
  if (failHere(CALLER)) return 12; /* ENOMEM */
  void* p = __libc_memalign(align, n);
  if (!p) return 12;
  *out = p;
  return 0;
}

static void* (*realDlopen)(const char*, int);
static int (*realDlclose)(void*);

void* dlopen(const char* file, int mode) {
  atomic_fetch_add(&loading, 1);
  void* h = realDlopen(file, mode);
  atomic_fetch_sub(&loading, 1);
  return h;
}

int dlclose(void* h) {
  atomic_fetch_add(&loading, 1);
  const int r = realDlclose(h);
  atomic_fetch_sub(&loading, 1);
  return r;
}

static const char* countFile;
static void writeCount(void) {
  const int fd = open(countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char text[32];
  const int len = snprintf(text, sizeof text, "%lu\n", atomic_load(&failed));
  if (len > 0) (void)!write(fd, text, (size_t)len);
  close(fd);
}

__attribute__((constructor)) static void arm(void) {
  realDlopen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  realDlclose = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
  dl_iterate_phdr(findLoader, NULL);
  void* impl = dlsym(RTLD_DEFAULT, "__cxa_thread_atexit_impl");
  Dl_info info;
  const ElfW(Sym)* sym = NULL;
  if (impl && dladdr1(impl, &info, (void**)&sym, RTLD_DL_SYMENT) && sym) {
    atexitStart = (uintptr_t)impl;
    atexitEnd = atexitStart + sym->st_size;
  }
  countFile = getenv("TLS_FAULTS_COUNT");
  if (countFile && *countFile) atexit(writeCount);
  if (loaderEnd > loaderStart && realDlopen && realDlclose) atomic_store(&armed, 1);
}
