#include "usage.h"

#include "system_types.h"
#include "text.h"

#ifndef ZEMA_VERSION
#error "ZEMA_VERSION must be defined by the build (the CMake project version)"
#endif

namespace zema {

void print_help()
{
    write_text("Usage: zema-extract [OPTION]... [ARCHIVE]\n"
               "\n"
               "Extracts the .M86 and .M26 entries of a ZEMA_F archive: writes every entry\n"
               "whose name contains .M86 or .M26 to a file of that name, prints\n"
               "\"extract : NAME\" for each and \"done.\" at the end.\n"
               "\n"
               "ARCHIVE is the archive file, or a folder that holds ZEMA_F; the files are\n"
               "written in the archive's folder. Without it, ZEMA_F is looked for in the\n"
               "current folder, and the files are written there.\n"
               "\n"
               "Options:\n"
               "  -C DIR, --directory=DIR  write the files in DIR, which must exist\n"
               "  -l, --list               list the entries and what the run would do with\n"
               "                           each, writing no file\n"
               "  -k, --keep-old-files     leave whatever already has an entry's name as it\n"
               "                           is, and go on with the next entry\n"
               "  -h, --help, /?           print this help and exit\n"
               "  --version                print the version and exit\n"
               "  --                       end the options\n"
               "\n"
               "Exit status: 0 when every entry was handled; 1 to 4 tell what failed;\n"
               "64 for a command line it does not take.\n"
               "\n"
               "Every message and exit status is explained in the manual:\n");
    // The Windows program comes from the zip, with the manual beside it.
    write_text(is_windows ? "  zema-extract.txt, beside zema-extract.exe\n"
                          : "  man zema-extract           where the .deb is installed\n"
                            "  man -l man/zema-extract.1  in the source tree\n");
}

void print_version()
{
    write_text("zema-extract " ZEMA_VERSION "\n");
}

void print_usage_error(const std::string& error)
{
    // The error comes without program name or closing hint: "unknown option '--foo'" becomes
    // "zema-extract: unknown option '--foo'; see zema-extract --help". Joining the parts can throw
    // std::bad_alloc, which the caller has to handle.
    write_error_line("zema-extract: " + error + "; see zema-extract --help");
}

} // namespace zema
