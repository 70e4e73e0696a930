// The exports of both replacement libraries: libwcompens32.so is built with
// WCOMPENS32_OLDER_FORM and takes InitCompens's older form, libwcompens32_2.so
// the newer one, whose first argument is reserved.
#include "outside/wcompens32/wcompens32.h"

#include "outside/wcompens32/compens_model.h"

extern "C" {

#ifdef WCOMPENS32_OLDER_FORM
int InitCompens(const char* fileName, int armNumber) {
#else
int InitCompens(void*, const char* fileName, int armNumber) {
#endif
    return wcompens::Init(fileName, armNumber);
}

int SetCompensMode(int mode, double* values) {
    return wcompens::SetMode(mode, values);
}

int COMPENSA(int direction, double* probe, double* position) {
    return wcompens::Apply(direction, probe, position);
}

}  // extern "C"
