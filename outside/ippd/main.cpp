// kovra-ippd: the KOVRA arm as an I++ DME server.

#include <iostream>

#include "outside/ippd/program.h"

int main(int argc, char** argv) {
    return ippd::RunServer(argc, argv, std::cout, std::cerr);
}
