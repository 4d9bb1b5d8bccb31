/* The image mounted read-only through FUSE with squashfuse's low-level operations. The requests
   are served by the caller's loop (run_child), one at a time, from the same process. */
#define _GNU_SOURCE /* before squashfuse's config.h narrows the feature macros */
#include <errno.h>
#include <fcntl.h>
#include <squashfuse/ll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime.h"

struct image_mount {
    sqfs_ll* ll;
    sqfs_ll_chan chan;
    struct fuse_buf buf;
};

static struct fuse_lowlevel_ops operations = {
    .lookup = sqfs_ll_op_lookup,
    .forget = sqfs_ll_op_forget,
    .getattr = sqfs_ll_op_getattr,
    .readlink = sqfs_ll_op_readlink,
    .open = sqfs_ll_op_open,
    .read = sqfs_ll_op_read,
    .release = sqfs_ll_op_release,
    .opendir = sqfs_ll_op_opendir,
    .readdir = sqfs_ll_op_readdir,
    .releasedir = sqfs_ll_op_releasedir,
    .statfs = stfs_ll_op_statfs,
    .getxattr = sqfs_ll_op_getxattr,
    .listxattr = sqfs_ll_op_listxattr,
    .create = sqfs_ll_op_create,
};

static void close_on_exec(int fd) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

struct image_mount* image_mount_open(const char* image, size_t offset, const char* mountpoint,
                                     int auto_unmount) {
    struct image_mount* mount = calloc(1, sizeof *mount);
    if (mount == NULL)
        return NULL;
    mount->ll = sqfs_ll_open(image, offset); /* prints its own reason */
    if (mount->ll == NULL) {
        free(mount);
        return NULL;
    }
    /* Neither the image nor /dev/fuse belongs to AppRun. */
    close_on_exec(mount->ll->fs.fd);

    /* With auto_unmount, fusermount3 stays as a watchdog that unmounts even after a kill -9. */
    char* argv[] = {"appimage", "-o",
                    auto_unmount ? "ro,fsname=appimage,subtype=appimage,auto_unmount"
                                 : "ro,fsname=appimage,subtype=appimage",
                    NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);
    const sqfs_err err =
        sqfs_ll_mount(&mount->chan, mountpoint, &args, &operations, sizeof operations, mount->ll);
    fuse_opt_free_args(&args);
    if (err != SQFS_OK) {
        sqfs_ll_destroy(mount->ll);
        free(mount->ll);
        free(mount);
        return NULL;
    }
    close_on_exec(fuse_session_fd(mount->chan.session));
    return mount;
}

int image_mount_fd(const struct image_mount* mount) {
    return fuse_session_fd(mount->chan.session);
}

int image_mount_serve(struct image_mount* mount) {
    const int received = fuse_session_receive_buf(mount->chan.session, &mount->buf);
    if (received == -EINTR || received == -EAGAIN)
        return 0;
    if (received <= 0)
        return -1;
    fuse_session_process_buf(mount->chan.session, &mount->buf);
    return 0;
}

void image_mount_close(struct image_mount* mount) {
    /* Detaches the mount even while a leftover background process still has a file open. */
    fuse_session_unmount(mount->chan.session);
    fuse_session_destroy(mount->chan.session);
    sqfs_ll_destroy(mount->ll);
    free(mount->ll);
    free(mount->buf.mem);
    free(mount);
}
