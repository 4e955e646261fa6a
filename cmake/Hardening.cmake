# The hardening Debian builds its own packages with, for every program and library: position-independent
# executables, a read-only relocation table bound at start, stack canaries and the checked forms of the C
# library's string and memory functions.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
# glibc checks nothing without optimisation, and says so in a warning; under the sanitizers its checked
# functions would bypass the sanitizers' own, finer checks.
if(NOT ZARVO_WITH_SANITIZERS AND NOT ZARVO_WITH_FUZZERS)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
