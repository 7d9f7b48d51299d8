#include <iostream>

int main()
{
    float broj1 = 0.0F;
    float broj2 = 0.0F;

    // std::cin is tied to std::cout, so each read first flushes the prompt before it.
    std::cout << "Unesite broj 1:";
    std::cin >> broj1;
    std::cout << "Unesite broj 2:";
    std::cin >> broj2;

    // The sum is stored back into a float and compared from there, so it is rounded to
    // single precision first. On x87, which adds floats in 80-bit registers, GCC would
    // still compare the unrounded register; the build's -ffloat-store (or
    // -fexcess-precision=standard) makes the assignment round there too.
    broj1 += broj2;

    if (broj1 > 100.0F) {
        std::cout << "Veliki broj!";
    } else if (broj1 < 10.0F) {
        std::cout << "Mali broj!";
    } else {
        std::cout << "Taman";
    }

    // A failed write marks the stream bad and makes every later write a no-op, so one
    // check after the final flush covers every write of the dialogue.
    if (!std::cout.flush()) {
        std::cerr << "sumgauge: write error\n";
        return 1;
    }
    return 0;
}
