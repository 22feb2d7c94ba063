/* The seam between the libc layer (interpose.c) and the recorder model (drive.cpp).
   C, because the libc layer must define libc's own names with libc's own types. */
#ifndef PELLWYN_VDRIVE_H
#define PELLWYN_VDRIVE_H

#ifdef __cplusplus
extern "C" {
#endif

#define VDRIVE_DEVICE "/dev/sr0"

enum { VDRIVE_DIR_NONE = 0, VDRIVE_DIR_FROM_DEVICE = 1, VDRIVE_DIR_TO_DEVICE = 2 };

/* Non-zero when VDRIVE_STATE names a drive: without it the library only passes calls on. */
int vdrive_enabled(void);

/* The real file behind the device's descriptors (beside the state file). A real file, so
   close, fcntl locks and F_SETOWN behave as the kernel makes them behave. */
const char *vdrive_handle_file(void);

/* One SCSI command. Returns 0 on GOOD status, 1 on CHECK CONDITION with sense data in
   sense[0..*sense_len). *transferred is the byte count moved from or to data. */
int vdrive_execute(const unsigned char *cdb, int cdb_len, int direction, unsigned char *data,
                   unsigned int data_len, unsigned int *transferred, unsigned char *sense,
                   int *sense_len);

/* What ioctl(CDROM_DRIVE_STATUS) answers: CDS_NO_DISC, CDS_TRAY_OPEN or CDS_DISC_OK. */
int vdrive_drive_status(void);

#ifdef __cplusplus
}
#endif

#endif
