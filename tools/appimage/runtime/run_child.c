/* AppRun runs as a child so the runtime can unmount once it ended. One poll loop waits for it,
   forwards the signals a user or a session manager sends to the AppImage, and serves the mount. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime.h"

static const int forwarded[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};

/* The signals stay blocked after the return, so a late one cannot end the runtime before it
   cleaned up; exit_like lets the child's own signal through. */
int run_child(const char* program, char* const argv[], struct image_mount* mount) {
    sigset_t handled, previous;
    sigemptyset(&handled);
    for (size_t i = 0; i < sizeof forwarded / sizeof forwarded[0]; ++i)
        sigaddset(&handled, forwarded[i]);
    sigaddset(&handled, SIGCHLD);
    sigprocmask(SIG_BLOCK, &handled, &previous);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
    if (signals < 0) {
        perror("signalfd");
        return -1;
    }
    fflush(NULL);
    const pid_t runtime = getpid();
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        close(signals);
        return -1;
    }
    if (child == 0) {
        /* A runtime killed outright cannot serve the mount any more: AppRun is told to end
           rather than left running on files that are gone. */
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != runtime)
            _exit(RUNTIME_FAILURE);
        sigprocmask(SIG_SETMASK, &previous, NULL);
        execv(program, argv);
        fprintf(stderr, "starting %s: %s\n", program, strerror(errno));
        _exit(RUNTIME_FAILURE);
    }

    struct pollfd fds[2] = {{signals, POLLIN, 0}, {mount ? image_mount_fd(mount) : -1, POLLIN, 0}};
    int status = 0;
    bool ended = false;
    while (!ended) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            perror("poll");
            ended = waitpid(child, &status, 0) == child;
            break;
        }
        if (fds[1].revents != 0 && image_mount_serve(mount) != 0)
            fds[1].fd = -1; /* unmounted from outside: nothing left to serve */
        struct signalfd_siginfo info;
        if ((fds[0].revents & POLLIN) == 0 || read(signals, &info, sizeof info) != sizeof info)
            continue;
        if (info.ssi_signo == SIGCHLD)
            ended = waitpid(child, &status, WNOHANG) == child;
        else if (info.ssi_code != SI_KERNEL) /* a terminal's signals reach the child already */
            kill(child, (int)info.ssi_signo);
    }
    close(signals);
    return ended ? status : -1;
}

void exit_like(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        const int signal_number = WTERMSIG(wait_status);
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core); /* the child's crash, not the runtime's */
        signal(signal_number, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal_number);
        sigprocmask(SIG_UNBLOCK, &only, NULL);
        raise(signal_number);
        _exit(128 + signal_number);
    }
    exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : RUNTIME_FAILURE);
}
