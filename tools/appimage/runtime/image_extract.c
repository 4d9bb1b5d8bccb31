/* The image's tree written out as plain files: directories, regular files with their permission
   bits, and symbolic links. Times, owners and special files are not restored. */
#define _GNU_SOURCE /* before squashfuse's config.h narrows the feature macros */
#include <errno.h>
#include <fcntl.h>
#include <squashfuse/squashfuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime.h"

static int fail(const char* what, const char* path) {
    fprintf(stderr, "extracting the AppImage: %s %s: %s\n", what, path, strerror(errno));
    return -1;
}

static int write_file(sqfs* fs, sqfs_inode* inode, const char* path, mode_t mode) {
    unlink(path); /* replaces an older copy, even a read-only one or a link */
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("creating", path);
    static char chunk[1 << 16];
    const sqfs_off_t total = (sqfs_off_t)inode->xtra.reg.file_size;
    for (sqfs_off_t done = 0; done < total;) {
        sqfs_off_t size =
            total - done < (sqfs_off_t)sizeof chunk ? total - done : (sqfs_off_t)sizeof chunk;
        if (sqfs_read_range(fs, inode, done, &size, chunk) != SQFS_OK || size <= 0) {
            errno = EIO;
            close(fd);
            return fail("reading", path);
        }
        for (sqfs_off_t written = 0; written < size;) {
            const ssize_t n = write(fd, chunk + written, (size_t)(size - written));
            if (n < 0 && errno != EINTR) {
                close(fd);
                return fail("writing", path);
            }
            written += n < 0 ? 0 : n;
        }
        done += size;
    }
    if (fchmod(fd, mode) != 0 || close(fd) != 0)
        return fail("finishing", path);
    return 0;
}

static int write_link(sqfs* fs, sqfs_inode* inode, const char* path) {
    size_t size = 0;
    if (sqfs_readlink(fs, inode, NULL, &size) != SQFS_OK)
        return errno = EIO, fail("reading the link", path);
    char* target = malloc(++size);
    if (target == NULL || sqfs_readlink(fs, inode, target, &size) != SQFS_OK) {
        free(target);
        return errno = EIO, fail("reading the link", path);
    }
    unlink(path);
    const int rc = symlink(target, path);
    free(target);
    return rc == 0 ? 0 : fail("creating the link", path);
}

/* A name from the image may not climb out of the destination. */
static int safe_name(const char* name) {
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && strchr(name, '/') == NULL;
}

static int extract_entry(sqfs* fs, sqfs_traverse* walk, const char* dest) {
    const char* name = sqfs_dentry_name(&walk->entry);
    if (!safe_name(name)) {
        fprintf(stderr, "extracting the AppImage: refusing the entry name \"%s\"\n", name);
        return -1;
    }
    char* path = malloc(strlen(dest) + strlen(walk->path) + 2);
    if (path == NULL)
        return -1;
    sprintf(path, "%s/%s", dest, walk->path);
    sqfs_inode inode;
    int rc = 0;
    if (sqfs_inode_get(fs, &inode, sqfs_dentry_inode(&walk->entry)) != SQFS_OK) {
        errno = EIO;
        rc = fail("reading", path);
    } else {
        const mode_t type = sqfs_dentry_mode(&walk->entry);
        const mode_t mode = inode.base.mode & 07777;
        if (S_ISDIR(type)) {
            /* Owner access is kept so the tree can be filled and removed again. */
            if (mkdir(path, mode | 0700) != 0 && errno != EEXIST)
                rc = fail("creating", path);
        } else if (S_ISREG(type)) {
            rc = write_file(fs, &inode, path, mode);
        } else if (S_ISLNK(type)) {
            rc = write_link(fs, &inode, path);
        }
    }
    free(path);
    return rc;
}

int image_extract(const char* image, size_t offset, const char* dest) {
    sqfs fs;
    if (sqfs_open_image(&fs, image, offset) != SQFS_OK) /* prints its own reason */
        return -1;
    fcntl(fs.fd, F_SETFD, FD_CLOEXEC);
    int rc = 0;
    if (mkdir(dest, 0755) != 0 && errno != EEXIST)
        rc = fail("creating", dest);
    sqfs_traverse walk;
    if (rc == 0 && sqfs_traverse_open(&walk, &fs, sqfs_inode_root(&fs)) != SQFS_OK) {
        fprintf(stderr, "extracting the AppImage: cannot read its root directory\n");
        rc = -1;
    } else if (rc == 0) {
        sqfs_err err = SQFS_OK;
        while (rc == 0 && sqfs_traverse_next(&walk, &err)) {
            if (!walk.dir_end)
                rc = extract_entry(&fs, &walk, dest);
        }
        if (rc == 0 && err != SQFS_OK) {
            fprintf(stderr, "extracting the AppImage: the image's directory tree is damaged\n");
            rc = -1;
        }
        sqfs_traverse_close(&walk);
    }
    sqfs_destroy(&fs);
    return rc;
}
