# The direction of dependencies between the project's libraries, never reversed: a library may link only
# libraries of a lower layer. Peers in one layer (the back-end subsystems, say) reach each other through
# signals, events, the management frame router or an interface the composition root injects.
# Configuring fails when a library links one of its own layer or above, or is missing from this table.
set(ZARVO_LAYERS
    "zarvo_foundation zarvo_pqc_core zarvo_pqc_core_unsanitized"
    "zarvo_openssl_on_first_use zarvo_libcrypto zarvo_libssl"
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
    "zarvo_ui_components zarvo_transfer_model zarvo_assistant_model zarvo_vault_model zarvo_remote_desktop_model zarvo_protection_model zarvo_connection_model zarvo_accounts_model zarvo_notifications_model"
    "zarvo_settings_model"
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
    set(problems)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "LIBRARY$")
            continue()
        endif()
        if(NOT DEFINED layer_of_${target})
            list(APPEND problems "${target} has no layer in cmake/DependencyDirection.cmake")
            continue()
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        set(backend_links)
        foreach(link IN LISTS links)
            if(DEFINED layer_of_${link} AND NOT layer_of_${link} LESS layer_of_${target})
                list(APPEND problems "${target} links ${link}, which is not below it")
            endif()
            if(link IN_LIST ZARVO_BACKEND_LIBRARIES)
                list(APPEND backend_links ${link})
            endif()
        endforeach()
        if(layer_of_${target} GREATER layer_of_zarvo_backend AND NOT target IN_LIST ZARVO_SERVICE_BINDERS)
            if(backend_links AND NOT target IN_LIST ZARVO_OPEN_SEAMS)
                list(JOIN backend_links ", " named)
                list(APPEND problems "${target} links the back end (${named}): reach it through the feature's Services")
            elseif(NOT backend_links AND target IN_LIST ZARVO_OPEN_SEAMS)
                list(APPEND problems "${target} no longer links the back end: take it off ZARVO_OPEN_SEAMS")
            endif()
        endif()
    endforeach()
    if(problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR "Library dependencies point the wrong way:\n  ${text}")
    endif()
endfunction()
