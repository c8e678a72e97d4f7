# Warnings are on for the project's own code only (the vexto_warnings interface target).
add_library(vexto_warnings INTERFACE)
# GCC warns of a local shadowing a local; clang (the fuzz build) has no `=local` form, and its
# plain -Wshadow is the nearest: locals and namespace variables, not members (-Wshadow-all).
target_compile_options(vexto_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<IF:$<CXX_COMPILER_ID:Clang>,-Wshadow,-Wshadow=local>
  -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2
  -Wimplicit-fallthrough)
# GCC's flow analysis of AddressSanitizer's instrumented code warns of values "maybe used
# uninitialized" inside libstdc++ (the std::function moves of std::regex), none of them ours;
# the release and ThreadSanitizer builds keep the warning for our own code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND VEXTO_SANITIZE STREQUAL "address")
  target_compile_options(vexto_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
if(VEXTO_WERROR)
  target_compile_options(vexto_warnings INTERFACE -Werror)
endif()
