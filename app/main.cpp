/*
 * Hands the command line to the driver and returns its exit code.
 */
#include "app/driver.h"

int main(int argc, char** argv) { return shiftrace::app::Main(argc, argv); }
