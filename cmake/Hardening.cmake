# The hardening Debian builds its own packages with, for every program and library: position-independent
# executables, a read-only relocation table bound at start, stack canaries, stack probes that keep a large
# allocation from jumping the guard page, control-flow protection (CET) where the processor has it, and the
# checked forms of the C library's string and memory functions.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fstack-clash-protection ZARVO_HAS_STACK_CLASH_PROTECTION)
if(ZARVO_HAS_STACK_CLASH_PROTECTION)
    add_compile_options(-fstack-clash-protection)
endif()
check_cxx_compiler_flag(-fcf-protection ZARVO_HAS_CF_PROTECTION)
if(ZARVO_HAS_CF_PROTECTION)
    add_compile_options(-fcf-protection)
endif()
# glibc checks nothing without optimisation, and says so in a warning; under the sanitizers its checked
# functions would bypass the sanitizers' own, finer checks.
if(NOT ZARVO_WITH_SANITIZERS AND NOT ZARVO_WITH_FUZZERS)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
