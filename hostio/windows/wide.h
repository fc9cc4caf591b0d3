// UTF-8 (the project's strings) and UTF-16 (Windows's), and Windows's error codes as the
// project reports errors. Windows side of hostio only.
#pragma once

#include <string>
#include <string_view>

namespace hostio::windows {

// A byte that is not part of well-formed UTF-8 becomes U+FFFD, as Windows converts it.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The errno value nearest to a Windows error code (EIO for one without a near one), so that
// messages read as on Linux: "No such file or directory", "Permission denied".
int errno_of(unsigned long code);
// A one-line message for a Windows error code: the errno's text where there is a near one,
// else Windows's own message with its number.
std::string message_of(unsigned long code);

}  // namespace hostio::windows
