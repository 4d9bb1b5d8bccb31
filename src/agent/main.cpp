#include "agent/run.hpp"

int main(int argc, char** argv) {
    quorvin::run(argc, argv);
}
