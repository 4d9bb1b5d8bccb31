/* The AppImage runtime: an ELF program with a SquashFS image of an AppDir appended to it. */
#pragma once

#include <stddef.h>
#include <sys/types.h>

/* The runtime's own exit status when it cannot start AppRun at all. */
enum { RUNTIME_FAILURE = 127 };

/* Where the appended image starts (the end of the runtime's ELF image), or -1 with a message. */
off_t image_offset(int fd, const char* self);

/* A read-only FUSE mount of the image, served from this process (no thread, no daemon).
   auto_unmount needs fusermount3. */
struct image_mount;
struct image_mount* image_mount_open(const char* image, size_t offset, const char* mountpoint,
                                     int auto_unmount);
int image_mount_fd(const struct image_mount* mount);
/* Handles one request after the descriptor polled readable; 0 to go on, -1 once the kernel closed
   the session. */
int image_mount_serve(struct image_mount* mount);
void image_mount_close(struct image_mount* mount);

/* Writes the image's tree into dest (created if missing). 0, or -1 with a message. */
int image_extract(const char* image, size_t offset, const char* dest);

/* Runs program with argv as a child, forwards signals to it and, when mount is set, serves its
   requests meanwhile. Returns the child's wait status, or -1 with a message. */
int run_child(const char* program, char* const argv[], struct image_mount* mount);

/* Leaves with the child's wait status: the same exit code, or the same signal. */
void exit_like(int wait_status) __attribute__((noreturn));
