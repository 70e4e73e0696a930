#pragma once
/* The exports of the replacement compensation libraries libwcompens32.so
 * (older form of InitCompens) and libwcompens32_2.so (newer form). Plain C
 * functions; the caller removes the arguments. Lengths are millimetres.
 * README.md describes the data file and the model.
 *
 * With WCOMPENS32_OLDER_FORM defined (as the build of libwcompens32.so
 * does) this header declares the older InitCompens, otherwise the newer one. Callers
 * that load a library at run time use the pointer types instead. */

#ifdef __cplusplus
extern "C" {
#endif

#define WCOMPENS32_API __attribute__((visibility("default")))

/* InitCompens reads the section of arm armNumber from the data file fileName
 * (UTF-8). 0: loaded; -1: no name or the file cannot be read; -2: not a
 * valid data file; -3: no section for this arm. A failure leaves nothing
 * loaded. It also sets the mode back to 1 and the extra offset to zero. */
typedef int (*WCOMPENS32_INIT_OLDER)(const char* fileName, int armNumber);
/* reserved: pointer-sized, not used (callers pass null). */
typedef int (*WCOMPENS32_INIT_NEWER)(void* reserved, const char* fileName, int armNumber);

/* SetCompensMode: mode 0 off (positions unchanged), 1 geometry and probe
 * terms, 2 geometry only; values: three doubles, an extra offset in mm added
 * to the file's OFFSET (null: zero). 0: set; -1: nothing loaded; -2: unknown
 * mode; -3: values not finite. A failure changes nothing. */
typedef int (*WCOMPENS32_SET_MODE)(int mode, double* values);

/* COMPENSA: direction 0 from the machine (the reading is corrected), 1 to the
 * machine (the reading whose correction is position). probe: three doubles
 * (null: zero); position: three doubles, changed in place. 0: done; -1:
 * nothing loaded; -2: unknown direction; -3: null position. On a failure the
 * position is unchanged. */
typedef int (*WCOMPENS32_COMPENSA)(int direction, double* probe, double* position);

#ifdef WCOMPENS32_OLDER_FORM
WCOMPENS32_API int InitCompens(const char* fileName, int armNumber);
#else
WCOMPENS32_API int InitCompens(void* reserved, const char* fileName, int armNumber);
#endif
WCOMPENS32_API int SetCompensMode(int mode, double* values);
WCOMPENS32_API int COMPENSA(int direction, double* probe, double* position);

#ifdef __cplusplus
}
#endif
