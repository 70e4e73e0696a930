// kovra-ipp: sends an I++ DME command program and prints the answers.

#include <QCoreApplication>
#include <iostream>

#include "tools/kovra-ipp/client.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kovra_ipp::RunClient(argc, argv, std::cout, std::cerr);
}
