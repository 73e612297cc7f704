// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Put before every source of the core (runtime/, screen/, music/, card/) by the build. The core reaches
// the outside only through platform/: it never opens a file, reads the environment, looks at a clock,
// sleeps, starts a thread or ends the process itself. First the standard headers that the core and the
// platform headers it uses may include, so that including them again later finds them done; then the
// names through which a program does those things are poisoned, and a use of one fails to compile.
// scripts/check-layers checks the includes themselves.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <compare>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// Files and the standard streams.
#pragma GCC poison fopen freopen fclose fread fwrite fflush fgets fputs fputc fgetc puts tmpfile popen pclose
#pragma GCC poison printf fprintf vprintf vfprintf sprintf snprintf vsnprintf scanf fscanf sscanf
#pragma GCC poison cout cerr clog cin ifstream ofstream fstream opendir readdir mkdir unlink
// The environment and the process.
#pragma GCC poison getenv secure_getenv setenv putenv unsetenv system exit _Exit quick_exit atexit abort
#pragma GCC poison setlocale pthread_create
// Clocks and sleeping: the core counts the machine's clock, never the wall clock.
#pragma GCC poison steady_clock system_clock high_resolution_clock sleep_for sleep_until nanosleep usleep
#pragma GCC poison localtime gmtime mktime strftime difftime clock_gettime gettimeofday
// Random numbers: the card's sequence is its own.
#pragma GCC poison rand srand random_device
