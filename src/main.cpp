#include "lib/run.hpp"

int main(int argc, char** argv) { return tg::run(argc, argv); }
