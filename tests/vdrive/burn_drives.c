/* What xorriso cannot do: one process that uses several drives through libburn.

     burn_drives scan
       lists the drives burn_drive_scan() finds, one address a line.
     burn_drives show PATH
       prints a file read through fopen(), as libburn and Pellwyn read the kernel's
       tables (/proc/sys/dev/cdrom/info, /sys/block/srN/device/model); exit 1 without it.
     burn_drives burn IMAGE HOLD DEVICE...
       writes IMAGE to every DEVICE at once (burn_disc_write on each, one libburn
       thread a drive) and polls them all. HOLD is the first drive's control file,
       which keeps that drive slow: once every other drive is done while the first is
       still writing, the helper says so and empties HOLD so that the first finishes.
       Exit 0 when every drive wrote well. */
#include <libburn/libburn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_DRIVES 8

static int scan(void) {
  struct burn_drive_info *infos = NULL;
  unsigned int count = 0;
  while (!burn_drive_scan(&infos, &count)) usleep(100000);
  for (unsigned int i = 0; i < count; i++) {
    char adr[BURN_DRIVE_ADR_LEN];
    if (burn_drive_get_adr(&infos[i], adr) > 0) printf("%s\n", adr);
  }
  burn_drive_info_free(infos);
  return 0;
}

static int show(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) return 1;
  char line[512];
  while (fgets(line, sizeof line, f)) fputs(line, stdout);
  fclose(f);
  return 0;
}

struct job {
  const char *device;
  struct burn_drive_info *info;
  struct burn_drive *drive;
  struct burn_disc *disc;
  struct burn_source *source;
  int done;
};

static int start(struct job *j, const char *image) {
  if (burn_drive_scan_and_grab(&j->info, (char *)j->device, 1) != 1) {
    fprintf(stderr, "%s: cannot acquire\n", j->device);
    return 0;
  }
  j->drive = j->info[0].drive;
  j->disc = burn_disc_create();
  struct burn_session *session = burn_session_create();
  struct burn_track *track = burn_track_create();
  burn_disc_add_session(j->disc, session, BURN_POS_END);
  burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
  j->source = burn_file_source_new(image, NULL);
  if (!j->source || burn_track_set_source(track, j->source) != BURN_SOURCE_OK) {
    fprintf(stderr, "%s: cannot read %s\n", j->device, image);
    return 0;
  }
  burn_session_add_track(session, track, BURN_POS_END);
  burn_track_free(track);
  burn_session_free(session);

  struct burn_write_opts *opts = burn_write_opts_new(j->drive);
  char reasons[BURN_REASONS_LEN];
  burn_write_opts_set_perform_opc(opts, 0);
  burn_write_opts_set_multi(opts, 0);
  if (burn_write_opts_auto_write_type(opts, j->disc, reasons, 0) == BURN_WRITE_NONE) {
    fprintf(stderr, "%s: no write type: %s\n", j->device, reasons);
    burn_write_opts_free(opts);
    return 0;
  }
  burn_disc_write(opts, j->disc);
  burn_write_opts_free(opts);
  struct burn_progress progress;
  while (burn_drive_get_status(j->drive, &progress) == BURN_DRIVE_SPAWNING) usleep(10000);
  return 1;
}

static int burn(const char *image, const char *hold, int count, char **devices) {
  struct job jobs[MAX_DRIVES];
  memset(jobs, 0, sizeof jobs);
  if (count < 2 || count > MAX_DRIVES) return 2;
  /* Every burn is under way before the first is watched. */
  for (int i = 0; i < count; i++) {
    jobs[i].device = devices[i];
    if (!start(&jobs[i], image)) return 1;
  }
  int pending = count, released = 0;
  while (pending) {
    usleep(50000);
    for (int i = 0; i < count; i++) {
      struct burn_progress progress;
      if (jobs[i].done || burn_drive_get_status(jobs[i].drive, &progress) != BURN_DRIVE_IDLE) continue;
      jobs[i].done = 1;
      pending--;
      printf("%s finished\n", jobs[i].device);
    }
    if (!released && pending == 1 && !jobs[0].done) {
      printf("the others finished while %s was writing\n", jobs[0].device);
      FILE *f = fopen(hold, "w");
      if (f) fclose(f);
      released = 1;
    }
    fflush(stdout);
  }
  int well = 1;
  for (int i = 0; i < count; i++) {
    if (!burn_drive_wrote_well(jobs[i].drive)) {
      printf("%s did not write well\n", jobs[i].device);
      well = 0;
    }
    burn_source_free(jobs[i].source);
    burn_disc_free(jobs[i].disc);
    burn_drive_release(jobs[i].drive, 0);
    burn_drive_info_free(jobs[i].info);
  }
  return well ? 0 : 1;
}

int main(int argc, char **argv) {
  if (!burn_initialize()) return 2;
  burn_msgs_set_severities("NEVER", "SORRY", "burn_drives: ");
  int rc = 2;
  if (argc == 2 && strcmp(argv[1], "scan") == 0) rc = scan();
  else if (argc == 3 && strcmp(argv[1], "show") == 0) rc = show(argv[2]);
  else if (argc >= 5 && strcmp(argv[1], "burn") == 0) rc = burn(argv[2], argv[3], argc - 4, argv + 4);
  else fprintf(stderr, "usage: burn_drives scan | show PATH | burn IMAGE HOLD DEVICE...\n");
  burn_finish();
  return rc;
}
