#include "host/run.hpp"

int main(int argc, char** argv) { return tg::run(argc, argv); }
