/*
 * Hands the process arguments to mirevo::appMain and returns its exit code.
 */
#include "app.h"

int main(int argc, char **argv) { return mirevo::appMain(argc, argv); }
