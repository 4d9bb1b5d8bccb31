# The fuzz build: Debian 12's clang 16 with libFuzzer and its sanitizer runtimes.
#
# libstdc++ 12 offers std::expected only to a compiler that advertises C++20 concepts at level
# 202002 (conditionally trivial special members). Clang 16 implements that level but still
# advertises 201907, and clang 14 implements neither, so the level is declared here.
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_CXX_FLAGS_INIT "-D__cpp_concepts=202002L -Wno-macro-redefined")
# Assertions stay on (the JSON library checks its preconditions with them); line tables are
# enough for the sanitizers' stack traces and build much faster than full debug information.
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only" CACHE STRING "")
