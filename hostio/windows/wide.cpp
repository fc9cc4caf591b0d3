/*
 * Converts strings between UTF-8 and UTF-16 and turns Windows error codes into errno values and
 * readable text. Both conversions call the system twice, first for the length and then to fill a
 * string of that size. The message text goes through the errno mapping first and asks Windows for
 * its own wording only when that mapping finds no near value.
 */
#include "hostio/windows/wide.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace hostio::windows {

std::wstring wide(std::string_view utf8) {
    // The system call treats a zero length as an error, so empty input is answered here.
    if (utf8.empty()) return {};
    // The length is passed explicitly, so the view needs no terminator and the count includes
    // none.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

int errno_of(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
            return EINVAL;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

std::string message_of(unsigned long code) {
    // Both codes map to EBUSY, whose one text would hide which of the two happened, so they are
    // worded before the mapping.
    if (code == ERROR_SHARING_VIOLATION) return "another program holds it open";
    if (code == ERROR_LOCK_VIOLATION) return "another program has locked it";
    const int err = errno_of(code);
    // EIO doubles as the mapping's "no near value" answer; only for ERROR_IO_DEVICE is its text
    // the right one.
    if (err != EIO || code == ERROR_IO_DEVICE) return std::strerror(err);
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n ? narrow(std::wstring_view(text, n)) : std::string();
    if (text) LocalFree(text);
    // System messages end in a full stop and a line break, which would split the line before the
    // number is added.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return (message.empty() ? "error" : message) + " (Windows error " + std::to_string(code) + ")";
}

}  // namespace hostio::windows
