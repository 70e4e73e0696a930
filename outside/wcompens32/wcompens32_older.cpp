// libwcompens32.so: the older calling form of InitCompens.
#define WCOMPENS32_OLDER_FORM
#include "outside/wcompens32/wcompens32.h"

#include "outside/wcompens32/compens_model.h"

extern "C" {

// Takes two arguments, so a caller using the newer three-argument pointer type would have its
// arguments read one place off; Init's result code is returned unchanged.
int InitCompens(const char* fileName, int armNumber) {
    return wcompens::Init(fileName, armNumber);
}

int SetCompensMode(int mode, double* values) {
    return wcompens::SetMode(mode, values);
}

int COMPENSA(int direction, double* probe, double* position) {
    return wcompens::Apply(direction, probe, position);
}

}  // extern "C"
