/* The Windows yardstick of bench/full-image, run under Wine beside tessaly.exe: copies BYTES
 * bytes of SOURCE to TARGET (created or truncated) through one 1 MiB buffer with ReadFile and
 * WriteFile, starting SOURCE over at its end. */

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

enum { kBufferBytes = 1024 * 1024 };
static char s_buffer[kBufferBytes];

static int fail(const char* what) {
    fprintf(stderr, "copy: %s failed (error %lu)\n", what, GetLastError());
    return 1;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        fputs("usage: copy SOURCE TARGET BYTES\n", stderr);
        return 64;
    }
    unsigned long long left = _wcstoui64(argv[3], NULL, 10);
    HANDLE source = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    HANDLE target = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (source == INVALID_HANDLE_VALUE || target == INVALID_HANDLE_VALUE) return fail("CreateFileW");
    while (left > 0) {
        const DWORD want = left < kBufferBytes ? (DWORD)left : kBufferBytes;
        DWORD got = 0;
        if (!ReadFile(source, s_buffer, want, &got, NULL)) return fail("ReadFile");
        if (got == 0) {
            LARGE_INTEGER zero = {0};
            if (!SetFilePointerEx(source, zero, NULL, FILE_BEGIN)) return fail("SetFilePointerEx");
            continue;
        }
        DWORD written = 0;
        if (!WriteFile(target, s_buffer, got, &written, NULL) || written != got) return fail("WriteFile");
        left -= got;
    }
    if (!CloseHandle(target) || !CloseHandle(source)) return fail("CloseHandle");
    return 0;
}
