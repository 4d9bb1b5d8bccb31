/* The runtime finds its image right after its own ELF file: the linker puts the section header
   table last, so its end is the end of the runtime. */
#include <elf.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "runtime.h"

off_t image_offset(int fd, const char* self) {
    Elf64_Ehdr header;
    if (pread(fd, &header, sizeof header, 0) != (ssize_t)sizeof header ||
        memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        fprintf(stderr, "%s: not a 64-bit ELF file\n", self);
        return -1;
    }
    const off_t end = (off_t)(header.e_shoff + (Elf64_Off)header.e_shnum * header.e_shentsize);
    char magic[4];
    if (pread(fd, magic, sizeof magic, end) != (ssize_t)sizeof magic ||
        memcmp(magic, "hsqs", sizeof magic) != 0) {
        fprintf(stderr, "%s: no SquashFS image after the runtime (offset %lld)\n", self,
                (long long)end);
        return -1;
    }
    return end;
}
