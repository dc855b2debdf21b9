/* A medium whose flush is slow, for the benches: a FUSE passthrough of one folder that sleeps
 * in every fsync (of a file or a folder) before it does the real one, as a share on a slow disk
 * or a far server makes a board wait for its syncs. Everything else passes straight through.
 * Usage: slow_flush_fs FOLDER MOUNTPOINT DELAY_MS [FUSE options, e.g. -f] */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Each callback redoes on a backing folder the call that FUSE hands it, and returns zero or a byte
   count, or a negative errno. Those that get a path join it to the folder with Real; those on an
   open file use the descriptor that Open or Create left in fi->fh, until Release closes it. main
   must fill the folder and the delay before fuse_main starts; after that they are only read, so
   callbacks on several threads need no lock for them. */
static char base[PATH_MAX];
static long delayMs;

/* FUSE paths start with a slash, so base "/srv/share" and path "/a.txt" join to "/srv/share/a.txt"
   with no separator added. */
static void Real(char out[PATH_MAX], const char* path) {
    snprintf(out, PATH_MAX, "%s%s", base, path);
}

static void Wait(void) {
    /* Split because tv_nsec must stay under one second: 1500 ms gives 1 s and 500000000 ns. */
    struct timespec t = {delayMs / 1000, (delayMs % 1000) * 1000000L};
    /* An interrupted nanosleep puts the time left in t, so the loop sleeps only the rest and a
       signal does not shorten the delay. */
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static int Getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    char p[PATH_MAX];
    Real(p, path);
    return lstat(p, st) == 0 ? 0 : -errno;
}

static int Readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off,
                   struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)off, (void)fi, (void)flags;
    char p[PATH_MAX];
    Real(p, path);
    DIR* d = opendir(p);
    if (!d) return -errno;
    /* The zero offset given to fill says that the whole folder is listed in one call, which is why
       off can be ignored. */
    for (struct dirent* e; (e = readdir(d));)
        fill(buf, e->d_name, NULL, 0, 0);
    closedir(d);
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
    char p[PATH_MAX];
    Real(p, path);
    const int fd = open(p, fi->flags);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    char p[PATH_MAX];
    Real(p, path);
    const int fd = open(p, fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int Read(const char* path, char* buf, size_t n, off_t at, struct fuse_file_info* fi) {
    (void)path;
    /* pread takes its own offset, so parallel reads on one descriptor do not disturb each other's
       position. */
    const ssize_t r = pread((int)fi->fh, buf, n, at);
    return r < 0 ? -errno : (int)r;
}

static int Write(const char* path, const char* buf, size_t n, off_t at,
                 struct fuse_file_info* fi) {
    (void)path;
    const ssize_t r = pwrite((int)fi->fh, buf, n, at);
    return r < 0 ? -errno : (int)r;
}

static int Release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int Fsync(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)path;
    Wait();
    /* The delay is the same for both kinds; fdatasync may leave out metadata that reading the data
       back does not need. */
    const int r = dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
    return r == 0 ? 0 : -errno;
}

static int Fsyncdir(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)dataOnly, (void)fi;
    char p[PATH_MAX];
    Real(p, path);
    Wait();
    /* Opendir keeps no descriptor, so the folder is opened here for the sync alone. */
    const int fd = open(p, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    const int r = fsync(fd);
    close(fd);
    return r == 0 ? 0 : -errno;
}

static int Opendir(const char* path, struct fuse_file_info* fi) {
    (void)path, (void)fi;
    return 0;
}

static int Unlink(const char* path) {
    char p[PATH_MAX];
    Real(p, path);
    return unlink(p) == 0 ? 0 : -errno;
}

static int Rename(const char* from, const char* to, unsigned int flags) {
    char a[PATH_MAX], b[PATH_MAX];
    Real(a, from);
    Real(b, to);
    /* The flags must reach the kernel: with RENAME_NOREPLACE an existing target gives EEXIST,
       where a plain rename would replace it. */
    return renameat2(AT_FDCWD, a, AT_FDCWD, b, flags) == 0 ? 0 : -errno;
}

static int Link(const char* from, const char* to) {
    char a[PATH_MAX], b[PATH_MAX];
    Real(a, from);
    Real(b, to);
    return link(a, b) == 0 ? 0 : -errno;
}

static int Mkdir(const char* path, mode_t mode) {
    char p[PATH_MAX];
    Real(p, path);
    return mkdir(p, mode) == 0 ? 0 : -errno;
}

static int Rmdir(const char* path) {
    char p[PATH_MAX];
    Real(p, path);
    return rmdir(p) == 0 ? 0 : -errno;
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    /* An open file is resized through its descriptor, which works even after its name is gone;
       without fi only the path is left. */
    if (fi) return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
    char p[PATH_MAX];
    Real(p, path);
    return truncate(p, size) == 0 ? 0 : -errno;
}

static int Utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    (void)fi;
    char p[PATH_MAX];
    Real(p, path);
    /* tv goes on unchanged, so UTIME_NOW and UTIME_OMIT keep their meaning, and a symlink's own
       times are set. */
    return utimensat(AT_FDCWD, p, tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int Chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    (void)fi;
    char p[PATH_MAX];
    Real(p, path);
    return chmod(p, mode) == 0 ? 0 : -errno;
}

static int Access(const char* path, int mask) {
    char p[PATH_MAX];
    Real(p, path);
    return access(p, mask) == 0 ? 0 : -errno;
}

static int Statfs(const char* path, struct statvfs* st) {
    char p[PATH_MAX];
    Real(p, path);
    return statvfs(p, st) == 0 ? 0 : -errno;
}

/* An operation not set here stays null and FUSE answers it: symlink, for instance, fails with
   ENOSYS. */
static const struct fuse_operations ops = {
    .getattr = Getattr,   .readdir = Readdir, .open = Open,       .create = Create,
    .read = Read,         .write = Write,     .release = Release, .fsync = Fsync,
    .fsyncdir = Fsyncdir, .opendir = Opendir, .unlink = Unlink,   .rename = Rename,
    .link = Link,         .mkdir = Mkdir,     .rmdir = Rmdir,     .truncate = Truncate,
    .utimens = Utimens,   .chmod = Chmod,     .access = Access,   .statfs = Statfs,
};

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: slow_flush_fs FOLDER MOUNTPOINT DELAY_MS [FUSE options]\n");
        return 2;
    }
    /* The path must be absolute, since FUSE changes to the root folder when it goes to the
       background. */
    if (!realpath(argv[1], base)) {
        perror(argv[1]);
        return 1;
    }
    delayMs = atol(argv[3]);
    /* fuse_main gets the mount point and the options after it. */
    char* args[argc];
    int n = 0;
    args[n++] = argv[0];
    args[n++] = argv[2];
    /* With "prog folder mnt 200 -f", args becomes "prog mnt -f" and n is 3. */
    for (int i = 4; i < argc; ++i)
        args[n++] = argv[i];
    return fuse_main(n, args, &ops, NULL);
}
