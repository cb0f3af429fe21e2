// POSIX twin of os_win32.cpp: the same heap, virtual memory, file, path, clock and output
// services with the same results, for the native builds (tests, tallywick-eval, benchmarks).
#include "base/base.h"
#include "base/os.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

u32 last_error_code;
char last_error_text[512];
u64 perf_frequency = 1000000000ull;

//~ Heap

void* heap_alloc(u64 size) { return malloc(size ? size : 1); }
void* heap_alloc_zeroed(u64 size) { return calloc(1, size ? size : 1); }
void* heap_realloc(void* pointer, u64 size) { return realloc(pointer, size ? size : 1); }
void heap_free(void* pointer) { free(pointer); }

void heap_trim() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

//~ Virtual memory: reserve with PROT_NONE, commit with mprotect.

u64 vm_page_size() { return (u64)sysconf(_SC_PAGESIZE); }

void* vm_reserve(u64 size) {
    void* base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Large arenas fill fast (a long quotient takes tens of MB); huge pages save most faults,
    // as long as vm_fault_in finds them cheap.
    madvise(base, size, MADV_HUGEPAGE);
#endif
    return base;
}

int vm_commit(void* base, u64 size) {
    return mprotect(base, size, PROT_READ | PROT_WRITE) == 0 ? 0 : 1;
}

// NOTE: madvise and mprotect rather than a fresh mapping over the range: a new mapping would
// lose the range's huge-page advice (vm_reserve's, and vm_fault_in's switch to small pages).
int vm_decommit(void* base, u64 size) {
    if (madvise(base, size, MADV_DONTNEED) != 0) return 1;
    mprotect(base, size, PROT_NONE);
    return 0;
}

u64 vm_resident_bytes(const void* base, u64 size) {
    u64 page = vm_page_size();
    uintptr_t start = (uintptr_t)base & ~(uintptr_t)(page - 1);
    uintptr_t end = (uintptr_t)base + size;
    u64 resident = 0;
    unsigned char present[4096];
    // In slices of 4096 pages, so no buffer grows with the range.
    for (uintptr_t at = start; at < end;) {
        u64 pages = (end - at + page - 1) / page;
        if (pages > sizeof present) pages = sizeof present;
        if (mincore((void*)at, pages * page, present) != 0) return 0;
        for (u64 i = 0; i < pages; i++) resident += present[i] & 1u;
        at += pages * page;
    }
    return resident * page;
}

// A huge page usually costs far less than the 512 small pages it stands for (measured here:
// 0.05-0.3 ms against 1.0-1.8 ms). But a virtual machine whose host takes back the guest's
// free memory has to supply a huge page afresh, and then it costs 5-8 ms; a kernel compacting
// memory for one stalls as long. A whole huge page that takes more than the small pages'
// dearest figure, 1 ms a MiB, ends huge pages for the rest of the reservation.
static const u64 huge_page_limit_ns_per_mib = 1000000;

void vm_fault_in(void* address, u64 size, void* end) {
#if defined(MADV_POPULATE_WRITE) && defined(MADV_NOHUGEPAGE)
    u8* at = (u8*)address;
    u8* stop = at + size;
    bool judging = true;
    while (at < stop) {
        // One large page's worth at a time, cut at the multiples of VM_FAULT_STEP.
        u8* next = at + (VM_FAULT_STEP - (uintptr_t)at % VM_FAULT_STEP);
        if (next > stop) next = stop;
        timespec before, after;
        clock_gettime(CLOCK_MONOTONIC, &before);
        if (madvise(at, (u64)(next - at), MADV_POPULATE_WRITE) != 0) return;   // older kernels: on first touch
        clock_gettime(CLOCK_MONOTONIC, &after);
        u64 ns = (u64)(after.tv_sec - before.tv_sec) * 1000000000ull + (u64)after.tv_nsec -
                 (u64)before.tv_nsec;
        bool whole_page = next - at == (s64)VM_FAULT_STEP;
        if (judging && whole_page && next < (u8*)end && ns > huge_page_limit_ns_per_mib * (VM_FAULT_STEP >> 20)) {
            madvise(next, (u64)((u8*)end - next), MADV_NOHUGEPAGE);
            judging = false;
        }
        at = next;
    }
#else
    (void)address;
    (void)size;
    (void)end;
#endif
}

//~ Files

static char* cstr_from_path(Str path) {
    char* cpath = (char*)malloc(path.length + 1);
    if (!cpath) return nullptr;
    if (path.length) memcpy(cpath, path.data, path.length);
    cpath[path.length] = 0;
    return cpath;
}

static void store_last_error(int code) {
    last_error_code = (u32)code;
    if (code == 0) {
        last_error_text[0] = 0;
        return;
    }
    const char* text = strerror(code);
    size_t n = strlen(text);
    if (n > sizeof(last_error_text) - 1) n = sizeof(last_error_text) - 1;
    memcpy(last_error_text, text, n);
    last_error_text[n] = 0;
}

// NOTE: the path is looked at before it is opened: opening a FIFO waits for a writer, and a
// device may do something on open. O_NONBLOCK and the fstat after the open cover a file that
// is swapped for another kind in between.
Str file_read_head(Str path, u64 limit) {
    char* cpath = cstr_from_path(path);
    if (!cpath) return Str{0, nullptr};
    struct stat info;
    int fd = -1;
    if (stat(cpath, &info) == 0 && S_ISREG(info.st_mode)) fd = open(cpath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    free(cpath);
    if (fd < 0) return Str{0, nullptr};

    Str result = {0, nullptr};
    int error = 0;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = errno ? errno : EINVAL;
    } else {
        u64 size = (u64)info.st_size;
        if (size > limit) size = limit;
        u64 padding = ((size + 1) % 64) + 64;
        char* block = (char*)malloc(size + padding);
        if (!block) {
            error = ENOMEM;
        } else {
            u64 got = 0;
            while (got < size) {
                ssize_t n = read(fd, block + got, size - got);
                if (n <= 0) {
                    error = n < 0 ? errno : EIO;
                    break;
                }
                got += (u64)n;
            }
            if (got == size) {
                memset(block + size, 0, padding);
                result = Str{size, block};
            } else {
                free(block);
            }
        }
    }
    store_last_error(error);
    close(fd);
    return result;
}

Str file_read_all(Str path) { return file_read_head(path, ~0ull); }

void file_free(Str* contents) {
    if (contents->data) free((void*)contents->data);
    *contents = Str{0, nullptr};
}

int file_write_all(Str path, u32 count, const void* data) {
    char* cpath = cstr_from_path(path);
    if (!cpath) return 1;
    // Only a regular file (or none yet) is written; see file_read_head.
    struct stat info;
    int fd = -1;
    if (stat(cpath, &info) != 0 || S_ISREG(info.st_mode)) {
        fd = open(cpath, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    }
    free(cpath);
    if (fd < 0) return 1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return 1;
    }
    ssize_t n = pwrite(fd, data, count, 0);
    close(fd);
    return (n >= 0 && (u64)n == count) ? 0 : 2;
}

// NOTE: lstat, then O_NOFOLLOW and an fstat naming the same file: a link, a FIFO or a device
// of that name is never opened, not even when it is swapped in between.
Str file_read_tail(Str path, u64 limit, bool* cut) {
    *cut = false;
    char* cpath = cstr_from_path(path);
    if (!cpath) return Str{0, nullptr};
    struct stat named, opened;
    int fd = -1;
    if (lstat(cpath, &named) == 0 && S_ISREG(named.st_mode)) {
        fd = open(cpath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    }
    free(cpath);
    if (fd < 0) return Str{0, nullptr};
    Str result = {0, nullptr};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev) {
        u64 size = (u64)opened.st_size, start = 0;
        if (size > limit) {
            start = size - limit;
            size = limit;
            *cut = true;
        }
        u64 padding = ((size + 1) % 64) + 64;
        char* block = (char*)malloc(size + padding);
        u64 got = 0;
        while (block && got < size) {
            ssize_t n = pread(fd, block + got, size - got, (off_t)(start + got));
            if (n <= 0) break;
            got += (u64)n;
        }
        if (block && got == size) {
            memset(block + size, 0, padding);
            result = Str{size, block};
        } else {
            free(block);
        }
    }
    close(fd);
    return result;
}

int file_replace(Str path, const void* data, u64 count) {
    char* cpath = cstr_from_path(path);
    if (!cpath) return 1;
    struct stat named;
    if (lstat(cpath, &named) == 0 && !S_ISREG(named.st_mode)) {
        free(cpath);
        return 1;
    }
    // Beside the file, so the rename stays on one file system; one name per process and save,
    // so two programs (or threads) saving at once do not write into each other's.
    static u32 saves;
    char suffix[48];
    u32 n = format_text(suffix, sizeof suffix, ".%d-%u.tmp", (int)getpid(), __atomic_add_fetch(&saves, 1, __ATOMIC_RELAXED));
    char* temporary = (char*)malloc(path.length + n + 1);
    if (!temporary) {
        free(cpath);
        return 1;
    }
    memcpy(temporary, cpath, path.length);
    memcpy(temporary + path.length, suffix, (size_t)n + 1);
    unlink(temporary);
    int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    int status = fd < 0 ? 1 : 0;
    if (fd >= 0) {
        u64 done = 0;
        while (done < count) {
            ssize_t w = write(fd, (const char*)data + done, count - done);
            if (w <= 0) break;
            done += (u64)w;
        }
        if (done != count || fsync(fd) != 0) status = 2;
        if (close(fd) != 0) status = 2;
        if (status == 0 && rename(temporary, cpath) != 0) status = 2;
        if (status != 0) unlink(temporary);
    }
    if (status == 0) {
        // The rename itself reaches the disk with the directory's entry.
        char* directory = (char*)path_keep_directory(Str{path.length, cpath}).data;
        int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    free(temporary);
    free(cpath);
    return status;
}

//~ The executable's path

Str exe_path_copy() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n < 0) n = 0;
    char* block = (char*)malloc((size_t)n + 1);
    if (!block) return Str{0, nullptr};
    memcpy(block, buffer, (size_t)n);
    block[n] = 0;
    return Str{(u64)n, block};
}

//~ The state directory (XDG base directories)

// Makes every missing directory along path (which ends in '/'); false when one cannot be made.
static bool directories_create(char* path) {
    for (char* at = path + 1; *at; at++) {
        if (*at != '/') continue;
        *at = 0;
        bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        *at = '/';
        if (!made) return false;
    }
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

Str state_directory(Arena* arena, bool create) {
    // NOTE: a relative XDG_STATE_HOME is invalid and ignored, as the base-directory rules ask.
    const char* base = getenv("XDG_STATE_HOME");
    Str list[4] = {};
    if (base && base[0] == '/') {
        list[0] = str_from_cstr(base);
        list[1] = STR("/tallywick/");
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') return Str{0, nullptr};
        list[0] = str_from_cstr(home);
        list[1] = STR("/.local/state/tallywick/");
    }
    Str path = arena_concat(arena, list);
    if (!path.data) return Str{0, nullptr};
    if (create && !directories_create((char*)path.data)) return Str{0, nullptr};
    return path;
}

//~ Clock: CLOCK_MONOTONIC in nanoseconds, so the frequency is fixed at 1e9.

void clock_init() { perf_frequency = 1000000000ull; }

u64 perf_counter() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (u64)t.tv_sec * 1000000000ull + (u64)t.tv_nsec;
}

//~ Output

void stdout_write(Str s) {
    if (s.length) {
        ssize_t n = write(1, s.data, s.length);
        (void)n;
    }
}
