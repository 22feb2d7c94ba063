#pragma once
// SIGINT, SIGTERM and SIGHUP as a cancel: before a job starts they end the program at
// once (nothing has been touched); while one runs they ask it to stop the way Cancel
// does, and the job decides where it can.

// Blocks the signals in every thread (call before any thread starts) and watches for
// them on a thread of its own.
void WatchInterrupts();
// Whether a signal asked the running job to stop.
bool Interrupted();
// The job that a signal stops from now on; until this is called, a signal ends the
// program with 130.
void JobStarted();
// From now on the job only reads: a second signal ends the program at once rather than
// wait for the file being compared.
void JobReadsOnly();
