/* The floor for rangeprint: the same 404 bytes in one write, and nothing else. */
#include <unistd.h>

int main(void)
{
    char text[404];
    char *next = text;
    for (int number = 100; number <= 200; ++number) {
        *next++ = (char)('0' + number / 100);
        *next++ = (char)('0' + number / 10 % 10);
        *next++ = (char)('0' + number % 10);
        *next++ = ' ';
    }
    return write(1, text, sizeof text) == (ssize_t)sizeof text ? 0 : 1;
}
