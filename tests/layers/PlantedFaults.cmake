# The layer check at configure time, on a small tree (fixtures/project): the tree as it stands configures, and each
# wrong include or link planted in a copy of it makes configuring fail, naming the file or the library.
# cmake -DSOURCE=<checkout> -DWORK=<a folder of its own> -P PlantedFaults.cmake
set(fixture ${SOURCE}/tests/layers/fixtures/project)

# Copies the tree, appends `text` to `file` (below Sources/) unless it is empty, and configures the copy.
function(configure_planted name file text expected)
    set(tree ${WORK}/${name})
    file(REMOVE_RECURSE ${tree})
    file(COPY ${fixture}/ DESTINATION ${tree}/source)
    if(file)
        file(APPEND ${tree}/source/Sources/${file} "${text}\n")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree}/source -B ${tree}/build -DZARVO_CMAKE=${SOURCE}/cmake
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    file(REMOVE_RECURSE ${tree})
    if(NOT expected)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${name}: the tree as it stands fails to configure:\n${output}")
        endif()
        return()
    endif()
    string(FIND "${output}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
        message(FATAL_ERROR "${name}: configuring gave ${result} without \"${expected}\":\n${output}")
    endif()
endfunction()

configure_planted(as-it-stands "" "" "")
set(upward "includes High/High.h of high, which is not below it")
configure_planted(quoted-in-a-source Mid/Mid.cpp "#include \"High/High.h\"" "Mid/Mid.cpp (mid) ${upward}")
configure_planted(quoted-in-the-header-beside Mid/Mid.h "#include \"High/High.h\"" "Mid/Mid.h (mid) ${upward}")
configure_planted(angled Mid/Mid.cpp "#include <High/High.h>" "Mid/Mid.cpp (mid) ${upward}")
configure_planted(up-a-folder Mid/Mid.cpp "#include \"../High/High.h\"" "Mid/Mid.cpp (mid) ${upward}")
configure_planted(in-a-header-only-header Mid/Inline.h "#include <High/High.h>" "Mid/Inline.h (mid) ${upward}")
configure_planted(peer Mid/Inline.h "#include \"Peer/Peer.h\""
    "Mid/Inline.h (mid) includes Peer/Peer.h of peer, which is not below it")
configure_planted(link Mid/planted.cmake "target_link_libraries(mid INTERFACE high)"
    "mid links high, which is not below it")
configure_planted(link-in-a-generator-expression Mid/planted.cmake
    "target_link_libraries(mid INTERFACE $<BUILD_INTERFACE:high>)" "mid links high, which is not below it")
