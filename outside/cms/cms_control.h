#pragma once
// The virtual arm's control calls: exported from libcms.so for the tests and
// the host, never called by the driver (a real arm's library has none of
// them). Every call may come from any thread. README.md describes the modes.

#include "kovra/host/cms.h"
#include "kovra/host/probe_info.h"

#define CMS_CONTROL_API __attribute__((visibility("default")))

// Modes of the virtual arm.
constexpr int kCmsQueue = 0;         // samples pushed by cms_push_sample
constexpr int kCmsReplay = 1;        // a recorded session file
constexpr int kCmsDisconnected = 2;  // ArmOpen answers 0

extern "C" {

// Reads the configuration from the environment again (as at the first call
// into the library). 1 when it reads; 0 after a message on standard error,
// and ArmOpen then fails until the configuration is mended. Releases blocked
// readers.
CMS_CONTROL_API int cms_configure_from_environment(void);
// Back to the state of a freshly loaded library: configuration from the
// environment, arm closed, queue empty, counters and switches cleared.
CMS_CONTROL_API void cms_reset(void);

// Switches the mode; releases blocked readers. Takes effect for queue
// samples at once; a replay session is read at the next ArmOpen.
CMS_CONTROL_API void cms_set_mode(int mode);
// Replay of the session file at speed (factor; 0: as fast as possible),
// looping when loop is non-zero. Sets the mode to replay; the file is read
// at the next ArmOpen.
CMS_CONTROL_API void cms_set_session(const char* path, double speed, int loop);
// The five records that ArmProbeInfo reports.
CMS_CONTROL_API void cms_set_probes(const ProbeInfo probes[kProbeCount]);
// The two arm numbers that ArmSelect accepts; selects the first.
CMS_CONTROL_API void cms_set_arm_numbers(int first, int second);
// Queue mode: the longest an ArmRead waits for a sample, in ms, before it
// answers status 0 with zeros; -1 (the start) waits without limit.
CMS_CONTROL_API void cms_set_read_timeout(int milliseconds);

// Queue mode: appends one sample. six and seven may be null (zeros).
// armNumber 0: the sample is read by whichever arm is selected; otherwise
// only while that arm is selected. Order is kept.
CMS_CONTROL_API void cms_push_sample(int status, const double six[6], const double seven[7],
                                     int armNumber);
// Samples still queued (for every arm).
CMS_CONTROL_API int cms_queue_depth(void);
CMS_CONTROL_API void cms_clear_queue(void);

// Every ArmRead blocked at this moment returns status 0 with zeros.
CMS_CONTROL_API void cms_release_readers(void);
// ArmRead calls waiting inside the library now.
CMS_CONTROL_API int cms_blocked_readers(void);
// Waits up to timeoutMs until at least count ArmRead calls are waiting; 1
// when they are.
CMS_CONTROL_API int cms_wait_blocked_readers(int count, int timeoutMs);

// Failure switches, in the manner of a fake arm server.
// The next ArmOpen answers 0 (not connected), once.
CMS_CONTROL_API void cms_fail_next_open(void);
// While on, ArmRead returns nothing until the stall is switched off, or
// readers are released, or the arm is closed, or the mode changes.
CMS_CONTROL_API void cms_stall(int on);
// The next count samples read carry NaN in all thirteen doubles (their
// status word is kept).
CMS_CONTROL_API void cms_garbage_samples(int count);

// Counters since the start or cms_reset.
CMS_CONTROL_API int cms_open_calls(void);
CMS_CONTROL_API int cms_close_calls(void);
CMS_CONTROL_API int cms_read_calls(void);
// Number of ArmSelect calls; *lastArmNumber (when not null) receives the arm
// number of the last one, -1 before the first.
CMS_CONTROL_API int cms_select_calls(int* lastArmNumber);
// The arm whose samples are read: the first configured arm until ArmSelect
// picks another.
CMS_CONTROL_API int cms_selected_arm(void);
// 1 between a successful ArmOpen and ArmClose.
CMS_CONTROL_API int cms_is_open(void);
}
