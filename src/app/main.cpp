/*
 * Passes the process arguments to app_main and returns its code.
 */
#include "app/run.h"

int main(int argc, char** argv) { return varnholm::app::app_main(argc, argv); }
