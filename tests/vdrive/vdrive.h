/* The seam between the libc layer (interpose.c) and the recorder model (drive.cpp).
   C, because the libc layer must define libc's own names with libc's own types. */
#ifndef PELLWYN_VDRIVE_H
#define PELLWYN_VDRIVE_H

#ifdef __cplusplus
extern "C" {
#endif

/* VDRIVE_DRIVES asks for drives /dev/sr0 .. /dev/sr(N-1), at most this many. */
#define VDRIVE_MAX_DRIVES 8

enum { VDRIVE_DIR_NONE = 0, VDRIVE_DIR_FROM_DEVICE = 1, VDRIVE_DIR_TO_DEVICE = 2 };

/* How many drives there are: 0 without VDRIVE_STATE (the library only passes calls on). */
int vdrive_count(void);

/* The drive a path names ("/dev/srN"), or -1 when it is none of ours. */
int vdrive_index(const char *path);

/* The real file behind a drive's descriptors (beside its state file). A real file, so
   close, fcntl locks and F_SETOWN behave as the kernel makes them behave. */
const char *vdrive_handle_file(int drive);

/* One SCSI command to a drive. Returns 0 on GOOD status, 1 on CHECK CONDITION with sense
   data in sense[0..*sense_len). *transferred is the byte count moved from or to data. */
int vdrive_execute(int drive, const unsigned char *cdb, int cdb_len, int direction, unsigned char *data,
                   unsigned int data_len, unsigned int *transferred, unsigned char *sense,
                   int *sense_len);

/* What ioctl(CDROM_DRIVE_STATUS) answers: CDS_NO_DISC, CDS_TRAY_OPEN or CDS_DISC_OK. */
int vdrive_drive_status(int drive);

#ifdef __cplusplus
}
#endif

#endif
