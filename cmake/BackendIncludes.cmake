# Finds the include lines that name a header of the client's back end. Shared by the layer check at configure
# time and by its test, which reads the files again (an edited include does not make CMake configure anew).

# `files` are sources of UI libraries; `folders`, the back end's folders relative to Sources/ ("ZarvoClient/Backend").
# Sets `result` to one line per include found: the file and the header it names.
function(zarvo_backend_includes files folders result)
    set(found)
    foreach(file IN LISTS files)
        if(NOT EXISTS ${file})
            continue()
        endif()
        file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
            foreach(folder IN LISTS folders)
                string(FIND "${header}" "${folder}/" at)
                if(at EQUAL 0)
                    list(APPEND found "${file} includes ${header}, a header of the back end")
                    break()
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# Run as a script (cmake -DLIST=<file> -P BackendIncludes.cmake): the list holds the folders on its first line and
# the files on the second, as the configure step wrote them.
if(CMAKE_SCRIPT_MODE_FILE AND LIST)
    file(STRINGS ${LIST} lines)
    list(GET lines 0 folders)
    list(GET lines 1 files)
    string(REPLACE "," ";" folders "${folders}")
    string(REPLACE "," ";" files "${files}")
    zarvo_backend_includes("${files}" "${folders}" problems)
    if(problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR "UI sources reach the back end:\n  ${text}")
    endif()
endif()
