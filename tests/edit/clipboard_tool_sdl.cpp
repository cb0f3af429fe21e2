// Test tool: the SDL clipboard twin against other X clients, for clipboard_xclip.py.
//   clipboard_tool_sdl get          prints the text's bytes in hex ("none" for no text)
//   clipboard_tool_sdl set HEX      puts the bytes on the clipboard, prints "set" (or "refused"),
//                                   then serves them until its standard input ends
#include "edit/clipboard.h"

#include <SDL2/SDL.h>

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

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
        // The X selection is served from SDL's event pump: keep pumping until stdin ends.
        for (;;) {
            SDL_PumpEvents();
            struct pollfd in = {STDIN_FILENO, POLLIN, 0};
            if (poll(&in, 1, 20) > 0) {
                char scratch[256];
                if (read(STDIN_FILENO, scratch, sizeof(scratch)) <= 0) break;
            }
        }
        return 0;
    }
    fprintf(stderr, "usage: clipboard_tool_sdl get | set HEX\n");
    return 2;
}
