/*
 * Hands the command line to run_main and exits with its answer.
 */
#include "app/run_main.h"

int main(int argc, char** argv) { return kolvane::run_main(argc, argv); }
