/* The floor for sumgauge: its three writes and its read, with the numbers parsed by
 * strtof, and nothing else. */
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    char input[4096];
    if (write(1, "Unesite broj 1:", 15) != 15) {
        return 1;
    }
    ssize_t size = read(0, input, sizeof input - 1);
    input[size > 0 ? size : 0] = '\0';
    if (write(1, "Unesite broj 2:", 15) != 15) {
        return 1;
    }
    char *rest = input;
    float broj1 = strtof(rest, &rest);
    float broj2 = strtof(rest, &rest);
    broj1 += broj2;
    ssize_t written = broj1 > 100.0F  ? write(1, "Veliki broj!", 12)
                      : broj1 < 10.0F ? write(1, "Mali broj!", 10)
                                      : write(1, "Taman", 5);
    return written > 0 ? 0 : 1;
}
