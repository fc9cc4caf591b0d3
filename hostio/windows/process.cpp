// hostio/process.h on Windows: CreateProcessW with a command line quoted as the C run time
// and CommandLineToArgvW split it, anonymous pipes drained on two threads.
#include "hostio/process.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "hostio/windows/wide.h"

namespace hostio {

namespace {

// One argument as the MSVC rules read it back: in quotes when it is empty or holds a blank
// or a quote; inside, a quote is preceded by a backslash, and the backslashes before a quote
// or before the closing quote are doubled (elsewhere a backslash stands for itself).
void append_quoted(std::wstring* line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        *line += arg;
        return;
    }
    *line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line->append(backslashes, L'\\');
        backslashes = 0;
        *line += c;
    }
    line->append(backslashes * 2, L'\\');
    *line += L'"';
}

std::wstring command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += L' ';
        append_quoted(&line, windows::wide(a));
    }
    return line;
}

void close_handle(HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

// Reads a pipe to its end, keeping at most max_bytes; the rest is read and dropped.
void drain(HANDLE pipe, size_t max_bytes, std::string* into) {
    char buffer[16384];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        const size_t room = max_bytes - std::min(max_bytes, into->size());
        into->append(buffer, std::min(room, size_t(got)));
    }
}

// The handles a child is given: the null device as its input, the write ends of two pipes
// as its output and error. Each is inheritable, but a child inherits only those its own
// start-up list names, so children started at once by other threads get none of them.
struct ChildEnds {
    HANDLE in = nullptr, out_read = nullptr, out_write = nullptr, err_read = nullptr,
           err_write = nullptr;

    bool make(std::string* error) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
        if (in == INVALID_HANDLE_VALUE) {
            in = nullptr;
            *error = "cannot open the null device: " + windows::message_of(GetLastError());
            return false;
        }
        if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
            !CreatePipe(&err_read, &err_write, &inherit, 0)) {
            *error = "cannot make a pipe: " + windows::message_of(GetLastError());
            return false;
        }
        // The parent's read ends stay with the parent.
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
        return true;
    }
    void close_child_side() {
        close_handle(in);
        close_handle(out_write);
        close_handle(err_write);
    }
    ~ChildEnds() {
        close_child_side();
        close_handle(out_read);
        close_handle(err_read);
    }
};

// Starts argv[0] with the ends given; false with GetLastError's code in *code.
bool start(const std::vector<std::string>& argv, const ChildEnds& ends, PROCESS_INFORMATION* pi,
           DWORD* code) {
    HANDLE inherited[3] = {ends.in, ends.out_write, ends.err_write};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        *code = GetLastError();
        return false;
    }
    bool started = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                             inherited, sizeof inherited, nullptr, nullptr);
    if (started) {
        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = ends.in;
        si.StartupInfo.hStdOutput = ends.out_write;
        si.StartupInfo.hStdError = ends.err_write;
        si.lpAttributeList = attributes;
        const std::wstring program = windows::wide(argv[0]);
        std::wstring line = command_line(argv);  // CreateProcessW may write into it
        started =
            CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                           EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, pi);
    }
    if (!started) *code = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    return started;
}

}  // namespace

ProcessEnd run_process(const std::vector<std::string>& argv, size_t max_bytes) {
    ProcessEnd end;
    if (argv.empty()) {
        end.error = "no program to run";
        return end;
    }
    ChildEnds ends;
    if (!ends.make(&end.error)) return end;
    PROCESS_INFORMATION pi{};
    DWORD code = 0;
    const bool started = start(argv, ends, &pi, &code);
    // Only the child holds the write ends now: the reads end when it does.
    ends.close_child_side();
    if (!started) {
        end.error = argv[0] + ": cannot start it: " + windows::message_of(code);
        return end;
    }
    end.started = true;
    CloseHandle(pi.hThread);
    std::thread errors(drain, ends.err_read, max_bytes, &end.err);
    drain(ends.out_read, max_bytes, &end.out);
    errors.join();
    DWORD status = 0;
    if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(pi.hProcess, &status)) {
        end.error = "cannot wait for the child: " + windows::message_of(GetLastError());
    } else {
        end.status = int(status);
    }
    CloseHandle(pi.hProcess);
    return end;
}

bool standard_error_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace hostio
