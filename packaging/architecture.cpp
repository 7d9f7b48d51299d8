// Compiled, never run, when the project is configured: the string below names the
// target's Debian architecture, as the compiler's own predefined macros tell it, and is
// read back from the object file. It is empty for a target that is not Linux with glibc
// on one of these processors.
#include <climits> // brings in glibc's <features.h>, which defines __GLIBC__

#if !defined(__linux__) || !defined(__GLIBC__)
#define KONZOLA_ARCHITECTURE ""
#elif defined(__x86_64__) && !defined(__ILP32__)
#define KONZOLA_ARCHITECTURE "amd64"
#elif defined(__i386__)
#define KONZOLA_ARCHITECTURE "i386"
#elif defined(__aarch64__) && defined(__AARCH64EL__) && !defined(__ILP32__)
#define KONZOLA_ARCHITECTURE "arm64"
#elif defined(__arm__) && defined(__ARMEL__) && defined(__ARM_EABI__) && defined(__ARM_PCS_VFP)
#define KONZOLA_ARCHITECTURE "armhf"
#elif defined(__arm__) && defined(__ARMEL__) && defined(__ARM_EABI__)
#define KONZOLA_ARCHITECTURE "armel"
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABI64
#define KONZOLA_ARCHITECTURE "mips64el"
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32
#define KONZOLA_ARCHITECTURE "mipsel"
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
#define KONZOLA_ARCHITECTURE "ppc64el"
#elif defined(__riscv) && __riscv_xlen == 64
#define KONZOLA_ARCHITECTURE "riscv64"
#elif defined(__s390x__)
#define KONZOLA_ARCHITECTURE "s390x"
#else
#define KONZOLA_ARCHITECTURE ""
#endif

extern const char konzola_architecture[];
const char konzola_architecture[] = "konzola-debian-architecture=" KONZOLA_ARCHITECTURE;
