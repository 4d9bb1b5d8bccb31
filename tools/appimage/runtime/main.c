/* Type-2 AppImage runtime: mounts the SquashFS image appended to this program (or extracts it
   when FUSE cannot be used), runs its AppRun with the arguments and leaves with its status. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime.h"

#ifndef RUNTIME_VERSION
#error RUNTIME_VERSION names the version of the application the runtime is built with
#endif

static const char* program_name = "AppImage";

static void usage(void) {
    printf(
        "Options of this AppImage (any other argument goes to the application):\n"
        "  --appimage-extract          write its files into ./squashfs-root\n"
        "  --appimage-extract-and-run  run it from a temporary copy, without FUSE\n"
        "                              (or set APPIMAGE_EXTRACT_AND_RUN=1)\n"
        "  --appimage-offset           print where its SquashFS image starts\n"
        "  --appimage-version          print its version\n"
        "  --appimage-help             print this help\n");
}

/* The image must never land on descriptors 0-2, which AppRun takes as its standard streams. */
static void keep_standard_streams_open(void) {
    int fd;
    while ((fd = open("/dev/null", O_RDWR)) >= 0 && fd <= 2) {
    }
    if (fd > 2)
        close(fd);
}

static char* make_temp_dir(const char* prefix) {
    const char* base = getenv("TMPDIR");
    char* path = NULL;
    if (asprintf(&path, "%s/%sXXXXXX", base && *base ? base : "/tmp", prefix) < 0)
        return NULL;
    if (mkdtemp(path) == NULL) {
        fprintf(stderr, "%s: creating a temporary folder in %s: %s\n", program_name,
                base && *base ? base : "/tmp", strerror(errno));
        free(path);
        return NULL;
    }
    return path;
}

static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st, (void)flag, (void)ftw;
    remove(path);
    return 0;
}

static void remove_tree(const char* path) {
    nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

/* libfuse looks for fusermount3 in /bin, then on the PATH. */
static bool has_fusermount(void) {
    if (access("/bin/fusermount3", X_OK) == 0)
        return true;
    char* dirs = strdup(getenv("PATH") ?: "");
    bool found = false;
    for (char* dir = strtok(dirs, ":"); dir != NULL && !found; dir = strtok(NULL, ":")) {
        char candidate[PATH_MAX];
        snprintf(candidate, sizeof candidate, "%s/fusermount3", dir);
        found = access(candidate, X_OK) == 0;
    }
    free(dirs);
    return found;
}

/* Why FUSE cannot be used here, or NULL. As root libfuse mounts by itself; anyone else goes
   through the setuid fusermount3, which opens /dev/fuse with the user's rights. */
static const char* fuse_problem(void) {
    const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT                     ? "this system has no /dev/fuse"
               : errno == EACCES || errno == EPERM ? "no permission to use /dev/fuse"
                                                   : "/dev/fuse cannot be opened";
    close(fd);
    if (geteuid() != 0 && !has_fusermount())
        return "fusermount3 is missing (Debian package fuse3)";
    return NULL;
}

static void say_no_fuse(const char* reason) {
    fprintf(stderr,
            "%s: cannot mount the AppImage: %s; run it with --appimage-extract-and-run "
            "(or APPIMAGE_EXTRACT_AND_RUN=1) to use it without FUSE\n",
            program_name, reason);
}

/* A runtime killed outright (kill -9) cannot clean up after itself. A watcher started beside it
   removes the folder once the runtime and AppRun, which both hold the pipe's write end, are gone
   (AppRun is told to end then; a mount is undone by fusermount3). A session of its own, it is
   out of reach of a terminal's signals. */
static void start_cleanup_watcher(const char* dir, bool extracted) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    fflush(NULL);
    if (fork() == 0) {
        setsid();
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(fds[0], 3);
        closefrom(4);
        char byte;
        while (read(3, &byte, 1) != 0 && errno == EINTR) {
        }
        if (extracted) {
            remove_tree(dir);
        } else {
            for (int i = 0; i < 200 && rmdir(dir) != 0 && errno == EBUSY; ++i)
                usleep(50 * 1000);
        }
        _exit(0);
    }
    close(fds[0]);
}

/* Mounts or extracts the image into a private folder, runs its AppRun there, cleans up. */
static int run_appimage(const char* self, off_t offset, bool extract, char** args, int count) {
    struct image_mount* mount = NULL;
    char* dir = NULL;
    if (extract) {
        if ((dir = make_temp_dir("appimage-run-")) == NULL)
            return RUNTIME_FAILURE;
        start_cleanup_watcher(dir, true);
        if (image_extract(self, (size_t)offset, dir) != 0) {
            remove_tree(dir);
            return RUNTIME_FAILURE;
        }
    } else {
        const char* problem = fuse_problem();
        if (problem != NULL) {
            say_no_fuse(problem);
            return RUNTIME_FAILURE;
        }
        if ((dir = make_temp_dir(".mount_appimage-")) == NULL)
            return RUNTIME_FAILURE;
        start_cleanup_watcher(dir, false);
        if ((mount = image_mount_open(self, (size_t)offset, dir, has_fusermount())) == NULL) {
            rmdir(dir);
            say_no_fuse("the FUSE mount failed (see above)");
            return RUNTIME_FAILURE;
        }
    }
    setenv("APPDIR", dir, 1);
    char* apprun = NULL;
    if (asprintf(&apprun, "%s/AppRun", dir) < 0)
        return RUNTIME_FAILURE;
    char** argv = calloc((size_t)count + 2, sizeof *argv);
    argv[0] = apprun;
    memcpy(argv + 1, args, (size_t)count * sizeof *argv);
    const int status = run_child(apprun, argv, mount);
    if (mount != NULL) {
        image_mount_close(mount);
        rmdir(dir);
    } else {
        remove_tree(dir);
    }
    if (status < 0)
        return RUNTIME_FAILURE;
    exit_like(status);
}

int main(int argc, char** argv) {
    keep_standard_streams_open();
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        perror("reading /proc/self/exe");
        return RUNTIME_FAILURE;
    }
    self[length] = '\0';
    program_name = strrchr(self, '/') + 1;

    const char* option = argc > 1 ? argv[1] : "";
    bool extract_and_run = strcmp(getenv("APPIMAGE_EXTRACT_AND_RUN") ?: "", "1") == 0;
    if (strcmp(option, "--appimage-version") == 0) {
        printf("%s\n", RUNTIME_VERSION);
        return 0;
    }
    if (strcmp(option, "--appimage-help") == 0) {
        usage();
        return 0;
    }
    const int fd = open(self, O_RDONLY | O_CLOEXEC);
    const off_t offset = fd < 0 ? -1 : image_offset(fd, program_name);
    if (fd >= 0)
        close(fd);
    if (offset < 0)
        return RUNTIME_FAILURE;

    int first_arg = 1;
    if (strcmp(option, "--appimage-offset") == 0) {
        printf("%lld\n", (long long)offset);
        return 0;
    } else if (strcmp(option, "--appimage-extract") == 0) {
        return image_extract(self, (size_t)offset, "squashfs-root") == 0 ? 0 : RUNTIME_FAILURE;
    } else if (strcmp(option, "--appimage-extract-and-run") == 0) {
        extract_and_run = true;
        first_arg = 2;
    } else if (strncmp(option, "--appimage-", 11) == 0) {
        fprintf(stderr, "%s: unknown option %s (see --appimage-help)\n", program_name, option);
        return RUNTIME_FAILURE;
    }

    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != NULL)
        setenv("OWD", cwd, 1);
    setenv("APPIMAGE", self, 1);
    setenv("ARGV0", argv[0], 1);
    return run_appimage(self, offset, extract_and_run, argv + first_arg, argc - first_arg);
}
