#include <cstdint>
#include <iostream>

int main()
{
    for (std::int32_t broj = 100; broj <= 200; ++broj) {
        std::cout << broj << " ";
    }

    // The stream buffers the whole output and a failed write only marks it bad, so one
    // check after the final flush covers every number.
    if (!std::cout.flush()) {
        std::cerr << "rangeprint: write error\n";
        return 1;
    }
    return 0;
}
