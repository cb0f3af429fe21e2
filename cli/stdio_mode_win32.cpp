// Windows twin of stdio_mode_posix.cpp: the C runtime's text mode would turn LF into CRLF on
// output and drop CR on input; the evaluator reads and writes bytes as they are.
#include "cli/stdio_mode.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

void stdio_binary_mode() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}
