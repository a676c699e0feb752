// Renames a folder, as another program may while a run writes in it, for
// the end-to-end tests of the Windows program:
//   rename_folder FROM TO
// tries MoveFileExW(FROM, TO) once and writes "first: moved" or "first:
// refused" and a line end to standard output, then tries again and again
// until one move succeeds or standard input ends, and writes the number of
// tries and of moves ("tries: N, moved: M") and a line end. Exits 0. The
// tests' paths are ASCII, so the ANSI API takes them.

#include <cstdio>
#include <windows.h>

namespace {

// Set once standard input has ended.
volatile LONG input_ended = 0;

DWORD WINAPI wait_for_input_end(void*)
{
    char byte = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) != 0 && got == 1) {
    }
    InterlockedExchange(&input_ended, 1);
    return 0;
}

void say(const char* line)
{
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(lstrlenA(line)), &done,
              nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    const HANDLE waiter = CreateThread(nullptr, 0, wait_for_input_end, nullptr, 0, nullptr);
    if (waiter == nullptr) {
        return 1;
    }
    long tries = 1;
    long moved = MoveFileExA(argv[1], argv[2], 0) != 0 ? 1 : 0;
    say(moved != 0 ? "first: moved\n" : "first: refused\n");
    while (moved == 0 && InterlockedCompareExchange(&input_ended, 0, 0) == 0) {
        ++tries;
        moved += MoveFileExA(argv[1], argv[2], 0) != 0 ? 1 : 0;
    }
    WaitForSingleObject(waiter, INFINITE);
    CloseHandle(waiter);
    char line[64];
    std::snprintf(line, sizeof line, "tries: %ld, moved: %ld\n", tries, moved);
    say(line);
    return 0;
}
