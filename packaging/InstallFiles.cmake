# Runs at install time: writes the units, launcher and settings for the prefix being installed to, so that
# `cmake --install --prefix P` and the package both get paths that exist. Given by the install rule:
# ZARVO_PACKAGING_DIR, ZARVO_TRUSTED_KEY_SOURCE, ZARVO_PACKAGE_VERSION, ZARVO_PACKAGE_DATE, ZARVO_STAGING_DIR.
cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
if(prefix STREQUAL "/usr")
    set(sysconf /etc)
else()
    set(sysconf ${prefix}/etc)
endif()

# A launcher's Exec quotes a path holding anything but the plain characters; inside the quotes '"', '`', '$' and
# '\' take a backslash, and every backslash is doubled again as in any string value.
set(ZARVO_CLIENT_EXEC ${prefix}/bin/ZarvoClient)
if(NOT ZARVO_CLIENT_EXEC MATCHES "^[A-Za-z0-9/._+-]+$")
    string(REPLACE "\\" "\\\\" quoted "${ZARVO_CLIENT_EXEC}")
    string(REGEX REPLACE "([\"`$])" "\\\\\\1" quoted "${quoted}")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    set(ZARVO_CLIENT_EXEC "\"${quoted}\"")
endif()
set(ZARVO_HELPER_EXECUTABLE ${prefix}/libexec/zarvo-client/zarvo-helper)
set(ZARVO_HELPER_CONFIG ${sysconf}/zarvo-client/helper.json)
set(ZARVO_TUNNEL_EXECUTABLE ${prefix}/libexec/zarvo-client/ZarvoTunnel)
set(ZARVO_TUNNEL_CONFIG ${sysconf}/zarvo-client/tunnel.json)
set(ZARVO_TRUSTED_KEY ${sysconf}/zarvo-client/trusted-signer.pub.pem)

# The changelog and copyright each Debian package carries in its own documentation folder.
function(install_package_documents package)
    set(ZARVO_DOCUMENTED_PACKAGE ${package})
    configure_file(${ZARVO_PACKAGING_DIR}/debian/changelog.in ${staging}/${package}/changelog @ONLY)
    execute_process(COMMAND gzip -9nf ${staging}/${package}/changelog RESULT_VARIABLE zipped)
    if(NOT zipped EQUAL 0)
        message(FATAL_ERROR "Could not compress the changelog")
    endif()
    file(INSTALL ${staging}/${package}/changelog.gz ${ZARVO_PACKAGING_DIR}/debian/copyright
         DESTINATION ${prefix}/share/doc/${package}
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

string(RANDOM LENGTH 12 run)
set(staging ${ZARVO_STAGING_DIR}/install-${run})
file(MAKE_DIRECTORY ${staging})
foreach(template com.tessarivane.vpn.helper.service com.tessarivane.vpn.client.tunnel.service zarvo-client.desktop
        helper.json tunnel.json client.conf)
    configure_file(${ZARVO_PACKAGING_DIR}/${template}.in ${staging}/${template} @ONLY)
endforeach()

if(NOT CMAKE_INSTALL_COMPONENT OR CMAKE_INSTALL_COMPONENT STREQUAL "Unspecified")
    file(INSTALL ${staging}/com.tessarivane.vpn.helper.service ${staging}/com.tessarivane.vpn.client.tunnel.service
                 ${ZARVO_PACKAGING_DIR}/com.tessarivane.vpn.helper.socket
                 ${ZARVO_PACKAGING_DIR}/com.tessarivane.vpn.client.tunnel.socket
         DESTINATION ${prefix}/lib/systemd/system
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(INSTALL ${staging}/helper.json ${staging}/tunnel.json ${staging}/client.conf
         DESTINATION ${sysconf}/zarvo-client
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(INSTALL ${ZARVO_TRUSTED_KEY_SOURCE} DESTINATION ${sysconf}/zarvo-client RENAME trusted-signer.pub.pem
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    install_package_documents(zarvo-client)
endif()
if(NOT CMAKE_INSTALL_COMPONENT OR CMAKE_INSTALL_COMPONENT STREQUAL "drive")
    install_package_documents(zarvo-client-drive)
endif()
if(NOT CMAKE_INSTALL_COMPONENT OR CMAKE_INSTALL_COMPONENT STREQUAL "desktop")
    file(INSTALL ${staging}/zarvo-client.desktop DESTINATION ${prefix}/share/applications
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(INSTALL ${ZARVO_PACKAGING_DIR}/zarvo-client.svg DESTINATION ${prefix}/share/icons/hicolor/scalable/apps
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
file(REMOVE_RECURSE ${staging})
