/* The libc surface of the virtual recorders: makes /dev/sr0 (and /dev/sr1 ... with
   VDRIVE_DRIVES) exist for whoever asks the way libburn asks (stat, open, ioctl,
   /proc/sys/dev/cdrom/info) and passes everything else to the real libc. Descriptors of a
   device are real descriptors of a file beside its state, so close, dup and fcntl locks
   need no help. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <pthread.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "vdrive.h"

#ifndef HDIO_GET_IDENTITY
#define HDIO_GET_IDENTITY 0x030d
#endif
#ifndef SCSI_IOCTL_GET_IDLUN
#define SCSI_IOCTL_GET_IDLUN 0x5382
#endif
#ifndef SCSI_IOCTL_GET_BUS_NUMBER
#define SCSI_IOCTL_GET_BUS_NUMBER 0x5386
#endif

/* libc's own function of that name, looked up once. */
#define REAL_AS(type, name)                                  \
  ({                                                         \
    static type real_fn;                                     \
    if (!real_fn) real_fn = (type)dlsym(RTLD_NEXT, #name);   \
    real_fn;                                                 \
  })
/* Each expansion keeps its own static pointer, so every wrapper looks its target up with
   dlsym(RTLD_NEXT) on first call only; RTLD_NEXT skips this library and finds the next definition,
   which under LD_PRELOAD is libc's. */
#define REAL(name) REAL_AS(__typeof__(&name), name)

/* Explicit signatures for REAL_AS, for the wrappers that name the forwarded function's type
   themselves instead of taking it from a declaration with REAL. */
typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*open2_fn)(const char *, int);
typedef int (*openat2_fn)(int, const char *, int);

/* ---------------------------------------------------------------- descriptor table */

/* Each open descriptor of a device and the drive it belongs to. */
#define MAX_HANDLES 64
/* Unordered and fixed at MAX_HANDLES entries; add_handle records nothing once it is full, and such
   a descriptor is then treated by fstat and ioctl as the plain file it really is. */
static struct {
  int fd, drive;
} handles[MAX_HANDLES];
/* Changed only while handles_lock is held, but also read with an atomic load outside it, so the
   store that changes it must come last. */
static int handle_count;
static pthread_mutex_t handles_lock = PTHREAD_MUTEX_INITIALIZER;

/* The drive a descriptor belongs to, or -1. */
static int handle_drive(int fd) {
  int drive = -1;
  /* Most processes never open a device: skip the lock for them. */
  if (fd < 0 || __atomic_load_n(&handle_count, __ATOMIC_ACQUIRE) == 0) return -1;
  pthread_mutex_lock(&handles_lock);
  /* Scans the whole table under the lock, so a descriptor being added or dropped by another thread
     is seen either fully or not at all. */
  for (int i = 0; i < handle_count; i++)
    if (handles[i].fd == fd) drive = handles[i].drive;
  pthread_mutex_unlock(&handles_lock);
  return drive;
}

static void add_handle(int fd, int drive) {
  pthread_mutex_lock(&handles_lock);
  if (handle_count < MAX_HANDLES) {
    handles[handle_count].fd = fd;
    handles[handle_count].drive = drive;
    /* Release store after both fields are written, pairing with the acquire loads that let readers
       skip the lock. */
    __atomic_store_n(&handle_count, handle_count + 1, __ATOMIC_RELEASE);
  }
  pthread_mutex_unlock(&handles_lock);
}

static void drop_handle(int fd) {
  if (__atomic_load_n(&handle_count, __ATOMIC_ACQUIRE) == 0) return;
  pthread_mutex_lock(&handles_lock);
  for (int i = 0; i < handle_count; i++)
    if (handles[i].fd == fd) {
      /* Removal moves the last entry into the freed slot, keeping the live entries contiguous in
         the first handle_count places. */
      handles[i] = handles[handle_count - 1];
      __atomic_store_n(&handle_count, handle_count - 1, __ATOMIC_RELEASE);
    }
  pthread_mutex_unlock(&handles_lock);
}

/* An fstatat or statx on a descriptor (empty path and AT_EMPTY_PATH): its drive, or -1. */
static int handle_query_drive(int dirfd, const char *path, int flags) {
  /* Only the descriptor form of a query counts, e.g. fstatat(fd, "", st, AT_EMPTY_PATH); a
     non-empty path is relative to dirfd and names something else. */
  return path && !*path && (flags & AT_EMPTY_PATH) ? handle_drive(dirfd) : -1;
}

/* The drive a path names, or -1. */
static int device_drive(const char *path) { return path && strncmp(path, "/dev/sr", 7) == 0 ? vdrive_index(path) : -1; }

/* ---------------------------------------------------------------- open and close */

static int open_device(int drive, int flags) {
  open_fn real_open = REAL_AS(open_fn, open);
  /* Without O_NONBLOCK the kernel's cdrom layer refuses a drive without a medium. */
  if (!(flags & O_NONBLOCK) && vdrive_drive_status(drive) != CDS_DISC_OK) {
    errno = ENOMEDIUM;
    return -1;
  }
  /* The caller's access mode and every other flag but O_CLOEXEC are dropped: the descriptor always
     opens the drive's handle file read-write, creating it 0600 if absent. */
  int fd = real_open(vdrive_handle_file(drive), O_RDWR | O_CREAT | (flags & O_CLOEXEC), 0600);
  if (fd < 0) {
    /* errno is saved across fprintf and strerror so the caller sees the open's own failure. */
    int err = errno;
    fprintf(stderr, "vdrive: cannot create %s beside VDRIVE_STATE: %s\n", vdrive_handle_file(drive), strerror(err));
    errno = err;
    return -1;
  }
  /* O_EXCL on a block device: one exclusive holder at a time, as the kernel keeps it. */
  if ((flags & O_EXCL) && flock(fd, LOCK_EX | LOCK_NB) == -1) {
    /* REAL(close) rather than close, since the descriptor is not in the table yet and needs no
       drop. */
    REAL(close)(fd);
    errno = EBUSY;
    return -1;
  }
  /* Recorded only once every check has passed, so a refused open leaves no entry behind. */
  add_handle(fd, drive);
  return fd;
}

/* A mode argument exists only with O_CREAT or O_TMPFILE; reading it otherwise would take a value
   the caller never passed. */
static mode_t mode_arg(int flags, va_list ap) {
  return (flags & (O_CREAT | __O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
}

int open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  int drive = device_drive(path);
  /* A device path never reaches the real open, whatever the flags; dirfd is ignored in the at
     forms because the paths matched are absolute. */
  if (drive >= 0) return open_device(drive, flags);
  return REAL_AS(open_fn, open)(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  int drive = device_drive(path);
  if (drive >= 0) return open_device(drive, flags);
  return REAL_AS(open_fn, open64)(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  int drive = device_drive(path);
  if (drive >= 0) return open_device(drive, flags);
  return REAL_AS(openat_fn, openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  int drive = device_drive(path);
  if (drive >= 0) return open_device(drive, flags);
  return REAL_AS(openat_fn, openat64)(dirfd, path, flags, mode);
}

/* The fortified forms that _FORTIFY_SOURCE builds (libburn among them) call. */
int __open_2(const char *path, int flags) {
  /* The fortified forms carry no mode, so they pass only the flags on, both to open_device and to
     libc. */
  int drive = device_drive(path);
  if (drive >= 0) return open_device(drive, flags);
  return REAL_AS(open2_fn, __open_2)(path, flags);
}

int __open64_2(const char *path, int flags) {
  int drive = device_drive(path);
  if (drive >= 0) return open_device(drive, flags);
  return REAL_AS(open2_fn, __open64_2)(path, flags);
}

int __openat_2(int dirfd, const char *path, int flags) {
  int drive = device_drive(path);
  if (drive >= 0) return open_device(drive, flags);
  return REAL_AS(openat2_fn, __openat_2)(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char *path, int flags) {
  int drive = device_drive(path);
  if (drive >= 0) return open_device(drive, flags);
  return REAL_AS(openat2_fn, __openat64_2)(dirfd, path, flags);
}

int close(int fd) {
  /* Dropped before the real close: afterwards the kernel may hand the same number to another
     thread's open, and this drop would then remove that descriptor's entry. */
  drop_handle(fd);
  return REAL(close)(fd);
}

/* ---------------------------------------------------------------- /proc/sys/dev/cdrom/info, sysfs */

/* The kernel's table: one column per drive, the last registered first. */
static char cdrom_info[1024];
/* The table is built on the first read with the drive count of that moment and kept for the rest
   of the process. */
static pthread_once_t cdrom_info_once = PTHREAD_ONCE_INIT;

static void make_cdrom_info(void) {
  static const struct {
    const char *label, *value;
  } rows[] = {
      {"drive name:\t", NULL},         {"drive speed:\t", "48"},       {"drive # of slots:", "1"},
      {"Can close tray:\t", "1"},      {"Can open tray:\t", "1"},      {"Can lock tray:\t", "1"},
      {"Can read multisession:", "1"}, {"Can write CD-R:\t", "1"},     {"Can write CD-RW:", "1"},
      {"Can read DVD:\t", "1"},        {"Can write DVD-R:", "1"},
  };
  /* at is the running end of the text, each snprintf appending where the last one stopped. */
  size_t at = snprintf(cdrom_info, sizeof cdrom_info, "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n");
  for (size_t r = 0; r < sizeof rows / sizeof rows[0]; r++) {
    at += snprintf(cdrom_info + at, sizeof cdrom_info - at, "%s", rows[r].label);
    /* Drives are written highest first: with three drives the name row reads "drive
       name:\t\tsr2\tsr1\tsr0". */
    for (int d = vdrive_count() - 1; d >= 0; d--) {
      if (rows[r].value) at += snprintf(cdrom_info + at, sizeof cdrom_info - at, "\t%s", rows[r].value);
      else at += snprintf(cdrom_info + at, sizeof cdrom_info - at, "\tsr%d", d);
    }
    at += snprintf(cdrom_info + at, sizeof cdrom_info - at, "\n");
  }
  snprintf(cdrom_info + at, sizeof cdrom_info - at, "\n");
}

static int is_cdrom_info(const char *path) {
  /* With no drives the real file, if any, is read instead. */
  return path && strcmp(path, "/proc/sys/dev/cdrom/info") == 0 && vdrive_count() > 0;
}

/* What the kernel read from each drive's INQUIRY when it found it: sysfs's model. */
static char sysfs_model[] = "Virtual Recorder\n";

static int is_sysfs_model(const char *path) {
  static const char prefix[] = "/sys/block/sr", suffix[] = "/device/model";
  if (!path || strncmp(path, prefix, sizeof prefix - 1) != 0) return 0;
  const char *n = path + sizeof prefix - 1;
  /* Only a single-digit index matches: with eight drives "/sys/block/sr7/device/model" does, while
     "/sys/block/sr10/device/model" fails because "0/device/model" is not the suffix. */
  return n[0] >= '0' && n[0] <= '9' && strcmp(n + 1, suffix) == 0 && n[0] - '0' < vdrive_count();
}

static FILE *fake_file(const char *path) {
  if (is_cdrom_info(path)) {
    pthread_once(&cdrom_info_once, make_cdrom_info);
    /* Each fopen gets its own read-only stream over the shared static text, so separate readers do
       not disturb each other's position. */
    return fmemopen(cdrom_info, strlen(cdrom_info), "r");
  }
  if (is_sysfs_model(path)) return fmemopen(sysfs_model, strlen(sysfs_model), "r");
  return NULL;
}

FILE *fopen(const char *path, const char *mode) {
  FILE *f = fake_file(path);
  return f ? f : REAL(fopen)(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
  FILE *f = fake_file(path);
  return f ? f : REAL(fopen64)(path, mode);
}

/* ---------------------------------------------------------------- stat, both families */

static void fake_stat(int drive, struct stat *st) {
  /* Zeroed first so fields not set here, such as st_size and st_blocks, read as 0. */
  memset(st, 0, sizeof *st);
  st->st_dev = makedev(0, 5);
  /* Distinct per drive, so tools comparing inodes see separate devices. */
  st->st_ino = 0x5e0 + drive;
  st->st_mode = S_IFBLK | 0660;
  st->st_nlink = 1;
  st->st_uid = 0;
  st->st_gid = 24; /* cdrom */
  /* The minor number is the drive's index: /dev/sr2 reports minor 2. */
  st->st_rdev = makedev(11, drive);
  st->st_blksize = 2048;
  /* All three timestamps are the moment of the call. */
  clock_gettime(CLOCK_REALTIME, &st->st_atim);
  st->st_mtim = st->st_ctim = st->st_atim;
}

typedef int (*fstatat_fn)(int, const char *, struct stat *, int);

/* Every forwarded stat form goes through the real fstatat, so only that one libc symbol has to be
   found. */
static int pass_fstatat(int dirfd, const char *path, struct stat *st, int flags) {
  return REAL_AS(fstatat_fn, fstatat)(dirfd, path, st, flags);
}

int stat(const char *path, struct stat *st) {
  int drive = device_drive(path);
  /* The comma expression fills the buffer and then returns 0 for success. */
  if (drive >= 0) return fake_stat(drive, st), 0;
  return pass_fstatat(AT_FDCWD, path, st, 0);
}

int lstat(const char *path, struct stat *st) {
  int drive = device_drive(path);
  if (drive >= 0) return fake_stat(drive, st), 0;
  return pass_fstatat(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW);
}

int fstat(int fd, struct stat *st) {
  int drive = handle_drive(fd);
  if (drive >= 0) return fake_stat(drive, st), 0;
  /* Non-device descriptors are forwarded as the equivalent fstatat on the descriptor itself. */
  return pass_fstatat(fd, "", st, AT_EMPTY_PATH);
}

int fstatat(int dirfd, const char *path, struct stat *st, int flags) {
  int drive = device_drive(path);
  /* The path is tried first, then the descriptor form, so both "/dev/sr0" and (fd, "",
     AT_EMPTY_PATH) on an open device get the fake answer. */
  if (drive < 0) drive = handle_query_drive(dirfd, path, flags);
  if (drive >= 0) return fake_stat(drive, st), 0;
  return pass_fstatat(dirfd, path, st, flags);
}

/* On x86_64 struct stat64 is struct stat. */
int stat64(const char *path, struct stat64 *st) { return stat(path, (struct stat *)st); }
int lstat64(const char *path, struct stat64 *st) { return lstat(path, (struct stat *)st); }
int fstat64(int fd, struct stat64 *st) { return fstat(fd, (struct stat *)st); }
int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags) {
  return fstatat(dirfd, path, (struct stat *)st, flags);
}

/* The pre-2.33 glibc entry points that libburn and libisofs were built against. */
int __xstat(int ver, const char *path, struct stat *st) { return (void)ver, stat(path, st); }
/* The version argument is ignored; these route into the same wrappers, so old and new callers see
   identical results. */
int __lxstat(int ver, const char *path, struct stat *st) { return (void)ver, lstat(path, st); }
int __fxstat(int ver, int fd, struct stat *st) { return (void)ver, fstat(fd, st); }
int __fxstatat(int ver, int dirfd, const char *path, struct stat *st, int flags) {
  return (void)ver, fstatat(dirfd, path, st, flags);
}
int __xstat64(int ver, const char *path, struct stat64 *st) { return (void)ver, stat64(path, st); }
int __lxstat64(int ver, const char *path, struct stat64 *st) { return (void)ver, lstat64(path, st); }
int __fxstat64(int ver, int fd, struct stat64 *st) { return (void)ver, fstat64(fd, st); }
int __fxstatat64(int ver, int dirfd, const char *path, struct stat64 *st, int flags) {
  return (void)ver, fstatat64(dirfd, path, st, flags);
}

/* Qt asks through statx. */
int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *stx) {
  /* Resolved in the same order as fstatat: device path first, then an empty path naming an open
     device descriptor. */
  int drive = device_drive(path);
  if (drive < 0) drive = handle_query_drive(dirfd, path, flags);
  if (drive >= 0) {
    struct stat st;
    fake_stat(drive, &st);
    memset(stx, 0, sizeof *stx);
    /* Reports the basic set whatever mask was asked for; only the seconds of the timestamps are
       filled, all three equal. */
    stx->stx_mask = STATX_BASIC_STATS;
    stx->stx_blksize = st.st_blksize;
    stx->stx_nlink = st.st_nlink;
    stx->stx_uid = st.st_uid;
    stx->stx_gid = st.st_gid;
    stx->stx_mode = st.st_mode;
    stx->stx_ino = st.st_ino;
    stx->stx_rdev_major = major(st.st_rdev);
    stx->stx_rdev_minor = minor(st.st_rdev);
    stx->stx_dev_major = major(st.st_dev);
    stx->stx_dev_minor = minor(st.st_dev);
    stx->stx_atime.tv_sec = stx->stx_mtime.tv_sec = stx->stx_ctime.tv_sec = st.st_mtim.tv_sec;
    return 0;
  }
  typedef int (*statx_fn)(int, const char *, int, unsigned int, struct statx *);
  return REAL_AS(statx_fn, statx)(dirfd, path, flags, mask, stx);
}

/* ---------------------------------------------------------------- ioctl */

static int sg_io(int drive, sg_io_hdr_t *h) {
  /* Rejected up front: a header not marked 'S', scatter-gather lists, a missing command, or a
     command length outside 6 to 16 bytes. */
  if (h->interface_id != 'S' || h->iovec_count != 0 || !h->cmdp || h->cmd_len < 6 || h->cmd_len > 16) {
    errno = EINVAL;
    return -1;
  }
  int dir = VDRIVE_DIR_NONE;
  /* SG_DXFER_TO_FROM_DEV counts as a read: data comes back from the drive into the buffer. */
  if (h->dxfer_direction == SG_DXFER_TO_DEV) dir = VDRIVE_DIR_TO_DEVICE;
  else if (h->dxfer_direction == SG_DXFER_FROM_DEV || h->dxfer_direction == SG_DXFER_TO_FROM_DEV)
    dir = VDRIVE_DIR_FROM_DEVICE;
  /* A transfer that names a length but no buffer fails with EFAULT before the drive is reached. */
  if (dir != VDRIVE_DIR_NONE && h->dxfer_len && !h->dxferp) {
    errno = EFAULT;
    return -1;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  unsigned char sense[32];
  unsigned int moved = 0;
  int sense_len = 0;
  /* A nonzero return means CHECK CONDITION; moved receives the bytes transferred and sense
     receives sense_len bytes. */
  int check = vdrive_execute(drive, h->cmdp, h->cmd_len, dir, (unsigned char *)h->dxferp, h->dxfer_len, &moved, sense,
                             &sense_len);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  h->status = check ? 0x02 : 0; /* CHECK CONDITION */
  /* The status shifted right by one: CHECK CONDITION, 0x02, becomes 1. */
  h->masked_status = h->status >> 1;
  h->msg_status = 0;
  h->host_status = 0;
  h->driver_status = check ? 0x08 : 0; /* DRIVER_SENSE */
  h->sb_len_wr = 0;
  if (check && h->sbp && h->mx_sb_len) {
    /* The copy is capped at the smaller length: 18 bytes of sense into a 32-byte buffer writes 18,
       into a 16-byte buffer 16. */
    int n = sense_len < h->mx_sb_len ? sense_len : h->mx_sb_len;
    memcpy(h->sbp, sense, n);
    h->sb_len_wr = n;
  }
  /* Bytes asked for but not moved: a 2048-byte read that moved nothing leaves resid 2048. */
  h->resid = (int)h->dxfer_len - (int)moved;
  /* Wall time of the command in milliseconds, from the monotonic clock so clock changes cannot
     make it negative. */
  h->duration = (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000;
  h->info = check ? SG_INFO_CHECK : SG_INFO_OK;
  /* Returns 0 even on CHECK CONDITION: the failure is reported through the header fields, not
     errno. */
  return 0;
}

static int start_stop(int drive, int load) {
  /* START STOP UNIT: byte 4 is 3 to load the tray, 2 to eject it. */
  unsigned char cdb[6] = {0x1b, 0, 0, 0, (unsigned char)(load ? 3 : 2), 0};
  unsigned char sense[32];
  unsigned int moved;
  int sense_len;
  /* The sense data is not kept: any CHECK CONDITION becomes EIO. */
  if (vdrive_execute(drive, cdb, 6, VDRIVE_DIR_NONE, NULL, 0, &moved, sense, &sense_len)) {
    errno = EIO;
    return -1;
  }
  return 0;
}

static int device_ioctl(int drive, unsigned long request, void *arg) {
  switch (request) {
    case SG_IO:
      return sg_io(drive, (sg_io_hdr_t *)arg);
    case SG_GET_VERSION_NUM:
      *(int *)arg = 30527;
      return 0;
    case SG_EMULATED_HOST:
      *(int *)arg = 0;
      return 0;
    case SCSI_IOCTL_GET_BUS_NUMBER:
      *(int *)arg = 0;
      return 0;
    case SCSI_IOCTL_GET_IDLUN: {
      /* host 2, channel 0, target = the drive's number, lun 0: libburn tells drives apart by it */
      int *idlun = (int *)arg;
      /* Drive 3 gives 0x02000003 in the first word. */
      idlun[0] = 2 << 24 | drive;
      idlun[1] = 0;
      return 0;
    }
    case CDROM_DRIVE_STATUS:
      /* The status is the ioctl's return value; arg is not written. */
      return vdrive_drive_status(drive);
    case CDROM_GET_CAPABILITY:
      /* The capability set is likewise returned as the value, identical for every drive. */
      return CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION | CDC_MEDIA_CHANGED |
             CDC_GENERIC_PACKET | CDC_CD_R | CDC_CD_RW | CDC_DVD | CDC_DVD_R | CDC_DRIVE_STATUS;
    case CDROMEJECT:
      return start_stop(drive, 0);
    case CDROMCLOSETRAY:
      return start_stop(drive, 1);
    case CDROM_LOCKDOOR:
      /* Locking is accepted and has no effect. */
      return 0;
    default:
      /* SG_GET_SCSI_ID and HDIO_GET_IDENTITY among them: an sr device is neither sg nor ATA. */
      errno = ENOTTY;
      return -1;
  }
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  /* A single variadic argument is always read as a pointer and passed on unchanged, both to the
     device handlers and to the real ioctl. */
  void *arg = va_arg(ap, void *);
  va_end(ap);
  int drive = handle_drive(fd);
  /* Only descriptors recorded by open_device reach the fake drive; every other descriptor goes
     straight to libc. */
  if (drive >= 0) return device_ioctl(drive, request, arg);
  typedef int (*ioctl_fn)(int, unsigned long, ...);
  return REAL_AS(ioctl_fn, ioctl)(fd, request, arg);
}
