// Files beside the test executable: their paths, their bytes, their removal (natively and on
// Windows alike; paths are UTF-8).
#pragma once

#include "base/base.h"
#include "base/os.h"

#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

inline std::string beside_exe(const std::string& name) {
    Str dir = exe_directory();
    return std::string(dir.data, dir.length) + name;
}

inline void remove_file(const std::string& path) {
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    DeleteFileW(wide.c_str());
#else
    unlink(path.c_str());
#endif
}

// Makes an empty directory (true also when it exists), removes one that is empty.
inline bool make_directory(const std::string& path) {
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    return CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
#else
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
#endif
}

inline bool remove_directory(const std::string& path) {
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    return RemoveDirectoryW(wide.c_str()) != 0;
#else
    return rmdir(path.c_str()) == 0;
#endif
}

// The file's bytes, or "<missing>" when it cannot be read.
inline std::string read_whole_file(const std::string& path) {
    Str contents = file_read_all(Str{path.size(), path.data()});
    std::string bytes = contents.data ? std::string(contents.data, contents.length) : "<missing>";
    file_free(&contents);
    return bytes;
}

// Where the program keeps "remember.state": beside the exe on Windows, under the home that the
// test main makes beside the exe natively (made when missing).
inline std::string state_file_path() {
    static Arena arena = arena_init(1 << 20, 1 << 16);
    Str file = ::state_file_path(&arena, true);
    std::string path = file.data ? std::string(file.data, file.length) : "";
    arena_reset(&arena);
    return path;
}

// Makes path a file of size bytes whose first bytes are head and the rest a hole (sparse
// where the file system allows it). False when the system refuses the size.
inline bool make_sparse_file(const std::string& path, const std::string& head, u64 size) {
    remove_file(path);
    if (file_write_all(Str{path.size(), path.data()}, (u32)head.size(), head.data()) != 0) return false;
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)size;
    bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
#else
    return truncate(path.c_str(), (off_t)size) == 0;
#endif
}
