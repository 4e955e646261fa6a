# The direction of dependencies between the project's libraries, never reversed: a library may link only
# libraries of a lower layer. Peers in one layer (the back-end subsystems, say) reach each other through
# signals, events, the management frame router or an interface the composition root injects.
# Configuring fails when a library links one of its own layer or above, or is missing from this table, and when
# a file of a library (a source, or any header in its folder) includes a header of a library that is not below its
# own, or one of a UI library includes a header of the back end, as a link would.
set(ZARVO_LAYERS
    # What the libraries' precompiled headers are made in (Sources/Precompiled); they link nothing of the project.
    "zarvo_precompiled_core zarvo_precompiled_widgets"
    "zarvo_foundation zarvo_pqc_core zarvo_pqc_core_unsanitized"
    "zarvo_openssl_on_first_use"
    # Each picks OpenSSL itself or zarvo_openssl_on_first_use, as the program asks.
    "zarvo_libcrypto zarvo_libssl"
    "zarvo_pqc zarvo_tunnelkit zarvo_helper_protocol zarvo_root_service zarvo_vault_format"
    "zarvo_platform zarvo_helper_core zarvo_tunnel zarvopqc zarvo_drive_web"
    "zarvo_core"
    "zarvo_crypto zarvo_vault_host_core"
    "zarvo_accounts"
    "zarvo_management zarvo_connection zarvo_helper_client zarvo_transfer zarvo_policy zarvo_device"
    "zarvo_protection"
    "zarvo_remote_desktop zarvo_update zarvo_assistant"
    "zarvo_backend"
    "zarvo_keyed_row_list_model"
    "zarvo_ui_components zarvo_transfer_model zarvo_assistant_model zarvo_vault_model zarvo_remote_desktop_model zarvo_protection_model zarvo_connection_model zarvo_accounts_model zarvo_notifications_model zarvo_settings_model"
    "zarvo_view_model"
    "zarvo_vault_views zarvo_remote_desktop_views zarvo_protection_views zarvo_transfer_views zarvo_assistant_views zarvo_traffic_chart"
    "zarvo_widgets_views zarvo_settings_views zarvo_accounts_views zarvo_connection_views zarvo_notifications_views zarvo_drive_window"
    "zarvo_shell"
    "zarvo_ui")

# The client's back end: everything between Core and the user interface. A UI library reaches it only through
# its feature's Services interface, which `zarvo_view_model` binds (BackendAppServices); the composition root,
# an executable, links both.
set(ZARVO_BACKEND_LIBRARIES
    zarvo_crypto zarvo_accounts zarvo_management zarvo_connection zarvo_helper_client zarvo_transfer zarvo_policy
    zarvo_device zarvo_protection zarvo_remote_desktop zarvo_update zarvo_assistant zarvo_backend)
set(ZARVO_SERVICE_BINDERS zarvo_view_model)
# UI libraries that still link the back end directly. The list only shrinks and is empty now: a library on it
# that no longer links the back end must leave it, and one not on it may not start.
set(ZARVO_OPEN_SEAMS)

include(${CMAKE_CURRENT_LIST_DIR}/LayerIncludes.cmake)

# The targets of a folder and of every folder below it.
function(zarvo_targets_below directory result)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        zarvo_targets_below(${subdirectory} below)
        list(APPEND targets ${below})
    endforeach()
    set(${result} ${targets} PARENT_SCOPE)
endfunction()

# Checks the libraries defined in `directory` and below.
function(zarvo_check_dependency_direction directory)
    set(layer 0)
    foreach(members IN LISTS ZARVO_LAYERS)
        separate_arguments(members)
        foreach(member IN LISTS members)
            set(layer_of_${member} ${layer})
        endforeach()
        math(EXPR layer "${layer} + 1")
    endforeach()

    zarvo_targets_below(${directory} targets)
    # Where the back end's headers live, relative to Sources/, as includes name them.
    set(backend_folders)
    foreach(library IN LISTS ZARVO_BACKEND_LIBRARIES)
        get_target_property(folder ${library} SOURCE_DIR)
        file(RELATIVE_PATH folder ${directory} ${folder})
        list(APPEND backend_folders ${folder})
    endforeach()
    set(ui_libraries)
    set(program_sources)
    set(library_sources)
    set(library_headers)
    set(library_folders)
    set(problems)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            # A program's own files (a composition root's main.cpp) are not its folder's library's.
            get_target_property(folder ${target} SOURCE_DIR)
            get_target_property(sources ${target} SOURCES)
            foreach(source IN LISTS sources)
                if(NOT source MATCHES "^\\$<")
                    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${folder})
                    list(APPEND program_sources ${source})
                endif()
            endforeach()
            continue()
        endif()
        if(NOT type MATCHES "LIBRARY$")
            continue()
        endif()
        if(NOT DEFINED layer_of_${target})
            list(APPEND problems "${target} has no layer in cmake/DependencyDirection.cmake")
            continue()
        endif()
        set(layer ${layer_of_${target}})
        # What it links and what it hands on to its users, a link written in a generator expression too
        # ("$<BUILD_INTERFACE:zarvo_core>", "$<LINK_ONLY:zarvo_core>").
        set(links)
        foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(named ${target} ${property})
            if(named)
                string(REGEX MATCHALL "[A-Za-z0-9_.+-]+" words "${named}")
                foreach(word IN LISTS words)
                    if(DEFINED layer_of_${word})
                        list(APPEND links ${word})
                    endif()
                endforeach()
            endif()
        endforeach()
        list(REMOVE_DUPLICATES links)
        set(backend_links)
        foreach(link IN LISTS links)
            if(DEFINED layer_of_${link} AND NOT layer_of_${link} LESS layer)
                list(APPEND problems "${target} links ${link}, which is not below it")
            endif()
            if(link IN_LIST ZARVO_BACKEND_LIBRARIES)
                list(APPEND backend_links ${link})
            endif()
        endforeach()
        # Its sources and the header beside each, as an include reaches a library as a link does.
        get_target_property(folder ${target} SOURCE_DIR)
        file(RELATIVE_PATH relative_folder ${directory} ${folder})
        list(APPEND library_folders "${layer}|${target}|${relative_folder}")
        get_target_property(sources ${target} SOURCES)
        set(files)
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<" OR source MATCHES "_autogen/")
                continue()
            endif()
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${folder})
            list(APPEND files ${source})
            if(source MATCHES "\\.(cpp|c)$")
                string(REGEX REPLACE "\\.(cpp|c)$" ".h" header ${source})
                if(EXISTS ${header})
                    list(APPEND files ${header})
                endif()
            endif()
        endforeach()
        foreach(file IN LISTS files)
            list(APPEND library_sources "${layer}|${target}|${file}")
            file(RELATIVE_PATH named ${directory} ${file})
            list(APPEND library_headers "${layer}|${target}|${named}")
        endforeach()
        # Its test programs are guarded for file work on the GUI thread by this property, not by its name.
        get_target_property(views ${target} ZARVO_MAKES_VIEWS)
        if(layer GREATER layer_of_zarvo_backend AND NOT views)
            list(APPEND problems "${target} is a library of the user interface: set ZARVO_MAKES_VIEWS on it")
        endif()
        if(layer GREATER layer_of_zarvo_backend AND NOT target IN_LIST ZARVO_SERVICE_BINDERS)
            if(backend_links AND NOT target IN_LIST ZARVO_OPEN_SEAMS)
                list(JOIN backend_links ", " named)
                list(APPEND problems "${target} links the back end (${named}): reach it through the feature's Services")
            elseif(NOT backend_links AND target IN_LIST ZARVO_OPEN_SEAMS)
                list(APPEND problems "${target} no longer links the back end: take it off ZARVO_OPEN_SEAMS")
            endif()
            list(APPEND ui_libraries ${target})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES library_sources)
    zarvo_wrong_includes(${directory} "${library_sources}" "${library_headers}" "${library_folders}"
        "${program_sources}" "${ui_libraries}" "${backend_folders}" wrong)
    list(APPEND problems ${wrong})
    # The test layers.includesPointDown reads the files again.
    file(WRITE ${CMAKE_BINARY_DIR}/layer-includes.cmake
        "set(ZARVO_SOURCES_ROOT [==[${directory}]==])\n"
        "set(ZARVO_BACKEND_FOLDERS [==[${backend_folders}]==])\n"
        "set(ZARVO_UI_LIBRARIES [==[${ui_libraries}]==])\n"
        "set(ZARVO_PROGRAM_SOURCES [==[${program_sources}]==])\n"
        "set(ZARVO_LIBRARY_SOURCES [==[${library_sources}]==])\n"
        "set(ZARVO_LIBRARY_HEADERS [==[${library_headers}]==])\n"
        "set(ZARVO_LIBRARY_FOLDERS [==[${library_folders}]==])\n")
    if(problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR "Library dependencies point the wrong way:\n  ${text}")
    endif()
endfunction()
