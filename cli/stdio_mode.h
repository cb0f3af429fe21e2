// How tallywick-eval's standard streams carry bytes: unchanged, on every system.
#pragma once

// Standard input, output and error in binary mode (no CRLF translation). Nothing to do on POSIX.
void stdio_binary_mode();
