/*
 * Hands the arguments to RunProgram, which ends the program and never returns.
 */
#include "app/dispatch.h"

int main(int argc, char** argv) {
  kelvor::app::RunProgram(argc, argv);
}
