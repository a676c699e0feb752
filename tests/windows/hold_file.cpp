// Holds a file open, as a player, an editor or an antivirus would, for the
// end-to-end tests of the Windows program:
//   hold_file SHARE PATH
// opens PATH for reading, sharing what SHARE names ("r" reading, "w"
// writing, "d" deletion, in any combination; "-" nothing), writes "held" and
// a line end to standard output, then keeps the file open until standard
// input ends. PATH may be a folder, which is opened the same way and read
// as its listing. Exits 1 when the file cannot be opened. The tests' paths
// are ASCII, so the ANSI API takes them.

#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    DWORD share = 0;
    for (const char* c = argv[1]; *c != '\0'; ++c) {
        share |= *c == 'r'   ? FILE_SHARE_READ
                 : *c == 'w' ? FILE_SHARE_WRITE
                 : *c == 'd' ? FILE_SHARE_DELETE
                             : 0;
    }
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, and a file as without it.
    const HANDLE file = CreateFileA(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &done, nullptr);
    char byte = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) != 0 && done == 1) {
    }
    CloseHandle(file);
    return 0;
}
