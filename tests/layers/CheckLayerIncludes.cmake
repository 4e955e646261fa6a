include(${SOURCE}/cmake/LayerIncludes.cmake)
set(fixtures ${SOURCE}/tests/layers/fixtures)

# The back-end part on two small files: one includes two back-end headers (one written with spaces after the hash),
# beside a commented-out one and headers of Core and the UI; the other names only headers above the back end, one
# of them in a folder whose name merely starts like the back end's.
zarvo_backend_includes(${fixtures} "${fixtures}/reaches-backend.cpp.txt;${fixtures}/stays-above.cpp.txt"
    "ZarvoClient/Backend;ZarvoClient/Security/Protection" found)
set(expected
    "${fixtures}/reaches-backend.cpp.txt includes ZarvoClient/Backend/Connection/VPNRuntime.h, a header of the back end"
    "${fixtures}/reaches-backend.cpp.txt includes ZarvoClient/Security/Protection/YaraEngine.h, a header of the back end")
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "found:\n${found}\nexpected:\n${expected}")
endif()

# The upward part on one source of a middle library: its own header, a named and a header-only one of the library
# below pass, as does a header no library owns; a peer's header and one in a folder below a higher library's do not.
set(tree ${fixtures}/tree)
zarvo_upward_includes(${tree} "1|mid|${tree}/Mid/Mid.cpp.txt"
    "0|low|Low/Low.h;1|peer|Peer/Peer.h;1|mid|Mid/Mid.h;1|mid|Mid/Mid.cpp.txt"
    "0|low|Low;1|peer|Peer;1|mid|Mid;2|high|High" found)
set(expected
    "${tree}/Mid/Mid.cpp.txt (mid) includes Peer/Peer.h of peer, which is not below it"
    "${tree}/Mid/Mid.cpp.txt (mid) includes High/Sub/Deep.h of high, which is not below it")
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "found:\n${found}\nexpected:\n${expected}")
endif()
