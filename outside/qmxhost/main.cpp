// qmxhost: the stand-in host application of the KOVRA arm driver.

#include <iostream>

#include "outside/qmxhost/program.h"

int main(int argc, char** argv) {
    return qmxhost::RunProgram(argc, argv, std::cout, std::cerr);
}
