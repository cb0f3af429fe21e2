// Win32 layer of the foundation: the process heap, virtual memory, whole-file reads and
// writes by UTF-8 path, the executable's path, the performance counter and standard output.
#include "base/base.h"
#include "base/os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

u32 last_error_code;
char last_error_text[512];
u64 perf_frequency = 1;

//~ Heap

void* heap_alloc(u64 size) { return HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size); }
void* heap_alloc_zeroed(u64 size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, (SIZE_T)size); }

void* heap_realloc(void* pointer, u64 size) {
    // NOTE: HeapReAlloc does not accept a null block, which a DynArray or TextBuffer without
    // storage hands over.
    if (!pointer) return HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size);
    return HeapReAlloc(GetProcessHeap(), 0, pointer, (SIZE_T)size);
}

void heap_free(void* pointer) {
    if (pointer) HeapFree(GetProcessHeap(), 0, pointer);
}

void heap_trim() { HeapCompact(GetProcessHeap(), 0); }

//~ Virtual memory

u64 vm_page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

void* vm_reserve(u64 size) { return VirtualAlloc(nullptr, (SIZE_T)size, MEM_RESERVE, PAGE_READWRITE); }

int vm_commit(void* base, u64 size) {
    return VirtualAlloc(base, (SIZE_T)size, MEM_COMMIT, PAGE_READWRITE) ? 0 : 1;
}

// Committed pages come in on first touch; arenas take small pages.
void vm_fault_in(void*, u64, void*) {}

int vm_decommit(void* base, u64 size) { return VirtualFree(base, (SIZE_T)size, MEM_DECOMMIT) ? 0 : 1; }

u64 vm_resident_bytes(const void* base, u64 size) {
    u64 page = vm_page_size();
    uintptr_t at = (uintptr_t)base & ~(uintptr_t)(page - 1);
    uintptr_t end = (uintptr_t)base + size;
    u64 resident = 0;
    PSAPI_WORKING_SET_EX_INFORMATION pages[512];
    while (at < end) {
        // Only committed pages can be in memory: the reserved rest is skipped region by region.
        MEMORY_BASIC_INFORMATION region;
        if (!VirtualQuery((void*)at, &region, sizeof region)) return 0;
        uintptr_t region_end = (uintptr_t)region.BaseAddress + region.RegionSize;
        if (region_end > end) region_end = end;
        if (region.State != MEM_COMMIT) {
            at = region_end;
            continue;
        }
        // In slices of 512 pages, so no buffer grows with the range.
        while (at < region_end) {
            u64 count = (region_end - at + page - 1) / page;
            if (count > 512) count = 512;
            for (u64 i = 0; i < count; i++) pages[i].VirtualAddress = (void*)(at + i * page);
            if (!QueryWorkingSetEx(GetCurrentProcess(), pages, (DWORD)(count * sizeof pages[0]))) return 0;
            for (u64 i = 0; i < count; i++) resident += pages[i].VirtualAttributes.Valid;
            at += count * page;
        }
    }
    return resident * page;
}

//~ Files

// UTF-16 copy of a UTF-8 path (converted length + 1 units, NUL-terminated); free with heap_free.
static wchar_t* wide_from_path(Str text) {
    int n = text.length ? MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.length, nullptr, 0) : 0;
    wchar_t* wide = (wchar_t*)heap_alloc(((u64)n + 1) * sizeof(wchar_t));
    if (!wide) return nullptr;
    if (n) MultiByteToWideChar(CP_UTF8, 0, text.data, (int)text.length, wide, n);
    wide[n] = 0;
    return wide;
}

// Only a file on disk counts: GetFileType tells one from a pipe or a character device.
Str file_read_head(Str path, u64 limit) {
    wchar_t* wpath = wide_from_path(path);
    if (!wpath) return Str{0, nullptr};
    HANDLE file = CreateFileW(wpath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    heap_free(wpath);
    if (file == INVALID_HANDLE_VALUE) return Str{0, nullptr};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return Str{0, nullptr};
    }

    Str result = {0, nullptr};
    LARGE_INTEGER size;
    if (GetFileSizeEx(file, &size)) {
        u64 n = (u64)size.QuadPart;
        if (n > limit) n = limit;
        u64 padding = ((n + 1) % 64) + 64;
        char* block = (char*)heap_alloc(n + padding);
        if (block) {
            // ReadFile takes a 32-bit count: a larger file is read in pieces.
            u64 got = 0;
            while (got < n) {
                u64 rest = n - got;
                DWORD piece = rest > (1u << 30) ? (1u << 30) : (DWORD)rest;
                DWORD read = 0;
                if (!ReadFile(file, block + got, piece, &read, nullptr) || read == 0) break;
                got += read;
            }
            if (got == n) {
                memset(block + n, 0, padding);
                result = Str{n, block};
            } else {
                heap_free(block);
            }
        }
    }
    last_error_code = GetLastError();
    last_error_text[0] = 0;
    if (last_error_code) {
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       last_error_code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), last_error_text,
                       sizeof(last_error_text), nullptr);
    }
    CloseHandle(file);
    return result;
}

Str file_read_all(Str path) { return file_read_head(path, ~0ull); }

void file_free(Str* contents) {
    if (contents->data) heap_free((void*)contents->data);
    *contents = Str{0, nullptr};
}

int file_write_all(Str path, u32 count, const void* data) {
    wchar_t* wpath = wide_from_path(path);
    if (!wpath) return 1;
    HANDLE file = CreateFileW(wpath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    heap_free(wpath);
    if (file == INVALID_HANDLE_VALUE) return 1;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return 1;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, data, count, &written, nullptr);
    CloseHandle(file);
    return (ok && written == count) ? 0 : 2;
}

// Attributes that make a name something other than a plain file: a folder, a link or
// junction (a reparse point), a device.
static const DWORD NOT_PLAIN = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// NOTE: the attributes are looked at before the open, which does not follow a reparse point;
// GetFileType and the open handle's attributes cover a file swapped for another kind between.
Str file_read_tail(Str path, u64 limit, bool* cut) {
    *cut = false;
    wchar_t* wpath = wide_from_path(path);
    if (!wpath) return Str{0, nullptr};
    DWORD attributes = GetFileAttributesW(wpath);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & NOT_PLAIN)) {
        file = CreateFileW(wpath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    heap_free(wpath);
    if (file == INVALID_HANDLE_VALUE) return Str{0, nullptr};
    Str result = {0, nullptr};
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
        !(info.dwFileAttributes & NOT_PLAIN) && GetFileSizeEx(file, &size)) {
        u64 n = (u64)size.QuadPart, start = 0;
        if (n > limit) {
            start = n - limit;
            n = limit;
            *cut = true;
        }
        LARGE_INTEGER at;
        at.QuadPart = (LONGLONG)start;
        u64 padding = ((n + 1) % 64) + 64;
        char* block = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ? (char*)heap_alloc(n + padding) : nullptr;
        u64 got = 0;
        while (block && got < n) {
            u64 rest = n - got;
            DWORD piece = rest > (1u << 30) ? (1u << 30) : (DWORD)rest;
            DWORD read = 0;
            if (!ReadFile(file, block + got, piece, &read, nullptr) || read == 0) break;
            got += read;
        }
        if (block && got == n) {
            memset(block + n, 0, padding);
            result = Str{n, block};
        } else if (block) {
            heap_free(block);
        }
    }
    CloseHandle(file);
    return result;
}

int file_replace(Str path, const void* data, u64 count) {
    wchar_t* wpath = wide_from_path(path);
    if (!wpath) return 1;
    DWORD attributes = GetFileAttributesW(wpath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & NOT_PLAIN)) {
        heap_free(wpath);
        return 1;
    }
    // Beside the file, one name per process and save (see the POSIX twin): the process id and
    // a count, in hex digits, reversed.
    static volatile LONG saves;
    wchar_t suffix[40];
    int suffix_length = 0;
    u64 id = (u64)GetCurrentProcessId() << 32 | (u32)InterlockedIncrement(&saves);
    for (;; id >>= 4) {
        suffix[suffix_length++] = L"0123456789abcdef"[id & 15];
        if (id < 16) break;
    }
    size_t length = wcslen(wpath);
    wchar_t* temporary = (wchar_t*)heap_alloc((length + (size_t)suffix_length + 8) * sizeof(wchar_t));
    if (!temporary) {
        heap_free(wpath);
        return 1;
    }
    memcpy(temporary, wpath, length * sizeof(wchar_t));
    size_t at = length;
    temporary[at++] = L'.';
    while (suffix_length > 0) temporary[at++] = suffix[--suffix_length];
    memcpy(temporary + at, L".tmp", 5 * sizeof(wchar_t));

    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    int status = file == INVALID_HANDLE_VALUE ? 1 : 0;
    if (file != INVALID_HANDLE_VALUE) {
        u64 done = 0;
        while (done < count) {
            u64 rest = count - done;
            DWORD piece = rest > (1u << 30) ? (1u << 30) : (DWORD)rest;
            DWORD written = 0;
            if (!WriteFile(file, (const char*)data + done, piece, &written, nullptr) || written == 0) break;
            done += written;
        }
        if (done != count || !FlushFileBuffers(file)) status = 2;
        CloseHandle(file);
        if (status == 0 && !MoveFileExW(temporary, wpath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            status = 2;
        }
        if (status != 0) DeleteFileW(temporary);
    }
    heap_free(temporary);
    heap_free(wpath);
    return status;
}

//~ The executable's path

// The final path of the file named by wide (symbolic links and junctions followed), without
// the \\?\ prefix, in a heap block; null when the file cannot be opened, the system cannot name
// it, or the name does not fit the MAX_PATH limit of the rest of the program's file calls.
static wchar_t* final_path_copy(const wchar_t* wide) {
    HANDLE file = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    wchar_t* block = nullptr;
    // With too small a buffer the call returns the size needed, its NUL included.
    DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
    if (size) block = (wchar_t*)heap_alloc((u64)size * sizeof(wchar_t));
    if (block) {
        DWORD n = GetFinalPathNameByHandleW(file, block, size, flags);
        if (!n || n >= size) {
            heap_free(block);
            block = nullptr;
        }
    }
    CloseHandle(file);
    if (!block) return nullptr;
    // \\?\C:\dir\x.exe becomes C:\dir\x.exe, \\?\UNC\server\share\x.exe becomes \\server\share\x.exe.
    wchar_t* from = block;
    if (wcsncmp(block, L"\\\\?\\UNC\\", 8) == 0) {
        from = block + 6;
        from[0] = L'\\';
    } else if (wcsncmp(block, L"\\\\?\\", 4) == 0) {
        from = block + 4;
    }
    size_t length = wcslen(from);
    if (length >= MAX_PATH) {
        heap_free(block);
        return nullptr;
    }
    memmove(block, from, (length + 1) * sizeof(wchar_t));
    return block;
}

// The executable's path in UTF-8, with '/' separators, in its own heap block.
// NOTE: a program started through a symbolic link (winget's portable installs put one in a
// folder on PATH) gets the link's path from GetModuleFileNameW; its real folder, where
// remember.state and font.otf are, comes from the file's final path. A hard link has no other
// path to find, and the module path stays when the final path cannot be had.
Str exe_path_copy() {
    wchar_t module[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (n >= MAX_PATH) n = MAX_PATH - 1;
    module[n] = 0;
    wchar_t* final_path = final_path_copy(module);
    const wchar_t* wide = final_path ? final_path : module;
    int length = (int)wcslen(wide);
    int bytes = length ? WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr) : 0;
    char* block = (char*)heap_alloc((u64)bytes + 1);
    if (block) {
        if (bytes) WideCharToMultiByte(CP_UTF8, 0, wide, length, block, bytes, nullptr, nullptr);
        block[bytes] = 0;
        for (int i = 0; i < bytes; i++) {
            if (block[i] == '\\') block[i] = '/';
        }
    }
    if (final_path) heap_free(final_path);
    if (!block) return Str{0, nullptr};
    return Str{(u64)bytes, block};
}

// NOTE: a Windows program keeps its state beside itself; the folder exists already.
Str state_directory(Arena*, bool) { return exe_directory(); }

//~ Clock

void clock_init() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    perf_frequency = (u64)frequency.QuadPart;
    if (!perf_frequency) perf_frequency = 1;
}

u64 perf_counter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (u64)now.QuadPart;
}

//~ Output

void stdout_write(Str s) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE || !s.length) return;
    DWORD written = 0;
    WriteFile(out, s.data, (DWORD)s.length, &written, nullptr);
}
