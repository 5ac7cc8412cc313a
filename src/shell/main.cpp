/*
 * Entry point: the whole process is handed to the launcher, which never returns.
 */
#include "shell/run_launcher.h"

int main() { ew::run_launcher(); }
