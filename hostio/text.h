// Outside input as it may be shown in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hostio {

// A token from outside (a file name, an argument, a word of a script) made safe to print in a
// one-line message: control bytes, DEL and bytes that are not part of well-formed UTF-8
// become \xNN and a backslash becomes \\, so that no escape sequence reaches the terminal and
// no NUL or line end cuts the message; past max_chars characters the rest is cut and "…"
// shows that it was.
// backslash_as_is: a backslash is shown as it is (where it separates a path's folders).
std::string printable(std::string_view text, size_t max_chars = 60, bool backslash_as_is = false);

// A file name is shown longer than other tokens: the end of a path names the file, and a
// real path seldom passes this (the host's own limit is 4096 bytes).
inline constexpr size_t kPathChars = 300;
// On Windows a backslash separates a path's folders, and is shown as it is there.
#ifdef _WIN32
inline constexpr bool kBackslashSeparates = true;
#else
inline constexpr bool kBackslashSeparates = false;
#endif
inline std::string printable_path(std::string_view path) {
    return printable(path, kPathChars, kBackslashSeparates);
}

}  // namespace hostio
