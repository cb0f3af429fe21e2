// Test tool: reads or writes the clipboard with clipboard_get_text and clipboard_set_text so
// that a script can check them against other X clients (xclip). Built with the Win32 twin
// (under Wine) and with the X11 twin; clipboard_serve, which keeps a copy offered, is each
// build's own (clipboard_tool_win32.cpp, clipboard_tool_x11.cpp).
//   clipboard_tool get          prints the text's bytes in hex ("none" for no text)
//   clipboard_tool set HEX      puts the bytes on the clipboard, prints "set" (or "refused"),
//                               then serves them until its standard input ends
#include "edit/clipboard.h"

#include <stdio.h>
#include <string.h>

// Returns when standard input ends, keeping the copied text offered meanwhile.
void clipboard_serve();

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "get") == 0) {
        Str text = clipboard_get_text();
        if (!text.data) {
            printf("none\n");
        } else {
            for (u64 i = 0; i < text.length; i++) printf("%02X", (unsigned)(unsigned char)text.data[i]);
            printf("\n");
            heap_free((void*)text.data);
        }
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "set") == 0) {
        size_t digits = strlen(argv[2]);
        if (digits % 2) return 2;
        static char bytes[4096];
        if (digits / 2 > sizeof(bytes)) return 2;
        for (size_t i = 0; i < digits / 2; i++) {
            int high = hex_value(argv[2][2 * i]), low = hex_value(argv[2][2 * i + 1]);
            if (high < 0 || low < 0) return 2;
            bytes[i] = (char)(high * 16 + low);
        }
        bool taken = clipboard_set_text(Str{digits / 2, bytes});
        printf(taken ? "set\n" : "refused\n");
        fflush(stdout);
        clipboard_serve();
        return 0;
    }
    fprintf(stderr, "usage: clipboard_tool get | set HEX\n");
    return 2;
}
