// libwcompens32_2.so: the newer calling form of InitCompens, whose first
// argument is reserved.
#include "outside/wcompens32/wcompens32.h"

#include "outside/wcompens32/compens_model.h"

extern "C" {

int InitCompens(void*, const char* fileName, int armNumber) {
    return wcompens::Init(fileName, armNumber);
}

int SetCompensMode(int mode, double* values) {
    return wcompens::SetMode(mode, values);
}

int COMPENSA(int direction, double* probe, double* position) {
    return wcompens::Apply(direction, probe, position);
}

}  // extern "C"
