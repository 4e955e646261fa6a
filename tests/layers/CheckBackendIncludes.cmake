# The layer check's include part on two small files: one includes two back-end headers (one written with spaces
# after the hash), beside a commented-out one and headers of Core and the UI; the other names only headers above
# the back end, one of them in a folder whose name merely starts like the back end's.
include(${SOURCE}/cmake/BackendIncludes.cmake)
set(fixtures ${SOURCE}/tests/layers/fixtures)
zarvo_backend_includes("${fixtures}/reaches-backend.cpp.txt;${fixtures}/stays-above.cpp.txt"
    "ZarvoClient/Backend;ZarvoClient/Security/Protection" found)
set(expected
    "${fixtures}/reaches-backend.cpp.txt includes ZarvoClient/Backend/Connection/VPNRuntime.h, a header of the back end"
    "${fixtures}/reaches-backend.cpp.txt includes ZarvoClient/Security/Protection/YaraEngine.h, a header of the back end")
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "found:\n${found}\nexpected:\n${expected}")
endif()
