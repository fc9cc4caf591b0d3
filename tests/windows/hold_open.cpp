// hold-open FILE SECONDS: holds FILE open for SECONDS as a spreadsheet does, sharing it with
// nobody (no other program may open it meanwhile), for tests/windows/compare-runs. Prints
// "held" once it holds it. A Windows program: it stands for another program of the PC.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold-open FILE SECONDS\n");
        return 2;
    }
    const HANDLE h = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold-open: cannot open (Windows error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(DWORD(std::wcstoul(argv[2], nullptr, 10) * 1000));
    CloseHandle(h);
    return 0;
}
