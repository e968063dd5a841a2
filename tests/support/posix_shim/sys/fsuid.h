#pragma once
// Windows builds only (on the include path of the tests there): the few POSIX calls that a test
// written for Linux makes, so that it builds and runs unchanged. A test ported to the portable
// helpers in tests/support no longer needs them.

#include <cerrno>
#include <cstring>
#include <direct.h>
#include <random>

// No administrator who could ignore a file's read-only mark: the test's switch to an ordinary
// identity is then not needed.
inline unsigned geteuid() { return 1000; }
inline int setfsuid(unsigned) { return 0; }

// Replaces the trailing "XXXXXX" of pattern and creates that folder.
inline char* mkdtemp(char* pattern) {
    const size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = length - 6; i < length; ++i)
            pattern[i] = static_cast<char>('a' + random() % 26);
        if (_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}
