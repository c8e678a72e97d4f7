# Warnings are on for the project's own code only (the vexto_warnings interface target).
add_library(vexto_warnings INTERFACE)
# GCC warns of a local shadowing a local; clang (the fuzz build) has no `=local` form, and its
# plain -Wshadow is the nearest: locals and namespace variables, not members (-Wshadow-all).
target_compile_options(vexto_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<IF:$<CXX_COMPILER_ID:Clang>,-Wshadow,-Wshadow=local>
  -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2
  -Wimplicit-fallthrough)
if(VEXTO_WERROR)
  target_compile_options(vexto_warnings INTERFACE -Werror)
endif()
