// typewarp: keyboard layouts for the text console. The commands that draw or read XKB layouts
// come from libtypewarp-draw.so, opened when one runs (drawing_module.cpp).
#include "cli/dispatch.h"
#include "platform/dos.h"

int main(int argc, char** argv) { DosExit(EXIT_PROCESS, static_cast<ULONG>(typewarpMain(argc, argv))); }
